#include "mavel_base/socket/tcp_sync_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include "base/logging.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "net/base/ip_address.h"

namespace mavel {

namespace {

void SetIntOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof(value));
}

int64_t MonotonicMs() {
  return mav_base::TimeTicks::NowMs();
}

// The first IPv4 address of `host`, looked up by name.
bool LookUpIPv4(const char* host, in_addr* out) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result)
    return false;
  *out = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return true;
}

}  // namespace

TcpSyncSocket::TcpSyncSocket() = default;
TcpSyncSocket::~TcpSyncSocket() = default;

void TcpSyncSocket::SetTimeout(int connect_ms, int receive_ms, int send_ms) {
  if (connect_ms != -1)
    connect_timeout_ms_ = connect_ms;
  if (receive_ms != -1)
    receive_timeout_ms_ = receive_ms;
  if (send_ms != -1)
    send_timeout_ms_ = send_ms;
}

void TcpSyncSocket::CreatePlatformSocket(int family) {
  if (fd_ >= 0)
    return;
  fd_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (fd_ < 0)
    return;
  // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
  SetIntOption(fd_, SOL_SOCKET, SO_RCVBUF, receive_buffer_size_);
  SetIntOption(fd_, SOL_SOCKET, SO_SNDBUF, send_buffer_size_);
  SetIntOption(fd_, IPPROTO_TCP, TCP_NODELAY, 1);
  SetIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, 1);
}

void TcpSyncSocket::EnableBlockMode(bool blocking) {
  if (fd_ < 0)
    return;
  int non_blocking = blocking ? 0 : 1;
  if (ioctl(fd_, FIONBIO, &non_blocking) == 0)
    transfer_flags_ = blocking ? 0 : MSG_DONTWAIT;
}

void TcpSyncSocket::SetRecvTimeout(int ms) {
  ApplyTimeout(SO_RCVTIMEO, ms, &receive_timeout_ms_);
}

void TcpSyncSocket::SetWriteTimeout(int ms) {
  ApplyTimeout(SO_SNDTIMEO, ms, &send_timeout_ms_);
}

void TcpSyncSocket::ApplyTimeout(int option, int ms, int* stored_ms) {
  if (fd_ < 0)
    return;
  if (ms != -1)
    *stored_ms = ms;
  timeval tv = {*stored_ms / 1000, (*stored_ms % 1000) * 1000};
  setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof(tv));
}

bool TcpSyncSocket::WaitForConnect(int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0)
      return false;
    pollfd p = {fd_, POLLOUT, 0};
    const int rv = poll(&p, 1, static_cast<int>(left));
    if (rv < 0 && errno == EINTR)
      continue;
    if (rv <= 0)
      return false;
    int error = 0;
    socklen_t len = sizeof(error);
    return getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
           error == 0;
  }
}

bool TcpSyncSocket::Connect(const char* host, unsigned short port) {
  if (connected_)
    return true;
  const int64_t start_ms = MonotonicMs();
  // The descriptor of a lost connection may be of the other family.
  Close();
  mav_net::IPAddress literal;
  if (!host || !literal.AssignFromIPLiteral(host))
    LOG(ERROR) << "invalid ip address " << (host ? host : "");
  const bool ipv6 = literal.IsIPv6();
  sockaddr_storage storage = {};
  socklen_t address_length = 0;
  if (ipv6) {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    memcpy(&sin6->sin6_addr, literal.bytes().data(), 16);
    address_length = sizeof(*sin6);
  } else {
    auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    if (literal.IsIPv4()) {
      memcpy(&sin->sin_addr, literal.bytes().data(), 4);
    } else if (!host || !LookUpIPv4(host, &sin->sin_addr)) {
      // No descriptor was opened for a name that does not resolve, so a
      // later Connect opens one of the right family.
      return false;
    }
    address_length = sizeof(*sin);
  }
  CreatePlatformSocket(ipv6 ? AF_INET6 : AF_INET);
  if (fd_ < 0)
    return false;
  EnableBlockMode(false);
  bool connected =
      connect(fd_, reinterpret_cast<sockaddr*>(&storage), address_length) == 0;
  if (!connected && (errno == EINPROGRESS || errno == EINTR))
    connected = WaitForConnect(connect_timeout_ms_);
  EnableBlockMode(true);
  if (connected) {
    connected_ = true;
    SetWriteTimeout(-1);
    SetRecvTimeout(-1);
    return true;
  }
  Close();
  // A failed connect takes the whole time-out.
  for (;;) {
    const int64_t left = start_ms + connect_timeout_ms_ - MonotonicMs();
    if (left <= 0)
      break;
    poll(nullptr, 0, static_cast<int>(left));
  }
  return false;
}

bool TcpSyncSocket::IsConnected() {
  return connected_;
}

void TcpSyncSocket::Close() {
  if (fd_ < 0)
    return;
  connected_ = false;
  close(fd_);
  fd_ = -1;
}

int TcpSyncSocket::MapTransferResult(long rv, const char* what, int size) {
  if (rv == 0) {
    connected_ = false;
    return 0;
  }
  last_error_ = errno;
  LOG(ERROR) << what << last_error_ << " (" << size << " bytes)";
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

int TcpSyncSocket::Read(char* buffer, int size) {
  if (!connected_ || fd_ < 0)
    return -1;
  const ssize_t rv = recv(fd_, buffer, static_cast<size_t>(size > 0 ? size : 0),
                          transfer_flags_);
  if (rv > 0)
    return static_cast<int>(rv);
  return MapTransferResult(rv, " recv error ", size);
}

int TcpSyncSocket::Write(const char* data, int size) {
  if (!connected_ || fd_ < 0)
    return -1;
  const ssize_t rv = send(fd_, data, static_cast<size_t>(size > 0 ? size : 0),
                          transfer_flags_ | MSG_NOSIGNAL);
  if (rv >= 0)
    return static_cast<int>(rv);
  return MapTransferResult(rv, " send error ", size);
}

void TcpSyncSocket::GetNetSpeedAndBytesInflight(int* speed,
                                                int* bytes_in_flight) {
  if (fd_ < 0)
    return;
  *speed = 0;
  // The bytes the send buffer still holds (SIOCOUTQ is Linux's SO_NWRITE).
  int queued = 0;
  if (ioctl(fd_, SIOCOUTQ, &queued) == 0)
    *bytes_in_flight = queued;
}

int TcpSyncSocket::GetSocketDescriptor() {
  return fd_;
}

void TcpSyncSocket::SetNoDelay(bool on) {
  if (fd_ >= 0)
    SetIntOption(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

void TcpSyncSocket::GetLastErrorInfo(unsigned long long& a,
                                     unsigned int& b,
                                     int& error) {
  error = last_error_;
}

}  // namespace mavel
