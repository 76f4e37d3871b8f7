// CopyOnWriteBuffer: a cheap-to-copy view on reference-counted bytes. Copies
// and slices share the storage (one atomic increment, no byte copy); the
// first write through a view whose storage is shared moves that view to a
// private copy, so a writer never changes bytes another holder can see.
// One object is used on one thread at a time; different objects sharing one
// storage may live on different threads (only the count is shared, and it is
// atomic). A storage may come from a CopyOnWriteBufferPool: it then goes back
// to its pool when the last view on it lets go, so it is never reused while a
// view can still read it.
#ifndef MAVEL_BASE_CORE_COPY_ON_WRITE_BUFFER_H_
#define MAVEL_BASE_CORE_COPY_ON_WRITE_BUFFER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <type_traits>
#include <utility>

#include "base/memory/atomic_ref_count.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/buffer.h"

namespace mavel {

namespace internal {

template <typename T>
inline constexpr bool kIsByteLike =
    std::is_same_v<T, char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, signed char>;

}  // namespace internal

class CopyOnWriteBufferPool;

class CopyOnWriteBuffer {
 public:
  // The bytes the views share, with their atomic count. The last Release
  // deletes a storage, or hands one of a pool back to it.
  class Storage {
   public:
    explicit Storage(BufferT<unsigned char, false> bytes,
                     CopyOnWriteBufferPool* pool = nullptr)
        : data(std::move(bytes)), pool_(pool) {}
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    void AddRef() const { count_.Increment(); }
    void Release() const;
    // Only meaningful while the caller holds a reference.
    bool HasOneRef() const { return count_.IsOne(); }

    BufferT<unsigned char, false> data;

   private:
    friend class CopyOnWriteBufferPool;
    ~Storage() = default;

    mutable mav_base::AtomicRefCount count_;
    // The pool this storage returns to; null for one of the heap.
    CopyOnWriteBufferPool* const pool_;
  };

  CopyOnWriteBuffer();
  CopyOnWriteBuffer(const CopyOnWriteBuffer& other);
  CopyOnWriteBuffer(CopyOnWriteBuffer&& other) noexcept;
  // A size of 0 makes no storage; the bytes are not initialised.
  explicit CopyOnWriteBuffer(size_t size);
  CopyOnWriteBuffer(size_t size, size_t capacity);

  template <typename T, typename = std::enable_if_t<internal::kIsByteLike<T>>>
  CopyOnWriteBuffer(const T* data, size_t size)
      : CopyOnWriteBuffer(data, size, size) {}

  template <typename T, typename = std::enable_if_t<internal::kIsByteLike<T>>>
  CopyOnWriteBuffer(const T* data, size_t size, size_t capacity)
      : CopyOnWriteBuffer(size, capacity) {
    if (buffer_ && size)
      memcpy(buffer_->data.data(), data, size);
  }

  // The string's bytes, without a terminating zero.
  explicit CopyOnWriteBuffer(const std::string& s);

  // All N elements of a constant array, its terminating zero included.
  template <typename T,
            size_t N,
            typename = std::enable_if_t<internal::kIsByteLike<T>>>
  explicit CopyOnWriteBuffer(const T (&array)[N])
      : CopyOnWriteBuffer(array, N) {}

  ~CopyOnWriteBuffer();

  CopyOnWriteBuffer& operator=(const CopyOnWriteBuffer& other);
  CopyOnWriteBuffer& operator=(CopyOnWriteBuffer&& other) noexcept;

  // Read-only access never copies; null without storage.
  template <typename T = uint8_t,
            typename = std::enable_if_t<internal::kIsByteLike<T>>>
  const T* cdata() const {
    if (!buffer_)
      return nullptr;
    return reinterpret_cast<const T*>(buffer_->data.data() + offset_);
  }

  template <typename T = uint8_t,
            typename = std::enable_if_t<internal::kIsByteLike<T>>>
  const T* data() const {
    return cdata<T>();
  }

  // Writable access: first makes the storage private when it is shared.
  template <typename T = uint8_t,
            typename = std::enable_if_t<internal::kIsByteLike<T>>>
  T* data() {
    if (!buffer_)
      return nullptr;
    UnshareAndEnsureCapacity(capacity());
    return reinterpret_cast<T*>(buffer_->data.data() + offset_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // What the view may grow to in place: the storage beyond its offset.
  size_t capacity() const {
    return buffer_ ? buffer_->data.capacity() - offset_ : 0;
  }

  // A view on `length` bytes from `offset` of this one, sharing the
  // storage. The range comes from received data more often than not, so it
  // is clamped to the visible bytes instead of trusted.
  CopyOnWriteBuffer Slice(size_t offset, size_t length) const;

  void SetData(const CopyOnWriteBuffer& other) { *this = other; }

  template <typename T, typename = std::enable_if_t<internal::kIsByteLike<T>>>
  void SetData(const T* data, size_t size) {
    SetBytes(reinterpret_cast<const uint8_t*>(data), size);
  }

  template <typename T, typename = std::enable_if_t<internal::kIsByteLike<T>>>
  void AppendData(const T* data, size_t size) {
    AppendBytes(reinterpret_cast<const uint8_t*>(data), size);
  }
  void AppendData(const CopyOnWriteBuffer& other);

  // Shrinking only moves the end of the view (the storage is untouched, even
  // when shared); growing makes the storage private first. New bytes are not
  // initialised.
  void SetSize(size_t size);
  // Keeps a shared storage shared when it already has room.
  void EnsureCapacity(size_t capacity);
  // Afterwards the view is empty; a sole owner keeps its capacity.
  void Clear();
  // Afterwards the storage is private and the view can hold `capacity`
  // bytes.
  void UnshareAndEnsureCapacity(size_t capacity);

 private:
  friend class CopyOnWriteBufferPool;

  // A view on the first `size` bytes of `storage`.
  CopyOnWriteBuffer(scoped_refptr<Storage> storage, size_t size);

  bool IsShared() const { return !buffer_->HasOneRef(); }

  // Moves the view to a new private storage when the current one is shared
  // or too small. Returns the storage it replaced (or null) so that callers
  // whose source bytes may live in it keep it alive until they are done.
  scoped_refptr<Storage> Unshare(size_t capacity);

  void SetBytes(const uint8_t* data, size_t size);
  void AppendBytes(const uint8_t* data, size_t size);

  // Null for a buffer that never held bytes.
  scoped_refptr<Storage> buffer_;
  size_t offset_ = 0;
  size_t size_ = 0;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_COPY_ON_WRITE_BUFFER_H_
