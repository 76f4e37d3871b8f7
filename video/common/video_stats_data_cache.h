// VideoStatsDataCache: carries a frame's chain times across the encoder or
// the decoder, where the frame object changes: the raw frame is marked
// before it goes in, and the frame that comes out (same pts) is assigned
// the stored times. Two maps keyed by pts, each under its own lock; any
// thread. Time comes from the engine's presentation clock, or the
// TickClock given at construction.
#ifndef VIDEO_COMMON_VIDEO_STATS_DATA_CACHE_H_
#define VIDEO_COMMON_VIDEO_STATS_DATA_CACHE_H_

#include <stdint.h>

#include <map>

#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "video/common/chain_timestamp.h"
#include "video/common/native_pixel_frame.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace video {

class VideoStatsDataCache {
 public:
  // `clock` (null: the presentation clock) must outlive the cache.
  explicit VideoStatsDataCache(const mav_base::TickClock* clock = nullptr);
  VideoStatsDataCache(const VideoStatsDataCache&) = delete;
  VideoStatsDataCache& operator=(const VideoStatsDataCache&) = delete;
  ~VideoStatsDataCache();

  // Publish path: a raw frame with a producer time goes into the encoder;
  // the encoded frame of its pts comes out.
  void Mark(const NativePixelFrame& frame);
  void Assign(VideoFrame* frame);
  // Play path: an encoded frame with a consumer time goes into the
  // decoder; the picture of its pts comes out.
  void Mark(const VideoFrame& frame);
  void Assign(NativePixelFrame* frame);

 private:
  struct ProducerEntry {
    uint32_t capture_time;
    uint32_t preprocess_time;
    uint32_t mark_time;
  };
  struct ConsumerEntry {
    uint32_t receive_time;
    uint32_t render_time;
  };

  uint32_t NowMs() const;

  const mav_base::TickClock* const clock_;
  mav_base::Lock producer_lock_;
  std::map<int64_t, ProducerEntry> producer_;
  mav_base::Lock consumer_lock_;
  std::map<int64_t, ConsumerEntry> consumer_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_STATS_DATA_CACHE_H_
