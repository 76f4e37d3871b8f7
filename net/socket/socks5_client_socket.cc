#include "net/socket/socks5_client_socket.h"

#include <string.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "net/base/ip_address.h"
#include "net/base/net_errors.h"
#include "net/socket/socks5_address.h"

namespace mav_net {

namespace {

constexpr uint8_t kVersion = 0x05;
constexpr uint8_t kAuthVersion = 0x01;
constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodUserPassword = 0x02;
constexpr uint8_t kCommandConnect = 0x01;
constexpr uint8_t kCommandUdpAssociate = 0x03;
constexpr size_t kMaxFieldLength = 255;

// VER, NMETHODS 3: no authentication, GSSAPI, user name and password.
constexpr char kGreeting[] = {0x05, 0x03, 0x00, 0x01, 0x02};

void AppendPort(uint16_t port, std::string* out) {
  out->push_back(static_cast<char>(port >> 8));
  out->push_back(static_cast<char>(port & 0xff));
}

}  // namespace

SOCKS5ClientSocket::SOCKS5ClientSocket(std::unique_ptr<StreamSocket> transport,
                                       const HostPortPair& destination)
    : io_callback_(mav_base::BindRepeating(&SOCKS5ClientSocket::OnIOComplete,
                                           mav_base::Unretained(this))),
      transport_(std::move(transport)),
      destination_(destination) {}

SOCKS5ClientSocket::~SOCKS5ClientSocket() {
  Disconnect();
}

bool SOCKS5ClientSocket::SetAuthentication(const std::string& username,
                                           const std::string& password) {
  if (username.size() > kMaxFieldLength || password.size() > kMaxFieldLength) {
    LOG(WARNING) << "length of username or password exceeds 255, "
                    "username.size() = "
                 << username.size()
                 << ", password.size() = " << password.size();
    return false;
  }
  username_ = username;
  password_ = password;
  return true;
}

bool SOCKS5ClientSocket::IsUdpAssociate() const {
  IPAddress address;
  return address.AssignFromIPLiteral(destination_.host()) && address.IsZero();
}

int SOCKS5ClientSocket::Connect(CompletionOnceCallback callback) {
  if (completed_handshake_)
    return OK;
  next_state_ = STATE_GREET_WRITE;
  buffer_.clear();
  const int rv = DoLoop(OK);
  if (rv == ERR_IO_PENDING)
    user_callback_ = std::move(callback);
  return rv;
}

void SOCKS5ClientSocket::Disconnect() {
  completed_handshake_ = false;
  if (transport_)
    transport_->Disconnect();
  next_state_ = STATE_NONE;
  user_callback_.Reset();
}

bool SOCKS5ClientSocket::IsConnected() const {
  return completed_handshake_ && transport_ && transport_->IsConnected();
}

bool SOCKS5ClientSocket::IsConnectedAndIdle() const {
  return completed_handshake_ && transport_ && transport_->IsConnectedAndIdle();
}

int SOCKS5ClientSocket::GetPeerAddress(IPEndPoint* address) const {
  return transport_ ? transport_->GetPeerAddress(address)
                    : ERR_SOCKET_NOT_CONNECTED;
}

int SOCKS5ClientSocket::GetLocalAddress(IPEndPoint* address) const {
  return transport_ ? transport_->GetLocalAddress(address)
                    : ERR_SOCKET_NOT_CONNECTED;
}

bool SOCKS5ClientSocket::WasEverUsed() const {
  return was_ever_used_;
}

bool SOCKS5ClientSocket::WasAlpnNegotiated() const {
  return transport_ && transport_->WasAlpnNegotiated();
}

void SOCKS5ClientSocket::GetConnectionAttempts(ConnectionAttempts* out) const {
  out->clear();
}

void SOCKS5ClientSocket::ClearConnectionAttempts() {}

void SOCKS5ClientSocket::AddConnectionAttempts(
    const ConnectionAttempts& attempts) {}

int64_t SOCKS5ClientSocket::GetTotalReceivedBytes() const {
  return transport_ ? transport_->GetTotalReceivedBytes() : 0;
}

void SOCKS5ClientSocket::ApplySocketTag(const SocketTag& tag) {
  if (transport_)
    transport_->ApplySocketTag(tag);
}

int SOCKS5ClientSocket::Read(IOBuffer* buf,
                             int buf_len,
                             CompletionOnceCallback callback) {
  const int rv = transport_->Read(
      buf, buf_len,
      mav_base::BindOnce(&SOCKS5ClientSocket::OnReadWriteComplete,
                         mav_base::Unretained(this), std::move(callback)));
  if (rv > 0)
    was_ever_used_ = true;
  return rv;
}

int SOCKS5ClientSocket::Write(IOBuffer* buf,
                              int buf_len,
                              CompletionOnceCallback callback) {
  const int rv = transport_->Write(
      buf, buf_len,
      mav_base::BindOnce(&SOCKS5ClientSocket::OnReadWriteComplete,
                         mav_base::Unretained(this), std::move(callback)));
  if (rv > 0)
    was_ever_used_ = true;
  return rv;
}

int SOCKS5ClientSocket::SetReceiveBufferSize(int32_t size) {
  return transport_->SetReceiveBufferSize(size);
}

int SOCKS5ClientSocket::SetSendBufferSize(int32_t size) {
  return transport_->SetSendBufferSize(size);
}

void SOCKS5ClientSocket::OnReadWriteComplete(CompletionOnceCallback callback,
                                             int result) {
  if (result > 0)
    was_ever_used_ = true;
  std::move(callback).Run(result);
}

void SOCKS5ClientSocket::OnIOComplete(int result) {
  const int rv = DoLoop(result);
  if (rv != ERR_IO_PENDING && !user_callback_.is_null())
    std::move(user_callback_).Run(rv);
}

int SOCKS5ClientSocket::DoLoop(int last_result) {
  int rv = last_result;
  do {
    const State state = next_state_;
    next_state_ = STATE_NONE;
    switch (state) {
      // Each step's write, its completion and its read follow one another
      // in the state list.
      case STATE_GREET_WRITE:
        if (destination_.host().size() > kMaxFieldLength)
          return ERR_SOCKS_CONNECTION_FAILED;
        [[fallthrough]];
      case STATE_AUTHORIZED_WRITE:
      case STATE_HANDSHAKE_WRITE:
        rv = DoWrite(static_cast<State>(state + 1));
        break;
      case STATE_GREET_WRITE_COMPLETE:
      case STATE_AUTHORIZED_WRITE_COMPLETE:
      case STATE_HANDSHAKE_WRITE_COMPLETE:
        rv = DoWriteComplete(rv, static_cast<State>(state - 1),
                             static_cast<State>(state + 1));
        break;
      case STATE_GREET_READ:
      case STATE_AUTHORIZED_READ:
        rv = DoShortRead(static_cast<State>(state + 1));
        break;
      case STATE_GREET_READ_COMPLETE:
        rv = DoGreetReadComplete(rv);
        break;
      case STATE_AUTHORIZED_READ_COMPLETE:
        rv = DoAuthorizedReadComplete(rv);
        break;
      case STATE_HANDSHAKE_READ:
        rv = DoHandshakeRead();
        break;
      case STATE_HANDSHAKE_READ_COMPLETE:
        rv = DoHandshakeReadComplete(rv);
        break;
      default:
        return ERR_UNEXPECTED;
    }
  } while (rv >= 0 && next_state_ != STATE_NONE);
  return rv;
}

std::string SOCKS5ClientSocket::BuildMessage(State write_state) const {
  std::string message;
  if (write_state == STATE_GREET_WRITE) {
    message.assign(kGreeting, sizeof(kGreeting));
  } else if (write_state == STATE_AUTHORIZED_WRITE) {
    message.push_back(static_cast<char>(kAuthVersion));
    message.push_back(static_cast<char>(username_.size()));
    message.append(username_);
    message.push_back(static_cast<char>(password_.size()));
    message.append(password_);
  } else {
    IPAddress address;
    const bool literal = address.AssignFromIPLiteral(destination_.host());
    message.push_back(static_cast<char>(kVersion));
    message.push_back(static_cast<char>(
        literal && address.IsZero() ? kCommandUdpAssociate : kCommandConnect));
    message.push_back(0x00);
    if (literal) {
      message.push_back(static_cast<char>(address.IsIPv4() ? kSocks5AtypIPv4
                                                           : kSocks5AtypIPv6));
      message.append(reinterpret_cast<const char*>(address.bytes().data()),
                     address.size());
    } else {
      message.push_back(static_cast<char>(kSocks5AtypDomain));
      message.push_back(static_cast<char>(destination_.host().size()));
      message.append(destination_.host());
    }
    AppendPort(destination_.port(), &message);
  }
  return message;
}

int SOCKS5ClientSocket::DoWrite(State complete_state) {
  next_state_ = complete_state;
  if (buffer_.empty()) {
    buffer_ = BuildMessage(static_cast<State>(complete_state - 1));
    bytes_sent_ = 0;
  }
  const size_t left = buffer_.size() - bytes_sent_;
  handshake_buf_ = mav_base::MakeRefCounted<IOBuffer>(left);
  memcpy(handshake_buf_->data(), buffer_.data() + bytes_sent_, left);
  return transport_->Write(handshake_buf_.get(), static_cast<int>(left),
                           io_callback_);
}

int SOCKS5ClientSocket::DoWriteComplete(int result,
                                        State write_state,
                                        State read_state) {
  if (result < 0)
    return result;
  bytes_sent_ += static_cast<size_t>(result);
  if (bytes_sent_ >= buffer_.size()) {
    buffer_.clear();
    if (read_state != STATE_HANDSHAKE_READ)
      bytes_received_ = 0;
    next_state_ = read_state;
  } else {
    next_state_ = write_state;
  }
  return OK;
}

int SOCKS5ClientSocket::DoShortRead(State complete_state) {
  next_state_ = complete_state;
  const size_t want = 2 - bytes_received_;
  handshake_buf_ = mav_base::MakeRefCounted<IOBuffer>(want);
  return transport_->Read(handshake_buf_.get(), static_cast<int>(want),
                          io_callback_);
}

bool SOCKS5ClientSocket::TakeShortRead(int result, State read_state, int* rv) {
  if (result <= 0) {
    // The proxy closing the connection fails the handshake.
    *rv = result < 0 ? result : ERR_SOCKS_CONNECTION_FAILED;
    return false;
  }
  bytes_received_ += static_cast<size_t>(result);
  buffer_.append(handshake_buf_->data(), static_cast<size_t>(result));
  if (bytes_received_ < 2) {
    next_state_ = read_state;
    *rv = OK;
    return false;
  }
  return true;
}

int SOCKS5ClientSocket::DoGreetReadComplete(int result) {
  int rv;
  if (!TakeShortRead(result, STATE_GREET_READ, &rv))
    return rv;
  if (static_cast<uint8_t>(buffer_[0]) != kVersion)
    return ERR_SOCKS_CONNECTION_FAILED;
  const uint8_t method = static_cast<uint8_t>(buffer_[1]);
  if (method == kMethodNone)
    next_state_ = STATE_HANDSHAKE_WRITE;
  else if (method == kMethodUserPassword)
    next_state_ = STATE_AUTHORIZED_WRITE;
  else
    return ERR_SOCKS_CONNECTION_FAILED;
  buffer_.clear();
  return OK;
}

int SOCKS5ClientSocket::DoAuthorizedReadComplete(int result) {
  int rv;
  if (!TakeShortRead(result, STATE_AUTHORIZED_READ, &rv))
    return rv;
  if (buffer_[1] != 0x00)
    return ERR_SOCKS_CONNECTION_FAILED;
  buffer_.clear();
  next_state_ = STATE_HANDSHAKE_WRITE;
  return OK;
}

int SOCKS5ClientSocket::DoHandshakeRead() {
  next_state_ = STATE_HANDSHAKE_READ_COMPLETE;
  if (buffer_.empty()) {
    bytes_received_ = 0;
    read_header_size_ = kReplyHeaderSize;
  }
  const size_t want = read_header_size_ - bytes_received_;
  handshake_buf_ = mav_base::MakeRefCounted<IOBuffer>(want);
  return transport_->Read(handshake_buf_.get(), static_cast<int>(want),
                          io_callback_);
}

int SOCKS5ClientSocket::DoHandshakeReadComplete(int result) {
  if (result < 0)
    return result;
  if (result == 0)
    return ERR_SOCKS_CONNECTION_FAILED;
  buffer_.append(handshake_buf_->data(), static_cast<size_t>(result));
  bytes_received_ += static_cast<size_t>(result);
  if (bytes_received_ == kReplyHeaderSize) {
    if (static_cast<uint8_t>(buffer_[0]) != kVersion || buffer_[1] != 0x00 ||
        buffer_[2] != 0x00) {
      return ERR_SOCKS_CONNECTION_FAILED;
    }
    // VER, REP and RSV, then the bound address field.
    const size_t field = Socks5AddressFieldSize(
        static_cast<uint8_t>(buffer_[3]), static_cast<uint8_t>(buffer_[4]));
    if (field == 0)
      return ERR_SOCKS_CONNECTION_FAILED;
    read_header_size_ = 3 + field;
    next_state_ = STATE_HANDSHAKE_READ;
    return OK;
  }
  if (bytes_received_ == read_header_size_) {
    if (IsUdpAssociate()) {
      // A relay named by a domain leaves the relay address empty.
      const auto* bytes = reinterpret_cast<const uint8_t*>(buffer_.data());
      ReadSocks5Endpoint(bytes[3], bytes + 4, buffer_.size() - 4,
                         &udp_address_);
    }
    completed_handshake_ = true;
    buffer_.clear();
    next_state_ = STATE_NONE;
    return OK;
  }
  next_state_ = STATE_HANDSHAKE_READ;
  return OK;
}

}  // namespace mav_net
