// circular_deque: a double-ended queue kept in one ring buffer. Pushing and
// popping at either end are amortised constant time, elements stay in one
// allocation, and every index is checked at run time. The queues of tasks,
// audio frames and pending packets are built on it.
//
// The deque owns its elements. It is not thread-safe: it lives on its
// owner's thread or behind the owner's lock. Any insertion or removal may
// re-allocate and so invalidates every iterator and reference.
#ifndef BASE_CONTAINERS_CIRCULAR_DEQUE_H_
#define BASE_CONTAINERS_CIRCULAR_DEQUE_H_

#include <stddef.h>

#include <algorithm>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "base/containers/vector_buffer.h"
#include "base/logging.h"

namespace mav_base {

template <typename T>
class circular_deque;

namespace internal {

// Iterator of circular_deque: the deque and a slot of its buffer. Positions
// are ordered by their distance from the deque's front, so wrap-around is
// invisible to the user.
template <typename T, bool kIsConst>
class CircularDequeIterator {
  using Deque =
      std::conditional_t<kIsConst, const circular_deque<T>, circular_deque<T>>;

 public:
  using difference_type = std::ptrdiff_t;
  using value_type = T;
  using pointer = std::conditional_t<kIsConst, const T*, T*>;
  using reference = std::conditional_t<kIsConst, const T&, T&>;
  using iterator_category = std::random_access_iterator_tag;

  CircularDequeIterator() = default;

  // An iterator converts to a const_iterator.
  operator CircularDequeIterator<T, true>() const  // NOLINT: implicit
      requires(!kIsConst) {
    return CircularDequeIterator<T, true>(parent_, index_);
  }

  reference operator*() const {
    CheckDereferenceable();
    return parent_->buffer_[index_];
  }
  pointer operator->() const {
    CheckDereferenceable();
    return &parent_->buffer_[index_];
  }
  reference operator[](difference_type i) const { return *(*this + i); }

  CircularDequeIterator& operator++() {
    CheckDereferenceable();
    ++index_;
    if (index_ == parent_->buffer_.capacity())
      index_ = 0;
    return *this;
  }
  CircularDequeIterator operator++(int) {
    CircularDequeIterator old = *this;
    ++*this;
    return old;
  }
  CircularDequeIterator& operator--() {
    CHECK(parent_);
    CHECK_NE(index_, parent_->begin_);
    index_ = index_ == 0 ? parent_->buffer_.capacity() - 1 : index_ - 1;
    return *this;
  }
  CircularDequeIterator operator--(int) {
    CircularDequeIterator old = *this;
    --*this;
    return old;
  }

  CircularDequeIterator& operator+=(difference_type delta) {
    CHECK(parent_);
    const difference_type offset = OffsetFromBegin();
    // Signed arithmetic: a size never comes near the signed maximum.
    CHECK_GE(offset + delta, 0);
    CHECK_LE(offset + delta, static_cast<difference_type>(parent_->size()));
    index_ = parent_->begin_ + static_cast<size_t>(offset + delta);
    if (index_ >= parent_->buffer_.capacity() && index_ != 0)
      index_ -= parent_->buffer_.capacity();
    return *this;
  }
  CircularDequeIterator& operator-=(difference_type delta) {
    return *this += -delta;
  }

  friend CircularDequeIterator operator+(CircularDequeIterator it,
                                         difference_type delta) {
    return it += delta;
  }
  friend CircularDequeIterator operator+(difference_type delta,
                                         CircularDequeIterator it) {
    return it += delta;
  }
  friend CircularDequeIterator operator-(CircularDequeIterator it,
                                         difference_type delta) {
    return it -= delta;
  }
  friend difference_type operator-(const CircularDequeIterator& lhs,
                                   const CircularDequeIterator& rhs) {
    lhs.CheckComparable(rhs);
    return lhs.OffsetFromBegin() - rhs.OffsetFromBegin();
  }

  friend bool operator==(const CircularDequeIterator& lhs,
                         const CircularDequeIterator& rhs) {
    lhs.CheckComparable(rhs);
    return lhs.index_ == rhs.index_;
  }
  friend std::strong_ordering operator<=>(const CircularDequeIterator& lhs,
                                          const CircularDequeIterator& rhs) {
    lhs.CheckComparable(rhs);
    return lhs.OffsetFromBegin() <=> rhs.OffsetFromBegin();
  }

 private:
  friend class circular_deque<T>;
  friend class CircularDequeIterator<T, !kIsConst>;

  CircularDequeIterator(Deque* parent, size_t index)
      : parent_(parent), index_(index) {}

  difference_type OffsetFromBegin() const {
    if (!parent_)
      return 0;
    const size_t begin = parent_->begin_;
    const size_t offset = index_ >= begin
                              ? index_ - begin
                              : index_ + parent_->buffer_.capacity() - begin;
    return static_cast<difference_type>(offset);
  }

  void CheckDereferenceable() const {
    CHECK(parent_);
    CHECK_NE(index_, parent_->end_);
  }

  void CheckComparable(const CircularDequeIterator& other) const {
    CHECK_EQ(parent_, other.parent_);
  }

  Deque* parent_ = nullptr;
  size_t index_ = 0;
};

}  // namespace internal

template <typename T>
class circular_deque {
 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = internal::CircularDequeIterator<T, false>;
  using const_iterator = internal::CircularDequeIterator<T, true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  circular_deque() = default;

  explicit circular_deque(size_type count) {
    reserve(count);
    for (size_type i = 0; i < count; ++i)
      emplace_back();
  }

  circular_deque(size_type count, const T& value) {
    reserve(count);
    for (size_type i = 0; i < count; ++i)
      emplace_back(value);
  }

  template <typename InputIterator>
  requires(std::input_iterator<InputIterator>)
      circular_deque(InputIterator first, InputIterator last) {
    if constexpr (std::forward_iterator<InputIterator>)
      reserve(static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first)
      emplace_back(*first);
  }

  circular_deque(std::initializer_list<T> init)
      : circular_deque(init.begin(), init.end()) {}

  circular_deque(const circular_deque& other)
      : circular_deque(other.begin(), other.end()) {}

  circular_deque(circular_deque&& other) noexcept
      : buffer_(std::move(other.buffer_)),
        begin_(other.begin_),
        end_(other.end_) {
    other.begin_ = 0;
    other.end_ = 0;
  }

  circular_deque& operator=(const circular_deque& other) {
    if (this != &other) {
      circular_deque copy(other);
      swap(copy);
    }
    return *this;
  }

  circular_deque& operator=(circular_deque&& other) noexcept {
    if (this != &other) {
      DestructRange(begin_, end_);
      buffer_ = std::move(other.buffer_);
      begin_ = other.begin_;
      end_ = other.end_;
      other.begin_ = 0;
      other.end_ = 0;
    }
    return *this;
  }

  circular_deque& operator=(std::initializer_list<T> init) {
    circular_deque copy(init);
    swap(copy);
    return *this;
  }

  ~circular_deque() { DestructRange(begin_, end_); }

  // Element access ---------------------------------------------------------

  reference at(size_type i) { return (*this)[i]; }
  const_reference at(size_type i) const { return (*this)[i]; }

  reference operator[](size_type i) {
    return const_cast<reference>(std::as_const(*this)[i]);
  }
  const_reference operator[](size_type i) const {
    CHECK_LT(i, size());
    const size_type right_size = buffer_.capacity() - begin_;
    if (begin_ <= end_ || i < right_size)
      return buffer_[begin_ + i];
    return buffer_[i - right_size];
  }

  reference front() {
    return const_cast<reference>(std::as_const(*this).front());
  }
  const_reference front() const {
    CHECK(!empty());
    return buffer_[begin_];
  }

  reference back() {
    return const_cast<reference>(std::as_const(*this).back());
  }
  const_reference back() const {
    CHECK(!empty());
    return buffer_[end_ == 0 ? buffer_.capacity() - 1 : end_ - 1];
  }

  // Iterators --------------------------------------------------------------

  iterator begin() { return iterator(this, begin_); }
  const_iterator begin() const { return const_iterator(this, begin_); }
  const_iterator cbegin() const { return begin(); }
  iterator end() { return iterator(this, end_); }
  const_iterator end() const { return const_iterator(this, end_); }
  const_iterator cend() const { return end(); }

  reverse_iterator rbegin() { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(end());
  }
  const_reverse_iterator crbegin() const { return rbegin(); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const {
    return const_reverse_iterator(begin());
  }
  const_reverse_iterator crend() const { return rend(); }

  // Capacity ---------------------------------------------------------------

  bool empty() const { return begin_ == end_; }

  size_type size() const {
    if (begin_ <= end_)
      return end_ - begin_;
    return end_ + buffer_.capacity() - begin_;
  }

  // One buffer slot always stays free so that begin == end means empty.
  size_type capacity() const {
    return buffer_.capacity() == 0 ? 0 : buffer_.capacity() - 1;
  }

  void reserve(size_type new_capacity) {
    if (new_capacity > capacity())
      SetCapacityTo(new_capacity);
  }

  void shrink_to_fit() {
    if (empty()) {
      buffer_ = internal::VectorBuffer<T>();
      begin_ = 0;
      end_ = 0;
    } else if (size() != capacity()) {
      SetCapacityTo(size());
    }
  }

  // Modifiers --------------------------------------------------------------

  void clear() {
    DestructRange(begin_, end_);
    begin_ = 0;
    end_ = 0;
    ShrinkCapacityIfNecessary();
  }

  void push_front(const T& value) { emplace_front(value); }
  void push_front(T&& value) { emplace_front(std::move(value)); }

  template <typename... Args>
  reference emplace_front(Args&&... args) {
    if (size() < capacity()) {
      const size_type slot = begin_ == 0 ? buffer_.capacity() - 1 : begin_ - 1;
      new (buffer_.begin() + slot) T(std::forward<Args>(args)...);
      begin_ = slot;
    } else {
      // Growing moves the elements, and the arguments may refer to one of
      // them: build the new element before the move.
      T value(std::forward<Args>(args)...);
      ExpandCapacityIfNecessary(1);
      const size_type slot = begin_ == 0 ? buffer_.capacity() - 1 : begin_ - 1;
      new (buffer_.begin() + slot) T(std::move(value));
      begin_ = slot;
    }
    return front();
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }

  template <typename... Args>
  reference emplace_back(Args&&... args) {
    if (size() < capacity()) {
      new (buffer_.begin() + end_) T(std::forward<Args>(args)...);
    } else {
      // See emplace_front().
      T value(std::forward<Args>(args)...);
      ExpandCapacityIfNecessary(1);
      new (buffer_.begin() + end_) T(std::move(value));
    }
    ++end_;
    if (end_ == buffer_.capacity())
      end_ = 0;
    return back();
  }

  void pop_front() {
    CHECK(!empty());
    buffer_[begin_].~T();
    ++begin_;
    if (begin_ == buffer_.capacity())
      begin_ = 0;
    ShrinkCapacityIfNecessary();
  }

  void pop_back() {
    CHECK(!empty());
    end_ = end_ == 0 ? buffer_.capacity() - 1 : end_ - 1;
    buffer_[end_].~T();
    ShrinkCapacityIfNecessary();
  }

  // Removes [first, last); returns the position of the element that followed
  // the removed ones.
  iterator erase(const_iterator first, const_iterator last) {
    CHECK_EQ(first.parent_, this);
    CHECK_EQ(last.parent_, this);
    const size_type first_offset = static_cast<size_type>(first - begin());
    const size_type last_offset = static_cast<size_type>(last - begin());
    CHECK_LE(first_offset, last_offset);
    const size_type count = last_offset - first_offset;
    if (count == 0)
      return begin() + static_cast<difference_type>(first_offset);
    const size_type old_size = size();
    for (size_type i = first_offset; i + count < old_size; ++i)
      (*this)[i] = std::move((*this)[i + count]);
    for (size_type i = 0; i < count; ++i) {
      end_ = end_ == 0 ? buffer_.capacity() - 1 : end_ - 1;
      buffer_[end_].~T();
    }
    ShrinkCapacityIfNecessary();
    return begin() + static_cast<difference_type>(first_offset);
  }

  iterator erase(const_iterator position) {
    CHECK(position != end());
    return erase(position, position + 1);
  }

  void swap(circular_deque& other) noexcept {
    std::swap(buffer_, other.buffer_);
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
  }

  friend void swap(circular_deque& lhs, circular_deque& rhs) noexcept {
    lhs.swap(rhs);
  }

 private:
  friend class internal::CircularDequeIterator<T, false>;
  friend class internal::CircularDequeIterator<T, true>;

  static constexpr size_type kMinCapacity = 3;
  // A buffer this small (usable capacity 3 or less) is never shrunk.
  static constexpr size_type kMinSlotsForShrinking = 5;

  // Destroys the elements between the slots begin and end, in queue order.
  void DestructRange(size_type begin, size_type end) {
    if (begin == end)
      return;
    if (begin < end) {
      buffer_.DestructRange(&buffer_[begin], &buffer_[end]);
    } else {
      buffer_.DestructRange(&buffer_[begin], &buffer_[buffer_.capacity()]);
      buffer_.DestructRange(&buffer_[0], &buffer_[end]);
    }
  }

  // A new buffer of new_capacity + 1 slots holding the elements from slot 0
  // on, in queue order.
  void SetCapacityTo(size_type new_capacity) {
    CHECK_LT(new_capacity, std::numeric_limits<size_type>::max());
    const size_type count = size();
    CHECK_LE(count, new_capacity);
    internal::VectorBuffer<T> new_buffer(new_capacity + 1);
    if (begin_ < end_) {
      internal::VectorBuffer<T>::MoveRange(&buffer_[begin_], &buffer_[end_],
                                           new_buffer.begin());
    } else if (begin_ > end_) {
      const size_type right_size = buffer_.capacity() - begin_;
      internal::VectorBuffer<T>::MoveRange(
          &buffer_[begin_], &buffer_[buffer_.capacity()], new_buffer.begin());
      internal::VectorBuffer<T>::MoveRange(&buffer_[0], &buffer_[end_],
                                           new_buffer.begin() + right_size);
    }
    buffer_ = std::move(new_buffer);
    begin_ = 0;
    end_ = count;
  }

  // Growth by at least a quarter keeps insertions amortised constant.
  void ExpandCapacityIfNecessary(size_type additional) {
    const size_type needed = size() + additional;
    const size_type current = capacity();
    if (current >= needed)
      return;
    SetCapacityTo(std::max({needed, kMinCapacity, current + current / 4}));
  }

  // Shrinks only once at least half of the capacity is free, so that a
  // deque going up and down around one size does not re-allocate each time.
  void ShrinkCapacityIfNecessary() {
    if (buffer_.capacity() < kMinSlotsForShrinking)
      return;
    const size_type count = size();
    const size_type current = capacity();
    if (current - count < count)
      return;
    const size_type new_capacity = std::max(count + count / 4, kMinCapacity);
    if (new_capacity < current)
      SetCapacityTo(new_capacity);
  }

  internal::VectorBuffer<T> buffer_;
  size_type begin_ = 0;
  size_type end_ = 0;
};

}  // namespace mav_base

#endif  // BASE_CONTAINERS_CIRCULAR_DEQUE_H_
