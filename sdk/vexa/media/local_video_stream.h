// LocalVideoStream: one local (upstream) video stream of a room, the big
// stream (camera or custom capture, with its small stream) or the sub
// stream (screen sharing). It owns up to three producers (the capture, a
// still mute image, black frames), chooses the one whose encoders feed the
// room, switches the engine's channels on and off as publishing, muting and
// capture change, merges the app's, the bandwidth control's and the
// producer's encoder settings, and turns producer events into callbacks,
// dashboard lines and engine reports.
//
// Made and owned by the local video manager. Control calls come from the
// pipeline's runner; the engine calls the source operations on the
// channels' threads and the producers raise their events on their queues.
// Lock A (`lock_`) guards the channel table, both parameter tables, the
// reference table, the SEI payload type and the video data client; lock B
// (`listeners_lock_`) the listener table. Neither is held across a call out,
// but for SEI (the channels) and statistics (the active producer).
#ifndef SDK_VEXA_MEDIA_LOCAL_VIDEO_STREAM_H_
#define SDK_VEXA_MEDIA_LOCAL_VIDEO_STREAM_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "vexa/channel/local_channel.h"
#include "vexa/engine/engine.h"
#include "vexa/video/video_source_interface.h"
#include "video/capturer/video_producer.h"

namespace zy_shim {
class UIImage;
}  // namespace zy_shim

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace dashboard {
class VexaDashboardLogManager;
}  // namespace dashboard

namespace vexa {

class PipelineClientWrapper;
class VideoDataClient;

// Receives copies of a local stream's encoded frames (local recording).
class EncodedVideoFrameCallback {
 public:
  virtual ~EncodedVideoFrameCallback() = default;
  virtual void OnEncodedFrame(internal::VexaVideoStreamType type,
                              std::unique_ptr<video::VideoFrame> frame) = 0;
};

// The bits of the HEVC permission.
enum HevcEnableFlag : uint32_t {
  kHevcEnableFlagApp = 1,
  kHevcEnableFlagServer = 2,
};

// Where the last encoded frame of one encoder stood.
struct RPSEncodeParam {
  uint64_t gop_index = 0;
  uint64_t frame_index = 0;
};

// The storage key of the server's HEVC answer, kept across runs.
inline constexpr char kHevcByServerStorageKey[] =
    "com.mavel.vexa.enablesHevcByServer";

class LocalVideoStream : public ::vexa::VideoSourceInterface,
                         public video::VideoProducer::Client,
                         public std::enable_shared_from_this<LocalVideoStream> {
 public:
  using ImageHandle = std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>>;
  using Producer = scoped_refptr<video::ScopedVideoProducer>;

  // The process-wide counters of camera start-up, capture stalls and
  // encoder failures, fed by the notifications the capture and encoding
  // side broadcasts. Atomic: handlers run on the broadcasting threads.
  class VideoProducerObserver
      : public std::enable_shared_from_this<VideoProducerObserver> {
   public:
    explicit VideoProducerObserver(scoped_refptr<OnlineLogger> logger);
    // Files the subscriptions; on the main queue.
    void ObserveNotifications();

    void OnNotifyVideoCaptureStarted(int32_t source_type,
                                     const std::string& source_id,
                                     int32_t code,
                                     int32_t cost);
    void OnNotifyVideoCaptureStucked(int32_t source_type,
                                     const std::string& source_id);
    void OnNotifyEncoderError(int32_t stream_type, int32_t code);
    void OnNotifyHwEncoderStucked(int32_t stream_type);

    int32_t camera_start_error() const { return camera_start_error_; }
    int32_t camera_startup_cost() const { return camera_startup_cost_; }
    int32_t camera_stall_count() const { return camera_stall_count_; }
    int32_t encoder_error() const { return encoder_error_; }
    int32_t hw_encoder_stall_count() const { return hw_encoder_stall_count_; }

   private:
    std::atomic<int32_t> camera_start_error_{0};
    std::atomic<int32_t> camera_startup_cost_{0};
    std::atomic<int32_t> camera_stall_count_{0};
    std::atomic<int32_t> encoder_error_{0};
    std::atomic<int32_t> hw_encoder_stall_count_{0};
    scoped_refptr<OnlineLogger> logger_;
  };

  static std::shared_ptr<LocalVideoStream> Create(
      internal::VexaVideoStreamType type,
      scoped_refptr<OnlineLogger> logger,
      scoped_refptr<PlatformDispatcher> dispatcher,
      std::shared_ptr<PipelineClientWrapper> client,
      scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  LocalVideoStream(internal::VexaVideoStreamType type,
                   scoped_refptr<OnlineLogger> logger,
                   scoped_refptr<PlatformDispatcher> dispatcher,
                   std::shared_ptr<PipelineClientWrapper> client,
                   scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
                   scoped_refptr<mav_base::SequencedTaskRunner> runner);
  LocalVideoStream(const LocalVideoStream&) = delete;
  LocalVideoStream& operator=(const LocalVideoStream&) = delete;
  ~LocalVideoStream() override;

  // Made on first use, with the first stream's logger; lives to the end of
  // the process.
  static std::shared_ptr<VideoProducerObserver> GetVideoProducerObserver(
      scoped_refptr<OnlineLogger> logger = nullptr);

  // Set-up (pipeline runner).
  void CreateVideoProducer(internal::VexaVideoStreamType type,
                           bool uses_new_producer);
  void SetNetworkEngine(mav_base::WeakPtr<::vexa::Engine> engine);
  void SetVideoDataClient(std::weak_ptr<VideoDataClient> client);
  Producer GetVideoProducer() const { return CaptureProducer(); }
  void SetCaptureInfo(mav_base::Optional<video::VideoSourceType> source,
                      Producer producer);

  // Capture and publishing (pipeline runner).
  void StartCapture(const video::VideoCaptureParams& params);
  void StopCapture(video::VideoSourceType source);
  void StopCapture();
  void PauseCapture();
  void ResumeCapture();
  video::VideoSourceType GetCaptureSource() const { return capture_source_; }
  void EnablePublish(bool enable);
  void Mute(bool mute);
  void EnableSmallVideoStream(bool enable);
  void SetVideoMuteImage(ImageHandle image, uint32_t fps);
  void EnableBlackFrame(video::VideoCaptureParams params, bool enable);
  void SetVideoEncoderRotation(video::VideoRotation rotation);
  void SendSEIMsg(const CopyOnWriteBuffer& payload, int32_t repeat_count);
  void SetSeiPayloadType(int32_t payload_type);
  void AddEncodedVideoFrameCallback(
      internal::VexaVideoStreamType type,
      std::shared_ptr<EncodedVideoFrameCallback> callback);
  void RemoveEncodedVideoFrameCallback(
      internal::VexaVideoStreamType type,
      std::shared_ptr<EncodedVideoFrameCallback> callback);

  // Encoder settings (pipeline runner).
  void SetEncodeParams(::vexa::StreamType type,
                       const internal::VexaVideoEncParams& params);
  void EnableHevc(bool enable, HevcEnableFlag flag);
  void SetServerConfig(const ServerVideoConfig& config);
  uint32_t ReloadEncodeAbility();
  uint32_t EncodeAbility();
  // 1 H.264, 2 HEVC.
  uint32_t GetExpectedCodec();
  void UpdateNetworkChannelAbility(::vexa::StreamType type);
  video::EncodeParams CreateEncodeParams(video::VideoStreamType type);
  static video::ReferenceStrategy DecideReferenceStrategy(bool rps,
                                                          bool unlimited_gop,
                                                          bool svc);

  std::string ToString() const;
  internal::VexaVideoStreamType api_type() const { return api_type_; }
  ::vexa::StreamType stream_type() const { return type_; }
  bool muted() const { return muted_; }
  bool small_stream_enabled() const { return small_stream_; }
  // The active producer; on the pipeline runner.
  Producer active_producer() const {
    mav_base::AutoLock hold(lock_);
    return active_producer_;
  }
  Producer mute_image_producer() const { return mute_image_producer_; }
  Producer black_frame_producer() const { return black_frame_producer_; }

  // ::vexa::VideoSourceInterface (channel threads).
  void RequestKeyFrame(::vexa::StreamType type) override;
  void SetQosEncodeParams(::vexa::StreamType type,
                          const QosEncodeParams& params) override;
  mav_base::Optional<EncodeParams> GetEncodeParams(
      ::vexa::StreamType type) override;
  ::vexa::VideoSourceStats GetStats(::vexa::StreamType type) override;
  void DispatchRpsAck(::vexa::StreamType type,
                      const ::vexa::RpsAck& ack) override;
  void RestartCaptureEncoder(::vexa::StreamType type,
                             const EncodeParams& params) override;
  void SetCaptureEncoderStrategy(::vexa::StreamType type,
                                 int strategy) override;

  // video::VideoProducer::Client (producer queues).
  void OnError(const video::VideoProducer* producer,
               int32_t code,
               const EventMsg& msg) override;
  void OnWarning(const video::VideoProducer* producer,
                 int32_t code,
                 const EventMsg& msg) override;
  void OnCaptureFirstFrame(const video::VideoProducer* producer,
                           const EventMsg& msg) override;
  void OnCameraStarted(const video::VideoProducer* producer,
                       const EventMsg& msg) override;
  void OnCameraDeviceStateChanged(const video::VideoProducer* producer,
                                  const std::string& device_id,
                                  bool connected,
                                  const EventMsg& msg) override;
  void OnCameraInterrupted(const video::VideoProducer* producer,
                           int32_t reason,
                           const EventMsg& msg) override;
  void OnCameraInterruptionEnd(const video::VideoProducer* producer,
                               const EventMsg& msg) override;
  void OnScreenStarted(const video::VideoProducer* producer,
                       const EventMsg& msg) override;
  void OnScreenStopped(const video::VideoProducer* producer,
                       int32_t reason,
                       const EventMsg& msg) override;
  void OnScreenPaused(const video::VideoProducer* producer,
                      int32_t reason,
                      const EventMsg& msg) override;
  void OnScreenResumed(const video::VideoProducer* producer,
                       int32_t reason,
                       const EventMsg& msg) override;
  void OnScreenCovered(const video::VideoProducer* producer,
                       const EventMsg& msg) override;
  void OnEncoderTypeChanged(const video::VideoProducer* producer,
                            video::VideoStreamType type,
                            const video::EncoderProperty& property,
                            const EventMsg& msg) override;
  void OnEncodeAbilityChanged(const video::VideoProducer* producer,
                              uint32_t ability) override;
  void OnEncodedFrame(const video::VideoProducer* producer,
                      video::VideoStreamType type,
                      std::unique_ptr<video::VideoFrame> frame) override;
  void OnDecidedEncodeParams(const video::VideoProducer* producer,
                             video::VideoStreamType type,
                             const video::EncodeParams& params) override;
  void OnRenderFirstFrame(const video::VideoProducer* producer,
                          uint32_t width,
                          uint32_t height,
                          const EventMsg& msg) override;
  void OnCustomRenderFrame(
      const video::VideoProducer* producer,
      std::shared_ptr<video::NativePixelFrame> frame) override;
  std::shared_ptr<video::NativePixelFrame> OnCustomPreprocessFrame(
      const video::VideoProducer* producer,
      std::shared_ptr<video::NativePixelFrame> input,
      std::shared_ptr<video::NativePixelFrame> output) override;
  void OnGLContextDestroy(const video::VideoProducer* producer) override;

 private:
  using ListenerSet =
      std::set<std::weak_ptr<EncodedVideoFrameCallback>,
               std::owner_less<std::weak_ptr<EncodedVideoFrameCallback>>>;

  Producer NewProducer();
  // The app's video data client while it lives, else empty (any thread).
  std::shared_ptr<VideoDataClient> LiveVideoDataClient() const;
  void CreateVideoChannel(::vexa::StreamType type);
  void UpdateState();
  void ChooseActiveProducer();
  void SetActive(Producer producer);
  void StartCaptureEncoders();
  void StartStillProducer(const Producer& producer, bool prefer_hardware);
  void StopCaptureEncoders();
  void StopStillProducer(const Producer& producer);
  void StartOrStopSmallStream(const Producer& producer);
  void PublishType(::vexa::StreamType type, bool publish);
  video::ReferenceStrategy StillReferenceStrategy() const;
  scoped_refptr<::vexa::LocalChannel> ChannelOf(::vexa::StreamType type);
  Producer CaptureProducer() const;
  bool IsCapturing() const {
    return capture_source_ != video::kVideoSourceTypeNone;
  }

  // Reports straight to the engine (pipeline runner), or posted there.
  void AddMonitorEvent(uint32_t id, uint32_t first, ::vexa::StreamType type);
  void PostMonitorEvent(uint32_t id, uint32_t first);
  void PostKeyPathPoint(uint32_t event, int64_t code);
  // The log line, dashboard line and client call shared by the events.
  void LogEvent(const char* name,
                int level,
                bool online,
                const std::string& text,
                ::vexa::StreamType dashboard_type);
  void Dispatch(mav_base::OnceCallback<void(PipelineClientWrapper*)> call);
  void Warn(const std::string& text);

  const ::vexa::StreamType type_;
  const internal::VexaVideoStreamType api_type_;
  bool uses_new_producer_ = false;
  // Written under lock_ on the runner; read there freely and elsewhere
  // under lock_.
  Producer capture_producer_;
  Producer mute_image_producer_;
  Producer black_frame_producer_;
  Producer active_producer_;  // Written under lock_ on the runner.
  mav_base::WeakPtr<::vexa::Engine> engine_;
  mutable mav_base::Lock lock_;
  std::unordered_map<int32_t, scoped_refptr<::vexa::LocalChannel>> channels_;
  // Engine-side view of what black frames send.
  struct EngineSettings {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    int32_t bitrate = 0;
    int32_t min_bitrate = 0;
    bool enable_rps = false;
    bool enable_svc = false;
    bool enable_hevc = false;
    mav_base::Optional<bool> unlimited_gop;
  };
  std::unordered_map<int32_t, EngineSettings> engine_settings_;
  EngineSettings black_frame_settings_;
  scoped_refptr<OnlineLogger> logger_;
  scoped_refptr<PlatformDispatcher> dispatcher_;
  std::shared_ptr<PipelineClientWrapper> client_;
  // Set on the runner, read on the producers' video queues (lock A).
  std::weak_ptr<VideoDataClient> video_data_client_;
  mutable mav_base::Lock listeners_lock_;
  std::map<int32_t, ListenerSet> listeners_;
  // Read on the channels' threads by the bandwidth control.
  std::atomic<video::VideoSourceType> capture_source_{
      video::kVideoSourceTypeNone};
  bool publishing_ = false;
  scoped_refptr<dashboard::VexaDashboardLogManager> dashboard_;
  bool muted_ = false;
  bool camera_interrupted_ = false;
  bool small_stream_ = false;
  bool adjust_resolution_ = false;
  std::atomic<bool> capture_paused_{false};
  // Set from any thread, read where SEI is sent (lock A).
  int32_t sei_payload_type_ = 0;
  mav_base::Optional<uint32_t> encode_ability_;
  mav_base::Optional<int32_t> current_codec_;
  std::atomic<uint32_t> hevc_flags_{0};
  std::unordered_map<int32_t, RPSEncodeParam> reference_table_;
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_VIDEO_STREAM_H_
