#include "kora/telemetry/telemetry_records.h"

#include <chrono>

namespace kora {

uint64_t WallClockNowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace kora
