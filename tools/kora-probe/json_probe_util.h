// Numbers out of the JSON the probe commands read their records from.
#ifndef TOOLS_KORA_PROBE_JSON_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_JSON_PROBE_UTIL_H_

#include <stdint.h>

#include <cmath>
#include <limits>

#include "base/values.h"

namespace kora_probe {

inline bool IsJsonInteger(const mav_base::Value& v) {
  return v.is_int() || v.is_uint32() || v.is_int64() || v.is_uint64();
}

// An integer in the range of T; false for any other value.
template <typename T>
bool GetJsonInteger(const mav_base::Value& v, T* out) {
  if (!IsJsonInteger(v))
    return false;
  if (v.is_uint64()) {
    if (v.GetUint64() > std::numeric_limits<T>::max())
      return false;
    *out = static_cast<T>(v.GetUint64());
    return true;
  }
  const int64_t n = v.is_uint32() ? int64_t{v.GetUint32()} : v.GetInt64();
  if constexpr (std::numeric_limits<T>::is_signed) {
    if (n < int64_t{std::numeric_limits<T>::min()} ||
        n > int64_t{std::numeric_limits<T>::max()}) {
      return false;
    }
  } else {
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<T>::max())
      return false;
  }
  *out = static_cast<T>(n);
  return true;
}

// Any number the JSON reader gives (an integer of any width, or a double
// with no fraction) in the range of T; false for any other value, one out
// of range included: nothing is wrapped or cut.
template <typename T>
bool GetJsonNumber(const mav_base::Value& v, T* out) {
  if (IsJsonInteger(v))
    return GetJsonInteger(v, out);
  if (!v.is_double())
    return false;
  const double d = v.GetDouble();
  // The bounds are powers of two, so exact as doubles.
  const double below = std::numeric_limits<T>::is_signed
                           ? -std::ldexp(1.0, std::numeric_limits<T>::digits)
                           : 0.0;
  const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
  if (!(d >= below && d < above) || d != std::trunc(d))
    return false;
  *out = static_cast<T>(d);
  return true;
}

// A double or any integer, as a double.
inline bool GetJsonDouble(const mav_base::Value& v, double* out) {
  if (v.is_double()) {
    *out = v.GetDouble();
    return true;
  }
  if (v.is_uint64()) {
    *out = static_cast<double>(v.GetUint64());
    return true;
  }
  if (!IsJsonInteger(v))
    return false;
  *out = static_cast<double>(v.is_uint32() ? int64_t{v.GetUint32()}
                                           : v.GetInt64());
  return true;
}

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_JSON_PROBE_UTIL_H_
