// EnergyCalculator: the peak magnitude of the 16-bit PCM an audio path
// produces. Calculate runs on the audio thread; GetEnergy, on any thread,
// takes the running peak and starts a new measuring period. EnergyToLevel
// turns a peak into the 0..100 volume level apps are shown.
#ifndef COMMON_AUDIO_BASE_ENERGY_CALCULATOR_H_
#define COMMON_AUDIO_BASE_ENERGY_CALCULATOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>

namespace mavel {
namespace audio {

class EnergyCalculator {
 public:
  // The buffer's largest absolute sample (-32768 counts as 32767), 0 for
  // an empty one; also raises the running peak.
  uint16_t Calculate(const uint8_t* pcm, size_t bytes);
  uint16_t GetEnergy() { return peak_.exchange(0); }
  void Reset() { peak_.store(0); }

 private:
  std::atomic<uint16_t> peak_{0};
};

// The volume level 0..100 of a peak: ten decades, each spanning a range of
// peaks that widens towards full scale. Negative peaks count as 0.
int EnergyToLevel(int16_t peak);

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_ENERGY_CALCULATOR_H_
