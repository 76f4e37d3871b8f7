// IOBufferFromCopyOnWrite: an IO buffer over the bytes of a copy-on-write
// buffer it owns, so socket reads land in, and sends go from, the room
// transport's own buffers without a copy. Its data pointer is detached
// before the buffer goes, so it never frees memory it does not own.
//
// A buffer made over shared bytes (the constructor) is only for sending:
// the socket reads them and nobody writes. Create gives a fresh buffer to
// read into.
#ifndef VEXA_COMMON_IO_BUFFER_FROM_COPY_ON_WRITE_H_
#define VEXA_COMMON_IO_BUFFER_FROM_COPY_ON_WRITE_H_

#include <stddef.h>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/io_buffer.h"

namespace vexa {

class IOBufferFromCopyOnWrite : public mav_net::IOBufferWithSize {
 public:
  static scoped_refptr<IOBufferFromCopyOnWrite> Create(size_t size);

  explicit IOBufferFromCopyOnWrite(const mavel::CopyOnWriteBuffer& bytes);

  const mavel::CopyOnWriteBuffer& buffer() const { return buffer_; }

 private:
  struct Fresh {};
  IOBufferFromCopyOnWrite(Fresh, size_t size);
  ~IOBufferFromCopyOnWrite() override;

  mavel::CopyOnWriteBuffer buffer_;
};

}  // namespace vexa

#endif  // VEXA_COMMON_IO_BUFFER_FROM_COPY_ON_WRITE_H_
