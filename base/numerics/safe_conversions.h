// saturated_cast: numeric conversion that clamps to the destination's range
// instead of wrapping or invoking undefined behaviour. Pure functions, usable
// on any thread.
#ifndef BASE_NUMERICS_SAFE_CONVERSIONS_H_
#define BASE_NUMERICS_SAFE_CONVERSIONS_H_

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace mav_base {
namespace internal {

// The value when it fits Dst; otherwise Dst's maximum for values above the
// range and its minimum for values below. A NaN source gives 0.
template <typename Dst, typename Src>
constexpr Dst saturated_cast(Src value) {
  static_assert(std::is_arithmetic_v<Dst> && std::is_arithmetic_v<Src>,
                "saturated_cast converts between arithmetic types");
  using DstLimits = std::numeric_limits<Dst>;
  if constexpr (std::is_floating_point_v<Dst>) {
    // Every integer and float fits a double's range (precision aside); only
    // narrowing float types need clamping.
    if constexpr (std::is_floating_point_v<Src> && sizeof(Src) > sizeof(Dst)) {
      if (value > static_cast<Src>(DstLimits::max()))
        return DstLimits::infinity();
      if (value < -static_cast<Src>(DstLimits::max()))
        return -DstLimits::infinity();
    }
    return static_cast<Dst>(value);
  } else if constexpr (std::is_floating_point_v<Src>) {
    if (value != value)  // NaN
      return 0;
    // 2^digits is exact in floating point; the integer maximum may not be.
    constexpr Src kUpper =
        static_cast<Src>(2.0) *
        static_cast<Src>(static_cast<Dst>(1) << (DstLimits::digits - 1));
    if (value >= kUpper)
      return DstLimits::max();
    if (value <= static_cast<Src>(DstLimits::min()))
      return DstLimits::min();
    return static_cast<Dst>(value);
  } else {
    if (std::cmp_greater(value, DstLimits::max()))
      return DstLimits::max();
    if (std::cmp_less(value, DstLimits::min()))
      return DstLimits::min();
    return static_cast<Dst>(value);
  }
}

}  // namespace internal

using internal::saturated_cast;

}  // namespace mav_base

#endif  // BASE_NUMERICS_SAFE_CONVERSIONS_H_
