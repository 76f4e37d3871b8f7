/*
 * Keeps byte buffers that copy cheaply: a view is a counted storage plus an offset and a size, and
 * a slice differs from its source only in those two numbers. Growing, appending and writable
 * access go through Unshare, which leaves a private, large enough storage alone and otherwise
 * copies the visible bytes to a new one and sets the offset to 0. SetBytes and AppendBytes accept
 * source bytes from the very storage they replace, so the old one stays held until the copy is
 * done.
 */
#include "mavel_base/core/copy_on_write_buffer.h"

#include <algorithm>
#include <utility>

#include "mavel_base/core/copy_on_write_buffer_pool.h"

namespace mavel {

namespace {

using Storage = CopyOnWriteBuffer::Storage;

scoped_refptr<Storage> NewStorage(size_t size, size_t capacity) {
  return mav_base::WrapRefCounted(
      new Storage(BufferT<unsigned char, false>(size, capacity)));
}

scoped_refptr<Storage> StorageOf(const uint8_t* data, size_t size) {
  return mav_base::WrapRefCounted(
      new Storage(BufferT<unsigned char, false>(data, size)));
}

// The capacity a buffer of `capacity` reaches when `size` bytes are set with
// headroom growth, so that one allocation lands where two would.
size_t CapacityAfterHeadroomGrowth(size_t capacity, size_t size) {
  // With capacity 100, a size of 80 keeps 100, a size of 120 gives 150, and a size of 200 gives
  // 200 because half as much again is too little.
  if (size <= capacity)
    return capacity;
  return capacity + capacity / 2 > size ? capacity + capacity / 2 : size;
}

}  // namespace

void CopyOnWriteBuffer::Storage::Release() const {
  // Decrement returns true while references remain. A pooled storage goes back with its count at
  // zero, and the next Take wraps it again.
  if (count_.Decrement())
    return;
  if (pool_)
    pool_->GiveBack(const_cast<Storage*>(this));
  else
    delete this;
}

CopyOnWriteBuffer::CopyOnWriteBuffer() = default;

CopyOnWriteBuffer::CopyOnWriteBuffer(scoped_refptr<Storage> storage,
                                     size_t size)
    : buffer_(std::move(storage)), size_(size) {}

CopyOnWriteBuffer::CopyOnWriteBuffer(const CopyOnWriteBuffer& other) = default;

CopyOnWriteBuffer::CopyOnWriteBuffer(CopyOnWriteBuffer&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      offset_(other.offset_),
      size_(other.size_) {
  // The source has lost its storage, and size() and empty() do not look at buffer_, so these must
  // read 0.
  other.offset_ = 0;
  other.size_ = 0;
}

CopyOnWriteBuffer::CopyOnWriteBuffer(size_t size)
    : buffer_(size ? NewStorage(size, size) : nullptr), size_(size) {}

CopyOnWriteBuffer::CopyOnWriteBuffer(size_t size, size_t capacity)
    : buffer_(size || capacity ? NewStorage(size, capacity) : nullptr),
      size_(size) {}

CopyOnWriteBuffer::CopyOnWriteBuffer(const std::string& s)
    : CopyOnWriteBuffer(s.data(), s.size()) {}

CopyOnWriteBuffer::~CopyOnWriteBuffer() = default;

CopyOnWriteBuffer& CopyOnWriteBuffer::operator=(
    const CopyOnWriteBuffer& other) {
  if (this != &other) {
    buffer_ = other.buffer_;
    offset_ = other.offset_;
    size_ = other.size_;
  }
  return *this;
}

CopyOnWriteBuffer& CopyOnWriteBuffer::operator=(
    CopyOnWriteBuffer&& other) noexcept {
  if (this != &other) {
    buffer_ = std::move(other.buffer_);
    offset_ = other.offset_;
    size_ = other.size_;
    other.offset_ = 0;
    other.size_ = 0;
  }
  return *this;
}

CopyOnWriteBuffer CopyOnWriteBuffer::Slice(size_t offset, size_t length) const {
  // The offset is clamped first, so the subtraction below cannot wrap: on 10 visible bytes, offset
  // 8 with length 5 gives 2 bytes, and offset 12 gives an empty slice.
  offset = std::min(offset, size_);
  length = std::min(length, size_ - offset);
  CopyOnWriteBuffer slice(*this);
  slice.offset_ = offset_ + offset;
  slice.size_ = length;
  return slice;
}

void CopyOnWriteBuffer::AppendData(const CopyOnWriteBuffer& other) {
  AppendBytes(other.cdata(), other.size());
}

void CopyOnWriteBuffer::SetSize(size_t size) {
  if (!buffer_) {
    if (size) {
      buffer_ = NewStorage(size, size);
      offset_ = 0;
      size_ = size;
    }
    return;
  }
  if (size <= size_) {
    size_ = size;
    return;
  }
  // Asking for at least the present capacity keeps room reserved earlier when a shared view moves.
  // Unshare may reset offset_, so the sum below is formed after it.
  Unshare(std::max(capacity(), size));
  buffer_->data.SetSize(offset_ + size);
  size_ = size;
}

void CopyOnWriteBuffer::EnsureCapacity(size_t capacity) {
  if (!buffer_) {
    if (capacity) {
      buffer_ = NewStorage(0, capacity);
      offset_ = 0;
      size_ = 0;
    }
    return;
  }
  if (capacity <= this->capacity())
    return;
  Unshare(capacity);
}

void CopyOnWriteBuffer::Clear() {
  if (!buffer_)
    return;
  // capacity() depends on offset_, so the offset is reset only after this: 100 bytes of storage
  // seen from offset 30 give a new one of 70.
  if (IsShared())
    buffer_ = NewStorage(0, capacity());
  else
    buffer_->data.SetSize(0);
  offset_ = 0;
  size_ = 0;
}

void CopyOnWriteBuffer::UnshareAndEnsureCapacity(size_t capacity) {
  if (!buffer_) {
    EnsureCapacity(capacity);
    return;
  }
  Unshare(capacity);
}

scoped_refptr<CopyOnWriteBuffer::Storage> CopyOnWriteBuffer::Unshare(
    size_t capacity) {
  // capacity() leaves out the bytes before the offset, so even a private slice may move: with 100
  // bytes of storage and offset 40, a request for 80 copies.
  if (!IsShared() && this->capacity() >= capacity)
    return nullptr;
  scoped_refptr<Storage> fresh = NewStorage(0, std::max(capacity, size_));
  fresh->data.SetData(cdata(), size_);
  // After the swap `fresh` holds the replaced storage, which goes to the caller.
  std::swap(buffer_, fresh);
  offset_ = 0;
  return fresh;
}

void CopyOnWriteBuffer::SetBytes(const uint8_t* data, size_t size) {
  if (!buffer_) {
    if (size)
      buffer_ = StorageOf(data, size);
  } else if (!IsShared()) {
    if (size > buffer_->data.capacity()) {
      // Bytes that do not fit cannot lie inside this storage.
      buffer_->data.SetData(data, size);
    } else {
      // `data` may be bytes of this very storage (a slice of itself).
      if (size)
        memmove(buffer_->data.data(), data, size);
      buffer_->data.SetSize(size);
    }
  } else {
    // The other holders keep the old bytes; the new storage starts with the
    // room this view had.
    scoped_refptr<Storage> fresh =
        NewStorage(0, CapacityAfterHeadroomGrowth(capacity(), size));
    // `data` may point into the shared storage, which buffer_ holds until the next line.
    fresh->data.SetData(data, size);
    buffer_ = std::move(fresh);
  }
  offset_ = 0;
  size_ = buffer_ ? size : 0;
}

void CopyOnWriteBuffer::AppendBytes(const uint8_t* data, size_t size) {
  if (!buffer_) {
    if (size) {
      buffer_ = StorageOf(data, size);
      offset_ = 0;
      size_ = size;
    }
    return;
  }
  // Keeps size_ + size from wrapping, which would ask for too little room for the copy below.
  CHECK_LE(size, static_cast<size_t>(-1) - size_);
  // `data` may live in the storage being replaced: hold it until copied.
  scoped_refptr<Storage> old = Unshare(std::max(capacity(), size_ + size));
  // The storage is private now, so bytes past this view are nobody's.
  buffer_->data.SetSize(offset_ + size_);
  if (size) {
    buffer_->data.SetSize(offset_ + size_ + size);
    memmove(buffer_->data.data() + offset_ + size_, data, size);
  }
  size_ += size;
}

}  // namespace mavel
