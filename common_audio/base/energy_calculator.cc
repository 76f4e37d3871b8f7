#include "common_audio/base/energy_calculator.h"

#include <string.h>

#include "common_audio/neteq/signal_processing_library.h"

namespace mavel {
namespace audio {

namespace {

// The decade of a peak, indexed by peak / 1000.
constexpr int kPermutation[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6,
                                  6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8,
                                  9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
// The lowest peak of each decade, in thousands.
constexpr int kReversePermutation[11] = {0, 1, 2, 3, 4, 6, 10, 15, 19, 22, 32};

}  // namespace

uint16_t EnergyCalculator::Calculate(const uint8_t* pcm, size_t bytes) {
  if (!pcm || bytes < 2)
    return 0;
  // The bytes need not be aligned for int16_t; scan in aligned chunks.
  int16_t chunk[480];
  const size_t samples = bytes / 2;
  int16_t peak = 0;
  for (size_t done = 0; done < samples;) {
    const size_t n = samples - done < 480 ? samples - done : 480;
    memcpy(chunk, pcm + done * 2, n * 2);
    const int16_t p = Mavel_WebRtcSpl_MaxAbsValueW16(chunk, n);
    if (p > peak)
      peak = p;
    done += n;
  }
  const uint16_t value = static_cast<uint16_t>(peak);
  uint16_t old = peak_.load();
  while (value > old && !peak_.compare_exchange_weak(old, value)) {
  }
  return value;
}

int EnergyToLevel(int16_t peak) {
  // A negative peak would index before the tables.
  if (peak <= 0)
    return 0;
  const int p = kPermutation[peak / 1000];
  const int low = kReversePermutation[p] * 1000;
  const int span = (kReversePermutation[p + 1] - kReversePermutation[p]) * 1000;
  return p * 10 + (10 * (peak - low)) / span;
}

}  // namespace audio
}  // namespace mavel
