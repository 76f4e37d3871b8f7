/*
 * Turns engine notifications into up to three outputs: a log line, a line or panel on the
 * dashboard, and a task on the clients' queue. The client tasks bind copies of their arguments and
 * never this object, so they can run after the notification has returned. The roster is the one
 * piece of changing state: OnUserOnline adds to it, OnUserOffline takes from it, and both go
 * through the runner to do so. Nothing ties those runner updates to the client tasks, so a client
 * may hear of a user before the roster holds them.
 */
#include "sdk/vexa/pipeline_room_notifications.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/log/log_message.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "vexa/internal/vexa_conversions.h"

namespace mavel {
namespace vexa {

// The host is kept as a raw pointer and used without a null check, so it must be valid and outlive
// this object.
PipelineRoomNotifications::PipelineRoomNotifications(
    Host* host,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : host_(host), runner_(std::move(runner)) {}

// weak_factory_ is the last member and so the first destroyed: a roster update still queued on the
// runner then finds a null self and leaves. The pointers are tested on the runner, so the object
// must not be destroyed on another thread while such an update runs.
PipelineRoomNotifications::~PipelineRoomNotifications() = default;

// Reads the map without a lock, which holds only on the runner, where the updates run. The ids
// come out in the hash map's order, not in order of arrival; an empty roster gives an empty
// vector.
std::vector<std::string> PipelineRoomNotifications::RemoteUserIds() const {
  std::vector<std::string> users;
  for (const auto& entry : remote_users_)
    users.push_back(entry.first);
  return users;
}

// The log and the dashboard get the error before the duplicate-entry check, so a suppressed error
// still leaves its trace there and only the clients miss it.
void PipelineRoomNotifications::OnError(::vexa::NetworkError code,
                                        const std::string& message) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, host_->GetLogger(),
             __func__, true, this)
          .stream()
      << PipelineApiLine("OnError")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString();
  host_->LocalDashboardLog(
      ::vexa::kStreamTypeAudio,
      "Error code:" + std::to_string(code) + ", msg:" + message);
  if (host_->SuppressesDuplicateEntry(code))
    return;
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        // The code travels as an int and is cast to the client's enum, so the client sees the
        // engine's number unchanged.
        w->OnError(static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

// Unlike an error, a warning passes no filter on its way to the clients, and its local trace is
// the dashboard line alone.
void PipelineRoomNotifications::OnWarning(::vexa::NetworkWarning code,
                                          const std::string& message,
                                          const mav_base::Value& extra) {
  host_->LocalDashboardLog(
      ::vexa::kStreamTypeAudio,
      "Warning code:" + std::to_string(code) + ", msg:" + message);
  // The caller keeps its Value and the task runs later on another queue, so extra is cloned; a
  // Value is copied only on request.
  host_->PostToClients(mav_base::BindOnce(
      [](int code, std::string message, mav_base::Value extra,
         PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     extra);
      },
      static_cast<int>(code), message, extra.Clone()));
}

void PipelineRoomNotifications::OnUserOnline(
    const std::vector<::vexa::RemoteUserInfo>& users) {
  // The task binds its own copy of the list, since a posted update can run after the engine's
  // vector is gone.
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineRoomNotifications> self,
                           std::vector<::vexa::RemoteUserInfo> users) {
                          if (!self)
                            return;
                          // An entry already there stays as it is.
                          for (const auto& user : users)
                            self->remote_users_.emplace(user.user_id, user);
                          // Each user in the list gets the panel call, even one the roster held
                          // already. OnUserOffline, by contrast, touches the panel only when it
                          // removes an entry.
                          for (const auto& user : users) {
                            self->host_->GetDashboardManager()->AddDashboard(
                                user.user_id, ::vexa::kStreamTypeBigVideo);
                          }
                        },
                        weak_factory_.GetWeakPtr(), users));
  for (const auto& user : users) {
    // One task per user: a list of three posts three OnUserOnline calls in list order, and an
    // empty list posts none.
    host_->PostToClients(mav_base::BindOnce(
        [](std::string id, PipelineClientWrapper* w) { w->OnUserOnline(id); },
        user.user_id));
  }
}

void PipelineRoomNotifications::OnUserOffline(
    const std::vector<::vexa::RemoteUserInfo>& users) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineRoomNotifications> self,
             std::vector<::vexa::RemoteUserInfo> users) {
            if (!self)
              return;
            for (const auto& user : users) {
              // erase returns 1 for a known user and 0 otherwise, so a repeated offline notice, or
              // one for a user the roster never held, leaves the dashboard alone. The client
              // callback below has no such condition.
              if (self->remote_users_.erase(user.user_id)) {
                self->host_->GetDashboardManager()->RemoveDashboard(
                    user.user_id, static_cast<::vexa::StreamType>(0));
              }
            }
          },
          weak_factory_.GetWeakPtr(), users));
  for (const auto& user : users) {
    // leave_reason is optional; a missing one is reported to the client as 0.
    const uint32_t reason = user.leave_reason ? *user.leave_reason : 0;
    host_->PostToClients(mav_base::BindOnce(
        [](std::string id, uint32_t reason, PipelineClientWrapper* w) {
          w->OnUserOffline(id, reason);
        },
        user.user_id, reason));
  }
}

void PipelineRoomNotifications::OnConnectionStateChanged(
    ::vexa::ConnectionState old_state,
    ::vexa::ConnectionState new_state) {
  using Call = void (PipelineClientWrapper::*)();
  const char* status = nullptr;
  Call call = nullptr;
  // The pair of states alone decides; no earlier state is remembered. Connecting to Connecting
  // also gives TryToReconnect, so a further attempt is reported again. Connecting to Connected
  // gives ConnectionRecovery, and a change to Disconnected from any state gives ConnectionLost.
  if ((old_state == ::vexa::kConnectionStateDisconnected ||
       old_state == ::vexa::kConnectionStateConnecting) &&
      new_state == ::vexa::kConnectionStateConnecting) {
    status = "TryToReconnect";
    call = &PipelineClientWrapper::OnTryToReconnect;
  } else if (old_state == ::vexa::kConnectionStateConnecting &&
             new_state == ::vexa::kConnectionStateConnected) {
    status = "ConnectionRecovery";
    call = &PipelineClientWrapper::OnConnectionRecovery;
  } else if (new_state == ::vexa::kConnectionStateDisconnected) {
    status = "ConnectionLost";
    call = &PipelineClientWrapper::OnConnectionLost;
  } else {
    // Other pairs, such as Connected to Connecting, are neither logged nor passed on. Past this
    // point status and call are both set, so the task needs no null check.
    return;
  }
  host_->LogApi(PipelineApiLine("OnConnectionStateChanged")
                    .Add("status", status)
                    .ToString());
  // The member pointer is bound by value, which lets one lambda serve the three callbacks.
  host_->PostToClients(mav_base::BindOnce(
      [](Call call, PipelineClientWrapper* w) { (w->*call)(); }, call));
}

void PipelineRoomNotifications::OnPlayFirstRemoteAudioFrame(
    const std::string& user_id) {
  host_->LogApi(PipelineApiLine("OnPlayFirstRemoteAudioFrame")
                    .Add("user_id", user_id)
                    .ToString());
  // This text goes to the remote user's own audio panel, not to the local user's panel as in
  // OnError.
  host_->GetDashboardManager()->AppendDashboardLog(
      user_id, ::vexa::kStreamTypeAudio, "Play first audio frame");
  host_->PostToClients(mav_base::BindOnce(
      [](std::string id, PipelineClientWrapper* w) {
        w->OnFirstAudioFrame(id);
      },
      user_id));
}

// Writes the line and updates the panel whatever the type, but only audio, big video and sub video
// reach the clients. A small-video or custom-data stream changes the dashboard without a callback.
void PipelineRoomNotifications::OnRemoteChannelAvailable(
    const std::string& user_id,
    ::vexa::StreamType type,
    bool available) {
  host_->LogApi(PipelineApiLine("OnRemoteChannelAvailable")
                    .Add("userid", user_id)
                    .Add("stream_type", EngineStreamTypeName(type))
                    .AddInt("available", available ? 1 : 0)
                    .ToString());
  if (type == ::vexa::kStreamTypeAudio) {
    host_->PostToClients(mav_base::BindOnce(
        [](std::string id, bool available, PipelineClientWrapper* w) {
          w->OnUserAudioAvailable(id, available);
        },
        user_id, available));
  } else if (type == ::vexa::kStreamTypeBigVideo ||
             type == ::vexa::kStreamTypeSubVideo) {
    host_->PostToClients(mav_base::BindOnce(
        [](std::string id, internal::VexaVideoStreamType type, bool available,
           PipelineClientWrapper* w) {
          w->OnUserVideoAvailable(id, type, available);
        },
        user_id, ToVexaStreamType(type), available));
  }
  // Called straight from the notifying thread, without the runner, so it may take effect before or
  // after the panel calls that OnUserOnline and OnUserOffline send there.
  if (available)
    host_->GetDashboardManager()->AddDashboard(user_id, type);
  else
    host_->GetDashboardManager()->RemoveDashboard(user_id, type);
}

void PipelineRoomNotifications::OnSendFirstLocalFrame(::vexa::StreamType type) {
  // Small video counts as video here, while OnRemoteChannelAvailable passes on only big and sub
  // video.
  const bool video = type == ::vexa::kStreamTypeBigVideo ||
                     type == ::vexa::kStreamTypeSmallVideo ||
                     type == ::vexa::kStreamTypeSubVideo;
  const char* name = type == ::vexa::kStreamTypeAudio        ? "audio"
                     : video                                 ? "video"
                     : type == ::vexa::kStreamTypeCustomData ? "custom"
                                                             : "unknown";
  host_->LogApi(
      PipelineApiLine("OnSendFirstLocalFrame").Add("type", name).ToString());
  host_->LocalDashboardLog(type, "Send first local frame success");
  // Custom data and unknown types end with the log and the dashboard; clients are called only for
  // audio and video.
  if (type == ::vexa::kStreamTypeAudio) {
    host_->PostToClients(mav_base::BindOnce(
        [](PipelineClientWrapper* w) { w->OnSendFirstLocalAudioFrame(); }));
  } else if (video) {
    host_->PostToClients(mav_base::BindOnce(
        [](internal::VexaVideoStreamType type, PipelineClientWrapper* w) {
          w->OnSendFirstLocalVideoFrame(type);
        },
        ToVexaStreamType(type)));
  }
}

void PipelineRoomNotifications::OnCustomMessageReceived(
    const std::string& user_id,
    uint32_t stream_id,
    uint32_t sequence,
    const std::string& message,
    uint32_t length) {
  // stream_id reaches the client as its cmd id, the reverse of
  // PipelineRoomServices::SendCustomCmdMsg, which puts the cmd id into stream_id. length is handed
  // on as given, without a comparison with the size of message.
  host_->PostToClients(mav_base::BindOnce(
      [](std::string id, uint32_t cmd, uint32_t seq, std::string message,
         uint32_t length, PipelineClientWrapper* w) {
        w->OnCustomMessageReceived(id, cmd, seq, message, length);
      },
      user_id, stream_id, sequence, message, length));
}

void PipelineRoomNotifications::OnCustomMessageMissed(
    const std::string& user_id,
    uint32_t stream_id,
    int error,
    uint32_t missed) {
  host_->PostToClients(mav_base::BindOnce(
      [](std::string id, uint32_t cmd, int error, uint32_t missed,
         PipelineClientWrapper* w) {
        w->OnCustomMessageMissed(id, cmd, error, missed);
      },
      user_id, stream_id, error, missed));
}

// The reference is not const, but the list is only copied into the task and stays as it was for
// the caller. The roster is not touched here or in OnUserExit.
void PipelineRoomNotifications::OnUserEnter(
    std::vector<std::string>& user_ids) {
  host_->PostToClients(
      mav_base::BindOnce([](std::vector<std::string> ids,
                            PipelineClientWrapper* w) { w->OnUserEnter(ids); },
                         user_ids));
}

void PipelineRoomNotifications::OnUserExit(std::vector<std::string>& user_ids) {
  host_->PostToClients(
      mav_base::BindOnce([](std::vector<std::string> ids,
                            PipelineClientWrapper* w) { w->OnUserExit(ids); },
                         user_ids));
}

void PipelineRoomNotifications::OnRequestAuxSeat(
    const ::vexa::NetworkError& code,
    const std::string& message) {
  const std::string local =
      host_->GetDashboardManager()->GetDashboardLocalUser();
  // A refusal goes through OnError, so it is logged, shown and filtered like any other error, and
  // the local sub-video panel goes away. Success adds that panel and calls no client from here.
  if (code != 0) {
    OnError(code, message);
    host_->GetDashboardManager()->RemoveDashboard(local,
                                                  ::vexa::kStreamTypeSubVideo);
  } else {
    host_->GetDashboardManager()->AddDashboard(local,
                                               ::vexa::kStreamTypeSubVideo);
  }
}

// Reads the roster unlocked, so the runner rule of RemoteUserIds holds here too.
size_t PipelineRoomNotifications::RemoteUserCountForTesting() const {
  return remote_users_.size();
}

void PipelineRoomNotifications::OnCustomMessageSent(uint32_t stream_id,
                                                    uint32_t sequence) {}

void PipelineRoomNotifications::OnRemoteVideoOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {
  using Output = ::vexa::StreamOutputStatus;
  // The struct's fields are cast to its nested enums first, because the converters below work on
  // those. The reason converter takes the state as well, so a reason is translated together with
  // the state it came with.
  const auto state = static_cast<Output::Status>(status.status);
  const auto reason = static_cast<Output::StatusChangeReason>(status.reason);
  // The conversions happen before posting, so the task holds client-side values and not the
  // engine's struct.
  host_->PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaVideoStreamType type,
         internal::VexaAVStatusType state,
         internal::VexaAVStatusChangeReason reason, PipelineClientWrapper* w) {
        w->OnRemoteVideoStatusUpdate(user, type, state, reason);
      },
      status.user_id,
      ToVexaStreamType(static_cast<::vexa::StreamType>(status.stream_type)),
      ToVexaAVStatusType(state), ToVexaAVStatusChangeReason(state, reason)));
}

void PipelineRoomNotifications::OnRemoteAudioOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {
  using Output = ::vexa::StreamOutputStatus;
  // Same conversions as for video, but stream_type is not passed on, since the callback concerns
  // audio alone.
  const auto state = static_cast<Output::Status>(status.status);
  const auto reason = static_cast<Output::StatusChangeReason>(status.reason);
  host_->PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaAVStatusType state,
         internal::VexaAVStatusChangeReason reason, PipelineClientWrapper* w) {
        w->OnRemoteAudioStatusUpdate(user, state, reason);
      },
      status.user_id, ToVexaAVStatusType(state),
      ToVexaAVStatusChangeReason(state, reason)));
}

}  // namespace vexa
}  // namespace mavel
