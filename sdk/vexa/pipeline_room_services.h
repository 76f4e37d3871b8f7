// PipelineRoomServices: the room pipeline's services beside the media:
// custom messages and SEI data under the sending budget, the SEI payload
// types, audio and local recordings, the speed test, links to other rooms,
// relayed and external CDN publishing, cloud mixing and publish-media-stream
// tasks, with the engine's and the recording wrapper's answers to them.
//
// Owned by the pipeline, which it reaches through Host. The operations may
// be called on any thread: each writes its API line on the caller's thread
// and runs its work on the runner, bound to this object's weak pointer. The
// budget locks itself; the answers arrive on the engine's threads and go to
// the clients through the host's dispatcher.
#ifndef SDK_VEXA_PIPELINE_ROOM_SERVICES_H_
#define SDK_VEXA_PIPELINE_ROOM_SERVICES_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "sdk/vexa/message_budget.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_interface.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {

class LocalRecordingWrapper;
class LocalVideoManager;
class PipelineClientWrapper;
class RemoteVideoManager;

class PipelineRoomServices {
 public:
  using StreamType = internal::VexaVideoStreamType;

  // What the services need of the pipeline. The media objects are null
  // before the pipeline's second half and after its teardown.
  class Host {
   public:
    virtual ~Host() = default;

    // The room engine (runner).
    virtual ::vexa::Engine* GetEngine() = 0;
    virtual LocalVideoManager* GetLocalVideoManager() = 0;
    virtual RemoteVideoManager* GetRemoteVideoManager() = 0;
    virtual LocalRecordingWrapper* GetRecordingWrapper() = 0;
    virtual scoped_refptr<OnlineLogger> GetLogger() = 0;
    // The pipeline's name in its own log lines.
    virtual std::string GetLogName() const = 0;
    // The local user's role, any thread.
    virtual int GetRole() const = 0;
    // The API line, local and online; the one that stays local.
    virtual void LogApi(const std::string& line) = 0;
    virtual void LogApiLocal(const std::string& line) = 0;
    // The API use count, any thread.
    virtual void AddApiKeyPathPoint(const ::vexa::KeyPathPoint& point) = 0;
    // A line of the local user's dashboard panel, any thread.
    virtual void LocalDashboardLog(::vexa::StreamType kind,
                                   const std::string& text) = 0;
    // Posts `task` to the clients' queue with the client wrapper.
    virtual void PostToClients(
        mav_base::OnceCallback<void(PipelineClientWrapper*)> task) = 0;
  };

  PipelineRoomServices(Host* host,
                       scoped_refptr<mav_base::SequencedTaskRunner> runner);
  PipelineRoomServices(const PipelineRoomServices&) = delete;
  PipelineRoomServices& operator=(const PipelineRoomServices&) = delete;
  ~PipelineRoomServices();

  void SetSeiPayloadType(int payload_type);
  void EnableReceiveSeiMessage(int payload_type, bool enable);
  // False when the audience sends or the budget is spent.
  bool SendCustomCmdMsg(unsigned cmd_id,
                        const std::string& data,
                        bool reliable,
                        bool ordered);
  // A repeat count of 0 or more sends SEI under the budget; -1 to -5 drive
  // the custom-data streams and answer false.
  bool SendSEIMsg(const CopyOnWriteBuffer& data, int repeat_count);
  int StartAudioRecording(const internal::VexaAudioRecordingParams& params);
  void StopAudioRecording();
  void StartLocalRecording(const internal::VexaLocalRecordingParams& params);
  void StopLocalRecording();
  int StartSpeedTest(const ::vexa::SpeedTestParams& params);
  void StopSpeedTest();
  void ConnectOtherRoom(const std::string& json);
  void DisconnectOtherRoom();
  void StartPublishing(const std::string& stream_id, StreamType type);
  void StopPublishing();
  void StartPublishCDNStream(const ::vexa::ThirdPartyCdnConfig& config);
  void StopPublishCDNStream();
  void SetMixTranscodingConfig(
      std::unique_ptr<::vexa::MixedTranscodingConfig> config);
  void StartPublishMediaStream(
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config);
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config);
  void StopPublishMediaStream(const std::string& task_id);

  // The engine's answers.
  void OnJoinOtherRoom(const std::string& room_id,
                       const std::string& user_id,
                       ::vexa::NetworkError code,
                       const std::string& message);
  void OnLeftOtherRoom(::vexa::NetworkError code, const std::string& message);
  void OnMixedTranscodingStarted(::vexa::NetworkError code,
                                 const std::string& message);
  void OnMixedTranscodingStopped(::vexa::NetworkError code,
                                 const std::string& message);
  void OnCdnPublishingStarted(::vexa::StreamType type,
                              ::vexa::NetworkError code,
                              const std::string& message);
  void OnCdnPublishingStopped(::vexa::StreamType type,
                              ::vexa::NetworkError code,
                              const std::string& message);
  void OnThirdPartyCdnPublishingStarted(const std::string& url,
                                        ::vexa::NetworkError code,
                                        const std::string& message);
  void OnThirdPartyCdnPublishingStopped(const std::string& url,
                                        ::vexa::NetworkError code,
                                        const std::string& message);
  void OnStartPublishMediaStream(const std::string& task_id,
                                 ::vexa::NetworkError code,
                                 const std::string& message,
                                 const std::string& extra);
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  ::vexa::NetworkError code,
                                  const std::string& message,
                                  const std::string& extra);
  void OnStopPublishMediaStream(const std::string& task_id,
                                ::vexa::NetworkError code,
                                const std::string& message,
                                const std::string& extra);
  void OnCdnStreamStateChanged(const std::string& url,
                               uint32_t status,
                               ::vexa::NetworkError code,
                               const std::string& message,
                               const std::string& extra);
  void OnSpeedTest(const ::vexa::SpeedInfo& result,
                   uint32_t index,
                   uint32_t total);
  void OnSpeedTest(const ::vexa::SpeedInfo& result);

  // The recording wrapper's answers.
  void OnLocalRecordBegin(int32_t code, const std::string& path);
  void OnLocalRecording(int64_t duration_ms, const std::string& path);
  void OnLocalRecordComplete(int32_t code, const std::string& path);
  void OnAudioRecordingFailed(int32_t code);

 private:
  // The sending budget of custom messages and SEI data (any thread).
  bool CheckCanSendMsg(uint64_t bytes);
  // Logs and shows a publishing result, "Name [fields]".
  void LogPublishResult(const PipelineApiLine& line,
                        const std::string& name,
                        bool online);

  Host* const host_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  MessageBudget message_budget_;
  mav_base::WeakPtrFactory<PipelineRoomServices> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_ROOM_SERVICES_H_
