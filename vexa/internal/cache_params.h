// The delay settings the server or the application gives the remote
// streams' jitter buffers (CacheParams, NetEQParams) and one remote
// anchor's network report (AnchorNetInfo). Plain copyable values.
#ifndef VEXA_INTERNAL_CACHE_PARAMS_H_
#define VEXA_INTERNAL_CACHE_PARAMS_H_

#include <stdint.h>

namespace vexa {

struct CacheParams {
  // ms; -1: not set.
  int min_cache = -1;
  int max_cache = -1;
  // The adaptive assessment's raise ceiling (ms).
  int third_cache = 200;
  // The RTC buffer's buffering limit after an underrun (ms).
  int fourth_cache = 500;
  bool chorus = false;
  // The chorus receive-jitter limit (ms).
  int chorus_jitter_limit = 40;
};

struct NetEQParams {
  int expired_duration = -1;
  float peak_height_factor = 1.0f;
  float peak_period_factor = 2.0f;
  float limit_probability = 0.0f;
  uint32_t hold_time = 0xFFFFFFFFu;
};

namespace internal {

struct AnchorNetInfo {
  uint64_t tinyid = 0;
  int jitter = 0;
  // Hundredths of a percent.
  int loss = 0;
};

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_CACHE_PARAMS_H_
