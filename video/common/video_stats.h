// VideoStats: the statistics collector every video producer and consumer
// owns. The stages of the publish and play paths report frames and values
// by event code; the collector keeps per-second windows of ticks, detects
// render freezes and rendering blocks, averages encode health, downlink
// quality and the latency of the frame chains, and hands out a snapshot
// (RangedStats) that restarts the per-range counters.
//
// Any thread: every operation runs under one lock; the callback is called
// after that lock is released (it may read the collector), under a second
// lock that only SetCallback takes (the callback must not call it).
// Time comes from the TickClock given at construction.
#ifndef VIDEO_COMMON_VIDEO_STATS_H_
#define VIDEO_COMMON_VIDEO_STATS_H_

#include <stdint.h>

#include <deque>
#include <map>
#include <string>

#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "mavel_base/core/encode_params.h"
#include "video/common/chain_timestamp.h"
#include "video/common/native_pixel_frame.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace video {

enum VideoStatsEvent : int32_t {
  kVideoStatsEventCaptureFrame = 1000,
  kVideoStatsEventCustomFrame = 1001,
  kVideoStatsEventValue2000 = 2000,
  kVideoStatsEventValue3000 = 3000,
  kVideoStatsEventValue3004 = 3004,
  kVideoStatsEventValue3005 = 3005,
  kVideoStatsEventValue4000 = 4000,
  kVideoStatsEventDecodedFrame = 4001,
  kVideoStatsEventDecodedWidth = 4002,
  kVideoStatsEventDecodedHeight = 4003,
  kVideoStatsEventValue4004 = 4004,
  kVideoStatsEventValue4005 = 4005,
  kVideoStatsEventValue4006 = 4006,
  kVideoStatsEventValue4007 = 4007,
  kVideoStatsEventRenderFrame = 5000,
  kVideoStatsEventReceiveFrame = 6000,
  kVideoStatsEventFrame6001 = 6001,
};

// A snapshot, in the order the collector fills it.
struct RangedStats {
  int32_t capture_fps = 0;
  int32_t custom_fps = 0;
  std::string text;
  int64_t value_2000_sum = 0;
  int32_t value_2000_count = 0;
  mav_base::Optional<int64_t> value_3000;
  int64_t value_3005 = 0;
  // Of the stream type asked for.
  int32_t encode_fps = 0;
  uint32_t encode_width = 0;
  uint32_t encode_height = 0;
  int64_t encode_bits = 0;
  int64_t value_3004_max = 0;
  int64_t value_3004_sum = 0;
  int32_t value_3004_count = 0;
  int32_t receive_fps = 0;
  mav_base::Optional<int64_t> value_4000;
  int64_t value_4006 = 0;
  int64_t value_4007 = 0;
  int32_t decode_fps = 0;
  int32_t decoded_width = 0;
  int32_t decoded_height = 0;
  int64_t decoded_frames = 0;
  int64_t value_4005 = 0;
  int32_t frame_6001_count = 0;
  int64_t value_4004_sum = 0;
  int32_t value_4004_count = 0;
  int64_t value_4004_max = 0;
  int32_t render_fps = 0;
  int32_t render_width = 0;
  int32_t render_height = 0;
  // Since the last snapshot.
  int64_t max_render_gap_ms = 0;
  int32_t freeze_count = 0;
  int64_t freeze_ms = 0;
  int64_t input_freeze_ms = 0;
  int32_t gaps_over_200ms = 0;
  int32_t gaps_over_500ms = 0;
  int32_t gaps_over_1000ms = 0;
  int64_t rendering_block_ms = 0;
  // Over the whole play.
  int64_t rendered_frames = 0;
  int64_t total_freeze_ms = 0;
  int32_t total_freeze_count = 0;
  int64_t total_rendering_block_ms = 0;
  int64_t play_time_ms = 0;
  // Encode health: bits per pixel-rate, frame-rate ratio, bitrate ratio.
  double encode_bits_per_pixel = 0;
  double encode_fps_ratio = 0;
  double encode_bitrate_ratio = 0;
  double capture_to_encode_ms = 0;
  double downlink_quality = 0;
  double receive_to_render_ms = 0;
  // Rendered over received frames; 1 when nothing was received.
  double render_ratio = 1;

  // "key=value" lines, one per field, for logs and the probe.
  std::string ToDebugString() const;
};

class VideoStats {
 public:
  // Implemented by the video consumer.
  class Callback {
   public:
    virtual ~Callback();
    virtual void OnRenderFreeze(int64_t duration_ms) = 0;
    virtual void OnRenderingBlock(int64_t duration_ms) = 0;
    // Milliseconds between captured frames; 0 when unknown.
    virtual int64_t GetAverageFrameInterval() = 0;
  };

  static constexpr int64_t kDefaultRenderFreezeThresholdMs = 800;

  // `clock` (null: the real monotonic clock) must outlive the collector.
  explicit VideoStats(const mav_base::TickClock* clock = nullptr);
  VideoStats(const VideoStats&) = delete;
  VideoStats& operator=(const VideoStats&) = delete;
  ~VideoStats();

  // Not owned; null to stop the calls. Must outlive its setting.
  void SetCallback(Callback* callback);
  void SendVideoStatsEvent(int32_t code, int64_t value);
  // `frame` may be null.
  void SendVideoFrameEvent(int32_t code, const NativePixelFrame* frame);
  void SendVideoFrameEvent(int32_t code, const VideoFrame& frame);
  void SendEncodedVideoFrameEvent(int32_t stream_type, const VideoFrame& frame);
  void SetRenderFreezeThreshold(int64_t ms);
  // Forgets the last render and the last input times.
  void ResetRenderFreezeLastTime();
  void NotifyEncodeStart();
  void NotifyPlayStart();
  void NotifyPlayEnd();
  void SetEncodeResolution(int32_t width, int32_t height);
  void SetEncodeFramerate(int32_t fps);
  void SetEncodeBitrate(int32_t kbps);
  void SetVideoSourceType(int32_t type);
  void SetProducerProcessTimestamp(const ProducerChainTimestamp& timestamp);
  void SetConsumerProcessTimestamp(const ConsumerChainTimestamp& timestamp);
  // The snapshot (of the main stream's encoding for the first form); then
  // the per-range values start again.
  RangedStats GetRangedStats();
  RangedStats GetRangedStats(int32_t stream_type);
  int32_t GetTicksInLastSecond(int32_t code);
  int32_t GetEncodingTicksInLastSecond(int32_t stream_type);

 private:
  struct Tick {
    int64_t time_ms;
    int64_t value;
  };
  struct EncodedTick {
    int64_t time_ms;
    int64_t bits;
    uint32_t width;
    uint32_t height;
  };
  // A running average: avg += (x - avg) / n.
  struct Average {
    void Add(double x) { value += (x - value) / ++count; }
    double value = 0;
    int64_t count = 0;
  };
  struct Summed {
    void Add(int64_t v);
    int64_t sum = 0;
    int32_t count = 0;
    int64_t max = 0;
  };

  int64_t NowMs() const;
  void AddTickLocked(int32_t code, int64_t value, int64_t now);
  int32_t CountTicksLocked(int32_t code, int64_t now);
  void PruneEncodedLocked(std::deque<EncodedTick>* ticks, int64_t now);
  // A render gap worth reporting (gap_ms 0: none), counted under lock_
  // and passed to the client after it.
  struct RenderGap {
    int64_t gap_ms = 0;
    bool freeze = false;
    bool native_frame = false;
    int64_t now = 0;
  };
  RenderGap OnFrameEventLocked(int32_t code, const NativePixelFrame* frame);
  RenderGap OnRenderedLocked(bool native_frame, int64_t now);
  void ReportRenderGap(const RenderGap& render);
  void UpdateEncodeHealthLocked(int32_t stream_type, int64_t now);

  const mav_base::TickClock* const clock_;

  // Taken before lock_ when both are held.
  mav_base::Lock callback_lock_;
  Callback* callback_ = nullptr;  // Guarded by callback_lock_.
  mav_base::Lock lock_;
  std::map<int32_t, std::deque<Tick>> ticks_;
  std::map<int32_t, std::deque<EncodedTick>> encoded_ticks_;
  int64_t freeze_threshold_ms_ = kDefaultRenderFreezeThresholdMs;
  int32_t encode_fps_ = 0;
  int32_t encode_kbps_ = 0;
  int64_t encode_resolution_ = 0;
  int32_t source_type_ = 0;
  bool encode_started_ = false;
  mav_base::Optional<int64_t> encode_start_ms_;
  mav_base::Optional<int64_t> last_render_ms_;
  mav_base::Optional<int64_t> last_input_ms_;
  mav_base::Optional<int64_t> play_start_ms_;
  int64_t play_time_ms_ = 0;
  int64_t received_frames_ = 0;
  // Totals of the rendering-block log line.
  int64_t block_gap_total_ms_ = 0;
  Summed value_2000_;
  Summed value_3004_;
  Summed value_4004_;
  Average encode_bits_per_pixel_;
  Average encode_fps_ratio_;
  Average encode_bitrate_ratio_;
  Average downlink_quality_;
  Average preprocess_to_third_ms_;
  Average third_to_output_ms_;
  Average capture_to_encode_ms_;
  Average receive_to_decode_ms_;
  Average decode_to_render_ms_;
  Average receive_to_render_ms_;
  // The collected values; the per-range ones restart at each snapshot.
  RangedStats stats_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_STATS_H_
