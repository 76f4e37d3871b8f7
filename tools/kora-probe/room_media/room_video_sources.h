// The sources of room-video's local video channel: the frame-numbered fake
// stream, the access units of an H.264 file, and the camera through a video
// producer. Each is the channel's video source (key-frame requests, encoder
// figures); RequestKeyFrame and the reads come on the channel's and the
// statistics threads, NextFrame on the probe's sender thread, the
// producer's frames on its own threads.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_VIDEO_SOURCES_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_VIDEO_SOURCES_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/video/video_source_interface.h"
#include "video/capturer/video_producer.h"
#include "video/common/video_frame.h"

namespace kora_probe {
namespace room_video {

using mavel::video::VideoFrame;

// What every source shares: the key-frame request flag and count, and the
// encoder figures the channel reads.
class ProbeVideoSource : public vexa::VideoSourceInterface {
 public:
  ProbeVideoSource(int fps, int bitrate, int width, int height)
      : fps_(fps), bitrate_(bitrate), width_(width), height_(height) {}

  // The next frame at `pts_ms`.
  virtual std::unique_ptr<VideoFrame> NextFrame(int64_t pts_ms) = 0;

  int fps() const { return fps_; }
  int bitrate() const { return bitrate_; }
  uint32_t key_frame_requests() const { return requests_.load(); }

  void RequestKeyFrame(vexa::StreamType) override;
  void SetQosEncodeParams(vexa::StreamType, const QosEncodeParams&) override {}
  mav_base::Optional<EncodeParams> GetEncodeParams(vexa::StreamType) override;
  vexa::VideoSourceStats GetStats(vexa::StreamType) override;
  void DispatchRpsAck(vexa::StreamType, const vexa::RpsAck&) override {}
  void RestartCaptureEncoder(vexa::StreamType, const EncodeParams&) override {}
  void SetCaptureEncoderStrategy(vexa::StreamType, int) override {}

 protected:
  // True once per request: the next frame is to be a key frame.
  bool TakeKeyFrameRequest() { return key_frame_wanted_.exchange(false); }

  // Fills the fields every frame of the probe carries.
  std::unique_ptr<VideoFrame> MakeFrame(mavel::CopyOnWriteBuffer data,
                                        bool key,
                                        int64_t pts_ms);

  const int fps_;
  const int bitrate_;  // bps
  const int width_;
  const int height_;

 private:
  std::atomic<uint32_t> requests_{0};
  std::atomic<bool> key_frame_wanted_{false};
  uint64_t encoder_index_ = 0;  // Sender thread.
};

// Numbered frames of a steady size: "IDR"/"P", then the frame number in
// decimal, then filler, so no payload byte run looks like a start code; an
// IDR with an SPS of the size every GOP frames and on request.
class FakeVideoSource : public ProbeVideoSource {
 public:
  FakeVideoSource(int fps, int kbps, int gop, int width, int height);

  // FPS:KBPS:GOP:WxH, within the probe's limits.
  static bool ParseSpec(const std::string& text,
                        int* fps,
                        int* kbps,
                        int* gop,
                        int* width,
                        int* height);

  std::unique_ptr<VideoFrame> NextFrame(int64_t pts_ms) override;

 private:
  const int gop_;
  const std::vector<uint8_t> sps_;
  int since_key_ = -1;  // Sender thread, like the rest below.
  uint64_t number_ = 0;
};

// One access unit of an Annex B stream.
struct AccessUnit {
  std::string bytes;  // Start codes included.
  bool idr = false;
};

// Cuts an Annex B stream into access units: a unit starts at an access unit
// delimiter, at an SPS, PPS or SEI after a slice, or at a slice whose
// first_mb_in_slice is 0 after a slice.
std::vector<AccessUnit> SplitAccessUnits(const std::string& data);

// The access units of a file, looped; a key-frame request jumps to the next
// IDR.
class H264FileSource : public ProbeVideoSource {
 public:
  static std::unique_ptr<H264FileSource> Open(const std::string& path,
                                              int fps);

  std::unique_ptr<VideoFrame> NextFrame(int64_t pts_ms) override;

 private:
  H264FileSource(std::vector<AccessUnit> units,
                 int fps,
                 int bitrate,
                 int width,
                 int height)
      : ProbeVideoSource(fps, bitrate, width, height),
        units_(std::move(units)) {}

  const std::vector<AccessUnit> units_;
  size_t next_ = 0;  // Sender thread.
};

// The camera through a video producer: every encoded frame of the High
// stream goes to the channel. The channel's requests and QoS settings reach
// the producer's RequestKeyFrame and SetEncodeParams.
class ProducerVideoSource : public ProbeVideoSource,
                            public mavel::video::VideoProducer::Client {
 public:
  ProducerVideoSource(int fps, int kbps, int width, int height)
      : ProbeVideoSource(fps, kbps * 1000, width, height) {}

  // `self` is this source: the producer keeps its client weakly.
  void Start(std::shared_ptr<ProducerVideoSource> self,
             int camera_w,
             int camera_h,
             int camera_fps,
             int gop);
  void Stop();
  void SetChannel(scoped_refptr<vexa::LocalChannelBase> channel);
  uint64_t sent() const { return sent_.load(); }

  std::unique_ptr<VideoFrame> NextFrame(int64_t) override { return nullptr; }
  void RequestKeyFrame(vexa::StreamType type) override;
  void SetQosEncodeParams(vexa::StreamType,
                          const QosEncodeParams& qos) override;

  // VideoProducer::Client: only the encoded frames matter here.
  void OnEncodedFrame(const mavel::video::VideoProducer*,
                      mavel::video::VideoStreamType type,
                      std::unique_ptr<VideoFrame> frame) override;
  void OnError(const mavel::video::VideoProducer*,
               int32_t,
               const mavel::EventMsg&) override {}
  void OnWarning(const mavel::video::VideoProducer*,
                 int32_t,
                 const mavel::EventMsg&) override {}
  void OnCaptureFirstFrame(const mavel::video::VideoProducer*,
                           const mavel::EventMsg&) override {}
  void OnCameraStarted(const mavel::video::VideoProducer*,
                       const mavel::EventMsg&) override {}
  void OnCameraDeviceStateChanged(const mavel::video::VideoProducer*,
                                  const std::string&,
                                  bool,
                                  const mavel::EventMsg&) override {}
  void OnCameraInterrupted(const mavel::video::VideoProducer*,
                           int32_t,
                           const mavel::EventMsg&) override {}
  void OnCameraInterruptionEnd(const mavel::video::VideoProducer*,
                               const mavel::EventMsg&) override {}
  void OnScreenStarted(const mavel::video::VideoProducer*,
                       const mavel::EventMsg&) override {}
  void OnScreenStopped(const mavel::video::VideoProducer*,
                       int32_t,
                       const mavel::EventMsg&) override {}
  void OnScreenPaused(const mavel::video::VideoProducer*,
                      int32_t,
                      const mavel::EventMsg&) override {}
  void OnScreenResumed(const mavel::video::VideoProducer*,
                       int32_t,
                       const mavel::EventMsg&) override {}
  void OnEncoderTypeChanged(const mavel::video::VideoProducer*,
                            mavel::video::VideoStreamType,
                            const mavel::video::EncoderProperty&,
                            const mavel::EventMsg&) override {}
  void OnRenderFirstFrame(const mavel::video::VideoProducer*,
                          uint32_t,
                          uint32_t,
                          const mavel::EventMsg&) override {}
  void OnCustomRenderFrame(
      const mavel::video::VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame>) override {}
  std::shared_ptr<mavel::video::NativePixelFrame> OnCustomPreprocessFrame(
      const mavel::video::VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame>,
      std::shared_ptr<mavel::video::NativePixelFrame> output) override {
    return output;
  }

 private:
  scoped_refptr<mavel::video::ScopedVideoProducer> producer_;
  mutable mav_base::Lock lock_;
  scoped_refptr<vexa::LocalChannelBase> channel_;  // Guarded by `lock_`.
  std::atomic<uint64_t> sent_{0};
};

}  // namespace room_video
}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_VIDEO_SOURCES_H_
