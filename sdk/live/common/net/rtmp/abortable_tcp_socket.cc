#include "sdk/live/common/net/rtmp/abortable_tcp_socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include "base/logging.h"
#include "base/time/time.h"
#include "net/base/ip_address.h"

namespace mavel {
namespace live {

namespace {

void SetIntOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof(value));
}

int64_t NowMs() {
  return mav_base::TimeTicks::NowMs();
}

}  // namespace

AbortableTcpSocket::AbortableTcpSocket()
    : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AbortableTcpSocket::~AbortableTcpSocket() {
  Close();
  if (wake_fd_ >= 0)
    close(wake_fd_);
}

void AbortableTcpSocket::Abort() {
  aborted_ = true;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    ssize_t ignored = write(wake_fd_, &one, sizeof(one));
    (void)ignored;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (fd_ >= 0)
    ::shutdown(fd_, SHUT_RDWR);
}

void AbortableTcpSocket::SetTimeout(int connect_ms,
                                    int receive_ms,
                                    int send_ms) {
  if (connect_ms != -1)
    connect_timeout_ms_ = connect_ms;
  if (receive_ms != -1)
    receive_timeout_ms_ = receive_ms;
  if (send_ms != -1)
    send_timeout_ms_ = send_ms;
  if (fd_ >= 0) {
    ApplyTimeout(SO_RCVTIMEO, receive_timeout_ms_);
    ApplyTimeout(SO_SNDTIMEO, send_timeout_ms_);
  }
}

void AbortableTcpSocket::ApplyTimeout(int option, int ms) {
  timeval tv = {ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof(tv));
}

bool AbortableTcpSocket::WaitWritable(int ms) {
  const int64_t deadline = NowMs() + ms;
  for (;;) {
    if (aborted_)
      return false;
    const int64_t left = deadline - NowMs();
    if (left <= 0)
      return false;
    pollfd p[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    const int rv = poll(p, wake_fd_ >= 0 ? 2 : 1, static_cast<int>(left));
    if (rv < 0 && errno == EINTR)
      continue;
    if (rv <= 0 || aborted_)
      return false;
    if (!(p[0].revents & (POLLOUT | POLLERR | POLLHUP)))
      continue;
    int error = 0;
    socklen_t len = sizeof(error);
    return getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
           error == 0;
  }
}

void AbortableTcpSocket::Pause(int ms) {
  const int64_t deadline = NowMs() + ms;
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0 || aborted_)
      return;
    pollfd p = {wake_fd_, POLLIN, 0};
    poll(&p, wake_fd_ >= 0 ? 1 : 0, static_cast<int>(left));
  }
}

bool AbortableTcpSocket::Connect(const char* host, unsigned short port) {
  if (connected_)
    return true;
  if (aborted_)
    return false;
  const int64_t start_ms = NowMs();
  Close();
  mav_net::IPAddress literal;
  if (!host || !literal.AssignFromIPLiteral(host)) {
    LOG(ERROR) << "invalid ip address " << (host ? host : "");
    return false;
  }
  sockaddr_storage storage = {};
  socklen_t address_length = 0;
  if (literal.IsIPv6()) {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    memcpy(&sin6->sin6_addr, literal.bytes().data(), 16);
    address_length = sizeof(*sin6);
  } else {
    auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    memcpy(&sin->sin_addr, literal.bytes().data(), 4);
    address_length = sizeof(*sin);
  }
  const int fd =
      socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
             IPPROTO_TCP);
  if (fd < 0)
    return false;
  SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  {
    std::lock_guard<std::mutex> hold(lock_);
    fd_ = fd;
  }
  bool connected =
      connect(fd_, reinterpret_cast<sockaddr*>(&storage), address_length) == 0;
  if (!connected && (errno == EINPROGRESS || errno == EINTR))
    connected = WaitWritable(connect_timeout_ms_);
  if (connected && !aborted_) {
    // Blocking from here on, with the receive and send time-outs; Abort's
    // shutdown makes a blocked call return.
    int blocking = 0;
    ioctl(fd_, FIONBIO, &blocking);
    ApplyTimeout(SO_RCVTIMEO, receive_timeout_ms_);
    ApplyTimeout(SO_SNDTIMEO, send_timeout_ms_);
    connected_ = true;
    // An abort between the check and here found the descriptor already.
    if (!aborted_)
      return true;
  }
  Close();
  if (!aborted_)
    Pause(static_cast<int>(start_ms + connect_timeout_ms_ - NowMs()));
  return false;
}

bool AbortableTcpSocket::IsConnected() {
  return connected_ && !aborted_;
}

void AbortableTcpSocket::Close() {
  connected_ = false;
  int fd;
  {
    std::lock_guard<std::mutex> hold(lock_);
    fd = fd_;
    fd_ = -1;
  }
  if (fd >= 0)
    close(fd);
}

int AbortableTcpSocket::MapTransferResult(long rv) {
  if (rv == 0) {
    connected_ = false;
    return 0;
  }
  last_error_ = errno;
  switch (last_error_) {
    case EINTR:
      return -2;
    case EAGAIN:
      return -3;
    case ECONNRESET:
      connected_ = false;
      return -4;
    default:
      connected_ = false;
      return -1;
  }
}

int AbortableTcpSocket::Read(char* buffer, int size) {
  if (!connected_ || fd_ < 0 || aborted_)
    return -1;
  const ssize_t rv =
      recv(fd_, buffer, static_cast<size_t>(size > 0 ? size : 0), 0);
  if (rv > 0)
    return static_cast<int>(rv);
  if (aborted_)
    return -1;
  return MapTransferResult(rv);
}

int AbortableTcpSocket::Write(const char* data, int size) {
  if (!connected_ || fd_ < 0 || aborted_)
    return -1;
  const ssize_t rv =
      send(fd_, data, static_cast<size_t>(size > 0 ? size : 0), MSG_NOSIGNAL);
  if (rv >= 0)
    return static_cast<int>(rv);
  if (aborted_)
    return -1;
  return MapTransferResult(rv);
}

void AbortableTcpSocket::GetNetSpeedAndBytesInflight(int* speed,
                                                     int* bytes_in_flight) {
  if (fd_ < 0)
    return;
  *speed = 0;
  int queued = 0;
  if (ioctl(fd_, SIOCOUTQ, &queued) == 0)
    *bytes_in_flight = queued;
}

int AbortableTcpSocket::GetSocketDescriptor() {
  return fd_;
}

void AbortableTcpSocket::SetNoDelay(bool on) {
  if (fd_ >= 0)
    SetIntOption(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

void AbortableTcpSocket::GetLastErrorInfo(unsigned long long& a,
                                          unsigned int& b,
                                          int& error) {
  error = last_error_;
}

}  // namespace live
}  // namespace mavel
