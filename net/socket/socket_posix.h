// SocketPosix: one non-blocking stream descriptor driven through the
// descriptor watches of the thread's IO pump: connect, read, read-if-ready
// and write, each completing at once or through its callback.
//
// Owned by TCPSocketPosix; used only on the thread that opened it, which
// runs the IO message pump (pump type 3); no locks. At most one read and
// one write (or connect) are pending; Close and the destructor drop them
// without running their callbacks. The watches outlive a completion until
// an event finds nothing pending (LazyFdWatch).
#ifndef NET_SOCKET_SOCKET_POSIX_H_
#define NET_SOCKET_SOCKET_POSIX_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "net/base/io_buffer.h"
#include "net/base/sockaddr_storage.h"
#include "net/socket/completion_once_callback.h"
#include "net/socket/lazy_fd_watch.h"
#include "net/socket/socket_descriptor.h"

namespace mav_net {

class SocketPosix : public mav_base::MessagePumpKqueue::FdWatcher {
 public:
  SocketPosix();
  SocketPosix(const SocketPosix&) = delete;
  SocketPosix& operator=(const SocketPosix&) = delete;
  ~SocketPosix() override;

  // A stream socket of `address_family` (AF_INET, AF_INET6 or AF_UNIX).
  int Open(int address_family);
  int Bind(const SockaddrStorage& address);

  // Connects to `address`; a pending connect completes through `callback`.
  int Connect(const SockaddrStorage& address, CompletionOnceCallback callback);
  bool IsConnected() const;
  bool IsConnectedAndIdle() const;

  int Read(IOBuffer* buf, int buf_len, CompletionOnceCallback callback);
  int ReadIfReady(IOBuffer* buf, int buf_len, CompletionOnceCallback callback);
  int CancelReadIfReady();
  // Writes once; the caller handles partial writes.
  int Write(IOBuffer* buf, int buf_len, CompletionOnceCallback callback);
  // Write in two halves, for a caller that binds its completion only when
  // it must: one attempt without waiting (ERR_IO_PENDING when it would
  // block, and then nothing is kept), and the wait for the descriptor to
  // take the write after such an attempt.
  int TryWrite(IOBuffer* buf, int buf_len);
  int WaitForWrite(IOBuffer* buf, int buf_len, CompletionOnceCallback callback);

  int GetLocalAddress(SockaddrStorage* address) const;
  // The address given to Connect; ERR_SOCKET_NOT_CONNECTED without one.
  int GetPeerAddress(SockaddrStorage* address) const;

  void Close();

  SocketDescriptor socket_fd() const { return socket_fd_; }

 private:
  // FdWatcher:
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override;

  int DoConnect();
  void ConnectCompleted();
  int DoRead(IOBuffer* buf, int buf_len);
  void RetryRead(int rv);
  void ReadCompleted();
  int DoWrite(IOBuffer* buf, int buf_len);
  void WriteCompleted();
  void StopWatchingAndCleanUp();

  SocketDescriptor socket_fd_;

  LazyFdWatch read_watch_;
  scoped_refptr<IOBuffer> read_buf_;
  int read_buf_len_;
  // For Read().
  CompletionOnceCallback read_callback_;
  // For ReadIfReady().
  CompletionOnceCallback read_if_ready_callback_;

  LazyFdWatch write_watch_;
  scoped_refptr<IOBuffer> write_buf_;
  int write_buf_len_;
  // For Write() and Connect().
  CompletionOnceCallback write_callback_;

  bool waiting_connect_;

  std::unique_ptr<SockaddrStorage> peer_address_;
};

}  // namespace mav_net

#endif  // NET_SOCKET_SOCKET_POSIX_H_
