// Points TimeTicks::Now and NowMs at a test clock for the life of the
// object. Single-threaded tests only: nothing else may read the clock
// meanwhile.
#ifndef COMMON_AUDIO_NETEQ_TEST_FAKE_NOW_H_
#define COMMON_AUDIO_NETEQ_TEST_FAKE_NOW_H_

#include <stdint.h>

#include "base/time/time.h"
#include "base/time/time_override.h"

namespace mav_webrtc {
namespace test {

class ScopedFakeNow {
 public:
  explicit ScopedFakeNow(int64_t start_ms) : saved_(
      mav_base::internal::g_time_ticks_now_function) {
    now_us_ = start_ms * 1000;
    mav_base::internal::g_time_ticks_now_function = &Now;
  }
  ScopedFakeNow(const ScopedFakeNow&) = delete;
  ScopedFakeNow& operator=(const ScopedFakeNow&) = delete;
  ~ScopedFakeNow() { mav_base::internal::g_time_ticks_now_function = saved_; }

  void SetMs(int64_t ms) { now_us_ = ms * 1000; }
  void AdvanceMs(int64_t ms) { now_us_ += ms * 1000; }

 private:
  static mav_base::TimeTicks Now() {
    return mav_base::TimeTicks() +
           mav_base::TimeDelta::FromMicroseconds(now_us_);
  }
  static inline int64_t now_us_ = 0;
  const mav_base::TimeTicksNowFunction saved_;
};

}  // namespace test
}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_TEST_FAKE_NOW_H_
