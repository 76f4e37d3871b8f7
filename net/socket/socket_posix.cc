#include "net/socket/socket_posix.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "base/files/eintr_wrapper.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "net/base/net_errors.h"
#include "shims/bsd_socket/bsd_socket.h"

namespace mav_net {

namespace {

int MapConnectError(int os_error) {
  switch (os_error) {
    case EINPROGRESS:
      return ERR_IO_PENDING;
    case EACCES:
      return ERR_NETWORK_ACCESS_DENIED;
    case ETIMEDOUT:
      return ERR_CONNECTION_TIMED_OUT;
    default: {
      const int net_error = MapSystemError(os_error);
      if (net_error == ERR_FAILED)
        return ERR_CONNECTION_FAILED;
      return net_error;
    }
  }
}

// The pending error of a connecting socket (0 for none yet), or the
// failure to read it.
int PendingConnectError(SocketDescriptor fd) {
  int os_error = 0;
  socklen_t len = sizeof(os_error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &os_error, &len) == 0)
    return os_error;
  return errno;
}

}  // namespace

SocketPosix::SocketPosix()
    : socket_fd_(kInvalidSocket),
      read_watch_(FROM_HERE),
      read_buf_len_(0),
      write_watch_(FROM_HERE),
      write_buf_len_(0),
      waiting_connect_(false) {}

SocketPosix::~SocketPosix() {
  Close();
}

int SocketPosix::Open(int address_family) {
  DCHECK_EQ(kInvalidSocket, socket_fd_);
  socket_fd_ = CreatePlatformSocket(
      address_family, SOCK_STREAM,
      address_family == AF_UNIX ? 0 : static_cast<int>(IPPROTO_TCP));
  if (socket_fd_ < 0) {
    PLOG(ERROR) << "CreatePlatformSocket() failed";
    return MapSystemError(errno);
  }
  if (!mav_base::SetNonBlocking(socket_fd_)) {
    const int rv = MapSystemError(errno);
    Close();
    return rv;
  }
  return OK;
}

int SocketPosix::Bind(const SockaddrStorage& address) {
  DCHECK_NE(kInvalidSocket, socket_fd_);
  if (bind(socket_fd_, address.addr, address.addr_len) < 0) {
    PLOG(ERROR) << "bind() failed";
    return MapSystemError(errno);
  }
  return OK;
}

int SocketPosix::Connect(const SockaddrStorage& address,
                         CompletionOnceCallback callback) {
  DCHECK_NE(kInvalidSocket, socket_fd_);
  DCHECK(!waiting_connect_);
  DCHECK(!callback.is_null());

  peer_address_ = std::make_unique<SockaddrStorage>(address);

  int rv = DoConnect();
  if (rv != ERR_IO_PENDING)
    return rv;

  if (!write_watch_.Watch(socket_fd_, mav_base::MessagePumpKqueue::WATCH_WRITE,
                          this)) {
    PLOG(ERROR) << "WatchFileDescriptor failed on connect";
    return MapSystemError(errno);
  }

  // A failure the kernel recorded before the watch began (a reset between
  // connect and the watch) is reported now rather than lost.
  rv = MapConnectError(PendingConnectError(socket_fd_));
  if (rv != OK && rv != ERR_IO_PENDING) {
    write_watch_.Stop();
    return rv;
  }

  write_callback_ = std::move(callback);
  waiting_connect_ = true;
  return ERR_IO_PENDING;
}

bool SocketPosix::IsConnected() const {
  if (socket_fd_ == kInvalidSocket || waiting_connect_)
    return false;
  char c;
  const ssize_t rv =
      mav_base::HandleEintr([&] { return recv(socket_fd_, &c, 1, MSG_PEEK); });
  if (rv == 0)
    return false;
  if (rv == -1)
    return errno == EAGAIN;
  return true;
}

bool SocketPosix::IsConnectedAndIdle() const {
  if (socket_fd_ == kInvalidSocket || waiting_connect_)
    return false;
  char c;
  const ssize_t rv =
      mav_base::HandleEintr([&] { return recv(socket_fd_, &c, 1, MSG_PEEK); });
  if (rv >= 0)
    return false;
  return errno == EAGAIN;
}

int SocketPosix::Read(IOBuffer* buf,
                      int buf_len,
                      CompletionOnceCallback callback) {
  DCHECK(read_callback_.is_null());
  DCHECK(!callback.is_null());
  const int rv = ReadIfReady(
      buf, buf_len,
      mav_base::BindOnce(&SocketPosix::RetryRead, mav_base::Unretained(this)));
  if (rv == ERR_IO_PENDING) {
    read_buf_ = buf;
    read_buf_len_ = buf_len;
    read_callback_ = std::move(callback);
  }
  return rv;
}

int SocketPosix::ReadIfReady(IOBuffer* buf,
                             int buf_len,
                             CompletionOnceCallback callback) {
  DCHECK_NE(kInvalidSocket, socket_fd_);
  DCHECK(!waiting_connect_);
  CHECK(read_if_ready_callback_.is_null())
      << "read_if_ready_callback_.is_null()";
  DCHECK(!callback.is_null());

  const int rv = DoRead(buf, buf_len);
  if (rv != ERR_IO_PENDING)
    return rv;

  if (!read_watch_.Watch(socket_fd_, mav_base::MessagePumpKqueue::WATCH_READ,
                         this)) {
    PLOG(ERROR) << "WatchFileDescriptor failed on read";
    return MapSystemError(errno);
  }
  read_if_ready_callback_ = std::move(callback);
  return ERR_IO_PENDING;
}

int SocketPosix::CancelReadIfReady() {
  read_watch_.Stop();
  read_if_ready_callback_ = CompletionOnceCallback();
  return OK;
}

int SocketPosix::Write(IOBuffer* buf,
                       int buf_len,
                       CompletionOnceCallback callback) {
  DCHECK_NE(kInvalidSocket, socket_fd_);
  DCHECK(!waiting_connect_);
  CHECK(write_callback_.is_null()) << "write_callback_.is_null()";
  DCHECK(!callback.is_null());
  DCHECK_GT(buf_len, 0);

  const int rv = DoWrite(buf, buf_len);
  if (rv != ERR_IO_PENDING)
    return rv;
  return WaitForWrite(buf, buf_len, std::move(callback));
}

int SocketPosix::TryWrite(IOBuffer* buf, int buf_len) {
  DCHECK_NE(kInvalidSocket, socket_fd_);
  DCHECK(!waiting_connect_);
  CHECK(write_callback_.is_null()) << "write_callback_.is_null()";
  DCHECK_GT(buf_len, 0);
  return DoWrite(buf, buf_len);
}

int SocketPosix::WaitForWrite(IOBuffer* buf,
                              int buf_len,
                              CompletionOnceCallback callback) {
  DCHECK_NE(kInvalidSocket, socket_fd_);
  DCHECK(!waiting_connect_);
  CHECK(write_callback_.is_null()) << "write_callback_.is_null()";
  DCHECK(!callback.is_null());
  if (!write_watch_.Watch(socket_fd_, mav_base::MessagePumpKqueue::WATCH_WRITE,
                          this)) {
    PLOG(ERROR) << "WatchFileDescriptor failed on write";
    return MapSystemError(errno);
  }
  write_buf_ = buf;
  write_buf_len_ = buf_len;
  write_callback_ = std::move(callback);
  return ERR_IO_PENDING;
}

int SocketPosix::GetLocalAddress(SockaddrStorage* address) const {
  if (getsockname(socket_fd_, address->addr, &address->addr_len) < 0)
    return MapSystemError(errno);
  return OK;
}

int SocketPosix::GetPeerAddress(SockaddrStorage* address) const {
  if (!peer_address_)
    return ERR_SOCKET_NOT_CONNECTED;
  *address = *peer_address_;
  return OK;
}

void SocketPosix::Close() {
  StopWatchingAndCleanUp();
  if (socket_fd_ != kInvalidSocket) {
    // The descriptor is gone even when close fails.
    close(socket_fd_);
    socket_fd_ = kInvalidSocket;
  }
}

void SocketPosix::OnFileCanReadWithoutBlocking(int fd) {
  if (!read_if_ready_callback_.is_null())
    ReadCompleted();
  else
    read_watch_.OnEventWithoutOperation();
}

void SocketPosix::OnFileCanWriteWithoutBlocking(int fd) {
  if (waiting_connect_)
    ConnectCompleted();
  else if (!write_callback_.is_null())
    WriteCompleted();
  else
    write_watch_.OnEventWithoutOperation();
}

int SocketPosix::DoConnect() {
  const int rv = mav_base::HandleEintr([&] {
    return connect(socket_fd_, peer_address_->addr, peer_address_->addr_len);
  });
  return rv == 0 ? OK : MapConnectError(errno);
}

void SocketPosix::ConnectCompleted() {
  const int rv = MapConnectError(PendingConnectError(socket_fd_));
  if (rv == ERR_IO_PENDING)
    return;
  write_watch_.Stop();
  waiting_connect_ = false;
  std::move(write_callback_).Run(rv);
}

int SocketPosix::DoRead(IOBuffer* buf, int buf_len) {
  const ssize_t rv = mav_base::HandleEintr([&] {
    return read(socket_fd_, buf->data(), static_cast<size_t>(buf_len));
  });
  return rv >= 0 ? static_cast<int>(rv) : MapSystemError(errno);
}

void SocketPosix::ReadCompleted() {
  std::move(read_if_ready_callback_).Run(OK);
}

void SocketPosix::RetryRead(int rv) {
  if (rv == OK) {
    rv = ReadIfReady(read_buf_.get(), read_buf_len_,
                     mav_base::BindOnce(&SocketPosix::RetryRead,
                                        mav_base::Unretained(this)));
    if (rv == ERR_IO_PENDING)
      return;
  }
  read_buf_ = nullptr;
  read_buf_len_ = 0;
  std::move(read_callback_).Run(rv);
}

int SocketPosix::DoWrite(IOBuffer* buf, int buf_len) {
  const ssize_t rv = mav_base::HandleEintr([&] {
    return zy_shim::write(socket_fd_, buf->data(),
                          static_cast<size_t>(buf_len));
  });
  return rv >= 0 ? static_cast<int>(rv) : MapSystemError(errno);
}

void SocketPosix::WriteCompleted() {
  const int rv = DoWrite(write_buf_.get(), write_buf_len_);
  if (rv == ERR_IO_PENDING)
    return;
  write_buf_ = nullptr;
  write_buf_len_ = 0;
  std::move(write_callback_).Run(rv);
}

void SocketPosix::StopWatchingAndCleanUp() {
  read_watch_.Stop();
  write_watch_.Stop();
  read_buf_ = nullptr;
  read_buf_len_ = 0;
  read_callback_ = CompletionOnceCallback();
  read_if_ready_callback_ = CompletionOnceCallback();
  write_buf_ = nullptr;
  write_buf_len_ = 0;
  write_callback_ = CompletionOnceCallback();
  waiting_connect_ = false;
  peer_address_.reset();
}

}  // namespace mav_net
