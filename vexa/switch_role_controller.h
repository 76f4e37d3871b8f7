// SwitchRoleController: carries out a change of the local user's role
// between anchor (20) and audience (21). A switch goes by a change-role
// request inside the room, or by leaving and entering the room again with
// the new role; the controller checks the request, picks the way, keeps
// which switch is under way and reports every outcome through the signal
// manager's client (`OnSwitchRole`). Owned by the signal manager, whose
// room state, role, enter and quit reasons and join parameters it reads
// and writes; used on the signal manager's sequence only, no locking.
#ifndef VEXA_SWITCH_ROLE_CONTROLLER_H_
#define VEXA_SWITCH_ROLE_CONTROLLER_H_

#include <stdint.h>

#include <string>

#include "base/time/time.h"

namespace vexa {

class LocalChannelManager;
class SignalManager;

class SwitchRoleController {
 public:
  // `signal_manager` owns the controller and outlives it.
  explicit SwitchRoleController(SignalManager* signal_manager);
  SwitchRoleController(const SwitchRoleController&) = delete;
  SwitchRoleController& operator=(const SwitchRoleController&) = delete;
  ~SwitchRoleController();

  // Set with the signal manager's own pointer; may stay null.
  void set_local_channel_manager(LocalChannelManager* manager) {
    local_channel_manager_ = manager;
  }

  // Checks the request, then switches by command or by re-entering.
  void SwitchRole(uint32_t role,
                  const std::string& private_map_key,
                  bool has_key);
  // False when the request is refused; the refusal is reported here.
  bool IsNeedRequest(uint32_t role);
  bool IsSwitchingByCmd() const { return switching_by_cmd_; }
  bool IsSwitchingByReenter() const { return switching_by_reenter_; }

  // The change-role answer (0, or -7 for a server error) or its time-out
  // (-6).
  void HandleChangeRoleResponse(int32_t code, const std::string& message);
  // The re-entry succeeded, or a room switch ended the switch.
  void FinishSwitchRole(int32_t code, const std::string& message, bool unused);
  // The enter request of the re-entry failed.
  void HandleSwitchByReenterError(int32_t code, const std::string& message);
  // The re-entry ran past the join deadline (-3307) or out of enter
  // attempts (-3308); ends the switch only 15 s after it began.
  void HandleSwitchByReenterTimeout(int32_t code, const std::string& message);
  void ResetSwitchingState(bool unused);
  // Forgets both flags and the last result (every join, and the clean-up).
  void ResetAllState();

  int32_t last_error() const { return last_error_; }

 private:
  void Report(int32_t code, const std::string& message);

  SignalManager* const signal_manager_;
  LocalChannelManager* local_channel_manager_ = nullptr;
  mav_base::TimeTicks switch_start_;
  bool switching_by_cmd_ = false;
  bool switching_by_reenter_ = false;
  int32_t last_error_ = 0;
};

}  // namespace vexa

#endif  // VEXA_SWITCH_ROLE_CONTROLLER_H_
