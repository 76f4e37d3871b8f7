// PublishMediaStreamManager: turns the application's requests to publish
// its streams (to CDN addresses, or mixed back into a room) into one queue
// of publish-media-stream signals per task, sent one at a time through its
// delegate once the room is entered. It matches the answers, keeps the
// server's task ids and persists them per app, room and user, so that a
// task left behind by an earlier run can still be stopped, and retries a
// start that conflicts with a task already running on the server.
//
// Owned by the signal manager, its delegate, and used on its sequence only
// (the engine's main business queue); no locks.
#ifndef VEXA_MIXED_TRANSCODING_PUBLISH_MEDIA_STREAM_MANAGER_H_
#define VEXA_MIXED_TRANSCODING_PUBLISH_MEDIA_STREAM_MANAGER_H_

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/values.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/publish_records.h"

namespace vexa {

class PublishMediaStreamManager {
 public:
  class Delegate {
   public:
    // Sends one request; returns its sequence number (monotonic ms). The
    // outcome comes back through ProcessPublishMediaStreamResponse.
    virtual uint64_t SendPublishMediaStreamSignal(
        const std::string& task_id,
        const std::string& session_id,
        internal::PublishMediaStreamType type,
        const internal::PublishMediaStreamParams& params) = 0;
    virtual void NotifyPublishMediaStreamResult(
        internal::PublishMediaStreamType type,
        const std::string& task_id,
        int32_t code,
        const std::string& message,
        const std::string& extra_info) = 0;
    virtual void PutStringToStorage(const std::string& key,
                                    const std::string& value) = 0;
    virtual mav_base::Optional<std::string> GetStringFromStorage(
        const std::string& key) = 0;
    virtual void ClearStringInStorage(const std::string& key) = 0;
    // Signals go out only in internal::kRoomStateJoinedRoom.
    virtual uint32_t GetRoomState() = 0;
    virtual ~Delegate() = default;
  };

  struct Task {
    internal::PublishMediaStreamType type = internal::kPublishMediaStreamNone;
    internal::PublishMediaStreamParams params;
  };

  struct Session {
    Session();
    Session(const Session&);
    Session& operator=(const Session&);
    ~Session();

    // A signal of this task is unanswered.
    bool in_flight = false;
    // The server runs this task.
    bool started = false;
    std::string session_id;
    std::deque<Task> tasks;
    // The signal in flight, with the task id it was sent with.
    std::string sent_task_id;
    Task sent;
  };

  static constexpr char kInvalidParamMessage[] = "Invalid Param";
  static constexpr char kUseUpdateMessage[] =
      "use \"updatePublishMediaStream\" to update config";

  // `delegate` is not owned and outlives the manager.
  PublishMediaStreamManager(Delegate* delegate,
                            scoped_refptr<mavel::OnlineLogger> logger);
  PublishMediaStreamManager(const PublishMediaStreamManager&) = delete;
  PublishMediaStreamManager& operator=(const PublishMediaStreamManager&) =
      delete;
  ~PublishMediaStreamManager();

  // A new identity recovers the task ids persisted under it.
  void SetUserInfo(uint32_t sdk_app_id,
                   const std::string& room_id,
                   const std::string& user_id);
  void StartPublishMediaStream(
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder_param,
      const std::shared_ptr<StreamMixingConfig>& mixing_config,
      const StreamEncoderParam& defaults);
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder_param,
      const std::shared_ptr<StreamMixingConfig>& mixing_config,
      const StreamEncoderParam& defaults);
  // An empty task id stops every started task.
  void StopPublishMediaStream(const std::string& task_id);
  // The outcome of a sent signal: an answer, an error answer or a time-out.
  void ProcessPublishMediaStreamResponse(
      const std::string& task_id,
      const std::string& session_id,
      internal::PublishMediaStreamType type,
      const internal::PublishMediaStreamParams& params,
      int32_t code,
      const std::string& message);
  // Runs the queue of every session (the room has been entered).
  void TriggerPublishMediaStream();
  // The signals in flight were dropped unanswered (the signal manager
  // cleared its tasks for a reconnect): each ends as a time-out, so that
  // its session is not left waiting for an answer that cannot come.
  void OnSignalsDropped();
  // Stops the started tasks when in the room, then forgets every task and
  // the persisted list of the current identity.
  void Reset();
  std::string ToString() const;

  // The session id of `target` published by this identity.
  std::string GetSessionId(const PublishTarget& target) const;
  static bool IsInvalidParam(const PublishTarget& target,
                             const StreamMixingConfig* mixing_config);
  static StreamEncoderParam GetStreamEncoderParam(
      uint32_t mode,
      const StreamEncoderParam* user,
      const StreamMixingConfig* mixing_config,
      const StreamEncoderParam& defaults);
  // The store key of the persisted task ids of this identity.
  std::string TaskIdsKey() const;

  // Tests.
  const Session* session_for_testing(const std::string& key) const;
  const std::vector<std::string>& task_ids_for_testing() const {
    return task_ids_;
  }

 private:
  void TriggerTaskExecute(const std::string& key);
  void StopOne(const std::string& task_id);
  // A queued update gives way to the new request (it is dropped); after a
  // queued stop nothing more is queued and the queue runs. True when the
  // caller queues nothing.
  bool GivesWayToQueuedStop(Session* session, const std::string& task_id);
  void RecoverTaskIdFromStorage();
  // Writes the whole list (or removes the key when it is empty).
  void PersistTaskIds();
  void AddTaskId(const std::string& task_id);
  void RemoveTaskId(const std::string& task_id);
  // The key of the session that sent the start of `session_id`: the
  // "_tmp" one, or a task's session that is not started and in flight (a
  // retried start); empty when none.
  std::string StartSenderKey(const std::string& session_id) const;
  std::string ExtraInfoJson(const std::string& task_id) const;
  void Notify(internal::PublishMediaStreamType type,
              const std::string& task_id,
              int32_t code,
              const std::string& message);

  Delegate* const delegate_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  uint32_t sdk_app_id_ = 0;
  std::string room_id_;
  std::string user_id_;
  std::unordered_map<std::string, Session> sessions_;
  std::unordered_map<std::string, std::string> session_to_task_;
  std::unordered_map<std::string, mav_base::Value> extra_info_;
  // The persisted task ids of the identity, in the order they came. Kept
  // here and written whole: the store defers its writes, so a list read
  // back from it may miss an id that is still being written.
  std::vector<std::string> task_ids_;
};

}  // namespace vexa

#endif  // VEXA_MIXED_TRANSCODING_PUBLISH_MEDIA_STREAM_MANAGER_H_
