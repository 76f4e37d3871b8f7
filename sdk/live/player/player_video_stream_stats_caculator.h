// PlayerVideoStreamStatsCaculator: when a playback's first video frame was
// received, decoded and rendered, and the decoder type, codec and last
// error of the video stream. Owned by the player video stream, which feeds
// it from the network's frame thread and the consumer's callback threads
// and reads it on the player's thread; every operation holds the lock.
#ifndef SDK_LIVE_PLAYER_PLAYER_VIDEO_STREAM_STATS_CACULATOR_H_
#define SDK_LIVE_PLAYER_PLAYER_VIDEO_STREAM_STATS_CACULATOR_H_

#include <stdint.h>

#include "base/synchronization/lock.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/player/player_stats.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace live {

class PlayerVideoStreamStatsCaculator : public Loggable {
 public:
  enum Point : int {
    kRecvFirstFrame = 0,
    kDecodeFirstFrame = 1,
    kRenderFirstFrame = 2,
    kDecoderType = 3,  // value: int32_t*
    kCodecType = 4,    // value: int32_t*
    kVideoError = 5,   // value: int64_t*
  };

  // A null `clock` is the monotonic clock; it is not owned.
  explicit PlayerVideoStreamStatsCaculator(
      const mav_base::TickClock* clock = nullptr);
  ~PlayerVideoStreamStatsCaculator() override;

  void UpdatePoint(Point point);
  void UpdatePoint(Point point, void* value);
  PlayerVideoStreamStats GetStats();
  // Each playback measures its own first frame.
  void Reset();

 private:
  int64_t NowMs() const;

  const mav_base::TickClock* const clock_;
  mav_base::Lock lock_;
  PlayerVideoStreamStats stats_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_PLAYER_VIDEO_STREAM_STATS_CACULATOR_H_
