// Reference-counted byte buffers handed to socket reads and writes. A
// socket keeps a reference to the buffer of a pending operation until the
// operation completes, so the caller may drop its own. The count is atomic:
// the last reference may go on any thread; the bytes themselves are used by
// one thread at a time.
//
// IOBuffer owns its data as an array (made with a size, or handed in with
// new[]); a derived buffer whose data pointer points into memory it does not
// own clears the pointer in its own destructor first.
#ifndef NET_BASE_IO_BUFFER_H_
#define NET_BASE_IO_BUFFER_H_

#include <stddef.h>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"

namespace mav_net {

class IOBuffer : public mav_base::RefCountedThreadSafe<IOBuffer> {
 public:
  IOBuffer();
  // `size` bytes; a negative size, or one above INT32_MAX, is a programming
  // error.
  explicit IOBuffer(int size);
  explicit IOBuffer(size_t size);
  // Takes `data`, which was made with new[].
  explicit IOBuffer(char* data);

  char* data() const { return data_; }

 protected:
  friend class mav_base::RefCountedThreadSafe<IOBuffer>;
  virtual ~IOBuffer();

  char* data_;
};

// An IOBuffer that knows its size. Datagrams travel as this type.
class IOBufferWithSize : public IOBuffer {
 public:
  explicit IOBufferWithSize(int size);
  explicit IOBufferWithSize(size_t size);
  // Takes `data` (made with new[]) of `size` bytes, at most INT32_MAX.
  IOBufferWithSize(char* data, size_t size);

  int size() const { return size_; }

 protected:
  ~IOBufferWithSize() override;

  int size_;
};

// A view over the first `size` bytes of another buffer that moves forward
// as they are consumed (a write loop's remaining bytes).
class DrainableIOBuffer : public IOBuffer {
 public:
  DrainableIOBuffer(scoped_refptr<IOBuffer> base, int size);

  // Moves the data pointer `bytes` further; the total stays within the size.
  void DidConsume(int bytes);
  int BytesRemaining() const;
  int BytesConsumed() const { return used_; }
  int size() const { return size_; }

 private:
  ~DrainableIOBuffer() override;

  scoped_refptr<IOBuffer> base_;
  int size_;
  int used_;
};

// A buffer that grows with realloc, keeping its contents, with a moving
// offset: data() is the storage plus the offset.
class GrowableIOBuffer : public IOBuffer {
 public:
  GrowableIOBuffer();

  // Resizes the storage to `capacity` bytes (0 or more); an offset beyond
  // it moves to the new end.
  void SetCapacity(int capacity);
  int capacity() const { return capacity_; }

  // `offset` lies within 0 and the capacity.
  void set_offset(int offset);
  int offset() const { return offset_; }

  int RemainingCapacity() const { return capacity_ - offset_; }
  char* StartOfBuffer() const { return real_data_; }

 private:
  ~GrowableIOBuffer() override;

  char* real_data_;
  int capacity_;
  int offset_;
};

}  // namespace mav_net

#endif  // NET_BASE_IO_BUFFER_H_
