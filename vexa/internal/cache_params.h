// CacheParams: the jitter-buffer cache limits the application or the server
// sets for remote streams. A plain copyable value; -1 in the first two
// fields means not set.
#ifndef VEXA_INTERNAL_CACHE_PARAMS_H_
#define VEXA_INTERNAL_CACHE_PARAMS_H_

#include <stdint.h>

namespace vexa {

struct CacheParams {
  int32_t min_cache = -1;  // ms
  int32_t max_cache = -1;  // ms
  int32_t chorus_jitter_cap = 200;  // ms
  int32_t max_loading = 500;  // ms
  bool chorus = false;
  int32_t low_latency_jitter = 40;  // ms
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_CACHE_PARAMS_H_
