#include "mavel_base/tcp_async_channel.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "mavel_base/address_resolver.h"
#include "net/base/host_port_pair.h"
#include "net/base/ip_address.h"
#include "net/base/net_errors.h"
#include "net/socket/tcp_client_socket.h"

namespace mavel {

namespace {

constexpr int kReadStep = 4096;

std::unique_ptr<mav_net::StreamSocket> MakeTcpSocket(
    const mav_net::AddressList& addresses) {
  return std::make_unique<mav_net::TCPClientSocket>(addresses);
}

}  // namespace

TcpAsyncChannel::TcpAsyncChannel(Client* client)
    : TcpAsyncChannel(client, mav_base::BindRepeating(&MakeTcpSocket)) {}

TcpAsyncChannel::TcpAsyncChannel(Client* client, SocketFactory factory)
    : client_(client),
      factory_(std::move(factory)),
      config_(GetSocks5ProxyConfigHolder()->GetConfig()) {}

TcpAsyncChannel::~TcpAsyncChannel() {
  send_queue_.clear();
  socket_.reset();
  socks5_socket_.reset();
}

mav_net::StreamSocket* TcpAsyncChannel::active_socket() const {
  if (socket_)
    return socket_.get();
  return socks5_socket_.get();
}

void TcpAsyncChannel::Init(const mav_net::AddressList& addresses) {
  if (!config_.enabled()) {
    socket_ = factory_.Run(addresses);
    return;
  }
  enable_socks5_ = true;
  targets_ = addresses;
  mav_net::IPAddress proxy;
  if (!proxy.AssignFromIPLiteral(config_.host)) {
    const AddressResolver::AddressList resolved =
        AddressResolver::Resolve(config_.host);
    if (resolved.empty()) {
      LOG(WARNING) << "resolve host failed:" << config_.host;
      return;
    }
    proxy = resolved.front();
    config_.host = proxy.ToString();
  }
  proxy_address_ =
      mav_net::AddressList(mav_net::IPEndPoint(proxy, config_.port));
  socket_ = factory_.Run(proxy_address_);
}

void TcpAsyncChannel::Connect() {
  reading_stopped_ = false;
  if (enable_socks5_ && !socket_ && !proxy_address_.empty())
    socket_ = factory_.Run(proxy_address_);
  if (!socket_) {
    LOG(ERROR) << "socket_ is null, enable_socks5 = " << enable_socks5_;
    client_->OnError(kChannelError);
    return;
  }
  const int rv = socket_->Connect(mav_base::BindOnce(
      &TcpAsyncChannel::OnSocketConnected, mav_base::Unretained(this)));
  if (rv != mav_net::ERR_IO_PENDING)
    OnSocketConnected(rv);
}

void TcpAsyncChannel::OnSocketConnected(int result) {
  if (result != mav_net::OK) {
    LOG(WARNING) << "Error from connecting socket, result = "
                 << mav_net::ErrorToString(result)
                 << ", enable_socks5_ = " << enable_socks5_;
    client_->OnError(kConnectFailed);
    return;
  }
  if (!enable_socks5_) {
    OnConnected();
    return;
  }
  if (target_index_ >= targets_.size()) {
    LOG(WARNING) << "Error from connecting socket with socks5";
    client_->OnError(kChannelError);
    return;
  }
  const mav_net::IPEndPoint& target = targets_[target_index_++];
  socks5_socket_ = std::make_unique<mav_net::SOCKS5ClientSocket>(
      std::move(socket_),
      mav_net::HostPortPair(target.ToStringWithoutPort(), target.port()));
  if (!socks5_socket_->SetAuthentication(config_.username, config_.password)) {
    LOG(WARNING) << "Error from socks5_socket_ or sockes5 config";
    client_->OnError(kChannelError);
    return;
  }
  const int rv = socks5_socket_->Connect(mav_base::BindOnce(
      &TcpAsyncChannel::OnSocks5Handshake, mav_base::Unretained(this)));
  if (rv != mav_net::ERR_IO_PENDING)
    OnSocks5Handshake(rv);
}

void TcpAsyncChannel::OnSocks5Handshake(int result) {
  if (result == mav_net::OK) {
    OnConnected();
    return;
  }
  LOG(WARNING) << "try to reconncet, enable_socks5 = " << enable_socks5_;
  // socket_ is empty now: Connect opens a new proxy connection, whose
  // success asks for the next target.
  Connect();
}

void TcpAsyncChannel::OnConnected() {
  client_->OnConnected();
  DoWrite();
  DoRead();
}

int TcpAsyncChannel::Send(scoped_refptr<mav_net::IOBufferWithSize> buffer,
                          mav_base::OnceClosure callback) {
  const int size = buffer->size();
  // A Send from a send callback runs inside an outer Send's write: it only
  // queues (the outer write loop takes its buffer next) and leaves the
  // outer's count as it found it.
  const int32_t outer_bytes_being_added = bytes_being_added_;
  bytes_being_added_ = size;
  send_queue_.push_back({mav_base::MakeRefCounted<mav_net::DrainableIOBuffer>(
                             std::move(buffer), size),
                         std::move(callback)});
  if (!in_write_loop_ && ((socket_ && socket_->IsConnected()) ||
                          (socks5_socket_ && socks5_socket_->IsConnected()))) {
    DoWrite();
  }
  send_cache_size_.fetch_add(bytes_being_added_);
  bytes_being_added_ = outer_bytes_being_added;
  return 0;
}

void TcpAsyncChannel::DoWrite() {
  if (in_write_loop_)
    return;
  in_write_loop_ = true;
  DoWriteLoop();
  in_write_loop_ = false;
}

void TcpAsyncChannel::DoWriteLoop() {
  while (!write_pending_ && !send_queue_.empty()) {
    mav_net::StreamSocket* socket = active_socket();
    if (!socket)
      return;
    mav_net::DrainableIOBuffer* front = send_queue_.front().buffer.get();
    const int rv =
        socket->Write(front, front->BytesRemaining(),
                      mav_base::BindOnce(&TcpAsyncChannel::OnWritten,
                                         mav_base::Unretained(this)));
    if (rv == mav_net::ERR_IO_PENDING) {
      write_pending_ = true;
      return;
    }
    if (!HandleWriteResult(rv))
      return;
  }
}

void TcpAsyncChannel::OnWritten(int result) {
  write_pending_ = false;
  in_write_loop_ = true;
  if (HandleWriteResult(result))
    DoWriteLoop();
  in_write_loop_ = false;
}

void TcpAsyncChannel::SubtractFromCache(int64_t bytes) {
  int64_t current = send_cache_size_.load();
  while (current >= bytes &&
         !send_cache_size_.compare_exchange_weak(current, current - bytes)) {
  }
}

bool TcpAsyncChannel::HandleWriteResult(int result) {
  if (result < 0) {
    LOG(ERROR) << "Error when sending data in TCP socket: "
               << mav_net::ErrorToString(result);
    client_->OnError(kChannelError);
    return false;
  }
  if (bytes_being_added_ > 0) {
    const int from_added =
        result < bytes_being_added_ ? result : bytes_being_added_;
    bytes_being_added_ -= from_added;
    if (result > from_added)
      SubtractFromCache(result - from_added);
  } else {
    SubtractFromCache(result);
  }
  PendingPacket& front = send_queue_.front();
  front.buffer->DidConsume(result);
  if (front.buffer->BytesRemaining() == 0) {
    mav_base::OnceClosure callback = std::move(front.callback);
    send_queue_.pop_front();
    if (!callback.is_null())
      std::move(callback).Run();
  }
  return true;
}

void TcpAsyncChannel::DoRead() {
  while (!reading_stopped_) {
    if (!read_buffer_) {
      read_buffer_ = mav_base::MakeRefCounted<mav_net::GrowableIOBuffer>();
      read_buffer_->SetCapacity(ReadCapacity(0));
    } else if (read_buffer_->RemainingCapacity() < kReadStep) {
      const int held = read_buffer_->offset();
      if (max_unit_size_ > 0 && held >= max_unit_size_) {
        // The client waits for a unit no larger than this and took none.
        LOG(ERROR) << "TCP stream holds no unit in its first " << held
                   << " bytes; disconnecting";
        Disconnect();
        client_->OnError(kChannelError);
        return;
      }
      read_buffer_->SetCapacity(ReadCapacity(held));
    }
    mav_net::StreamSocket* socket = active_socket();
    const int rv =
        socket ? socket->Read(read_buffer_.get(),
                              read_buffer_->RemainingCapacity(),
                              mav_base::BindOnce(&TcpAsyncChannel::OnRead,
                                                 mav_base::Unretained(this)))
               : 0;
    if (rv == mav_net::ERR_IO_PENDING || !HandleReadResult(rv))
      return;
  }
}

void TcpAsyncChannel::OnRead(int result) {
  // A read that a disconnect overtook (sockets that keep the callback).
  if (reading_stopped_)
    return;
  if (HandleReadResult(result))
    DoRead();
}

int TcpAsyncChannel::ReadCapacity(int held) const {
  if (max_unit_size_ <= 0)
    return held + kReadStep;
  return std::min(held + kReadStep, std::max(max_unit_size_, kReadStep));
}

bool TcpAsyncChannel::HandleReadResult(int result) {
  if (result < 0) {
    LOG(ERROR) << "Error when reading from TCP socket: "
               << mav_net::ErrorToString(result);
    client_->OnError(kChannelError);
    return false;
  }
  if (result == 0) {
    LOG(ERROR) << "Server has shutdown TCP socket or you are behind a proxy.";
    client_->OnError(kChannelError);
    return false;
  }
  const int end = read_buffer_->offset() + result;
  read_buffer_->set_offset(end);
  char* start = read_buffer_->StartOfBuffer();
  int position = 0;
  while (position < end) {
    unsigned long consumed = 0;
    client_->OnDataReceived(start + position, end - position, &consumed);
    // A client that claims more than it was given took everything.
    if (consumed > static_cast<unsigned long>(end - position))
      consumed = static_cast<unsigned long>(end - position);
    position += static_cast<int>(consumed);
    if (consumed == 0 || reading_stopped_)
      break;
  }
  if (position > 0) {
    memmove(start, start + position, static_cast<size_t>(end - position));
    read_buffer_->set_offset(end - position);
  }
  return !reading_stopped_;
}

void TcpAsyncChannel::Disconnect() {
  reading_stopped_ = true;
  if (mav_net::StreamSocket* socket = active_socket())
    socket->Disconnect();
}

int TcpAsyncChannel::SetReceiveBufferSize(int size) {
  mav_net::StreamSocket* socket = active_socket();
  return socket ? socket->SetReceiveBufferSize(size) : mav_net::ERR_FAILED;
}

int TcpAsyncChannel::SetSendBufferSize(int size) {
  mav_net::StreamSocket* socket = active_socket();
  return socket ? socket->SetSendBufferSize(size) : mav_net::ERR_FAILED;
}

int64_t TcpAsyncChannel::GetSendCacheSize() const {
  return send_cache_size_.load(std::memory_order_relaxed);
}

}  // namespace mavel
