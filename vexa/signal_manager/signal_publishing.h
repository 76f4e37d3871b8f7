// SignalPublishing: the signal manager's publishing requests. Cloud mixing,
// relayed CDN publishing of the local streams, publishing to an external
// CDN and the publish-media-stream tasks, and the starts held back until
// the room is joined as anchor. Each request is a sequenced task, so
// requests of one kind never overlap; results go to the manager's client.
//
// Owned by SignalManager and living on its sequence; it reaches the
// manager only through Host.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_PUBLISHING_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_PUBLISHING_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/time/tick_clock.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/signal/signal_task.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_room_state.h"

namespace vexa {

class BizInfoParser;
class MixedTranscodingManager;
class PublishMediaStreamManager;
class SignalTaskController;

class SignalPublishing {
 public:
  // What publishing needs of the manager: the shared session state, the
  // engine and the managers of mixing and publish-media-stream tasks, what
  // a task is made with and queued on, the room's text id and abilities,
  // and the check that the room is joined as anchor. Implemented by the
  // manager, which outlives this part; every call comes on the manager's
  // sequence.
  class Host {
   public:
    virtual SignalRoomState& state() = 0;
    // The room state (internal::kRoomState...).
    virtual uint32_t GetRoomState() const = 0;
    virtual std::string Prefix() const = 0;
    virtual int64_t NowMs() const = 0;

    virtual SignalManager::Client* client() = 0;
    virtual MixedTranscodingManager* mixed_transcoding() = 0;
    virtual PublishMediaStreamManager* publish_manager() = 0;
    virtual BizInfoParser& biz_info_parser() = 0;

    // What each publishing task is made with and queued on.
    virtual SignalTask::Client* task_client() = 0;
    virtual const scoped_refptr<mavel::OnlineLogger>& logger() const = 0;
    // Null: the real clock.
    virtual const mav_base::TickClock* tick_clock() const = 0;
    virtual SignalTaskController* task_controller() = 0;
    virtual uint32_t NextSeq() = 0;
    virtual void QueueInRoomTask(std::unique_ptr<SignalTask> task,
                                 const mavel::Buffer& frame,
                                 uint64_t hash) = 0;

    virtual std::string RoomIdText() const = 0;
    virtual internal::AbilityOptionsSettings GetAbilityOptions(
        bool with_join_params) = 0;
    virtual void NotifyAbilityOptionsChanged() = 0;
    // True only in the room as anchor; else false with the refusal's text.
    virtual bool CheckRequestOperationValid(std::string* message) const = 0;

   protected:
    virtual ~Host() = default;
  };

  explicit SignalPublishing(Host* host);
  SignalPublishing(const SignalPublishing&) = delete;
  SignalPublishing& operator=(const SignalPublishing&) = delete;
  ~SignalPublishing();

  // Whether the enter's business information names the streams of a
  // held-back relayed start.
  bool EnterCarriesHeldBackCdnStart() const;
  void HandleCachedSignal();
  void SendCachedSignals();
  void HandleCachedCallback();
  // The relayed and external CDN and mixing requests still queued, out of
  // the task controller.
  std::vector<std::unique_ptr<SignalTask>> TakePublishingTasks();
  // Reports a publishing request a reconnect dropped as its time-out.
  void EndDroppedPublishingTask(const SignalTask* task);
  static uint64_t MixingRequestHash(const std::string& session_id, bool flag);
  static uint64_t CdnStartRequestHash(const std::string& stream_id,
                                      uint32_t type);
  static uint64_t ThirdPartyCdnRequestHash(const std::string& stream_id,
                                           const std::string& url,
                                           uint32_t type);

  // --- publishing ------------------------------------------------------
  // Sequenced on the room's server, with the built frame.
  void QueuePublishingTask(std::unique_ptr<SignalTask> task,
                           mavel::Buffer frame);
  void StartMixedTranscoding(const MixedTranscodingConfig& config);
  void StopMixedTranscoding();
  void RequestStartMixedTranscoding(const MixedTranscodingConfig& config,
                                    const std::string& session_id,
                                    bool is_new_stream);
  void RequestStopMixedTranscoding(const std::string& session_id,
                                   bool is_new_stream);
  void OnMixedTranscodingResult(bool is_start,
                                int32_t code,
                                const std::string& message);
  void StartCdnPublishing(const std::string& stream_id, StreamType type);
  void SendCdnPublishingStart(const std::string& stream_id, StreamType type);
  void StopCdnPublishing();
  void StartThirdPartyCdnPublishing(const ThirdPartyCdnConfig& config);
  void SendThirdPartyCdnPublishingStart();
  void StopThirdPartyCdnPublishing();
  void StartPublishMediaStream(
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder_param,
      const std::shared_ptr<StreamMixingConfig>& mixing_config);
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const PublishTarget& target,
      const std::shared_ptr<StreamEncoderParam>& encoder_param,
      const std::shared_ptr<StreamMixingConfig>& mixing_config);
  void StopPublishMediaStream(const std::string& task_id);
  void SetMixStreamSeiMode(MixStreamSeiMode mode);
  StreamEncoderParam GetDefaultStreamEncoderParam();
  static StreamEncoderParam DefaultStreamEncoderParam(
      const mav_base::Optional<internal::ServerStreamEncodeConfig>& server,
      const internal::AbilityOptionsSettings& options);
  uint64_t SendPublishMediaStreamSignal(
      const std::string& task_id,
      const std::string& session_id,
      internal::PublishMediaStreamType type,
      const internal::PublishMediaStreamParams& params);
  void NotifyPublishMediaStreamResult(internal::PublishMediaStreamType type,
                                      const std::string& task_id,
                                      int32_t code,
                                      const std::string& message,
                                      const std::string& extra_info);
  // Answers (code 0 or not) and time-outs of the publishing commands.
  void HandlePublishingResponse(const AccessC2SResponse& header,
                                const mavel::CopyOnWriteBuffer& body,
                                const SignalTask* task);
  void HandlePublishingTimeout(const SignalTask* task);

 private:
  Host* const host_;

  std::vector<uint32_t> publishing_seqs_;
  bool mix_start_pending_ = false;
  bool mix_stop_pending_ = false;
  MixStreamSeiMode mix_stream_sei_mode_ = kMixStreamSeiModeKeepAll;

  mav_base::WeakPtrFactory<SignalPublishing> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_PUBLISHING_H_
