// AudioAbnormalStatsCollectorInterface: the abnormal-capture detector as
// the capture chain uses it. The engine owns the collector; the chain calls
// it only on the audio-preprocess queue, with its own copy of each frame.
#ifndef AUDIO_STATISTICS_AUDIO_ABNORMAL_STATS_COLLECTOR_INTERFACE_H_
#define AUDIO_STATISTICS_AUDIO_ABNORMAL_STATS_COLLECTOR_INTERFACE_H_

#include <stdint.h>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioAbnormalStatsCollectorInterface {
 public:
  // Bits of UpdateStats.
  static constexpr uint32_t kLongSilence = 1u << 0;
  static constexpr uint32_t kBoom = 1u << 1;
  static constexpr uint32_t kSampleLost = 1u << 2;

  virtual ~AudioAbnormalStatsCollectorInterface() = default;

  // Stops looking for lost samples (where the detection mode allows).
  virtual void DisableSampleLostCheck() = 0;
  // Feeds one captured frame; the abnormal bits found so far.
  virtual uint32_t UpdateStats(const AudioFrame* frame) = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_STATISTICS_AUDIO_ABNORMAL_STATS_COLLECTOR_INTERFACE_H_
