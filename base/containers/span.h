// span: a non-owning view of contiguous elements (a pointer and a count)
// that checks every index and sub-range at run time. The viewer does not own
// the elements: whoever owns them keeps them alive, and unchanged in place,
// for as long as the view is used. A plain value, used on whichever thread
// owns the elements.
#ifndef BASE_CONTAINERS_SPAN_H_
#define BASE_CONTAINERS_SPAN_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <iterator>
#include <limits>
#include <type_traits>

#include "base/containers/checked_iterators.h"
#include "base/logging.h"

namespace mav_base {

// The extent of a view whose count is known only at run time; also the
// "all the rest" count of subspan().
inline constexpr size_t dynamic_extent = std::numeric_limits<size_t>::max();

template <typename T>
class span;

namespace internal {

template <typename T>
struct IsSpan : std::false_type {};
template <typename T>
struct IsSpan<span<T>> : std::true_type {};

template <typename T>
struct IsStdArray : std::false_type {};
template <typename T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

// A contiguous container (vector, string...) whose elements can be viewed as
// T: data() yields a pointer convertible to T* without slicing.
template <typename Container, typename T>
concept SpanCompatibleContainer =
    !IsSpan<std::remove_cvref_t<Container>>::value &&
    !IsStdArray<std::remove_cvref_t<Container>>::value &&
    !std::is_array_v<std::remove_cvref_t<Container>> &&
    requires(Container & c) {
  { std::size(c) } -> std::convertible_to<size_t>;
  requires std::is_convertible_v <
      std::remove_pointer_t<decltype(std::data(c))>(*)
  [], T(*)[] > ;
};

}  // namespace internal

template <typename T>
class span {
 public:
  using element_type = T;
  using value_type = std::remove_cv_t<T>;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using const_pointer = const T*;
  using reference = T&;
  using const_reference = const T&;
  using iterator = CheckedContiguousIterator<T>;

  static constexpr size_t extent = dynamic_extent;

  constexpr span() noexcept = default;
  constexpr span(T* data, size_t size) noexcept : data_(data), size_(size) {}

  template <size_t N>
  constexpr span(T (&array)[N]) noexcept  // NOLINT: implicit
      : data_(array), size_(N) {}

  template <typename U, size_t N>
  requires(std::is_convertible_v<U (*)[], T (*)[]>) constexpr span(
      std::array<U, N>& array) noexcept  // NOLINT: implicit
      : data_(array.data()), size_(N) {}

  template <typename U, size_t N>
  requires(std::is_convertible_v<const U (*)[], T (*)[]>) constexpr span(
      const std::array<U, N>& array) noexcept  // NOLINT: implicit
      : data_(array.data()), size_(N) {}

  template <typename Container>
  requires(internal::SpanCompatibleContainer<Container, T>) constexpr span(
      Container& container)  // NOLINT: implicit
      : data_(std::data(container)), size_(std::size(container)) {}

  // A temporary container may be viewed only as const elements, for the
  // length of the full expression (a call's argument, typically).
  template <typename Container>
  requires(internal::SpanCompatibleContainer<
           const Container,
           T>) constexpr span(const Container& container)  // NOLINT: implicit
      : data_(std::data(container)), size_(std::size(container)) {}

  // A view of T converts to a view of const T.
  template <typename U>
  requires(std::is_convertible_v<U (*)[], T (*)[]>) constexpr span(
      const span<U>& other) noexcept  // NOLINT: implicit
      : data_(other.data()), size_(other.size()) {}

  constexpr span(const span&) noexcept = default;
  constexpr span& operator=(const span&) noexcept = default;

  constexpr span first(size_t count) const {
    CHECK_LE(count, size());
    return span(data_, count);
  }

  constexpr span last(size_t count) const {
    CHECK_LE(count, size());
    return span(data_ + (size_ - count), count);
  }

  constexpr span subspan(size_t offset, size_t count = dynamic_extent) const {
    CHECK_LE(offset, size());
    CHECK(count == dynamic_extent || count <= size() - offset);
    return span(data_ + offset,
                count != dynamic_extent ? count : size() - offset);
  }

  constexpr size_t size() const noexcept { return size_; }
  constexpr size_t size_bytes() const noexcept { return size_ * sizeof(T); }
  constexpr bool empty() const noexcept { return size_ == 0; }

  constexpr T& operator[](size_t idx) const {
    CHECK_LT(idx, size());
    return data_[idx];
  }

  constexpr T* data() const noexcept { return data_; }

  constexpr iterator begin() const noexcept {
    return iterator(data_, data_ + size_);
  }
  constexpr iterator end() const noexcept {
    return iterator(data_, data_ + size_, data_ + size_);
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

template <typename T, size_t N>
span(T (&)[N]) -> span<T>;
template <typename T, size_t N>
span(std::array<T, N>&) -> span<T>;
template <typename T, size_t N>
span(const std::array<T, N>&) -> span<const T>;
template <typename Container>
span(Container&) -> span<
    std::remove_pointer_t<decltype(std::data(std::declval<Container&>()))>>;
template <typename Container>
span(const Container&) -> span<std::remove_pointer_t<
    decltype(std::data(std::declval<const Container&>()))>>;

// The bytes of the elements, for digests, encoders and byte buffers.
template <typename T>
span<const uint8_t> as_bytes(span<T> s) noexcept {
  return span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()),
                             s.size_bytes());
}

}  // namespace mav_base

#endif  // BASE_CONTAINERS_SPAN_H_
