// VideoConsumer: the play side of one received video stream as the room's
// remote streams and the live player see it: it takes encoded frames,
// decodes and renders them, and reports its events to its Client from its
// own threads. ScopedVideoConsumer::Create makes one behind the holder that
// keeps it; the holder is reference-counted and shared across threads.
//
// The default consumer decodes through the platform pipeline; tests and
// probes put their own consumer in through SetFactoryForTesting.
#ifndef VIDEO_MAC_DECODE_VIDEO_CONSUMER_H_
#define VIDEO_MAC_DECODE_VIDEO_CONSUMER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/event_msg.h"
#include "mavel_base/core/server_config.h"
#include "video/common/native_pixel_frame.h"
#include "video/common/video_defines.h"
#include "video/common/video_frame.h"
#include "video/common/video_stats.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace zy_shim {
class UIView;
class UIImage;
}  // namespace zy_shim

namespace mavel {
class ZyMavelDecoderFactoryInterface;

namespace video {

enum DecoderStrategy : int32_t {
  kDecoderStrategyHardwareFirst = 0,
  kDecoderStrategySoftwareFirst = 1,
  kDecoderStrategyHardwareOnly = 2,
  kDecoderStrategySoftwareOnly = 3,
};

enum ConsumerScene : int32_t {
  kConsumerSceneNormal = 0,
  kConsumerSceneRealTime = 1,
};

// The consumer's name in its logs and a number its maker passes on.
struct ConsumerExtraParams {
  std::string text;
  int32_t number = 0;
};

// What this client's decoders take, one flag each.
struct DecodeAbility {
  uint8_t rps = 0;
  uint8_t hevc = 0;
  uint8_t svc = 0;
};

// How the app wants remote frames: 2 means it decodes them itself.
struct CustomRenderMode {
  int32_t value = 0;
};

// Holds the app's custom decoder factory object.
class DecoderFactory {
 public:
  explicit DecoderFactory(
      std::shared_ptr<ZyMavelDecoderFactoryInterface> object)
      : object_(std::move(object)) {}
  const std::shared_ptr<ZyMavelDecoderFactoryInterface>& object() const {
    return object_;
  }

 private:
  const std::shared_ptr<ZyMavelDecoderFactoryInterface> object_;
};

class VideoConsumer : public mav_base::RefCountedThreadSafe<VideoConsumer> {
 public:
  using ViewHandle = std::shared_ptr<ObjcWrapper<zy_shim::UIView>>;
  using ImageHandle = std::shared_ptr<ObjcWrapper<zy_shim::UIImage>>;

  // The consumer's events, called on the consumer's threads.
  class Client {
   public:
    virtual void OnError(const VideoConsumer* consumer,
                         int32_t code,
                         const EventMsg& msg) = 0;
    virtual void OnWarning(const VideoConsumer* consumer,
                           int32_t code,
                           const EventMsg& msg) = 0;
    virtual void OnDecoderTypeChanged(const VideoConsumer* consumer,
                                      const DecoderProperty& property,
                                      const EventMsg& msg) = 0;
    virtual void OnRequestKeyFrame(const VideoConsumer* consumer,
                                   const EventMsg& msg) {}
    virtual void OnDecodeFirstFrame(const VideoConsumer* consumer) = 0;
    virtual void OnRenderFirstFrame(const VideoConsumer* consumer,
                                    uint32_t width,
                                    uint32_t height,
                                    const EventMsg& msg) = 0;
    virtual void OnRenderFirstFrameOnView(const VideoConsumer* consumer,
                                          uint32_t width,
                                          uint32_t height,
                                          const EventMsg& msg) {}
    virtual void OnResolutionChanged(const VideoConsumer* consumer,
                                     uint32_t width,
                                     uint32_t height,
                                     const EventMsg& msg) = 0;
    virtual void OnCustomRenderFrame(
        const VideoConsumer* consumer,
        std::shared_ptr<NativePixelFrame> frame) = 0;
    virtual void OnRenderFreeze(const VideoConsumer* consumer,
                                uint32_t duration_ms,
                                const EventMsg& msg) = 0;
    virtual void OnAccurateRenderFreeze(const VideoConsumer* consumer,
                                        uint32_t duration_ms) = 0;
    // Milliseconds between frames of the stream; 0 when unknown.
    virtual int GetAverageFrameInterval() = 0;
    virtual ~Client() = default;
  };

  // The platform's decode abilities: HEVC when the device decodes it or a
  // custom decoder factory is set.
  static DecodeAbility GetDecodeAbility();
  // Consumers made from now on hand HEVC to `factory`'s decoders.
  static void SetCustomDecoderFactory(std::unique_ptr<DecoderFactory> factory);

  // Clears the consumer's state and starts decoding and rendering; again
  // on a started consumer it does the same.
  virtual void Start() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Stop(bool clear_last_frame) = 0;
  virtual void SetDecoderStrategy(DecoderStrategy strategy) = 0;
  virtual void EnableBackgroundDecoding(bool enable) = 0;
  virtual void DeliverFrame(std::unique_ptr<VideoFrame> frame) = 0;
  // An empty handle takes the view away.
  virtual void SetDisplayView(ViewHandle view) = 0;
  virtual void EnableCustomRender(bool enable,
                                  PixelFormat format,
                                  BufferType buffer) = 0;
  virtual void SetRenderParams(const RenderParams& params) = 0;
  // Stream milliseconds of the frame on screen.
  virtual uint64_t GetCurrentRenderTimestamp() = 0;
  // The ranged statistics of the last second.
  virtual RangedStats GetStats() = 0;
  virtual WritableState GetWritableState() = 0;
  virtual void SetRenderFreezeThreshold(uint32_t ms) = 0;
  // `callback` runs once, with a handle to no image when the snapshot
  // fails, on a thread the consumer chooses.
  virtual void Snapshot(SnapshotSourceType source,
                        mav_base::OnceCallback<void(ImageHandle)> callback) = 0;
  virtual void SetScene(ConsumerScene scene) = 0;
  virtual void SetServerConfig(const ServerVideoConfig& config) = 0;
  virtual void SetHWDecoderDeviceRelatedParams(const std::string& params) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<VideoConsumer>;
  virtual ~VideoConsumer() = default;
};

// Keeps one consumer; the consumer keeps its client weakly.
class ScopedVideoConsumer
    : public mav_base::RefCountedThreadSafe<ScopedVideoConsumer> {
 public:
  using Factory = std::function<scoped_refptr<VideoConsumer>(
      std::shared_ptr<VideoConsumer::Client> client,
      const ConsumerExtraParams* params)>;

  static scoped_refptr<ScopedVideoConsumer> Create(
      std::shared_ptr<VideoConsumer::Client> client,
      ConsumerExtraParams* params);
  // Consumers made from now on come from `factory`; an empty one restores
  // the default consumer.
  static void SetFactoryForTesting(Factory factory);

  explicit ScopedVideoConsumer(scoped_refptr<VideoConsumer> consumer);
  ScopedVideoConsumer(const ScopedVideoConsumer&) = delete;
  ScopedVideoConsumer& operator=(const ScopedVideoConsumer&) = delete;

  VideoConsumer* get() const { return consumer_.get(); }
  VideoConsumer* operator->() const { return consumer_.get(); }

 private:
  friend class mav_base::RefCountedThreadSafe<ScopedVideoConsumer>;
  ~ScopedVideoConsumer();

  const scoped_refptr<VideoConsumer> consumer_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_VIDEO_CONSUMER_H_
