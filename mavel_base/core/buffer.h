// BufferT: a growable array of plain elements that owns its storage. Growth
// by SetSize and AppendData adds at least half the capacity so that repeated
// appends stay linear; EnsureCapacity reserves exactly. New elements are
// never initialised. A plain value owned by one holder at a time; no locking.
#ifndef MAVEL_BASE_CORE_BUFFER_H_
#define MAVEL_BASE_CORE_BUFFER_H_

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "base/logging.h"

namespace mavel {

namespace internal {

// Element types that may be copied into a buffer of T byte for byte.
template <typename T, typename U>
inline constexpr bool kBufferCompatible = std::is_trivial_v<U> &&
                                          sizeof(U) == sizeof(T);

}  // namespace internal

template <typename T, bool ZeroOnFree = false>
class BufferT {
  static_assert(std::is_trivial_v<T>, "BufferT holds plain elements only");
  // Every buffer of the engine frees without wiping; a wiping variant would
  // need its own growth path.
  static_assert(!ZeroOnFree, "only the non-wiping buffer exists");

 public:
  using value_type = T;

  BufferT() = default;
  explicit BufferT(size_t size) : BufferT(size, size) {}
  BufferT(size_t size, size_t capacity)
      : size_(size),
        capacity_(std::max(size, capacity)),
        data_(capacity_ ? new T[capacity_] : nullptr) {}

  template <typename U,
            typename = std::enable_if_t<internal::kBufferCompatible<T, U>>>
  BufferT(const U* data, size_t size) : BufferT(data, size, size) {}

  template <typename U,
            typename = std::enable_if_t<internal::kBufferCompatible<T, U>>>
  BufferT(const U* data, size_t size, size_t capacity)
      : BufferT(size, capacity) {
    if (size)
      memcpy(data_.get(), data, size * sizeof(T));
  }

  BufferT(BufferT&& other) noexcept
      : size_(other.size_),
        capacity_(other.capacity_),
        data_(std::move(other.data_)) {
    other.size_ = 0;
    other.capacity_ = 0;
  }

  BufferT& operator=(BufferT&& other) noexcept {
    if (this != &other) {
      size_ = other.size_;
      capacity_ = other.capacity_;
      data_ = std::move(other.data_);
      other.size_ = 0;
      other.capacity_ = 0;
    }
    return *this;
  }

  BufferT(const BufferT&) = delete;
  BufferT& operator=(const BufferT&) = delete;

  ~BufferT() = default;

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  void EnsureCapacity(size_t capacity) {
    EnsureCapacityWithHeadroom(capacity, false);
  }

  // With `headroom` the capacity grows by at least one half, for growth
  // driven by appends; without it the reservation is exact.
  void EnsureCapacityWithHeadroom(size_t capacity, bool headroom) {
    if (capacity <= capacity_)
      return;
    size_t new_capacity = capacity;
    if (headroom && capacity_ + capacity_ / 2 > capacity)
      new_capacity = capacity_ + capacity_ / 2;
    std::unique_ptr<T[]> new_data(new T[new_capacity]);
    if (size_)
      memcpy(new_data.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(new_data);
    capacity_ = new_capacity;
  }

  // Shrinking keeps the capacity; growing leaves the new elements as they
  // happen to be.
  void SetSize(size_t size) {
    EnsureCapacityWithHeadroom(size, true);
    size_ = size;
  }

  // `data` must not point into this buffer: growth frees the old array
  // before the copy.
  template <typename U,
            typename = std::enable_if_t<internal::kBufferCompatible<T, U>>>
  void SetData(const U* data, size_t size) {
    size_ = 0;
    AppendData(data, size);
  }

  template <typename U,
            typename = std::enable_if_t<internal::kBufferCompatible<T, U>>>
  void AppendData(const U* data, size_t size) {
    CHECK_LE(size, static_cast<size_t>(-1) - size_);
    EnsureCapacityWithHeadroom(size_ + size, true);
    if (size)
      memcpy(data_.get() + size_, data, size * sizeof(T));
    size_ += size;
  }

 private:
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::unique_ptr<T[]> data_;
};

using Buffer = BufferT<unsigned char, false>;

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_BUFFER_H_
