// VexaCloud: the room cloud behind getVexaShareInstance, over the room
// pipeline: every operation turns its public arguments into the pipeline's
// and calls one pipeline operation, which carries the work onto the room
// engine's queue; outcomes come back through VexaCloudPipelineClient, which
// calls the listeners on the pipeline's dispatch queue (the main queue).
// The main cloud shares the process-wide pipeline.
//
// Any thread may call it. The client's lock guards the listener list; a
// listener removed before an event is delivered is not called.
#ifndef SDK_VEXA_CPP_VEXA_CLOUD_H_
#define SDK_VEXA_CPP_VEXA_CLOUD_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/synchronization/lock.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"
#include "sdk/vexa/cpp/zy_audio_effect_manager_impl.h"
#include "sdk/vexa/cpp/zy_device_manager_impl.h"
#include "sdk/vexa/pipeline_client.h"

namespace mavel {
namespace vexa {
class Pipeline;
}  // namespace vexa

class VexaCloud : public IVexaCloud {
 public:
  // Turns the pipeline's events into calls of the app's listeners.
  class VexaCloudPipelineClient : public vexa::PipelineClient {
   public:
    VexaCloudPipelineClient();
    ~VexaCloudPipelineClient() override;

    // False when `callback` is null or already listed.
    bool AddCallback(IVexaCloudCallback* callback);
    void RemoveCallback(IVexaCloudCallback* callback);

    void OnEnterRoom(int result, const std::string& message) override;
    void OnExitRoom(int reason, const std::string& message) override;
    void OnError(ZyMavelError error, const std::string& message) override;
    void OnWarning(ZyMavelWarning warning,
                   const std::string& message,
                   const mav_base::Value& extra) override;
    void OnUserOnline(const std::string& user_id) override;
    void OnUserOffline(const std::string& user_id, uint32_t reason) override;
    void OnUserAudioAvailable(const std::string& user_id,
                              bool available) override;
    void OnFirstAudioFrame(const std::string& user_id) override;
    void OnSendFirstLocalAudioFrame() override;
    void OnMicDidReady() override;
    void OnConnectionLost() override;
    void OnTryToReconnect() override;
    void OnConnectionRecovery() override;
    void OnUserVoiceVolume(
        const std::vector<vexa::internal::VexaVolumeInfo>& volumes,
        uint32_t total_volume) override;
    void OnStatsCollected(
        const vexa::internal::VexaStatistics& statistics) override;
    void OnNetworkQuality(
        const vexa::internal::VexaQualityInfo& local,
        const std::vector<vexa::internal::VexaQualityInfo>& remote) override;

    // Not part of this face's listener.
    void OnSwitchRoom(ZyMavelError, const std::string&) override {}
    void OnSwitchRole(ZyMavelError, const std::string&) override {}
    void OnUserVideoAvailable(const std::string&,
                              vexa::internal::VexaVideoStreamType,
                              bool) override {}
    void OnConnectOtherRoom(const std::string&,
                            const std::string&,
                            ZyMavelError,
                            const std::string&) override {}
    void OnDisconnectOtherRoom(ZyMavelError, const std::string&) override {}
    void OnStartPublishing(ZyMavelError, const std::string&) override {}
    void OnStopPublishing(ZyMavelError, const std::string&) override {}
    void OnStartPublishCDNStream(ZyMavelError, const std::string&) override {}
    void OnStopPublishCDNStream(ZyMavelError, const std::string&) override {}
    void OnSetMixTranscodingConfig(ZyMavelError, const std::string&) override {}
    void OnFirstVideoFrame(const std::string&,
                           vexa::internal::VexaVideoStreamType,
                           uint32_t,
                           uint32_t) override {}
    void OnSendFirstLocalVideoFrame(
        vexa::internal::VexaVideoStreamType) override {}
    void OnCameraDidReady() override {}
    void OnScreenCaptureStarted() override {}
    void OnScreenCaptureStopped(int) override {}
    void OnScreenCapturePaused(int) override {}
    void OnScreenCaptureResumed(int) override {}
    void OnCameraDeviceStateChanged(const std::string&, int) override {}
    void OnAudioRouteChanged(manager::internal::AudioRoute,
                             manager::internal::AudioRoute) override {}
    void OnCustomMessageReceived(const std::string&,
                                 uint32_t,
                                 uint32_t,
                                 const std::string&,
                                 uint32_t) override {}
    void OnCustomMessageMissed(const std::string&,
                               uint32_t,
                               int32_t,
                               uint32_t) override {}
    void OnSEIMessageReceived(const std::string&,
                              vexa::internal::VexaVideoStreamType,
                              const CopyOnWriteBuffer&,
                              unsigned char) override {}
    void OnLocalRecordBegin(int32_t, const std::string&) override {}
    void OnLocalRecording(int64_t, const std::string&) override {}
    void OnLocalRecordComplete(int32_t, const std::string&) override {}
    void OnSpeedTest(const ::vexa::SpeedInfo&, uint32_t, uint32_t) override {}
    void OnSpeedTest(const ::vexa::SpeedInfo&) override {}
    void OnRemoteVideoStatusUpdate(
        const std::string&,
        vexa::internal::VexaVideoStreamType,
        vexa::internal::VexaAVStatusType,
        vexa::internal::VexaAVStatusChangeReason) override {}
    void OnRemoteAudioStatusUpdate(
        const std::string&,
        vexa::internal::VexaAVStatusType,
        vexa::internal::VexaAVStatusChangeReason) override {}
    void OnUserVideoSizeChanged(const std::string&,
                                vexa::internal::VexaVideoStreamType,
                                uint32_t,
                                uint32_t) override {}
    void OnUserEnter(const std::string&) override {}
    void OnUserExit(const std::string&) override {}
    void OnStartPublishMediaStream(const std::string&,
                                   ZyMavelError,
                                   const std::string&,
                                   const std::string&) override {}
    void OnUpdatePublishMediaStream(const std::string&,
                                    ZyMavelError,
                                    const std::string&,
                                    const std::string&) override {}
    void OnStopPublishMediaStream(const std::string&,
                                  ZyMavelError,
                                  const std::string&,
                                  const std::string&) override {}
    void OnCdnStreamStateChanged(const std::string&,
                                 uint32_t,
                                 ZyMavelError,
                                 const std::string&,
                                 const std::string&) override {}

   private:
    // Calls `event` on each listener listed now, outside the lock.
    void ForEach(const std::function<void(IVexaCloudCallback*)>& event);

    mav_base::Lock lock_;
    std::vector<IVexaCloudCallback*> listeners_;  // Guarded by lock_.
  };

  static constexpr int32_t kDefaultVolume = 100;

  // The main cloud, on the process-wide pipeline.
  VexaCloud();
  // A sub cloud of `main_cloud`, on a new pipeline of its own.
  explicit VexaCloud(VexaCloud* main_cloud);
  VexaCloud(const VexaCloud&) = delete;
  VexaCloud& operator=(const VexaCloud&) = delete;
  ~VexaCloud() override;

  // Builds the shared instance in place of VexaCloud while set; an empty
  // function restores the default. For tests and kora-probe.
  static void SetFactoryForTesting(std::function<IVexaCloud*()> factory);

  IVexaCloud* createSubCloud() override;
  void destroySubCloud(IVexaCloud* cloud) override;
  void addCallback(IVexaCloudCallback* callback) override;
  void removeCallback(IVexaCloudCallback* callback) override;
  void enterRoom(const VexaParams& params, VexaAppScene scene) override;
  void exitRoom() override;
  void startLocalAudio(VexaAudioQuality quality) override;
  void stopLocalAudio() override;
  void stopLocalPreview() override;
  void stopScreenCapture() override;
  void muteLocalAudio(bool mute) override;
  void enableAudioVolumeEvaluation(uint32_t interval, bool enable_vad) override;
  void setAudioCaptureVolume(int32_t volume) override;
  int32_t getAudioCaptureVolume() override;
  void setAudioPlayoutVolume(int32_t volume) override;
  int32_t getAudioPlayoutVolume() override;
  ZyAudioEffectManager* getAudioEffectManager() override;
  IZyDeviceManager* getDeviceManager() override;
  const char* getSDKVersion() override;
  void setLogLevel(int32_t level) override;
  void setConsoleEnabled(bool enabled) override;
  void setLogDirPath(const char* path) override;
  void setLogCallback(IVexaLogCallback* callback) override;
  int setCapturedRawAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  int setLocalProcessedAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  int setMixedPlayAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  const char* callExperimentalAPI(const char* jsonStr) override;

  vexa::Pipeline* pipeline_for_testing() { return pipeline_.get(); }

  // Hands one log line to the app's listener. The listener runs outside
  // the lock and stays registered for the length of the call.
  static void LogCallback(const std::string& line, int engine_level);

 private:
  void DestroySubCloudFromMainCloud(IVexaCloud* cloud);

  std::shared_ptr<vexa::Pipeline> pipeline_;
  const std::shared_ptr<VexaCloudPipelineClient> client_;
  ZyDeviceManagerImpl device_manager_;
  ZyAudioEffectManagerImpl audio_effect_manager_;
  VexaCloud* const main_cloud_ = nullptr;  // Null for a main cloud.
  mav_base::Lock sub_cloud_lock_;
  std::unordered_set<IVexaCloud*> sub_clouds_;  // Guarded by sub_cloud_lock_.
};

}  // namespace mavel

#endif  // SDK_VEXA_CPP_VEXA_CLOUD_H_
