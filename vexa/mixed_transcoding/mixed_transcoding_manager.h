// MixedTranscodingManager: keeps the application's cloud-mixing request for
// a room and turns it into start and stop requests, one at a time, over
// room signalling (through its client) or over HTTPS (through the handler
// it owns). Queues the next request while one is in flight, retries while
// the room is not entered, restarts the mix when its session changes and
// reports each result to its client.
//
// Owned by the signal manager; lives on the signal manager's task runner,
// where every operation is called. The HTTPS handler reports on its own
// thread; those results are re-posted here through a weak pointer.
#ifndef VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_MANAGER_H_
#define VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/functional/cancelable_callback.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "base/task/single_thread_task_runner.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/internal/stream_type.h"
#include "vexa/internal/user_info.h"
#include "vexa/mixed_transcoding/https_mixed_transcoding_handler.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "vexa/mixed_transcoding/mixed_transcoding_template.h"

namespace vexa {

class MixedTranscodingManager : public HttpsMixedTranscodingHandler::Client {
 public:
  class Client {
   public:
    virtual void RequestStartMixedTranscoding(
        const MixedTranscodingConfig& config,
        const std::string& session_id,
        bool is_new_stream) = 0;
    virtual void RequestStopMixedTranscoding(const std::string& session_id,
                                             bool is_new_stream) = 0;
    virtual void OnMixedTranscodingResult(bool is_start,
                                          int32_t code,
                                          const std::string& message) = 0;

   protected:
    virtual ~Client() = default;
  };

  static constexpr int kMaxRetryCount = 4;

  MixedTranscodingManager(Client* client,
                          scoped_refptr<mavel::OnlineLogger> logger,
                          scoped_refptr<mav_base::SingleThreadTaskRunner> runner);
  MixedTranscodingManager(const MixedTranscodingManager&) = delete;
  MixedTranscodingManager& operator=(const MixedTranscodingManager&) = delete;
  ~MixedTranscodingManager() override;

  virtual std::string ToString() const;

  // Where the HTTPS handler sends, taken when it is made.
  void SetHttpsSettings(const HttpsMixedTranscodingHandler::Settings& s) {
    https_settings_ = s;
  }
  // The retry interval while the room is not entered (tests shorten it).
  void SetNotInRoomRetryDelay(mav_base::TimeDelta delay) {
    not_in_room_retry_delay_ = delay;
  }

  void SetUserInfo(uint32_t app_id,
                   const std::string& room_id,
                   const std::string& user_id,
                   const std::string& user_sig,
                   const std::string& private_map_key);
  void SetLocalMediaState(MediaState state);
  void SetRemoteUserInfo(const std::vector<UserInfo>& users);
  void SetPublishedCdnStreamId(const std::string& id, uint32_t stream_type);
  void SetHttpsMixedTranscodingEnabled(bool enabled);
  void StartMixedTranscoding(const MixedTranscodingConfig& config);
  void StopMixedTranscoding();
  void TriggerMixedTranscoding();
  void ProcessMixedTranscodingResponse(bool is_start,
                                       MixedTranscodingErrorCode code,
                                       const std::string& message);
  void ResetRequesting(bool full);
  // A request is in flight or its retry is scheduled.
  bool IsRequesting() const { return requesting_; }

  // HttpsMixedTranscodingHandler::Client, on the handler's thread.
  void OnHttpsMixedTranscodingResponse(
      const HttpsMixedTranscodingHandler::RequestInfo& request,
      MixedTranscodingErrorCode code,
      const std::string& message) override;

  // The layout check; public for the tests. Sums in 64 bits so that a huge
  // width cannot wrap back inside the canvas.
  static bool IsMixedTranscodingConfigValid(const MixedTranscodingConfig& c,
                                            std::string* error);
  // The MD5 session id of the identity's main (2) or sub (7) stream.
  std::string GetMcuSessionId(uint32_t stream_type) const;
  bool IsNewStreamId(const MixedTranscodingConfig& trimmed) const;
  std::string GetSessionId(const MixedTranscodingConfig& trimmed) const;

 private:
  bool IsAutomaticMode() const;
  void StartMixedTranscodingInternal();
  void DoStartMixedTranscodingInternal();
  void DoStartMixedTranscodingInternalWith(const MixedTranscodingConfig& c,
                                           const std::string& session_id,
                                           bool is_new_stream);
  void DoStopMixedTranscodingInternal();
  void ProcessMixedTranscodingResponseInternal(bool is_start,
                                               MixedTranscodingErrorCode code,
                                               const std::string& message);
  bool CheckAndRunPendingRequest();
  std::string GetCurrentMcuStreamId(uint32_t stream_type) const;

  Client* const client_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  const scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;

  MixedTranscodingUserInfo user_info_;
  MediaState local_media_state_ = 0;
  std::vector<UserInfo> remote_users_;
  MixedTranscodingConfig app_config_;
  std::string main_cdn_id_;
  std::string sub_cdn_id_;
  MixedTranscodingTemplate template_;
  bool requesting_ = false;
  mav_base::Optional<bool> wanted_;
  int32_t pending_request_ = 0;  // 0 none, 1 start, 2 stop.
  int32_t last_state_ = 0;       // 0 none, 1 started, 2 stopped.
  std::string requested_session_id_;
  bool requested_new_stream_ = false;
  std::string current_session_id_;
  bool current_new_stream_ = false;
  int32_t restart_stop_count_ = 0;
  mav_base::CancelableOnceClosure retry_;
  mav_base::TimeDelta not_in_room_retry_delay_ =
      mav_base::TimeDelta::FromSeconds(2);
  bool https_enabled_ = false;
  HttpsMixedTranscodingHandler::Settings https_settings_;
  std::unique_ptr<HttpsMixedTranscodingHandler> https_handler_;

  // Made on the manager's sequence, copied to the handler's thread.
  mav_base::WeakPtr<MixedTranscodingManager> weak_this_;
  mav_base::WeakPtrFactory<MixedTranscodingManager> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_MANAGER_H_
