// The receiving side of room-video: the receiver every viewed remote video
// channel outputs to (payloads and frame lines to files), and the decoding
// sink that runs what it receives through a video consumer, writing the
// pictures as I420 and, when asked, the synthetic camera's counter read
// back from each picture.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_VIDEO_SINKS_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_VIDEO_SINKS_H_

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "vexa/channel/remote_channel_base.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/video_consumer.h"

namespace kora_probe {
namespace room_video {

// Decodes what the receiver outputs. Pictures arrive on the consumer's
// queue, one after another, until Finish; each is written to `yuv` (may be null) as I420,
// planes packed, and with `counter_lines` set a line "frame n=N counter=C"
// goes to it (C: the camera's stamp in the picture, 0 when none reads).
class DecodingSink : public mavel::video::VideoConsumer::Client {
 public:
  using LineSink = std::function<void(const std::string&)>;

  DecodingSink(FILE* yuv, LineSink counter_lines)
      : yuv_(yuv), counter_lines_(std::move(counter_lines)) {}

  // `self` is this sink: the consumer keeps its client weakly.
  void Start(std::shared_ptr<DecodingSink> self);
  void Deliver(const mavel::video::VideoFrame& frame);
  // Waits for what was delivered, then closes the file.
  bool Finish();
  uint64_t decoded() const { return decoded_.load(); }
  // With counter lines: "glass frames=N p50_ms=A p95_ms=B", the age of the
  // pictures whose camera stamp carried its capture time (same host: from
  // the camera making the frame to this picture reaching the renderer).
  std::string GlassLine();

  void OnCustomRenderFrame(
      const mavel::video::VideoConsumer*,
      std::shared_ptr<mavel::video::NativePixelFrame> frame) override;
  void OnError(const mavel::video::VideoConsumer*,
               int32_t,
               const mavel::EventMsg&) override {}
  void OnWarning(const mavel::video::VideoConsumer*,
                 int32_t,
                 const mavel::EventMsg&) override {}
  void OnDecoderTypeChanged(const mavel::video::VideoConsumer*,
                            const mavel::video::DecoderProperty&,
                            const mavel::EventMsg&) override {}
  void OnDecodeFirstFrame(const mavel::video::VideoConsumer*) override {}
  void OnRenderFirstFrame(const mavel::video::VideoConsumer*,
                          uint32_t,
                          uint32_t,
                          const mavel::EventMsg&) override {}
  void OnResolutionChanged(const mavel::video::VideoConsumer*,
                           uint32_t,
                           uint32_t,
                           const mavel::EventMsg&) override {}
  void OnRenderFreeze(const mavel::video::VideoConsumer*,
                      uint32_t,
                      const mavel::EventMsg&) override {}
  void OnAccurateRenderFreeze(const mavel::video::VideoConsumer*,
                              uint32_t) override {}
  int GetAverageFrameInterval() override { return 66; }

 private:
  scoped_refptr<mavel::video::ScopedVideoConsumer> consumer_;
  mav_base::Lock lock_;
  FILE* yuv_;              // Guarded by `lock_`.
  bool finished_ = false;  // Guarded by `lock_`.
  // Called under `lock_`, so the lines keep the pictures' order.
  const LineSink counter_lines_;
  std::atomic<uint64_t> decoded_{0};
  static constexpr size_t kMaxAges = 1 << 16;
  std::vector<int64_t> ages_ms_;  // Guarded by `lock_`.
};

// The receiver of every remote video channel: payloads to one file, a line
// per frame to another. Called on the channels' worker threads.
class ProbeVideoReceiver : public vexa::VideoReceiver {
 public:
  ProbeVideoReceiver(FILE* payloads,
                     FILE* lines,
                     mav_base::TimeTicks start,
                     DecodingSink* decoder = nullptr)
      : payloads_(payloads), lines_(lines), start_(start), decoder_(decoder) {}

  void OnReceiveVideoFrame_WT(
      std::unique_ptr<mavel::video::VideoFrame> frame) override;
  vexa::VideoSinkStats OnGetVideoSinkStats_WT() override { return {}; }

  uint64_t frames() const {
    mav_base::AutoLock hold(lock_);
    return frames_;
  }
  // Closes both files; frames that come later are neither written nor
  // counted. False when a file could not be written.
  bool Close();

 private:
  mutable mav_base::Lock lock_;
  // Guarded by `lock_`.
  FILE* payloads_;
  FILE* lines_;
  const mav_base::TimeTicks start_;
  DecodingSink* const decoder_;
  uint64_t frames_ = 0;
  bool closed_ = false;
};

}  // namespace room_video
}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_VIDEO_SINKS_H_
