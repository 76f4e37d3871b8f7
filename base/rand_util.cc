#include "base/rand_util.h"

#include <stdint.h>

#include <random>

#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace mav_base {

namespace {

// The engine and the lock that serialises every draw from it. Created on
// first use (thread-safe) and never destroyed, so that draws made while the
// process exits still find it.
struct SharedGenerator {
  SharedGenerator()
      : engine(static_cast<uint32_t>(
            (TimeTicks::Now() - TimeTicks()).InMicroseconds())) {}

  Lock lock;
  std::mt19937 engine;
};

SharedGenerator& GetSharedGenerator() {
  static SharedGenerator* const generator = new SharedGenerator();
  return *generator;
}

}  // namespace

int RandInt(int min, int max) {
  CHECK_LE(min, max);
  std::uniform_int_distribution<int> distribution(min, max);
  SharedGenerator& generator = GetSharedGenerator();
  AutoLock lock(generator.lock);
  return distribution(generator.engine);
}

}  // namespace mav_base
