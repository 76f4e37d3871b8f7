// Wrap-aware order of short counters, and SeqNumUnwrapper, which extends a
// wrapping counter to a monotonic signed 64-bit value so that it can key
// ordered maps and be compared across a wrap. TruncatedSeqNumUnwrapper does
// the same for a counter that only uses Offset..Max of its type and can be
// restarted without its results ever going back. Header only; an unwrapper
// is a plain value owned by one sequence.
#ifndef MAVEL_BASE_CORE_SEQ_NUM_UNWRAPPER_H_
#define MAVEL_BASE_CORE_SEQ_NUM_UNWRAPPER_H_

#include <stdint.h>

#include <limits>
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
    if (!has_last_input_) {
      last_unwrapped_ = static_cast<int64_t>(value);
    } else {
      last_unwrapped_ +=
          static_cast<int64_t>(ForwardDiff<T, M>(last_input_, value));
      if (!AheadOrAt<T, M>(value, last_input_))
        last_unwrapped_ -=
            static_cast<int64_t>(seq_num_internal::Modulus<T, M>());
    }
    last_input_ = value;
    has_last_input_ = true;
    return last_unwrapped_;
  }

 private:
  int64_t last_unwrapped_ = 0;
  // A plain pair rather than an optional: g++ cannot follow the optional
  // through the copy a reset makes and warns about a read it never does.
  bool has_last_input_ = false;
  T last_input_ = 0;
};

// Unwraps raw values of Offset..Max through a SeqNumUnwrapper over the
// Max - Offset + 1 values of that range. Results start one range above 0
// (the first value Offset maps to the range size).
template <typename T, T Offset, T Max>
class TruncatedSeqNumUnwrapper {
 public:
  static_assert(std::is_unsigned_v<T>);
  static_assert(Max > Offset);
  // The inner modulus as a T; 0 when Offset..Max is the whole of T.
  static constexpr T kInnerModulus = static_cast<T>(Max - Offset + 1);
  static constexpr int64_t kRange =
      static_cast<int64_t>(seq_num_internal::Modulus<T, kInnerModulus>());

  TruncatedSeqNumUnwrapper() : base_(kRange) {}
  virtual ~TruncatedSeqNumUnwrapper() = default;

  int64_t Unwrap(T value) {
    const int64_t result =
        inner_.Unwrap(static_cast<T>(value - Offset)) + base_;
    if (result > highest_)
      highest_ = result;
    return result;
  }

  // Forgets the raw history; later results start at the next multiple of
  // the range at or above every result returned so far.
  void Reset() {
    inner_ = SeqNumUnwrapper<T, kInnerModulus>();
    base_ = highest_ - ((highest_ + kRange - 1) % kRange) + kRange - 1;
  }

 private:
  SeqNumUnwrapper<T, kInnerModulus> inner_;
  int64_t highest_ = 0;
  int64_t base_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_SEQ_NUM_UNWRAPPER_H_
