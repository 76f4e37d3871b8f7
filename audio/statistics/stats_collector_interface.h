// StatsCollectorInterface: what the capture and playout chains report to
// the engine's statistics (device health ticks, energies, echo-leak and
// DSP-reset counts). The engine owns the collector and may have none; the
// chains call it from the audio threads, so every operation is cheap and
// thread-safe.
#ifndef AUDIO_STATISTICS_STATS_COLLECTOR_INTERFACE_H_
#define AUDIO_STATISTICS_STATS_COLLECTOR_INTERFACE_H_

#include <stdint.h>

#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

class StatsCollectorInterface {
 public:
  enum DataType : int32_t {
    kCaptureData = 0,
    kPlayoutData = 1,
  };

  virtual ~StatsCollectorInterface() = default;

  // One block went through the device side `source`.
  virtual void UpdateHealthyStats(IOSource source) = 0;
  virtual void UpdateEnergy(int16_t energy, DataType kind) = 0;
  virtual void IncreaseEchoLeakCount(int count) = 0;
  virtual void IncreaseDspResetCount(int count) = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_STATISTICS_STATS_COLLECTOR_INTERFACE_H_
