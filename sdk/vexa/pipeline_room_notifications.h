// PipelineRoomNotifications: what the room pipeline makes of the room
// engine's notifications about the room and its users: errors and
// warnings, users coming and going (the roster of online users), the
// connection's state, first frames, stream availability, custom messages
// received or missed, the auxiliary seat and the remote streams' output
// status: API lines, dashboard lines and client callbacks.
//
// Owned by the pipeline, which receives the notifications on the engine's
// threads, passes them on and serves as its Host. The roster lives on the
// runner; the updates are posted there bound to this object's weak
// pointer.
#ifndef SDK_VEXA_PIPELINE_ROOM_NOTIFICATIONS_H_
#define SDK_VEXA_PIPELINE_ROOM_NOTIFICATIONS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/values.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {

class PipelineClientWrapper;
class VexaDashboardManager;

class PipelineRoomNotifications {
 public:
  // What the notifications need of the pipeline.
  class Host {
   public:
    virtual ~Host() = default;

    // Thread-safe; the users' panels.
    virtual VexaDashboardManager* GetDashboardManager() = 0;
    virtual scoped_refptr<OnlineLogger> GetLogger() = 0;
    // The API line, local and online.
    virtual void LogApi(const std::string& line) = 0;
    // A line of the local user's dashboard panel (any thread).
    virtual void LocalDashboardLog(::vexa::StreamType kind,
                                   const std::string& text) = 0;
    // Posts `task` to the clients' queue with the client wrapper.
    virtual void PostToClients(
        mav_base::OnceCallback<void(PipelineClientWrapper*)> task) = 0;
    // The engine's refusal of an entry into the room already entered
    // reaches clients only while the duplicate-entry check is on.
    virtual bool SuppressesDuplicateEntry(int code) const = 0;
  };

  PipelineRoomNotifications(
      Host* host,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  PipelineRoomNotifications(const PipelineRoomNotifications&) = delete;
  PipelineRoomNotifications& operator=(const PipelineRoomNotifications&) =
      delete;
  ~PipelineRoomNotifications();

  void OnError(::vexa::NetworkError code, const std::string& message);
  void OnWarning(::vexa::NetworkWarning code,
                 const std::string& message,
                 const mav_base::Value& extra);
  void OnUserOnline(const std::vector<::vexa::RemoteUserInfo>& users);
  void OnUserOffline(const std::vector<::vexa::RemoteUserInfo>& users);
  void OnConnectionStateChanged(::vexa::ConnectionState old_state,
                                ::vexa::ConnectionState new_state);
  void OnPlayFirstRemoteAudioFrame(const std::string& user_id);
  void OnRemoteChannelAvailable(const std::string& user_id,
                                ::vexa::StreamType type,
                                bool available);
  void OnSendFirstLocalFrame(::vexa::StreamType type);
  void OnCustomMessageSent(uint32_t stream_id, uint32_t sequence);
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t stream_id,
                               uint32_t sequence,
                               const std::string& message,
                               uint32_t length);
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t stream_id,
                             int error,
                             uint32_t missed);
  void OnUserEnter(std::vector<std::string>& user_ids);
  void OnUserExit(std::vector<std::string>& user_ids);
  void OnRequestAuxSeat(const ::vexa::NetworkError& code,
                        const std::string& message);
  void OnRemoteVideoOutputStatusUpdate(
      const ::vexa::StreamOutputStatus& status);
  void OnRemoteAudioOutputStatusUpdate(
      const ::vexa::StreamOutputStatus& status);

  // The users the room engine reported online (runner).
  std::vector<std::string> RemoteUserIds() const;
  size_t RemoteUserCountForTesting() const;

 private:
  Host* const host_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  // The online users by id (runner).
  std::unordered_map<std::string, ::vexa::RemoteUserInfo> remote_users_;
  mav_base::WeakPtrFactory<PipelineRoomNotifications> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_ROOM_NOTIFICATIONS_H_
