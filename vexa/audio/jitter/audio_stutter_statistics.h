// AudioStutterStatistics: counts playout stutters of one remote audio
// stream (gaps between ticks that produced audio, and bunches of short
// gaps within a second) and derives the stream's output status from them.
// Owned by its jitter buffer and used under that buffer's statistics lock.
#ifndef VEXA_AUDIO_JITTER_AUDIO_STUTTER_STATISTICS_H_
#define VEXA_AUDIO_JITTER_AUDIO_STUTTER_STATISTICS_H_

#include <stdint.h>

#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "vexa/internal/stream_output_status.h"

namespace vexa {

class AudioStutterStatistics {
 public:
  struct Stats {
    uint32_t count = 0;
    uint32_t duration_ms = 0;
    int64_t elapsed_ms = 0;
  };

  // `clock` (the default tick clock when null) outlives this object.
  explicit AudioStutterStatistics(const mav_base::TickClock* clock = nullptr);

  void SetStutterThreshold(uint32_t ms);
  // One call per playout tick. `no_output`: the tick played nothing;
  // `skip_counting`: its gap is not counted; `extended_gap`: the stream is
  // buffering, so 350 ms more are allowed.
  StreamOutputStatus Update(bool no_output,
                            bool skip_counting,
                            bool extended_gap);
  StreamOutputStatus UpdateOutputStatus(bool no_output);
  void NotifyFirstPacketReceived();
  Stats GetAndResetStats();
  void SetValid(bool valid);
  void Reset();

 private:
  void ClearCounting();

  const mav_base::TickClock* const clock_;
  mav_base::TimeDelta stutter_threshold_;
  mav_base::TimeTicks last_update_;
  mav_base::TimeTicks first_packet_time_;
  mav_base::TimeTicks last_stats_time_;
  mav_base::TimeTicks last_output_time_;
  mav_base::TimeTicks burst_window_start_;
  uint32_t stutter_count_ = 0;
  uint32_t burst_count_ = 0;
  mav_base::TimeDelta stutter_duration_;
  mav_base::TimeDelta burst_duration_;
  // 1 stopped, 2 playing, 3 unknown.
  int output_status_ = 3;
  bool valid_ = true;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_AUDIO_STUTTER_STATISTICS_H_
