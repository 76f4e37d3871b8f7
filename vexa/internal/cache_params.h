// CacheParams: the cache limits the server or the application gives the
// remote streams' jitter buffers. A plain copyable value.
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

}  // namespace vexa

#endif  // VEXA_INTERNAL_CACHE_PARAMS_H_
