#include "net/socket/tcp_client_socket.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "net/base/net_errors.h"

namespace mav_net {

TCPClientSocket::TCPClientSocket(const AddressList& addresses)
    : TCPClientSocket(std::make_unique<TCPSocketPosix>(),
                      addresses,
                      -1,
                      nullptr) {}

TCPClientSocket::TCPClientSocket(
    std::unique_ptr<TCPSocketPosix> connected_socket,
    const AddressList& addresses,
    int current_address_index,
    std::unique_ptr<IPEndPoint> bind_address)
    : socket_(std::move(connected_socket)),
      bind_address_(std::move(bind_address)),
      addresses_(addresses),
      current_address_index_(current_address_index),
      next_connect_state_(CONNECT_STATE_NONE),
      previously_disconnected_(false),
      total_received_bytes_(0),
      was_ever_used_(false) {
  DCHECK(socket_);
  if (socket_->IsValid())
    socket_->SetDefaultOptionsForClient();
}

TCPClientSocket::~TCPClientSocket() {
  Disconnect();
}

int TCPClientSocket::Bind(const IPEndPoint& address) {
  if (current_address_index_ >= 0 || bind_address_)
    return ERR_UNEXPECTED;
  int result = OK;
  if (!socket_->IsValid()) {
    result = OpenSocket(address.GetFamily());
    if (result != OK)
      return result;
  }
  result = socket_->Bind(address);
  if (result != OK)
    return result;
  bind_address_ = std::make_unique<IPEndPoint>(address);
  return OK;
}

bool TCPClientSocket::SetNoDelay(bool no_delay) {
  return socket_->SetNoDelay(no_delay);
}

bool TCPClientSocket::SetKeepAlive(bool enable, int delay) {
  return socket_->SetKeepAlive(enable, delay);
}

void TCPClientSocket::SetBeforeConnectCallback(
    const BeforeConnectCallback& before_connect_callback) {
  before_connect_callback_ = before_connect_callback;
}

int TCPClientSocket::Connect(CompletionOnceCallback callback) {
  DCHECK(!callback.is_null());
  // Already connecting or connected.
  if (socket_->IsValid() && current_address_index_ >= 0)
    return OK;

  socket_->StartLoggingMultipleConnectAttempts(addresses_);
  next_connect_state_ = CONNECT_STATE_CONNECT;
  current_address_index_ = 0;

  const int rv = DoConnectLoop(OK);
  if (rv == ERR_IO_PENDING)
    connect_callback_ = std::move(callback);
  else
    socket_->EndLoggingMultipleConnectAttempts(rv);
  return rv;
}

int TCPClientSocket::DoConnectLoop(int result) {
  int rv = result;
  do {
    const ConnectState state = next_connect_state_;
    next_connect_state_ = CONNECT_STATE_NONE;
    switch (state) {
      case CONNECT_STATE_CONNECT:
        DCHECK_EQ(OK, rv);
        rv = DoConnect();
        break;
      case CONNECT_STATE_CONNECT_COMPLETE:
        rv = DoConnectComplete(rv);
        break;
      default:
        rv = ERR_UNEXPECTED;
        break;
    }
  } while (rv != ERR_IO_PENDING && next_connect_state_ != CONNECT_STATE_NONE);
  return rv;
}

int TCPClientSocket::DoConnect() {
  DCHECK_GE(current_address_index_, 0);
  DCHECK_LT(static_cast<size_t>(current_address_index_), addresses_.size());
  if (previously_disconnected_) {
    was_ever_used_ = false;
    connection_attempts_.clear();
    previously_disconnected_ = false;
  }

  next_connect_state_ = CONNECT_STATE_CONNECT_COMPLETE;

  const IPEndPoint& endpoint =
      addresses_[static_cast<size_t>(current_address_index_)];
  if (!socket_->IsValid()) {
    int result = OpenSocket(endpoint.GetFamily());
    if (result != OK)
      return result;
    if (bind_address_) {
      result = socket_->Bind(*bind_address_);
      if (result != OK) {
        socket_->Close();
        return result;
      }
    }
  }

  if (!before_connect_callback_.is_null()) {
    const int result = before_connect_callback_.Run();
    if (result != OK)
      return result;
  }

  return ConnectInternal(endpoint);
}

int TCPClientSocket::ConnectInternal(const IPEndPoint& endpoint) {
  return socket_->Connect(
      endpoint, mav_base::BindOnce(&TCPClientSocket::DidCompleteConnect,
                                   weak_ptr_factory_.GetWeakPtr()));
}

int TCPClientSocket::DoConnectComplete(int result) {
  if (result == OK)
    return OK;

  connection_attempts_.emplace_back(
      addresses_[static_cast<size_t>(current_address_index_)], result);

  DoDisconnect();

  ++current_address_index_;
  if (static_cast<size_t>(current_address_index_) < addresses_.size()) {
    next_connect_state_ = CONNECT_STATE_CONNECT;
    return OK;
  }
  // The last endpoint's error.
  return result;
}

void TCPClientSocket::Disconnect() {
  // The next Connect starts a new record. Only a caller's disconnect counts:
  // the one between two endpoints keeps the attempts made so far.
  if (current_address_index_ >= 0)
    previously_disconnected_ = true;
  DoDisconnect();
  current_address_index_ = -1;
  bind_address_.reset();
  connect_callback_ = CompletionOnceCallback();
  read_callback_ = CompletionOnceCallback();
  write_callback_ = CompletionOnceCallback();
}

void TCPClientSocket::DoDisconnect() {
  total_received_bytes_ = 0;
  socket_->Close();
  weak_ptr_factory_.InvalidateWeakPtrs();
}

bool TCPClientSocket::IsConnected() const {
  return socket_->IsConnected();
}

bool TCPClientSocket::IsConnectedAndIdle() const {
  return socket_->IsConnectedAndIdle();
}

int TCPClientSocket::GetPeerAddress(IPEndPoint* address) const {
  return socket_->GetPeerAddress(address);
}

int TCPClientSocket::GetLocalAddress(IPEndPoint* address) const {
  DCHECK(address);
  if (!socket_->IsValid()) {
    if (bind_address_) {
      *address = *bind_address_;
      return OK;
    }
    return ERR_SOCKET_NOT_CONNECTED;
  }
  return socket_->GetLocalAddress(address);
}

bool TCPClientSocket::WasEverUsed() const {
  return was_ever_used_;
}

bool TCPClientSocket::WasAlpnNegotiated() const {
  return false;
}

void TCPClientSocket::GetConnectionAttempts(ConnectionAttempts* out) const {
  *out = connection_attempts_;
}

void TCPClientSocket::ClearConnectionAttempts() {
  connection_attempts_.clear();
}

void TCPClientSocket::AddConnectionAttempts(
    const ConnectionAttempts& attempts) {
  connection_attempts_.insert(connection_attempts_.begin(), attempts.begin(),
                              attempts.end());
}

int64_t TCPClientSocket::GetTotalReceivedBytes() const {
  return total_received_bytes_;
}

void TCPClientSocket::ApplySocketTag(const SocketTag& tag) {
  socket_->ApplySocketTag(tag);
}

int TCPClientSocket::Read(IOBuffer* buf,
                          int buf_len,
                          CompletionOnceCallback callback) {
  return ReadCommon(buf, buf_len, std::move(callback), false);
}

int TCPClientSocket::ReadIfReady(IOBuffer* buf,
                                 int buf_len,
                                 CompletionOnceCallback callback) {
  return ReadCommon(buf, buf_len, std::move(callback), true);
}

int TCPClientSocket::CancelReadIfReady() {
  DCHECK(!read_callback_.is_null());
  read_callback_ = CompletionOnceCallback();
  return socket_->CancelReadIfReady();
}

int TCPClientSocket::ReadCommon(IOBuffer* buf,
                                int buf_len,
                                CompletionOnceCallback callback,
                                bool read_if_ready) {
  DCHECK(!callback.is_null());
  DCHECK(read_callback_.is_null());
  CompletionOnceCallback complete_read = mav_base::BindOnce(
      &TCPClientSocket::DidCompleteRead, mav_base::Unretained(this));
  const int result =
      read_if_ready
          ? socket_->ReadIfReady(buf, buf_len, std::move(complete_read))
          : socket_->Read(buf, buf_len, std::move(complete_read));
  if (result == ERR_IO_PENDING) {
    read_callback_ = std::move(callback);
  } else if (result > 0) {
    was_ever_used_ = true;
    total_received_bytes_ += result;
  }
  return result;
}

int TCPClientSocket::Write(IOBuffer* buf,
                           int buf_len,
                           CompletionOnceCallback callback) {
  DCHECK(!callback.is_null());
  DCHECK(write_callback_.is_null());
  const int result =
      socket_->Write(buf, buf_len,
                     mav_base::BindOnce(&TCPClientSocket::DidCompleteWrite,
                                        mav_base::Unretained(this)));
  if (result == ERR_IO_PENDING)
    write_callback_ = std::move(callback);
  else if (result > 0)
    was_ever_used_ = true;
  return result;
}

int TCPClientSocket::SetReceiveBufferSize(int32_t size) {
  return socket_->SetReceiveBufferSize(size);
}

int TCPClientSocket::SetSendBufferSize(int32_t size) {
  return socket_->SetSendBufferSize(size);
}

SocketDescriptor TCPClientSocket::SocketDescriptorForTesting() const {
  return socket_->SocketDescriptorForTesting();
}

int TCPClientSocket::OpenSocket(AddressFamily family) {
  DCHECK(!socket_->IsValid());
  const int result = socket_->Open(family);
  if (result != OK)
    return result;
  socket_->SetDefaultOptionsForClient();
  return OK;
}

void TCPClientSocket::DidCompleteConnect(int result) {
  DCHECK_EQ(next_connect_state_, CONNECT_STATE_CONNECT_COMPLETE);
  DCHECK_NE(result, ERR_IO_PENDING);
  DCHECK(!connect_callback_.is_null());

  result = DoConnectLoop(result);
  if (result != ERR_IO_PENDING) {
    socket_->EndLoggingMultipleConnectAttempts(result);
    std::move(connect_callback_).Run(result);
  }
}

void TCPClientSocket::DidCompleteRead(int result) {
  DCHECK(!read_callback_.is_null());
  if (result > 0)
    total_received_bytes_ += result;
  CompletionOnceCallback callback = std::move(read_callback_);
  if (result > 0)
    was_ever_used_ = true;
  std::move(callback).Run(result);
}

void TCPClientSocket::DidCompleteWrite(int result) {
  DCHECK(!write_callback_.is_null());
  if (result > 0)
    was_ever_used_ = true;
  std::move(write_callback_).Run(result);
}

}  // namespace mav_net
