// CheckedNumeric: integer arithmetic that remembers whether any step left the
// range of its type, so that a chain of operations can be checked once at the
// end. A plain value type; use it on any thread.
#ifndef BASE_NUMERICS_CHECKED_MATH_H_
#define BASE_NUMERICS_CHECKED_MATH_H_

#include <limits>
#include <type_traits>

#include "base/logging.h"

namespace mav_base {
namespace internal {

// True when a floating-point result lies inside R's range, so that
// truncating it to R is defined.
template <typename R, typename F>
constexpr bool FloatFitsIntegral(F value) {
  if (value != value)  // NaN
    return false;
  constexpr F kUpper =
      static_cast<F>(2.0) *
      static_cast<F>(static_cast<R>(1) << (std::numeric_limits<R>::digits - 1));
  if (!(value < kUpper))
    return false;
  if constexpr (std::is_signed_v<R>) {
    // The minimum is -kUpper; fractions just below it still truncate to it
    // where the type is narrow enough for them to exist.
    return value >= -kUpper || value > -kUpper - static_cast<F>(1.0);
  } else {
    return value > static_cast<F>(-1.0);
  }
}

// Each operation stores the true result into *result and returns true, or
// returns false when that result does not fit R.
template <typename T, typename U>
struct CheckedAddOp {
  template <typename R>
  static constexpr bool Do(T x, U y, R* result) {
    if constexpr (std::is_integral_v<T> && std::is_integral_v<U>) {
      return !__builtin_add_overflow(x, y, result);
    } else {
      const double sum = static_cast<double>(x) + static_cast<double>(y);
      if (!FloatFitsIntegral<R>(sum))
        return false;
      *result = static_cast<R>(sum);
      return true;
    }
  }
};

template <typename T, typename U>
struct CheckedMulOp {
  template <typename R>
  static constexpr bool Do(T x, U y, R* result) {
    if constexpr (std::is_integral_v<T> && std::is_integral_v<U>) {
      return !__builtin_mul_overflow(x, y, result);
    } else {
      // Computed in double and truncated toward zero when it fits.
      const double product = static_cast<double>(x) * static_cast<double>(y);
      if (!FloatFitsIntegral<R>(product))
        return false;
      *result = static_cast<R>(product);
      return true;
    }
  }
};

template <typename T, typename U>
struct CheckedDivOp {
  template <typename R>
  static constexpr bool Do(T x, U y, R* result) {
    if constexpr (std::is_integral_v<T> && std::is_integral_v<U>) {
      if (y == 0)
        return false;
      // 128 bits hold every 64-bit operand of either signedness, so the
      // quotient is exact and only its range needs checking (this is also
      // what rejects the most negative value divided by -1).
      const __int128 quotient =
          static_cast<__int128>(x) / static_cast<__int128>(y);
      if (quotient > static_cast<__int128>(std::numeric_limits<R>::max()) ||
          quotient < static_cast<__int128>(std::numeric_limits<R>::min())) {
        return false;
      }
      *result = static_cast<R>(quotient);
      return true;
    } else {
      const double quotient = static_cast<double>(x) / static_cast<double>(y);
      if (!FloatFitsIntegral<R>(quotient))
        return false;
      *result = static_cast<R>(quotient);
      return true;
    }
  }
};

template <typename T>
class CheckedNumeric {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>,
                "CheckedNumeric holds an integer");

 public:
  constexpr CheckedNumeric() = default;
  constexpr CheckedNumeric(T value) : value_(value) {}  // NOLINT: implicit

  constexpr bool IsValid() const { return is_valid_; }
  // The value; an invalid number is a programming error here.
  constexpr T ValueOrDie() const {
    CHECK(is_valid_);
    return value_;
  }
  constexpr T ValueOrDefault(T default_value) const {
    return is_valid_ ? value_ : default_value;
  }

  // Applies M<T, U> to this number and `rhs`. An invalid number stays
  // invalid with value 0; a result outside T makes it invalid with value 0.
  template <template <typename, typename> class M, typename U>
  constexpr CheckedNumeric& MathOp(U rhs) {
    static_assert(std::is_arithmetic_v<U>, "operand must be arithmetic");
    T result = 0;
    if (is_valid_ && M<T, U>::Do(value_, rhs, &result)) {
      value_ = result;
    } else {
      value_ = 0;
      is_valid_ = false;
    }
    return *this;
  }

  template <template <typename, typename> class M, typename U>
  constexpr CheckedNumeric& MathOp(CheckedNumeric<U> rhs) {
    if (!rhs.IsValid()) {
      value_ = 0;
      is_valid_ = false;
      return *this;
    }
    return MathOp<M>(rhs.ValueOrDefault(0));
  }

  template <typename U>
  constexpr CheckedNumeric& operator+=(U rhs) {
    return MathOp<CheckedAddOp>(rhs);
  }
  template <typename U>
  constexpr CheckedNumeric& operator*=(U rhs) {
    return MathOp<CheckedMulOp>(rhs);
  }
  template <typename U>
  constexpr CheckedNumeric& operator/=(U rhs) {
    return MathOp<CheckedDivOp>(rhs);
  }

 private:
  T value_ = 0;
  bool is_valid_ = true;
};

template <typename T, typename U>
constexpr CheckedNumeric<T> operator+(CheckedNumeric<T> lhs, U rhs) {
  return lhs += rhs;
}
template <typename T, typename U>
constexpr CheckedNumeric<T> operator*(CheckedNumeric<T> lhs, U rhs) {
  return lhs *= rhs;
}
template <typename T, typename U>
constexpr CheckedNumeric<T> operator/(CheckedNumeric<T> lhs, U rhs) {
  return lhs /= rhs;
}

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_NUMERICS_CHECKED_MATH_H_
