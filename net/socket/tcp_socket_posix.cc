/*
 * Turns endpoint-level TCP calls into operations on the one SocketPosix held in socket_,
 * converting addresses to and from sockaddr form on the way. Open comes first: bind, connect, read
 * and write DCHECK socket_, while the state and address queries answer without it. A connect that
 * finishes at once returns its result directly; a pending one comes back through ConnectCompleted,
 * and both paths meet in HandleConnectCompleted.
 */
#include "net/socket/tcp_socket_posix.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "net/base/net_errors.h"
#include "net/base/sockaddr_storage.h"
#include "net/socket/socket_options.h"
#include "shims/bsd_socket/bsd_socket.h"

namespace mav_net {

TCPSocketPosix::TCPSocketPosix() : logging_multiple_connect_attempts_(false) {}

TCPSocketPosix::~TCPSocketPosix() {
  Close();
}

// The assignment destroys any previous SocketPosix before the new one opens, so its descriptor and
// pending callbacks are gone even if this open then fails. On failure socket_ goes back to null,
// which makes IsValid and IsConnected false.
int TCPSocketPosix::Open(AddressFamily family) {
  socket_ = std::make_unique<SocketPosix>();
  const int rv = socket_->Open(ConvertAddressFamily(family));
  if (rv != OK)
    socket_.reset();
  return rv;
}

int TCPSocketPosix::Bind(const IPEndPoint& address) {
  DCHECK(socket_);
  SockaddrStorage storage;
  if (!address.ToSockAddr(storage.addr, &storage.addr_len))
    return ERR_ADDRESS_INVALID;
  return socket_->Bind(storage);
}

int TCPSocketPosix::Connect(const IPEndPoint& address,
                            CompletionOnceCallback callback) {
  DCHECK(socket_);
  SockaddrStorage storage;
  if (!address.ToSockAddr(storage.addr, &storage.addr_len))
    return ERR_ADDRESS_INVALID;
  // Unretained holds because this object owns socket_, and the destructor's Close drops a pending
  // callback before the object is gone.
  int rv = socket_->Connect(
      storage,
      mav_base::BindOnce(&TCPSocketPosix::ConnectCompleted,
                         mav_base::Unretained(this), std::move(callback)));
  // A synchronous result never reaches ConnectCompleted, so the end-of-connect check is made here.
  // ERR_IO_PENDING skips it, since the connect has not ended yet.
  if (rv != ERR_IO_PENDING)
    rv = HandleConnectCompleted(rv);
  return rv;
}

bool TCPSocketPosix::IsConnected() const {
  return socket_ && socket_->IsConnected();
}

bool TCPSocketPosix::IsConnectedAndIdle() const {
  return socket_ && socket_->IsConnectedAndIdle();
}

bool TCPSocketPosix::IsValid() const {
  return socket_ && socket_->socket_fd() != kInvalidSocket;
}

int TCPSocketPosix::Read(IOBuffer* buf,
                         int buf_len,
                         CompletionOnceCallback callback) {
  DCHECK(socket_);
  // The completion keeps the buffer alive until it has run.
  return socket_->Read(
      buf, buf_len,
      mav_base::BindOnce(&TCPSocketPosix::ReadCompleted,
                         mav_base::Unretained(this),
                         scoped_refptr<IOBuffer>(buf), std::move(callback)));
}

// Unlike Read, this binds no reference to the buffer: the caller's callback goes down unchanged.
int TCPSocketPosix::ReadIfReady(IOBuffer* buf,
                                int buf_len,
                                CompletionOnceCallback callback) {
  DCHECK(socket_);
  return socket_->ReadIfReady(buf, buf_len, std::move(callback));
}

int TCPSocketPosix::CancelReadIfReady() {
  DCHECK(socket_);
  return socket_->CancelReadIfReady();
}

int TCPSocketPosix::Write(IOBuffer* buf,
                          int buf_len,
                          CompletionOnceCallback callback) {
  DCHECK(socket_);
  return socket_->Write(
      buf, buf_len,
      mav_base::BindOnce(&TCPSocketPosix::WriteCompleted,
                         mav_base::Unretained(this),
                         scoped_refptr<IOBuffer>(buf), std::move(callback)));
}

int TCPSocketPosix::TryWrite(IOBuffer* buf, int buf_len) {
  DCHECK(socket_);
  return socket_->TryWrite(buf, buf_len);
}

// Shares WriteCompleted with Write, so a caller sees the same completion whichever way the bytes
// were sent.
int TCPSocketPosix::WaitForWrite(IOBuffer* buf,
                                 int buf_len,
                                 CompletionOnceCallback callback) {
  DCHECK(socket_);
  return socket_->WaitForWrite(
      buf, buf_len,
      mav_base::BindOnce(&TCPSocketPosix::WriteCompleted,
                         mav_base::Unretained(this),
                         scoped_refptr<IOBuffer>(buf), std::move(callback)));
}

// Needs an open socket but no connection, so it can report the port the system chose after a bind
// to port 0. `address` is untouched if the lookup fails.
int TCPSocketPosix::GetLocalAddress(IPEndPoint* address) const {
  if (!socket_)
    return ERR_SOCKET_NOT_CONNECTED;
  SockaddrStorage storage;
  const int rv = socket_->GetLocalAddress(&storage);
  if (rv != OK)
    return rv;
  if (!address->FromSockAddr(storage.addr, storage.addr_len))
    return ERR_ADDRESS_INVALID;
  return OK;
}

int TCPSocketPosix::GetPeerAddress(IPEndPoint* address) const {
  // IsConnected also covers a null socket_, so the dereference below needs no check of its own.
  if (!IsConnected())
    return ERR_SOCKET_NOT_CONNECTED;
  SockaddrStorage storage;
  const int rv = socket_->GetPeerAddress(&storage);
  if (rv != OK)
    return rv;
  if (!address->FromSockAddr(storage.addr, storage.addr_len))
    return ERR_ADDRESS_INVALID;
  return OK;
}

void TCPSocketPosix::SetDefaultOptionsForClient() {
  DCHECK(socket_);
  SetTCPNoDelay(socket_->socket_fd(), true);
}

int TCPSocketPosix::SetReceiveBufferSize(int32_t size) {
  DCHECK(socket_);
  return SetSocketReceiveBufferSize(socket_->socket_fd(), size);
}

int TCPSocketPosix::SetSendBufferSize(int32_t size) {
  DCHECK(socket_);
  return SetSocketSendBufferSize(socket_->socket_fd(), size);
}

// Reports a missing socket as false, where SetDefaultOptionsForClient takes an open one as a
// precondition.
bool TCPSocketPosix::SetNoDelay(bool no_delay) {
  if (!socket_)
    return false;
  return SetTCPNoDelay(socket_->socket_fd(), no_delay) == OK;
}

// SetKeepAlive(true, 45) makes two calls, SO_KEEPALIVE to 1 and then TCP_KEEPALIVE to 45;
// SetKeepAlive(false, 45) makes the first with 0 and ignores the delay. If the second call fails,
// the result is false but SO_KEEPALIVE stays on.
bool TCPSocketPosix::SetKeepAlive(bool enable, int delay) {
  if (!socket_)
    return false;
  const int fd = socket_->socket_fd();
  const int on = enable ? 1 : 0;
  if (zy_shim::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on))) {
    PLOG(ERROR) << "Failed to set SO_KEEPALIVE on fd: " << fd;
    return false;
  }
  if (!enable)
    return true;
  if (zy_shim::setsockopt(fd, IPPROTO_TCP, zy_shim::TCP_KEEPALIVE, &delay,
                          sizeof(delay))) {
    PLOG(ERROR) << "Failed to set TCP_KEEPALIVE on fd: " << fd;
    return false;
  }
  return true;
}

void TCPSocketPosix::StartLoggingMultipleConnectAttempts(
    const AddressList& addresses) {
  logging_multiple_connect_attempts_ = true;
}

// Calls LogConnectEnd directly, because HandleConnectCompleted skips it while the flag is set.
// With two failed attempts and a third that connects, the three completions check nothing and this
// call checks once, with the final result.
void TCPSocketPosix::EndLoggingMultipleConnectAttempts(int net_error) {
  LogConnectEnd(net_error);
  logging_multiple_connect_attempts_ = false;
}

void TCPSocketPosix::Close() {
  socket_.reset();
}

SocketDescriptor TCPSocketPosix::SocketDescriptorForTesting() const {
  return socket_ ? socket_->socket_fd() : kInvalidSocket;
}

// `buf` is unused in the body: being bound as an argument is what keeps the buffer referenced
// until the callback has run.
void TCPSocketPosix::ReadCompleted(const scoped_refptr<IOBuffer>& buf,
                                   CompletionOnceCallback callback,
                                   int rv) {
  std::move(callback).Run(rv);
}

void TCPSocketPosix::WriteCompleted(const scoped_refptr<IOBuffer>& buf,
                                    CompletionOnceCallback callback,
                                    int rv) {
  std::move(callback).Run(rv);
}

// The argument is evaluated before Run is entered, so the check is over when the caller's callback
// starts. Nothing here touches members afterwards, so the callback may close or delete this
// socket.
void TCPSocketPosix::ConnectCompleted(CompletionOnceCallback callback, int rv) {
  std::move(callback).Run(HandleConnectCompleted(rv));
}

int TCPSocketPosix::HandleConnectCompleted(int rv) {
  if (!logging_multiple_connect_attempts_)
    LogConnectEnd(rv);
  return rv;
}

// Looks up the local address after a successful connect and logs if that fails; the connect's own
// result is not changed by it.
void TCPSocketPosix::LogConnectEnd(int net_error) {
  if (net_error != OK || !socket_)
    return;
  SockaddrStorage storage;
  const int rv = socket_->GetLocalAddress(&storage);
  if (rv != OK) {
    PLOG(ERROR) << "GetLocalAddress() [rv: " << rv << "] error: ";
  }
}

}  // namespace mav_net
