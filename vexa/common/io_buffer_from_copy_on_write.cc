/*
 * Presents a copy-on-write buffer as a network IO buffer by pointing the base class's data_ at the
 * storage held in buffer_.
 */
#include "vexa/common/io_buffer_from_copy_on_write.h"

namespace vexa {

// static
scoped_refptr<IOBufferFromCopyOnWrite> IOBufferFromCopyOnWrite::Create(
    size_t size) {
  return mav_base::WrapRefCounted(new IOBufferFromCopyOnWrite(Fresh(), size));
}

IOBufferFromCopyOnWrite::IOBufferFromCopyOnWrite(
    const mavel::CopyOnWriteBuffer& bytes)
    : mav_net::IOBufferWithSize(const_cast<char*>(bytes.cdata<char>()),
                                bytes.size()),
      buffer_(bytes) {}

IOBufferFromCopyOnWrite::IOBufferFromCopyOnWrite(Fresh, size_t size)
    : mav_net::IOBufferWithSize(static_cast<char*>(nullptr), size),
      buffer_(size) {
  // Members are built after the base, so the storage's address is known only here.
  data_ = buffer_.data<char>();
}

IOBufferFromCopyOnWrite::~IOBufferFromCopyOnWrite() {
  data_ = nullptr;
}

}  // namespace vexa
