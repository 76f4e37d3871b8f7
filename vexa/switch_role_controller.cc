/*
 * Carries out a change between anchor and audience, either by a command to the server or by
 * entering the room again. SwitchRole validates through IsNeedRequest, writes the wanted role into
 * the manager's join_params before the outcome is known, and marks which way is in use. The
 * handlers then store the code, clear the marks, correct the role where needed and report to the
 * client. last_error_ outlives the switch and affects the next request.
 */
#include "vexa/switch_role_controller.h"

#include "base/logging.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/internal/internal_types.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal_manager.h"

namespace vexa {

namespace {

// A re-entry's time-out ends its switch only after this long.
constexpr int64_t kReenterTimeoutUs = 15000000;

}  // namespace

// The pointer is kept raw and used without a null check, so the manager must outlive this
// controller.
SwitchRoleController::SwitchRoleController(SignalManager* signal_manager)
    : signal_manager_(signal_manager) {}

SwitchRoleController::~SwitchRoleController() = default;

// The role is read from the manager at the moment of the call, so handlers that correct
// join_params.role do so before reporting.
void SwitchRoleController::Report(int32_t code, const std::string& message) {
  SignalManager* m = signal_manager_;
  if (m->client_)
    m->client_->OnSwitchRole(code, message, m->role());
}

// On false the client has already been told why, so the caller just returns. On true a pending
// entry task may have been removed, so the caller must go on with the switch.
bool SwitchRoleController::IsNeedRequest(uint32_t role) {
  SignalManager* m = signal_manager_;
  if (role != kVexaRoleAnchor && role != kVexaRoleAudience) {
    Report(-2, "Invalid parameter: role.");
    return false;
  }
  // A change by command that timed out may have reached the server: the
  // same role is asked for again.
  if (role == m->room_state_.join_params.role && last_error_ != -6) {
    Report(0, "Same role.");
    return false;
  }
  switch (m->state_) {
    case internal::kRoomStateNone:
    case internal::kRoomStateRequestingLeaveRoom:
    case internal::kRoomStateLeftRoom:
      Report(-4, "You haven't joined room.");
      return false;
    case internal::kRoomStateRequestingAccessInfo:
      // The pending step belongs to an entry with the old role. SwitchRole starts the entry again
      // with the new one, as it does for the join step below.
      m->task_controller_->RemoveTaskByCmd(0x3001);
      return true;
    case internal::kRoomStateRequestingJoinRoom:
      if (m->room_state_.leave_pending) {
        Report(-4, "You haven't joined room.");
        return false;
      }
      m->task_controller_->RemoveTaskByCmd(0x2001);
      return true;
    default:
      return true;
  }
}

void SwitchRoleController::SwitchRole(uint32_t role,
                                      const std::string& private_map_key,
                                      bool has_key) {
  if (!IsNeedRequest(role))
    return;
  SignalManager* m = signal_manager_;
  LOG(INFO) << m->Prefix() << "SwitchRole to " << role
            << ", state:" << internal::RoomStateToString(m->state_)
            << ", server type:" << m->room_state_.server_type;
  // An audience publishes nothing from now on.
  if (role == kVexaRoleAudience && local_channel_manager_)
    local_channel_manager_->Pause();
  // has_key tells an empty key that was given from no key at all; in the second case the earlier
  // key stays.
  if (has_key)
    m->room_state_.join_params.private_map_key = private_map_key;
  const bool joined = m->state_ == internal::kRoomStateJoinedRoom;
  // A proxy server cannot take an anchor down to audience by command.
  if (joined && (role == kVexaRoleAnchor || m->room_state_.server_type == 0)) {
    m->room_state_.join_params.role = role;
    switching_by_cmd_ = true;
    m->RequestChangeRole(role, private_map_key, has_key);
    return;
  }
  m->room_state_.enter_room_reason = kEnterRoomReasonChangeRole;
  m->room_state_.join_params.role = role;
  switching_by_reenter_ = true;
  // HandleSwitchByReenterTimeout measures from here.
  switch_start_ = m->NowTicks();
  m->Reset(false, true);
  if (m->state_ == internal::kRoomStateJoinedRoom) {
    m->quit_reason_.store(3);
    m->RequestLeaveRoom();
  }
  m->EnsureFreshJoinRoom(m->room_state_.join_params);
}

// Reads last_error_ and the re-entry mark before clearing the marks, so callers must store the new
// code first. A command that fails with -6 leaves the publish manager alone; one that ends with 0
// resets it.
void SwitchRoleController::ResetSwitchingState(bool) {
  if ((switching_by_reenter_ || last_error_ == 0) &&
      signal_manager_->publish_manager_) {
    signal_manager_->publish_manager_->Reset();
  }
  switching_by_cmd_ = false;
  switching_by_reenter_ = false;
}

void SwitchRoleController::HandleChangeRoleResponse(
    int32_t code,
    const std::string& message) {
  SignalManager* m = signal_manager_;
  last_error_ = code;
  ResetSwitchingState(false);
  if (code == 0) {
    Report(0, message);
    if (m->room_state_.join_params.role == kVexaRoleAnchor) {
      if (local_channel_manager_)
        local_channel_manager_->Start();
      m->HandleCachedSignal();
    }
    return;
  }
  // A failed switch towards anchor leaves the user an audience.
  if (m->room_state_.join_params.role == kVexaRoleAnchor)
    m->room_state_.join_params.role = kVexaRoleAudience;
  Report(code, message);
}

void SwitchRoleController::FinishSwitchRole(int32_t code,
                                            const std::string& message,
                                            bool) {
  last_error_ = code;
  ResetSwitchingState(false);
  Report(code, message);
}

void SwitchRoleController::HandleSwitchByReenterError(
    int32_t code,
    const std::string& message) {
  if (!switching_by_reenter_)
    return;
  SignalManager* m = signal_manager_;
  last_error_ = code;
  // Clearing the mark before the reconnect means that an error of the fallback entry stops at the
  // guard above and does not start another fallback.
  ResetSwitchingState(false);
  if (m->room_state_.join_params.role == kVexaRoleAnchor) {
    // Back in as audience, at once.
    m->room_state_.join_params.role = kVexaRoleAudience;
    m->room_state_.enter_room_reason = kEnterRoomReasonChangeRoleError;
    Report(-7, message);
    m->ScheduleReconnect(mav_base::TimeDelta(), false, true);
    return;
  }
  Report(-7, message);
  if (m->client_)
    m->client_->OnError(-3301, message);
}

void SwitchRoleController::HandleSwitchByReenterTimeout(
    int32_t code,
    const std::string& message) {
  // The limit is exclusive: at exactly 15000000 microseconds the time-out is still ignored and the
  // switch stays open.
  if (!switching_by_reenter_ ||
      (signal_manager_->NowTicks() - switch_start_).InMicroseconds() <=
          kReenterTimeoutUs) {
    return;
  }
  last_error_ = code;
  ResetSwitchingState(false);
  signal_manager_->room_state_.join_params.role = kVexaRoleAudience;
  Report(code, message);
}

void SwitchRoleController::ResetAllState() {
  switching_by_cmd_ = false;
  switching_by_reenter_ = false;
  // Also ends the exception for -6, so asking for the current role is answered with "Same role."
  // again.
  last_error_ = 0;
}

}  // namespace vexa
