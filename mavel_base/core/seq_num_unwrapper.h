// Wrap-aware order of short counters, and SeqNumUnwrapper, which extends a
// wrapping counter to a monotonic signed 64-bit value so that it can key
// ordered maps and be compared across a wrap. Header only; an unwrapper is a
// plain value owned by one sequence.
#ifndef MAVEL_BASE_CORE_SEQ_NUM_UNWRAPPER_H_
#define MAVEL_BASE_CORE_SEQ_NUM_UNWRAPPER_H_

#include <stdint.h>

#include <limits>
#include <optional>
#include <type_traits>

namespace mavel {

namespace seq_num_internal {

// The modulus as a 64-bit count: 0 stands for the whole range of T.
template <typename T, T M>
constexpr uint64_t Modulus() {
  return M == 0 ? uint64_t{std::numeric_limits<T>::max()} + 1 : uint64_t{M};
}

}  // namespace seq_num_internal

// Steps from a forward to b, in 0 .. M - 1.
template <typename T, T M = 0>
constexpr T ForwardDiff(T a, T b) {
  static_assert(std::is_unsigned_v<T>);
  if constexpr (M == 0) {
    return static_cast<T>(b - a);
  } else {
    return b >= a ? static_cast<T>(b - a) : static_cast<T>(b - a + M);
  }
}

template <typename T, T M = 0>
constexpr T MinDiff(T a, T b) {
  const T forward = ForwardDiff<T, M>(a, b);
  const T backward = ForwardDiff<T, M>(b, a);
  return forward < backward ? forward : backward;
}

// True when a is at or after b. Exactly half the range apart, the
// numerically larger one is ahead.
template <typename T, T M = 0>
constexpr bool AheadOrAt(T a, T b) {
  const uint64_t half = seq_num_internal::Modulus<T, M>() / 2;
  const uint64_t forward = ForwardDiff<T, M>(b, a);
  if (forward == half)
    return a > b;
  return forward < half;
}

template <typename T, T M = 0>
constexpr bool AheadOf(T a, T b) {
  return a != b && AheadOrAt<T, M>(a, b);
}

template <typename T, T M = 0>
class SeqNumUnwrapper {
 public:
  int64_t Unwrap(T value) {
    if (!last_input_) {
      last_unwrapped_ = static_cast<int64_t>(value);
    } else {
      last_unwrapped_ +=
          static_cast<int64_t>(ForwardDiff<T, M>(*last_input_, value));
      if (!AheadOrAt<T, M>(value, *last_input_))
        last_unwrapped_ -=
            static_cast<int64_t>(seq_num_internal::Modulus<T, M>());
    }
    last_input_ = value;
    return last_unwrapped_;
  }

 private:
  int64_t last_unwrapped_ = 0;
  std::optional<T> last_input_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_SEQ_NUM_UNWRAPPER_H_
