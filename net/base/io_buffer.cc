#include "net/base/io_buffer.h"

#include <stdint.h>
#include <stdlib.h>

#include <utility>

#include "base/logging.h"

namespace mav_net {

namespace {

int CheckedSize(size_t size) {
  CHECK_LE(size, static_cast<size_t>(INT32_MAX));
  return static_cast<int>(size);
}

char* AllocateData(int size) {
  CHECK_GE(size, 0);
  return new char[static_cast<size_t>(size)];
}

}  // namespace

IOBuffer::IOBuffer() : data_(nullptr) {}

IOBuffer::IOBuffer(int size) : data_(AllocateData(size)) {}

IOBuffer::IOBuffer(size_t size) : data_(AllocateData(CheckedSize(size))) {}

IOBuffer::IOBuffer(char* data) : data_(data) {}

IOBuffer::~IOBuffer() {
  delete[] data_;
  data_ = nullptr;
}

IOBufferWithSize::IOBufferWithSize(int size) : IOBuffer(size), size_(size) {}

IOBufferWithSize::IOBufferWithSize(size_t size)
    : IOBuffer(size), size_(CheckedSize(size)) {}

IOBufferWithSize::IOBufferWithSize(char* data, size_t size)
    : IOBuffer(data), size_(CheckedSize(size)) {}

IOBufferWithSize::~IOBufferWithSize() = default;

DrainableIOBuffer::DrainableIOBuffer(scoped_refptr<IOBuffer> base, int size)
    : IOBuffer(base->data()), base_(std::move(base)), size_(size), used_(0) {
  CHECK_GE(size, 0);
}

DrainableIOBuffer::~DrainableIOBuffer() {
  // The data belongs to the base buffer.
  data_ = nullptr;
}

void DrainableIOBuffer::DidConsume(int bytes) {
  CHECK_GE(bytes, 0);
  CHECK_LE(bytes, size_ - used_);
  used_ += bytes;
  data_ = base_->data() + used_;
}

int DrainableIOBuffer::BytesRemaining() const {
  return size_ - used_;
}

GrowableIOBuffer::GrowableIOBuffer()
    : real_data_(nullptr), capacity_(0), offset_(0) {}

GrowableIOBuffer::~GrowableIOBuffer() {
  free(real_data_);
  data_ = nullptr;
}

void GrowableIOBuffer::SetCapacity(int capacity) {
  CHECK_GE(capacity, 0);
  char* grown = static_cast<char*>(
      realloc(real_data_, static_cast<size_t>(capacity ? capacity : 1)));
  CHECK(grown != nullptr);
  real_data_ = grown;
  capacity_ = capacity;
  if (offset_ > capacity)
    offset_ = capacity;
  data_ = real_data_ + offset_;
}

void GrowableIOBuffer::set_offset(int offset) {
  CHECK_GE(offset, 0);
  CHECK_LE(offset, capacity_);
  offset_ = offset;
  data_ = real_data_ + offset;
}

}  // namespace mav_net
