/*
 * Sends and receives datagrams on a non-blocking descriptor and carries on when a call would
 * block. The free functions make one system call each and turn errno into a net error.
 * DatagramPendingIO tries them at once; on ERR_IO_PENDING it starts a watch, stores the arguments
 * and returns. A later readiness event reaches a watcher, which repeats the call with those
 * arguments and runs the callback once there is a final result. The read and the write are
 * independent, with at most one of each pending.
 */
#include "net/socket/datagram_io_posix.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "base/files/eintr_wrapper.h"
#include "base/files/file_util.h"
#include "base/location.h"
#include "base/logging.h"
#include "net/base/net_errors.h"
#include "net/base/sockaddr_storage.h"
#include "shims/bsd_socket/bsd_socket.h"

namespace mav_net {

int ReceiveDatagram(SocketDescriptor fd,
                    IOBuffer* buf,
                    int buf_len,
                    IPEndPoint* address) {
  SockaddrStorage storage;
  iovec iov;
  iov.iov_base = buf->data();
  iov.iov_len = static_cast<size_t>(buf_len);
  msghdr msg;
  memset(&msg, 0, sizeof(msg));
  msg.msg_name = storage.addr;
  // Goes in as the room for the sender's address; recvmsg replaces it with the length written,
  // which is picked up below for decoding.
  msg.msg_namelen = storage.addr_len;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  const ssize_t bytes =
      mav_base::HandleEintr([&] { return recvmsg(fd, &msg, 0); });
  // An empty queue on a non-blocking socket arrives here as EAGAIN, which maps to ERR_IO_PENDING.
  if (bytes < 0)
    return MapSystemError(errno);
  // Truncation is not an error to recvmsg: a 1500-byte datagram read into 1000 bytes still yields
  // a nonnegative count, and only this flag tells.
  if (msg.msg_flags & MSG_TRUNC)
    return ERR_MSG_TOO_BIG;
  storage.addr_len = msg.msg_namelen;
  if (address && !address->FromSockAddr(storage.addr, storage.addr_len))
    return ERR_ADDRESS_INVALID;
  return static_cast<int>(bytes);
}

int SendDatagram(SocketDescriptor fd,
                 IOBuffer* buf,
                 int buf_len,
                 const IPEndPoint& address,
                 int flags) {
  SockaddrStorage storage;
  // Shrinks addr_len from the whole storage to the size of the structure written, and sendto is
  // given that size.
  if (!address.ToSockAddr(storage.addr, &storage.addr_len))
    return ERR_ADDRESS_INVALID;
  const ssize_t result = mav_base::HandleEintr([&] {
    return zy_shim::sendto(fd, buf->data(), static_cast<size_t>(buf_len), flags,
                           storage.addr, storage.addr_len);
  });
  if (result < 0)
    return MapSystemError(errno);
  return static_cast<int>(result);
}

int BindDatagramSocket(SocketDescriptor fd, const IPEndPoint& address) {
  SockaddrStorage storage;
  if (!address.ToSockAddr(storage.addr, &storage.addr_len))
    return ERR_ADDRESS_INVALID;
  if (bind(fd, storage.addr, storage.addr_len) == 0)
    return OK;
  const int last_error = errno;
  if (last_error == EADDRNOTAVAIL)
    return ERR_ADDRESS_IN_USE;
  return MapSystemError(last_error);
}

namespace {

// XOR with a fixed value gives different descriptors different results: 5 becomes 0x5a17c0db. A
// change to the stored descriptor alone therefore no longer matches.
uintptr_t HashDescriptor(SocketDescriptor fd) {
  constexpr uintptr_t kSalt = 0x5a17c0de;
  return static_cast<uintptr_t>(fd) ^ kSalt;
}

}  // namespace

DatagramPendingIO::DatagramPendingIO()
    : socket_(kInvalidSocket),
      socket_hash_(0),
      family_(AF_UNSPEC),
      read_watch_(FROM_HERE),
      write_watch_(FROM_HERE),
      read_watcher_(this),
      write_watcher_(this),
      read_buf_len_(0),
      recv_from_address_(nullptr),
      write_buf_len_(0),
      send_flags_(0) {}

DatagramPendingIO::~DatagramPendingIO() {
  Close();
}

// A failed creation is reported through errno, so call this straight after creating the socket,
// before anything else can change it.
int DatagramPendingIO::Open(SocketDescriptor fd, int family) {
  DCHECK_EQ(kInvalidSocket, socket_);
  if (fd == kInvalidSocket)
    return MapSystemError(errno);
  if (!mav_base::SetNonBlocking(fd)) {
    // Saved before close, which may set errno itself.
    const int err = MapSystemError(errno);
    close(fd);
    return err;
  }
  socket_ = fd;
  socket_hash_ = HashDescriptor(fd);
  family_ = family;
  return OK;
}

void DatagramPendingIO::Close() {
  if (socket_ == kInvalidSocket)
    return;
  // The watches must stop while the descriptor is still open; once closed, its number can be given
  // to an unrelated file.
  Reset();
  // Checked before closing, so an overwritten number stops the process instead of closing a
  // descriptor owned by someone else.
  CHECK_EQ(socket_hash_, HashDescriptor(socket_));
  // The descriptor is gone even when close is interrupted.
  const int rv = close(socket_);
  CHECK(rv == 0 || errno == EINTR) << "close() failed";
  socket_ = kInvalidSocket;
  family_ = AF_UNSPEC;
}

// A result other than ERR_IO_PENDING is final and the callback is dropped unrun. After
// ERR_IO_PENDING, buf is kept alive here, but address is stored as a bare pointer and must stay
// valid until completion or Reset.
int DatagramPendingIO::RecvFrom(IOBuffer* buf,
                                int buf_len,
                                IPEndPoint* address,
                                CompletionOnceCallback callback) {
  DCHECK_NE(kInvalidSocket, socket_);
  CHECK(read_callback_.is_null()) << "read_callback_.is_null()";
  DCHECK(!callback.is_null());
  DCHECK_GT(buf_len, 0);

  const int nread = ReceiveDatagram(socket_, buf, buf_len, address);
  if (nread != ERR_IO_PENDING)
    return nread;

  // The watch comes before any state is stored, so if it fails no read is left pending and the
  // caller may try again.
  if (!read_watch_.Watch(socket_, mav_base::MessagePumpKqueue::WATCH_READ,
                         &read_watcher_)) {
    PLOG(ERROR) << "WatchFileDescriptor failed on read";
    return MapSystemError(errno);
  }
  read_buf_ = buf;
  read_buf_len_ = buf_len;
  recv_from_address_ = address;
  read_callback_ = std::move(callback);
  return ERR_IO_PENDING;
}

int DatagramPendingIO::SendTo(IOBuffer* buf,
                              int buf_len,
                              const IPEndPoint& address,
                              int flags,
                              CompletionOnceCallback callback) {
  DCHECK_NE(kInvalidSocket, socket_);
  CHECK(write_callback_.is_null()) << "write_callback_.is_null()";
  DCHECK(!callback.is_null());
  // Zero is allowed here, unlike in RecvFrom, because an empty datagram can be sent.
  DCHECK_GE(buf_len, 0);

  const int result = SendDatagram(socket_, buf, buf_len, address, flags);
  if (result != ERR_IO_PENDING)
    return result;

  if (!write_watch_.Watch(socket_, mav_base::MessagePumpKqueue::WATCH_WRITE,
                          &write_watcher_)) {
    return MapSystemError(errno);
  }
  write_buf_ = buf;
  write_buf_len_ = buf_len;
  // The destination is copied, since the caller's reference need not outlive this call.
  send_to_address_ = std::make_unique<IPEndPoint>(address);
  send_flags_ = flags;
  write_callback_ = std::move(callback);
  return ERR_IO_PENDING;
}

void DatagramPendingIO::Reset() {
  read_buf_ = nullptr;
  read_buf_len_ = 0;
  recv_from_address_ = nullptr;
  read_callback_ = CompletionOnceCallback();
  write_buf_ = nullptr;
  write_buf_len_ = 0;
  send_to_address_.reset();
  write_callback_ = CompletionOnceCallback();
  read_watch_.Stop();
  write_watch_.Stop();
}

// With no read pending, the event goes to the watch, which decides whether to go on watching.
void DatagramPendingIO::ReadWatcher::OnFileCanReadWithoutBlocking(int fd) {
  if (!io_->read_callback_.is_null())
    io_->DidCompleteRead();
  else
    io_->read_watch_.OnEventWithoutOperation();
}

void DatagramPendingIO::WriteWatcher::OnFileCanWriteWithoutBlocking(int fd) {
  if (!io_->write_callback_.is_null())
    io_->DidCompleteWrite();
  else
    io_->write_watch_.OnEventWithoutOperation();
}

void DatagramPendingIO::DidCompleteRead() {
  const int result = ReceiveDatagram(socket_, read_buf_.get(), read_buf_len_,
                                     recv_from_address_);
  // Readiness was only a hint. Buffer, address and callback stay in place for the next event.
  if (result == ERR_IO_PENDING)
    return;
  read_buf_ = nullptr;
  read_buf_len_ = 0;
  recv_from_address_ = nullptr;
  // Runs last, after the pending state is cleared, so the callback can start another RecvFrom; no
  // member is touched afterwards.
  std::move(read_callback_).Run(result);
}

// Repeats the whole send with the stored destination and flags. As with reads, the state is
// released before the callback runs, which leaves room for a new SendTo from inside it.
void DatagramPendingIO::DidCompleteWrite() {
  const int result = SendDatagram(socket_, write_buf_.get(), write_buf_len_,
                                  *send_to_address_, send_flags_);
  if (result == ERR_IO_PENDING)
    return;
  write_buf_ = nullptr;
  write_buf_len_ = 0;
  send_to_address_.reset();
  std::move(write_callback_).Run(result);
}

}  // namespace mav_net
