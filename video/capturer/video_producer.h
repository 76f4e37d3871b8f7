// VideoProducer: the publish-side video object of one local stream: it takes
// pictures from one source (camera, screen, still image, custom frames),
// shows the local preview, encodes once per published stream and hands every
// encoded frame to its client. ScopedVideoProducer::Create makes one on the
// platform producer; tests and tools put their own producers behind Create
// with SetFactoryForTesting.
//
// Reference-counted across threads; any thread may call it. Client events
// arrive on the producer's own queues, never on the caller's thread.
#ifndef VIDEO_CAPTURER_VIDEO_PRODUCER_H_
#define VIDEO_CAPTURER_VIDEO_PRODUCER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "mavel_base/core/encode_params.h"
#include "mavel_base/core/event_msg.h"
#include "mavel_base/core/server_config.h"
#include "video/common/native_pixel_frame.h"
#include "video/common/video_defines.h"
#include "video/common/video_frame.h"
#include "video/common/video_stats.h"

namespace zy_shim {
class UIView;
class UIImage;
}  // namespace zy_shim

namespace mavel {
namespace video {

template <typename T>
class ObjcWrapper;

// An acknowledged reference picture of the far end.
struct RpsAck {
  uint32_t reference = 0;
  uint16_t bitmap = 0;
};

// The look of the beauty filter.
enum BeautyStyle : int32_t {
  kBeautyStyleSmooth = 0,
  kBeautyStyleNature = 1,
  kBeautyStylePitu = 2,
};

// What a producer is made with; nothing reads it yet.
struct ProducerExtraParams {
  bool uses_new_producer = false;
};

class VideoProducer : public mav_base::RefCountedThreadSafe<VideoProducer> {
 public:
  using ImageHandle = std::shared_ptr<ObjcWrapper<zy_shim::UIImage>>;
  using ViewHandle = std::shared_ptr<ObjcWrapper<zy_shim::UIView>>;

  // The events of a producer; each names the producer that raised it.
  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnError(const VideoProducer* producer,
                         int32_t code,
                         const EventMsg& msg) = 0;
    virtual void OnWarning(const VideoProducer* producer,
                           int32_t code,
                           const EventMsg& msg) = 0;
    virtual void OnCaptureFirstFrame(const VideoProducer* producer,
                                     const EventMsg& msg) = 0;
    virtual void OnCameraStarted(const VideoProducer* producer,
                                 const EventMsg& msg) = 0;
    virtual void OnCameraDeviceStateChanged(const VideoProducer* producer,
                                            const std::string& device_id,
                                            bool connected,
                                            const EventMsg& msg) = 0;
    virtual void OnCameraInterrupted(const VideoProducer* producer,
                                     int32_t reason,
                                     const EventMsg& msg) = 0;
    virtual void OnCameraInterruptionEnd(const VideoProducer* producer,
                                         const EventMsg& msg) = 0;
    virtual void OnScreenStarted(const VideoProducer* producer,
                                 const EventMsg& msg) = 0;
    // Reasons: 0 by the user, 1 by the system.
    virtual void OnScreenStopped(const VideoProducer* producer,
                                 int32_t reason,
                                 const EventMsg& msg) = 0;
    virtual void OnScreenPaused(const VideoProducer* producer,
                                int32_t reason,
                                const EventMsg& msg) = 0;
    virtual void OnScreenResumed(const VideoProducer* producer,
                                 int32_t reason,
                                 const EventMsg& msg) = 0;
    virtual void OnScreenCovered(const VideoProducer* producer,
                                 const EventMsg& msg) {}
    virtual void OnEncoderTypeChanged(const VideoProducer* producer,
                                      VideoStreamType type,
                                      const EncoderProperty& property,
                                      const EventMsg& msg) = 0;
    // `ability` is a set of EncodeAbility bits.
    virtual void OnEncodeAbilityChanged(const VideoProducer* producer,
                                        uint32_t ability) {}
    virtual void OnEncodedFrame(const VideoProducer* producer,
                                VideoStreamType type,
                                std::unique_ptr<VideoFrame> frame) = 0;
    virtual void OnDecidedEncodeParams(const VideoProducer* producer,
                                       VideoStreamType type,
                                       const EncodeParams& params) {}
    virtual void OnRenderFirstFrame(const VideoProducer* producer,
                                    uint32_t width,
                                    uint32_t height,
                                    const EventMsg& msg) = 0;
    virtual void OnCustomRenderFrame(
        const VideoProducer* producer,
        std::shared_ptr<NativePixelFrame> frame) = 0;
    virtual std::shared_ptr<NativePixelFrame> OnCustomPreprocessFrame(
        const VideoProducer* producer,
        std::shared_ptr<NativePixelFrame> input,
        std::shared_ptr<NativePixelFrame> output) = 0;
    virtual void OnGLContextCreated(const VideoProducer* producer) {}
    virtual void OnGLContextDestroy(const VideoProducer* producer) {}
  };

  // What the device's encoders can do: a set of EncodeAbility bits.
  static uint32_t GetEncodeAbility();

  virtual void SetClient(std::shared_ptr<Client> client) = 0;
  virtual void StartCapture(const VideoCaptureParams& params) = 0;
  virtual void StopCapture() = 0;
  virtual void PauseCapture() = 0;
  virtual void ResumeCapture() = 0;
  virtual void SetCaptureParams(const VideoCaptureParams& params) = 0;
  virtual void SendCustomVideoFrame(
      std::shared_ptr<NativePixelFrame> frame) = 0;
  virtual void SetWatermark(ImageHandle image,
                            double x,
                            double y,
                            double width,
                            bool visible_on_local_preview) = 0;
  virtual void EnableCustomPreprocess(bool enable,
                                      PixelFormat format,
                                      BufferType buffer) = 0;
  virtual void SetDisplayView(ViewHandle view) = 0;
  virtual void EnableCustomRender(bool enable,
                                  PixelFormat format,
                                  BufferType buffer) = 0;
  virtual void SetRenderParams(const RenderParams& params) = 0;
  virtual void SetGSensorMode(GSensorMode mode) = 0;
  virtual void SetHomeOrientation(int32_t orientation) = 0;
  virtual void StartEncode(VideoStreamType type,
                           const EncodeParams& params) = 0;
  virtual void StopEncode(VideoStreamType type) = 0;
  virtual void SetEncodeParams(VideoStreamType type,
                               const EncodeParams& params) = 0;
  virtual void SetEncoderStrategy(VideoStreamType type,
                                  EncoderStrategy strategy) = 0;
  virtual void SetEncodeMirrorMode(bool mirror) = 0;
  virtual void SetEncodeRotation(VideoRotation rotation) = 0;
  virtual void SetRpsNearestRefSize(VideoStreamType type, int32_t size) = 0;
  virtual void RequestKeyFrame(VideoStreamType type) = 0;
  virtual void DeliverRpsAck(VideoStreamType type, const RpsAck& ack) = 0;
  virtual void SetServerConfig(const ServerVideoConfig& config) = 0;
  virtual RangedStats GetStats(VideoStreamType type) = 0;
  virtual void SetCameraFocusPosition(int32_t x, int32_t y) = 0;
  virtual void SetBeautyStyle(BeautyStyle style) = 0;
  virtual void SetBeautyLevel(float level) = 0;
  virtual void SetWhitenessLevel(float level) = 0;
  virtual void EnableSharpnessEnhancement(bool enable) = 0;
  virtual void SetRuddyLevel(float level) = 0;
  virtual void SetLUTColorFilter(ImageHandle image) = 0;
  virtual void SetLUTColorFilterStrength(float strength) = 0;
  // Two looks split at `left_ratio` of the picture's width.
  virtual void SetLUTColorFilter(ImageHandle left,
                                 float left_strength,
                                 ImageHandle right,
                                 float right_strength,
                                 float left_ratio) = 0;
  // 0 when taken.
  virtual int SetGreenScreenFile(const std::string& path) = 0;

  // Operations a producer may leave alone; the defaults do nothing (a
  // snapshot then gets no image).
  virtual void SetRpsKeyFrameRate(VideoStreamType type, int32_t fps) {}
  // `callback` runs once, on a thread the producer chooses.
  virtual void Snapshot(SnapshotSourceType source,
                        std::function<void(ImageHandle)> callback);
  virtual void SetHWEncoderDeviceRelatedParams(const std::string& params) {}
  virtual void UpdateRoiConfig(const std::vector<RoiConfigInfo>& config) {}
  virtual void EnableRoiEncoding(bool enable) {}

 protected:
  friend class mav_base::RefCountedThreadSafe<VideoProducer>;
  VideoProducer() = default;
  virtual ~VideoProducer() = default;
};

// The producer as its holders keep it, and the factory of producers.
class ScopedVideoProducer : public VideoProducer {
 public:
  using Factory = std::function<scoped_refptr<ScopedVideoProducer>(
      std::shared_ptr<Client> client,
      const ProducerExtraParams& extra)>;

  static scoped_refptr<ScopedVideoProducer> Create(
      std::shared_ptr<Client> client,
      ProducerExtraParams* extra);
  // Every later Create goes to `factory`; an empty one restores the default.
  static void SetFactoryForTesting(Factory factory);

 protected:
  ~ScopedVideoProducer() override = default;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_CAPTURER_VIDEO_PRODUCER_H_
