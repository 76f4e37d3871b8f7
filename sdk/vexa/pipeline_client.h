// PipelineClient: what a room pipeline tells the room API faces about its
// room: results of operations, remote users and their streams, first
// frames, connection changes, device and capture events, statistics,
// quality, volumes, messages and publishing states.
//
// Clients are registered with the pipeline as weak pointers and are called
// on the pipeline's dispatch queue (the main queue or the one the app
// attached), never from within an operation; every argument is a copy made
// when the event happened.
#ifndef SDK_VEXA_PIPELINE_CLIENT_H_
#define SDK_VEXA_PIPELINE_CLIENT_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/values.h"
#include "common_audio/base/audio_types.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/common/manager/device_manager_types.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "vexa/internal/room_records.h"

namespace mavel {
namespace vexa {

class PipelineClient {
 public:
  using ZyMavelError = audio::ZyMavelError;
  using ZyMavelWarning = audio::ZyMavelWarning;

  // The elapsed time of the entry in ms (0 or more), or the negative error.
  virtual void OnEnterRoom(int result, const std::string& message) = 0;
  // 0 and an empty message after an ordinary exit.
  virtual void OnExitRoom(int code, const std::string& message) = 0;
  virtual void OnSwitchRoom(ZyMavelError error, const std::string& message) = 0;
  virtual void OnSwitchRole(ZyMavelError error, const std::string& message) = 0;
  virtual void OnError(ZyMavelError error, const std::string& message) = 0;
  // `extra` is a dictionary, possibly empty, or null.
  virtual void OnWarning(ZyMavelWarning warning,
                         const std::string& message,
                         const mav_base::Value& extra) = 0;
  virtual void OnUserOnline(const std::string& user_id) = 0;
  // `reason` is 0 when the engine gave none.
  virtual void OnUserOffline(const std::string& user_id, uint32_t reason) = 0;
  virtual void OnUserVideoAvailable(const std::string& user_id,
                                    internal::VexaVideoStreamType type,
                                    bool available) = 0;
  virtual void OnUserAudioAvailable(const std::string& user_id,
                                    bool available) = 0;
  virtual void OnConnectOtherRoom(const std::string& room_id,
                                  const std::string& user_id,
                                  ZyMavelError error,
                                  const std::string& message) = 0;
  virtual void OnDisconnectOtherRoom(ZyMavelError error,
                                     const std::string& message) = 0;
  virtual void OnStartPublishing(ZyMavelError error,
                                 const std::string& message) = 0;
  virtual void OnStopPublishing(ZyMavelError error,
                                const std::string& message) = 0;
  virtual void OnStartPublishCDNStream(ZyMavelError error,
                                       const std::string& message) = 0;
  virtual void OnStopPublishCDNStream(ZyMavelError error,
                                      const std::string& message) = 0;
  // Both the start and the stop of cloud mixing end here.
  virtual void OnSetMixTranscodingConfig(ZyMavelError error,
                                         const std::string& message) = 0;
  virtual void OnFirstAudioFrame(const std::string& user_id) = 0;
  virtual void OnCaptureFirstLocalAudioFrame() {}
  virtual void OnSendFirstLocalAudioFrame() = 0;
  // An empty user id: the local preview.
  virtual void OnFirstVideoFrame(const std::string& user_id,
                                 internal::VexaVideoStreamType type,
                                 uint32_t width,
                                 uint32_t height) = 0;
  virtual void OnCaptureFirstLocalVideoFrame(
      internal::VexaVideoStreamType type) {}
  virtual void OnSendFirstLocalVideoFrame(
      internal::VexaVideoStreamType type) = 0;
  virtual void OnConnectionLost() = 0;
  virtual void OnTryToReconnect() = 0;
  virtual void OnConnectionRecovery() = 0;
  virtual void OnCameraDidReady() = 0;
  virtual void OnScreenCaptureStarted() = 0;
  virtual void OnScreenCaptureStopped(int reason) = 0;
  virtual void OnScreenCapturePaused(int reason) = 0;
  virtual void OnScreenCaptureResumed(int reason) = 0;
  virtual void OnScreenCaptureCovered() {}
  virtual void OnMicDidReady() = 0;
  // `state` is 1 or 0, as the video producer flags it.
  virtual void OnCameraDeviceStateChanged(const std::string& device_id,
                                          int state) = 0;
  virtual void OnUserVoiceVolume(
      const std::vector<internal::VexaVolumeInfo>& volumes,
      uint32_t total_volume) = 0;
  virtual void OnStatsCollected(const internal::VexaStatistics& statistics) = 0;
  virtual void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) = 0;
  virtual void OnAudioRouteChanged(manager::internal::AudioRoute route,
                                   manager::internal::AudioRoute previous) = 0;
  virtual void OnCustomMessageReceived(const std::string& user_id,
                                       uint32_t cmd_id,
                                       uint32_t seq,
                                       const std::string& message,
                                       uint32_t message_size) = 0;
  virtual void OnCustomMessageMissed(const std::string& user_id,
                                     uint32_t cmd_id,
                                     int32_t error_code,
                                     uint32_t missed) = 0;
  virtual void OnSEIMessageReceived(const std::string& user_id,
                                    internal::VexaVideoStreamType type,
                                    const CopyOnWriteBuffer& data,
                                    unsigned char payload_type) = 0;
  virtual void OnLocalRecordBegin(int32_t error_code,
                                  const std::string& storage_path) = 0;
  // `duration_ms` recorded so far.
  virtual void OnLocalRecording(int64_t duration_ms,
                                const std::string& storage_path) = 0;
  virtual void OnLocalRecordComplete(int32_t error_code,
                                     const std::string& storage_path) = 0;
  // One more server measured.
  virtual void OnSpeedTest(const ::vexa::SpeedInfo& info,
                           uint32_t finished_count,
                           uint32_t total_count) = 0;
  // The test finished.
  virtual void OnSpeedTest(const ::vexa::SpeedInfo& info) = 0;
  virtual void OnRemoteVideoStatusUpdate(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) = 0;
  virtual void OnRemoteAudioStatusUpdate(
      const std::string& user_id,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) = 0;
  virtual void OnUserVideoSizeChanged(const std::string& user_id,
                                      internal::VexaVideoStreamType type,
                                      uint32_t width,
                                      uint32_t height) = 0;
  virtual void OnUserEnter(const std::string& user_id) = 0;
  virtual void OnUserExit(const std::string& user_id) = 0;
  virtual void OnStartPublishMediaStream(const std::string& task_id,
                                         ZyMavelError error,
                                         const std::string& message,
                                         const std::string& extra_info) = 0;
  virtual void OnUpdatePublishMediaStream(const std::string& task_id,
                                          ZyMavelError error,
                                          const std::string& message,
                                          const std::string& extra_info) = 0;
  virtual void OnStopPublishMediaStream(const std::string& task_id,
                                        ZyMavelError error,
                                        const std::string& message,
                                        const std::string& extra_info) = 0;
  virtual void OnCdnStreamStateChanged(const std::string& cdn_url,
                                       uint32_t status,
                                       ZyMavelError error,
                                       const std::string& message,
                                       const std::string& extra_info) = 0;

  virtual ~PipelineClient() = default;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_CLIENT_H_
