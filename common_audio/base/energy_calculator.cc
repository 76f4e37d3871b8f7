#include "common_audio/base/energy_calculator.h"

#include <string.h>

#include "common_audio/neteq/signal_processing_library.h"

namespace mavel {
namespace audio {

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

}  // namespace audio
}  // namespace mavel
