// VexaPipelineClient: how a VexaCloud hears its room pipeline. It takes
// every callback of the pipeline's client fan-out and of its video and
// audio data faces, converts the engine's strings, records and frames into
// the face's value classes and sends the matching message to the app's
// delegate, when the delegate answers it. Nothing is posted: the message is
// sent on the thread that delivered the callback, before it returns.
//
// Owned by its VexaCloud (shared; the pipeline holds it weakly). The
// delegates are non-retaining references, stored and read atomically from
// any thread (an app clears a delegate before releasing it); `lock_` guards
// the render delegates and the legacy speed-test block. Delegates and
// blocks are called with no lock held, so they may call back in.
#ifndef SDK_VEXA_OBJC_VEXA_PIPELINE_CLIENT_H_
#define SDK_VEXA_OBJC_VEXA_PIPELINE_CLIENT_H_

#import <Foundation/Foundation.h>

#include <stddef.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/synchronization/lock.h"
#include "sdk/vexa/audio_data_client.h"
#import "sdk/vexa/objc/vexa_cloud_def.h"
#import "sdk/vexa/objc/vexa_cloud_delegate.h"
#include "sdk/vexa/pipeline_client.h"
#include "sdk/vexa/video_data_client.h"
#include "vexa/channel/channel_id.h"

// The legacy speed test's progress: one result, servers done, servers in
// all.
typedef void (^VexaLegacySpeedTestBlock)(VexaSpeedTestResult* result,
                                         NSInteger finished,
                                         NSInteger total);

namespace mavel {
namespace vexa {

// The standard string hash of the id's text ("[uid:%s][type:%s]").
struct ChannelIdHash {
  size_t operator()(const ::vexa::ChannelId& id) const;
};

// stringWithUTF8String: of the text: it ends at the first NUL byte, and is
// nil when the bytes are not UTF-8.
NSString* STDStringToNSString(const std::string& text);
// A frame over the engine frame's payload, without copying: valid only
// until the callback returns. The side data stays nil.
VexaAudioFrame* ToVexaAudioFrame(audio::AudioFrame* frame);
// The JSON object of the text as a mutable dictionary; nil for an empty
// text, text that is not JSON and JSON that is no object.
NSDictionary* ToDictionary(const std::string& text);

// At most this many bytes of an app's local side data go with the audio.
inline constexpr NSUInteger kMaxAudioExtraDataLength = 100;

class VexaPipelineClient
    : public PipelineClient,
      public std::enable_shared_from_this<VexaPipelineClient>,
      public VideoDataClient,
      public AudioDataClient {
 public:
  VexaPipelineClient();
  VexaPipelineClient(const VexaPipelineClient&) = delete;
  VexaPipelineClient& operator=(const VexaPipelineClient&) = delete;
  ~VexaPipelineClient() override;

  void SetVexaCloudDelegate(id<VexaCloudDelegate> delegate);
  void SetVideoPreprocessDelegate(id<VexaVideoFrameDelegate> delegate);
  // Nil removes the channel's delegate.
  void SetVideoRenderDelegate(const ::vexa::ChannelId& channel,
                              id<VexaVideoRenderDelegate> delegate);
  void SetAudioFrameDelegate(id<VexaAudioFrameDelegate> delegate);
  // Kept only; no callback of the pipeline reaches it.
  void SetDeviceTestDelegate(id<ZyDeviceTestDelegate> delegate);
  // Copies the block; nil clears it.
  void SetLegacySpeedTestCallback(VexaLegacySpeedTestBlock block);

  // PipelineClient:
  void OnEnterRoom(int result, const std::string& message) override;
  void OnExitRoom(int code, const std::string& message) override;
  void OnSwitchRoom(ZyMavelError error, const std::string& message) override;
  void OnSwitchRole(ZyMavelError error, const std::string& message) override;
  void OnError(ZyMavelError error, const std::string& message) override;
  void OnWarning(ZyMavelWarning warning,
                 const std::string& message,
                 const mav_base::Value& extra) override;
  void OnUserOnline(const std::string& user_id) override;
  void OnUserOffline(const std::string& user_id, uint32_t reason) override;
  void OnUserVideoAvailable(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            bool available) override;
  void OnUserAudioAvailable(const std::string& user_id,
                            bool available) override;
  void OnConnectOtherRoom(const std::string& room_id,
                          const std::string& user_id,
                          ZyMavelError error,
                          const std::string& message) override;
  void OnDisconnectOtherRoom(ZyMavelError error,
                             const std::string& message) override;
  void OnStartPublishing(ZyMavelError error,
                         const std::string& message) override;
  void OnStopPublishing(ZyMavelError error,
                        const std::string& message) override;
  void OnStartPublishCDNStream(ZyMavelError error,
                               const std::string& message) override;
  void OnStopPublishCDNStream(ZyMavelError error,
                              const std::string& message) override;
  void OnSetMixTranscodingConfig(ZyMavelError error,
                                 const std::string& message) override;
  void OnFirstAudioFrame(const std::string& user_id) override;
  void OnSendFirstLocalAudioFrame() override;
  void OnFirstVideoFrame(const std::string& user_id,
                         internal::VexaVideoStreamType type,
                         uint32_t width,
                         uint32_t height) override;
  void OnSendFirstLocalVideoFrame(internal::VexaVideoStreamType type) override;
  void OnConnectionLost() override;
  void OnTryToReconnect() override;
  void OnConnectionRecovery() override;
  void OnCameraDidReady() override;
  void OnScreenCaptureStarted() override;
  void OnScreenCaptureStopped(int reason) override;
  void OnScreenCapturePaused(int reason) override;
  void OnScreenCaptureResumed(int reason) override;
  void OnMicDidReady() override;
  void OnCameraDeviceStateChanged(const std::string& device_id,
                                  int state) override {}
  void OnUserVoiceVolume(const std::vector<internal::VexaVolumeInfo>& volumes,
                         uint32_t total_volume) override;
  void OnStatsCollected(const internal::VexaStatistics& statistics) override;
  void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) override;
  void OnAudioRouteChanged(manager::internal::AudioRoute route,
                           manager::internal::AudioRoute previous) override;
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t cmd_id,
                               uint32_t seq,
                               const std::string& message,
                               uint32_t message_size) override;
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t cmd_id,
                             int32_t error_code,
                             uint32_t missed) override;
  void OnSEIMessageReceived(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            const CopyOnWriteBuffer& data,
                            unsigned char payload_type) override;
  void OnLocalRecordBegin(int32_t error_code,
                          const std::string& storage_path) override;
  void OnLocalRecording(int64_t duration_ms,
                        const std::string& storage_path) override;
  void OnLocalRecordComplete(int32_t error_code,
                             const std::string& storage_path) override;
  void OnSpeedTest(const ::vexa::SpeedInfo& info,
                   uint32_t finished_count,
                   uint32_t total_count) override;
  void OnSpeedTest(const ::vexa::SpeedInfo& info) override;
  void OnRemoteVideoStatusUpdate(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override;
  void OnRemoteAudioStatusUpdate(
      const std::string& user_id,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override;
  void OnUserVideoSizeChanged(const std::string& user_id,
                              internal::VexaVideoStreamType type,
                              uint32_t width,
                              uint32_t height) override;
  void OnUserEnter(const std::string& user_id) override;
  void OnUserExit(const std::string& user_id) override;
  void OnStartPublishMediaStream(const std::string& task_id,
                                 ZyMavelError error,
                                 const std::string& message,
                                 const std::string& extra_info) override;
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  ZyMavelError error,
                                  const std::string& message,
                                  const std::string& extra_info) override;
  void OnStopPublishMediaStream(const std::string& task_id,
                                ZyMavelError error,
                                const std::string& message,
                                const std::string& extra_info) override;
  void OnCdnStreamStateChanged(const std::string& cdn_url,
                               uint32_t status,
                               ZyMavelError error,
                               const std::string& message,
                               const std::string& extra_info) override;

  // VideoDataClient:
  std::shared_ptr<video::NativePixelFrame> OnPreprocessVideoFrame(
      internal::VexaVideoStreamType type,
      std::shared_ptr<video::NativePixelFrame> source,
      std::shared_ptr<video::NativePixelFrame> destination) override;
  void OnGLContextDestroy() override;
  void OnRenderVideoFrame(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      std::shared_ptr<video::NativePixelFrame> frame) override;

  // AudioDataClient:
  void OnCaptureProcessedData(audio::AudioFrame* frame) override;
  void OnPlayoutData(audio::AudioFrame* frame) override;
  void OnMixedAllData(audio::AudioFrame* frame) override;
  void OnLocalAudioStreamData(audio::AudioFrame* frame) override;
  void OnRemoteAudioStreamData(audio::AudioFrame* frame,
                               const std::string& user_id) override;

 private:
  // Whether the delegate is set and answers `selector`.
  bool RoomAnswers(SEL selector) const;
  bool AudioAnswers(SEL selector) const;

  // Delegates as plain pointers: the runtime's atomics do not take object
  // pointers.
  std::atomic<void*> room_delegate_{nullptr};
  std::atomic<void*> audio_frame_delegate_{nullptr};
  std::atomic<void*> device_test_delegate_{nullptr};
  std::atomic<void*> preprocess_delegate_{nullptr};
  // Made on the first preprocess callback and reused; touched only by the
  // preprocess callbacks, which come one at a time from one video queue.
  VexaVideoFrame* preprocess_source_ = nil;
  VexaVideoFrame* preprocess_destination_ = nil;

  mav_base::Lock lock_;
  VexaLegacySpeedTestBlock legacy_speed_test_block_ = nullptr;  // Guarded.
  std::unordered_map<::vexa::ChannelId, id, ChannelIdHash>
      render_delegates_;  // Guarded.
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_OBJC_VEXA_PIPELINE_CLIENT_H_
