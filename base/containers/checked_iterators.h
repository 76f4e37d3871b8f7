// CheckedContiguousIterator: the iterator of span. It knows the whole range
// it belongs to, so that dereferencing or stepping past the end and mixing
// iterators of different ranges stop the process instead of touching memory
// that is not there. A plain value; it does not own the elements and is used
// on whichever thread uses the range.
#ifndef BASE_CONTAINERS_CHECKED_ITERATORS_H_
#define BASE_CONTAINERS_CHECKED_ITERATORS_H_

#include <stddef.h>

#include <compare>
#include <iterator>
#include <type_traits>

#include "base/containers/check_pointer_op.h"
#include "base/logging.h"

namespace mav_base {

template <typename T>
class CheckedContiguousIterator {
 public:
  using difference_type = std::ptrdiff_t;
  using value_type = std::remove_cv_t<T>;
  using pointer = T*;
  using reference = T&;
  using iterator_category = std::random_access_iterator_tag;

  constexpr CheckedContiguousIterator() = default;

  constexpr CheckedContiguousIterator(T* start, const T* end)
      : CheckedContiguousIterator(start, start, end) {}

  constexpr CheckedContiguousIterator(const T* start, T* current, const T* end)
      : start_(start), current_(current), end_(end) {
    MAV_CHECK_POINTER_LE(start, current);
    MAV_CHECK_POINTER_LE(current, end);
  }

  // An iterator over T converts to one over const T.
  template <typename U>
  requires(std::is_convertible_v<
           U (*)[],
           T (*)[]>) constexpr CheckedContiguousIterator(  // NOLINT: implicit
      const CheckedContiguousIterator<U>& other)
      : start_(other.start_), current_(other.current_), end_(other.end_) {}

  constexpr CheckedContiguousIterator(const CheckedContiguousIterator&) =
      default;
  constexpr CheckedContiguousIterator& operator=(
      const CheckedContiguousIterator&) = default;

  friend constexpr bool operator==(const CheckedContiguousIterator& lhs,
                                   const CheckedContiguousIterator& rhs) {
    lhs.CheckComparable(rhs);
    return lhs.current_ == rhs.current_;
  }

  friend constexpr std::strong_ordering operator<=>(
      const CheckedContiguousIterator& lhs,
      const CheckedContiguousIterator& rhs) {
    lhs.CheckComparable(rhs);
    return lhs.current_ <=> rhs.current_;
  }

  constexpr reference operator*() const {
    MAV_CHECK_POINTER_NE(current_, end_);
    return *current_;
  }

  constexpr pointer operator->() const {
    MAV_CHECK_POINTER_NE(current_, end_);
    return current_;
  }

  constexpr reference operator[](difference_type rhs) const {
    CHECK_GE(rhs, start_ - current_);
    CHECK_LT(rhs, end_ - current_);
    return current_[rhs];
  }

  constexpr CheckedContiguousIterator& operator++() {
    MAV_CHECK_POINTER_NE(current_, end_);
    ++current_;
    return *this;
  }

  constexpr CheckedContiguousIterator operator++(int) {
    CheckedContiguousIterator old = *this;
    ++*this;
    return old;
  }

  constexpr CheckedContiguousIterator& operator--() {
    MAV_CHECK_POINTER_NE(current_, start_);
    --current_;
    return *this;
  }

  constexpr CheckedContiguousIterator operator--(int) {
    CheckedContiguousIterator old = *this;
    --*this;
    return old;
  }

  constexpr CheckedContiguousIterator& operator+=(difference_type rhs) {
    CHECK_GE(rhs, start_ - current_);
    CHECK_LE(rhs, end_ - current_);
    current_ += rhs;
    return *this;
  }

  constexpr CheckedContiguousIterator& operator-=(difference_type rhs) {
    CHECK_LE(rhs, current_ - start_);
    CHECK_GE(rhs, current_ - end_);
    current_ -= rhs;
    return *this;
  }

  friend constexpr CheckedContiguousIterator operator+(
      CheckedContiguousIterator it,
      difference_type rhs) {
    return it += rhs;
  }

  friend constexpr CheckedContiguousIterator operator+(
      difference_type lhs,
      CheckedContiguousIterator it) {
    return it += lhs;
  }

  friend constexpr CheckedContiguousIterator operator-(
      CheckedContiguousIterator it,
      difference_type rhs) {
    return it -= rhs;
  }

  friend constexpr difference_type operator-(
      const CheckedContiguousIterator& lhs,
      const CheckedContiguousIterator& rhs) {
    lhs.CheckComparable(rhs);
    return lhs.current_ - rhs.current_;
  }

 private:
  template <typename U>
  friend class CheckedContiguousIterator;

  // Positions of different ranges have no order and no distance.
  constexpr void CheckComparable(const CheckedContiguousIterator& other) const {
    MAV_CHECK_POINTER_EQ(start_, other.start_);
    MAV_CHECK_POINTER_EQ(end_, other.end_);
  }

  const T* start_ = nullptr;
  T* current_ = nullptr;
  const T* end_ = nullptr;
};

}  // namespace mav_base

#endif  // BASE_CONTAINERS_CHECKED_ITERATORS_H_
