// NullPipelineClient: a PipelineClient that ignores every callback, for
// tests that note only the callbacks they look at.
#ifndef SDK_VEXA_TEST_NULL_PIPELINE_CLIENT_H_
#define SDK_VEXA_TEST_NULL_PIPELINE_CLIENT_H_

#include "sdk/vexa/pipeline_client.h"

namespace mavel {
namespace vexa {

class NullPipelineClient : public PipelineClient {
 public:
  void OnEnterRoom(int result, const std::string& message) override {}
  void OnExitRoom(int code, const std::string& message) override {}
  void OnSwitchRoom(ZyMavelError error, const std::string& message) override {}
  void OnSwitchRole(ZyMavelError error, const std::string& message) override {}
  void OnError(ZyMavelError error, const std::string& message) override {}
  void OnWarning(ZyMavelWarning warning,
                 const std::string& message,
                 const mav_base::Value& extra) override {}
  void OnUserOnline(const std::string& user_id) override {}
  void OnUserOffline(const std::string& user_id, uint32_t reason) override {}
  void OnUserVideoAvailable(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            bool available) override {}
  void OnUserAudioAvailable(const std::string& user_id,
                            bool available) override {}
  void OnConnectOtherRoom(const std::string& room_id,
                          const std::string& user_id,
                          ZyMavelError error,
                          const std::string& message) override {}
  void OnDisconnectOtherRoom(ZyMavelError error,
                             const std::string& message) override {}
  void OnStartPublishing(ZyMavelError error,
                         const std::string& message) override {}
  void OnStopPublishing(ZyMavelError error,
                        const std::string& message) override {}
  void OnStartPublishCDNStream(ZyMavelError error,
                               const std::string& message) override {}
  void OnStopPublishCDNStream(ZyMavelError error,
                              const std::string& message) override {}
  void OnSetMixTranscodingConfig(ZyMavelError error,
                                 const std::string& message) override {}
  void OnFirstAudioFrame(const std::string& user_id) override {}
  void OnSendFirstLocalAudioFrame() override {}
  void OnFirstVideoFrame(const std::string& user_id,
                         internal::VexaVideoStreamType type,
                         uint32_t width,
                         uint32_t height) override {}
  void OnSendFirstLocalVideoFrame(internal::VexaVideoStreamType type) override {
  }
  void OnConnectionLost() override {}
  void OnTryToReconnect() override {}
  void OnConnectionRecovery() override {}
  void OnCameraDidReady() override {}
  void OnScreenCaptureStarted() override {}
  void OnScreenCaptureStopped(int reason) override {}
  void OnScreenCapturePaused(int reason) override {}
  void OnScreenCaptureResumed(int reason) override {}
  void OnMicDidReady() override {}
  void OnCameraDeviceStateChanged(const std::string& device_id,
                                  int state) override {}
  void OnUserVoiceVolume(const std::vector<internal::VexaVolumeInfo>& volumes,
                         uint32_t total_volume) override {}
  void OnStatsCollected(const internal::VexaStatistics& statistics) override {}
  void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) override {}
  void OnAudioRouteChanged(manager::internal::AudioRoute route,
                           manager::internal::AudioRoute previous) override {}
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t cmd_id,
                               uint32_t seq,
                               const std::string& message,
                               uint32_t message_size) override {}
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t cmd_id,
                             int32_t error_code,
                             uint32_t missed) override {}
  void OnSEIMessageReceived(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            const CopyOnWriteBuffer& data,
                            unsigned char payload_type) override {}
  void OnLocalRecordBegin(int32_t error_code,
                          const std::string& storage_path) override {}
  void OnLocalRecording(int64_t duration_ms,
                        const std::string& storage_path) override {}
  void OnLocalRecordComplete(int32_t error_code,
                             const std::string& storage_path) override {}
  void OnSpeedTest(const ::vexa::SpeedInfo& info,
                   uint32_t finished_count,
                   uint32_t total_count) override {}
  void OnSpeedTest(const ::vexa::SpeedInfo& info) override {}
  void OnRemoteVideoStatusUpdate(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override {}
  void OnRemoteAudioStatusUpdate(
      const std::string& user_id,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override {}
  void OnUserVideoSizeChanged(const std::string& user_id,
                              internal::VexaVideoStreamType type,
                              uint32_t width,
                              uint32_t height) override {}
  void OnUserEnter(const std::string& user_id) override {}
  void OnUserExit(const std::string& user_id) override {}
  void OnStartPublishMediaStream(const std::string& task_id,
                                 ZyMavelError error,
                                 const std::string& message,
                                 const std::string& extra_info) override {}
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  ZyMavelError error,
                                  const std::string& message,
                                  const std::string& extra_info) override {}
  void OnStopPublishMediaStream(const std::string& task_id,
                                ZyMavelError error,
                                const std::string& message,
                                const std::string& extra_info) override {}
  void OnCdnStreamStateChanged(const std::string& cdn_url,
                               uint32_t status,
                               ZyMavelError error,
                               const std::string& message,
                               const std::string& extra_info) override {}
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_TEST_NULL_PIPELINE_CLIENT_H_
