// The system calls shared by the datagram sockets (UDP and ICMP): one
// receive, one send and the bind, each as a net error code. Called on the
// socket's thread with its non-blocking descriptor.
#ifndef NET_SOCKET_DATAGRAM_IO_POSIX_H_
#define NET_SOCKET_DATAGRAM_IO_POSIX_H_

#include <stdint.h>

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"
#include "net/socket/lazy_fd_watch.h"
#include "net/socket/socket_descriptor.h"

namespace mav_net {

// One recvmsg into `buf`, repeated while interrupted: the message's length,
// ERR_MSG_TOO_BIG when it did not fit (it is lost), ERR_IO_PENDING when
// nothing waits. `address` (may be null) gets the sender.
int ReceiveDatagram(SocketDescriptor fd,
                    IOBuffer* buf,
                    int buf_len,
                    IPEndPoint* address);

// One sendto with `flags`, repeated while interrupted: the bytes sent.
int SendDatagram(SocketDescriptor fd,
                 IOBuffer* buf,
                 int buf_len,
                 const IPEndPoint& address,
                 int flags);

// bind, where an address the device lacks (EADDRNOTAVAIL) gives
// ERR_ADDRESS_IN_USE.
int BindDatagramSocket(SocketDescriptor fd, const IPEndPoint& address);

// The receive and the send of a datagram socket: each tried at once, and
// when it would block, kept with its buffer (and destination) while the
// descriptor is watched on the thread's IO pump, then retried until it
// completes. The watches outlive a completion until an event finds nothing
// pending (LazyFdWatch). Owned by the socket, on its thread; Reset drops what
// is pending without running callbacks.
class DatagramPendingIO {
 public:
  DatagramPendingIO();
  DatagramPendingIO(const DatagramPendingIO&) = delete;
  DatagramPendingIO& operator=(const DatagramPendingIO&) = delete;
  ~DatagramPendingIO();

  // Takes a descriptor of `family` just created (kInvalidSocket: the
  // creation's errno is mapped) and makes it non-blocking, closing it on
  // failure.
  int Open(SocketDescriptor fd, int family);
  // Reset, then closes the descriptor, checking it was not overwritten.
  // Nothing when none is open.
  void Close();
  SocketDescriptor socket() const { return socket_; }
  // AF_INET, AF_INET6, or AF_UNSPEC when closed.
  int family() const { return family_; }

  int RecvFrom(IOBuffer* buf,
               int buf_len,
               IPEndPoint* address,
               CompletionOnceCallback callback);
  int SendTo(IOBuffer* buf,
             int buf_len,
             const IPEndPoint& address,
             int flags,
             CompletionOnceCallback callback);

  // Stops both watches and drops the pending operations unrun.
  void Reset();

 private:
  class ReadWatcher : public mav_base::MessagePumpKqueue::FdWatcher {
   public:
    explicit ReadWatcher(DatagramPendingIO* io) : io_(io) {}
    void OnFileCanReadWithoutBlocking(int fd) override;
    void OnFileCanWriteWithoutBlocking(int fd) override {}

   private:
    DatagramPendingIO* const io_;
  };

  class WriteWatcher : public mav_base::MessagePumpKqueue::FdWatcher {
   public:
    explicit WriteWatcher(DatagramPendingIO* io) : io_(io) {}
    void OnFileCanReadWithoutBlocking(int fd) override {}
    void OnFileCanWriteWithoutBlocking(int fd) override;

   private:
    DatagramPendingIO* const io_;
  };

  void DidCompleteRead();
  void DidCompleteWrite();

  SocketDescriptor socket_;
  // Derived from the descriptor at Open; Close checks it is unchanged.
  uintptr_t socket_hash_;
  int family_;

  LazyFdWatch read_watch_;
  LazyFdWatch write_watch_;
  ReadWatcher read_watcher_;
  WriteWatcher write_watcher_;

  scoped_refptr<IOBuffer> read_buf_;
  int read_buf_len_;
  IPEndPoint* recv_from_address_;
  CompletionOnceCallback read_callback_;

  scoped_refptr<IOBuffer> write_buf_;
  int write_buf_len_;
  std::unique_ptr<IPEndPoint> send_to_address_;
  int send_flags_;
  CompletionOnceCallback write_callback_;
};

}  // namespace mav_net

#endif  // NET_SOCKET_DATAGRAM_IO_POSIX_H_
