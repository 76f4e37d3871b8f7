// Socket: reads and writes of a connected socket. Every operation either
// completes at once and returns its result, or returns ERR_IO_PENDING and
// later runs its callback exactly once with the result; at most one read
// and one write are pending. Implementations live on one thread.
#ifndef NET_SOCKET_SOCKET_H_
#define NET_SOCKET_SOCKET_H_

#include <stdint.h>

#include "net/base/io_buffer.h"
#include "net/socket/completion_once_callback.h"

namespace mav_net {

class Socket {
 public:
  virtual ~Socket();

  // Up to `buf_len` bytes into `buf`, which stays alive until the callback
  // runs: a count, 0 at the end of the stream, or a net error.
  virtual int Read(IOBuffer* buf,
                   int buf_len,
                   CompletionOnceCallback callback) = 0;

  // Like Read, but a pending call completes with 0 once data can be read,
  // and the caller reads then; the buffer is not held.
  // ERR_READ_IF_READY_NOT_IMPLEMENTED unless a socket provides it.
  virtual int ReadIfReady(IOBuffer* buf,
                          int buf_len,
                          CompletionOnceCallback callback);
  virtual int CancelReadIfReady();

  // Up to `buf_len` bytes; the caller handles partial writes.
  virtual int Write(IOBuffer* buf,
                    int buf_len,
                    CompletionOnceCallback callback) = 0;

  virtual int SetReceiveBufferSize(int32_t size) = 0;
  virtual int SetSendBufferSize(int32_t size) = 0;
};

}  // namespace mav_net

#endif  // NET_SOCKET_SOCKET_H_
