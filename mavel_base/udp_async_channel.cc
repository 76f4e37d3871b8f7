#include "mavel_base/udp_async_channel.h"

#include <string.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "mavel_base/address_resolver.h"
#include "net/base/host_port_pair.h"
#include "net/base/ip_address.h"
#include "net/base/net_errors.h"
#include "net/socket/socks5_address.h"
#include "net/socket/tcp_client_socket.h"
#include "net/socket/udp_server_socket.h"

namespace mavel {

namespace {

constexpr int kThrottleMs = 3000;
constexpr size_t kIPv4HeaderSize = 10;
constexpr size_t kIPv6HeaderSize = 22;

std::unique_ptr<UdpAsyncChannel::DatagramSocket> MakeUdpSocket() {
  return std::make_unique<ServerDatagramSocket<mav_net::UDPServerSocket>>();
}

std::unique_ptr<mav_net::StreamSocket> MakeTcpSocket(
    const mav_net::AddressList& addresses) {
  return std::make_unique<mav_net::TCPClientSocket>(addresses);
}

}  // namespace

UdpAsyncChannel::UdpAsyncChannel(Client* client,
                                 const mav_base::TickClock* clock)
    : UdpAsyncChannel(client,
                      clock,
                      mav_base::BindRepeating(&MakeUdpSocket),
                      mav_base::BindRepeating(&MakeTcpSocket)) {}

UdpAsyncChannel::UdpAsyncChannel(Client* client,
                                 const mav_base::TickClock* clock,
                                 DatagramSocketFactory datagram_factory,
                                 StreamSocketFactory stream_factory)
    : clock_(clock),
      send_failure_throttle_(kThrottleMs, clock),
      queue_full_throttle_(kThrottleMs, clock),
      client_(client),
      stream_factory_(std::move(stream_factory)),
      config_(GetSocks5ProxyConfigHolder()->GetConfig()),
      read_buffer_(mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(
          kUdpReadBufferSize)),
      socket_(std::move(datagram_factory), clock) {}

UdpAsyncChannel::~UdpAsyncChannel() {
  Close();
}

mav_base::TimeTicks UdpAsyncChannel::Now() const {
  return clock_ ? clock_->NowTicks() : mav_base::TimeTicks::Now();
}

bool UdpAsyncChannel::Init(const mav_net::IPEndPoint& local) {
  local_address_ = local;
  if (config_.enabled()) {
    enable_socks5_ = true;
    mav_net::IPAddress proxy;
    if (!proxy.AssignFromIPLiteral(config_.host)) {
      const AddressResolver::AddressList resolved =
          AddressResolver::Resolve(config_.host);
      if (!resolved.empty())
        config_.host = resolved.front().ToString();
      else
        LOG(ERROR) << "resolve host failed:" << config_.host;
    }
  }
  const bool ok = ResetSocket();
  if (ok)
    DoRead();
  return ok;
}

void UdpAsyncChannel::Close() {
  socket_.reset();
  socks5_socket_.reset();
  tcp_socket_.reset();
}

bool UdpAsyncChannel::ResetSocket() {
  send_pending_ = false;
  last_reset_ = Now();
  if (socket_.Open(local_address_, kReceiveBufferSize, kSendBufferSize) !=
      mav_net::OK) {
    return false;
  }
  mav_net::IPEndPoint bound;
  const int local_rv = socket_->GetLocalAddress(&bound);
  if (local_rv != mav_net::OK) {
    LOG(ERROR) << "UdpAsyncChannel::Init(): unable to get local address: "
               << local_rv;
    return false;
  }
  VLOG(1) << "Local address: " << bound.ToString();
  bound_address_ = bound;
  socks5_local_address_list_ = mav_net::AddressList(mav_net::IPEndPoint(
      bound.address().IsIPv4() ? mav_net::IPAddress::IPv4AllZeros()
                               : mav_net::IPAddress::IPv6AllZeros(),
      bound.port()));
  Connect();
  return true;
}

bool UdpAsyncChannel::ResetSocketIfSuitable(int result, bool restart_read) {
  if (!socket_.IsResetDue(result))
    return result >= mav_net::ERR_IO_PENDING;
  const bool ok = ResetSocket();
  if (ok && restart_read)
    DoRead();
  return ok;
}

bool UdpAsyncChannel::Connect() {
  if (!enable_socks5_)
    return true;
  handshake_done_ = false;
  mav_net::IPAddress proxy;
  if (proxy.AssignFromIPLiteral(config_.host)) {
    // A fresh control connection; the previous one (if any) goes with its
    // relay.
    socks5_socket_.reset();
    tcp_socket_ = stream_factory_.Run(
        mav_net::AddressList(mav_net::IPEndPoint(proxy, config_.port)));
  }
  if (!tcp_socket_) {
    LOG(WARNING) << "Error from tcp_socket_ is null"
                 << ", enable_socks5_ = " << enable_socks5_;
    return false;
  }
  const int rv = tcp_socket_->Connect(mav_base::BindOnce(
      &UdpAsyncChannel::OnSocketConnected, mav_base::Unretained(this)));
  if (rv != mav_net::ERR_IO_PENDING)
    OnSocketConnected(rv);
  return true;
}

void UdpAsyncChannel::OnSocketConnected(int result) {
  if (result != mav_net::OK) {
    LOG(WARNING) << "Error from connecting socket, result = "
                 << mav_net::ErrorToString(result)
                 << ", enable_socks5_ = " << enable_socks5_;
    client_->OnError();
    return;
  }
  if (socks5_local_address_list_.empty()) {
    LOG(WARNING) << "socks5_local_address_list_ is null for socks5";
    client_->OnError();
    return;
  }
  const mav_net::IPEndPoint& local = socks5_local_address_list_.front();
  socks5_socket_ = std::make_unique<mav_net::SOCKS5ClientSocket>(
      std::move(tcp_socket_),
      mav_net::HostPortPair(local.ToStringWithoutPort(), local.port()));
  if (!socks5_socket_->SetAuthentication(config_.username, config_.password)) {
    LOG(WARNING) << "Error from socks5_socket_ or sockes5 config";
    client_->OnError();
    return;
  }
  const int rv = socks5_socket_->Connect(mav_base::BindOnce(
      &UdpAsyncChannel::OnSocks5Handshake, mav_base::Unretained(this)));
  if (rv != mav_net::ERR_IO_PENDING)
    OnSocks5Handshake(rv);
}

void UdpAsyncChannel::OnSocks5Handshake(int result) {
  if (result != mav_net::OK) {
    LOG(WARNING) << "try to reconncet, enable_socks5 = " << enable_socks5_;
    client_->OnError();
    return;
  }
  relay_endpoint_ = socks5_socket_->GetSocks5UdpAddress();
  // A relay bound to the any-address is reached at the proxy's address
  // (RFC 1928 section 6).
  mav_net::IPAddress proxy;
  if (!relay_endpoint_.address().empty() &&
      relay_endpoint_.address().IsZero() &&
      proxy.AssignFromIPLiteral(config_.host)) {
    relay_endpoint_ = mav_net::IPEndPoint(proxy, relay_endpoint_.port());
  }
  handshake_done_ = true;
  DoTcpRead();
}

void UdpAsyncChannel::DoTcpRead() {
  if (!control_read_buffer_)
    control_read_buffer_ = mav_base::MakeRefCounted<mav_net::IOBuffer>(1);
  const int rv = socks5_socket_->Read(
      control_read_buffer_.get(), 1,
      mav_base::BindOnce(&UdpAsyncChannel::OnTcpReadCompleted,
                         mav_base::Unretained(this)));
  if (rv != mav_net::ERR_IO_PENDING)
    HandleTcpReadResult(rv);
}

void UdpAsyncChannel::OnTcpReadCompleted(int result) {
  HandleTcpReadResult(result);
}

void UdpAsyncChannel::HandleTcpReadResult(int result) {
  if (result < 0) {
    LOG(ERROR) << "Error when reading from TCP socket: "
               << mav_net::ErrorToString(result);
  } else if (result == 0) {
    LOG(ERROR) << "Server has shutdown TCP socket or you are behind a proxy.";
  } else {
    LOG(ERROR) << "Socks5 socket should not receive msg from tcp after "
                  "handshake.";
  }
  if (result > 0) {
    ResetSocketIfSuitable(result, true);
    return;
  }
  // The relay ends with its control connection: stop sending into it. A
  // reset (for errors, at most every 4 s) negotiates a new relay; otherwise
  // the client decides.
  handshake_done_ = false;
  const mav_base::TimeTicks reset_before = last_reset_;
  ResetSocketIfSuitable(result, true);
  if (last_reset_ == reset_before)
    client_->OnError();
}

scoped_refptr<mav_net::IOBufferWithSize> UdpAsyncChannel::BuildSocks5Packet(
    const char* data,
    int size,
    const mav_net::IPEndPoint& destination) const {
  if (!data || size <= 0) {
    LOG(WARNING) << "data is nullptr or data_size is 0";
    return nullptr;
  }
  const bool v6 = destination.address().IsIPv6();
  const size_t header = v6 ? kIPv6HeaderSize : kIPv4HeaderSize;
  const size_t address_size = v6 ? 16 : 4;
  auto packet = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(
      header + static_cast<size_t>(size));
  uint8_t* out = reinterpret_cast<uint8_t*>(packet->data());
  memset(out, 0, header);
  out[3] = v6 ? mav_net::kSocks5AtypIPv6 : mav_net::kSocks5AtypIPv4;
  const mav_net::IPAddress& address = destination.address();
  if (address.size() == address_size)
    memcpy(out + 4, address.bytes().data(), address_size);
  out[4 + address_size] = static_cast<uint8_t>(destination.port() >> 8);
  out[5 + address_size] = static_cast<uint8_t>(destination.port() & 0xff);
  memcpy(out + header, data, static_cast<size_t>(size));
  return packet;
}

void UdpAsyncChannel::SendTo(scoped_refptr<mav_net::IOBufferWithSize> data,
                             const mav_net::IPEndPoint& destination) {
  PendingPacket packet;
  if (!enable_socks5_) {
    packet = {std::move(data), destination};
  } else {
    if (!handshake_done_) {
      LOG(WARNING) << "socks5_handshake_success = " << handshake_done_;
      return;
    }
    auto relay = BuildSocks5Packet(data ? data->data() : nullptr,
                                   data ? data->size() : 0, destination);
    if (!relay) {
      LOG(WARNING) << "send_data is null";
      return;
    }
    packet = {std::move(relay), relay_endpoint_};
  }
  if (!send_pending_) {
    DoSend(packet);
    return;
  }
  const size_t size = static_cast<size_t>(packet.buffer->size());
  if (queued_bytes_ + size > kMaxQueuedBytes) {
    if (queue_full_throttle_.ShouldGo()) {
      LOG(WARNING) << "send queue holds " << queued_bytes_
                   << " bytes, dropping the packet";
    }
    return;
  }
  queued_bytes_ += size;
  send_queue_.push_back(std::move(packet));
}

bool UdpAsyncChannel::DoSend(const PendingPacket& packet) {
  if (!socket_)
    return false;
  const int rv =
      socket_.SendTo(packet.buffer.get(), packet.buffer->size(), packet.address,
                     mav_base::BindRepeating(&UdpAsyncChannel::OnSendCompleted,
                                             mav_base::Unretained(this)));
  if (rv == mav_net::ERR_IO_PENDING) {
    send_pending_ = true;
    return true;
  }
  return HandleSendResult(rv);
}

bool UdpAsyncChannel::HandleSendResult(int result) {
  if (result >= 0)
    return true;
  if (ResetSocketIfSuitable(result, true) ||
      ResettableDatagramSocket::IsTransientError(result)) {
    if (send_failure_throttle_.ShouldGo()) {
      LOG(INFO) << "sendto() has failed twice returning a error "
                << mav_net::ErrorToString(result) << ". Dropping the packet.";
    }
    return true;
  }
  LOG(ERROR) << "Error when sending data in UDP socket: " << result;
  return false;
}

void UdpAsyncChannel::OnSendCompleted(int result) {
  send_pending_ = false;
  if (!HandleSendResult(result))
    return;
  while (!send_queue_.empty() && !send_pending_) {
    PendingPacket packet = std::move(send_queue_.front());
    send_queue_.pop_front();
    queued_bytes_ -= static_cast<size_t>(packet.buffer->size());
    if (!DoSend(packet))
      return;
  }
}

void UdpAsyncChannel::DoRead() {
  for (;;) {
    if (!socket_)
      return;
    const int rv = socket_->RecvFrom(
        read_buffer_.get(), kUdpReadBufferSize, &recv_from_address_,
        mav_base::BindOnce(&UdpAsyncChannel::OnReadCompleted,
                           mav_base::Unretained(this)));
    if (rv == mav_net::ERR_IO_PENDING || !HandleReadResult(rv))
      return;
  }
}

void UdpAsyncChannel::OnReadCompleted(int result) {
  if (HandleReadResult(result))
    DoRead();
}

bool UdpAsyncChannel::HandleReadResult(int result) {
  if (result > 0) {
    CopyOnWriteBuffer data(read_buffer_->data(), static_cast<size_t>(result));
    OnPacketReceived(data, recv_from_address_, Now());
    return true;
  }
  if (result == 0)
    return true;
  if (ResetSocketIfSuitable(result, false) ||
      ResettableDatagramSocket::IsTransientError(result))
    return true;
  LOG(ERROR) << "Error when reading from UDP socket: "
             << mav_net::ErrorToString(result);
  return false;
}

bool UdpAsyncChannel::ParseSocks5Datagram(const uint8_t* data,
                                          size_t size,
                                          mav_net::IPEndPoint* sender,
                                          size_t* header_size) {
  if (!data || size < 4)
    return false;
  // The channel never reassembles fragments (RFC 1928 section 7).
  if (data[2] != 0)
    return false;
  const bool v6 = data[3] == mav_net::kSocks5AtypIPv6;
  const size_t header = v6 ? kIPv6HeaderSize : kIPv4HeaderSize;
  if (size <= header) {
    LOG(WARNING) << "buffer.size is too small, buffer.size = " << size
                 << ", recv_from_address_type = " << static_cast<char>(data[3]);
    return false;
  }
  // Any ATYP but IPv6 is read as IPv4, as the channel always has.
  if (!mav_net::ReadSocks5Endpoint(
          v6 ? mav_net::kSocks5AtypIPv6 : mav_net::kSocks5AtypIPv4, data + 4,
          size - 4, sender)) {
    return false;
  }
  *header_size = header;
  return true;
}

void UdpAsyncChannel::OnPacketReceived(const CopyOnWriteBuffer& data,
                                       const mav_net::IPEndPoint& from,
                                       mav_base::TimeTicks arrival) {
  if (!enable_socks5_) {
    client_->OnPacketReceived(data, from, arrival);
    return;
  }
  // Only the relay speaks for other senders; anyone else reaching this
  // port could forge a sender.
  if (!handshake_done_ || from != relay_endpoint_)
    return;
  mav_net::IPEndPoint sender;
  size_t header_size = 0;
  if (!ParseSocks5Datagram(data.cdata(), data.size(), &sender, &header_size))
    return;
  CopyOnWriteBuffer payload(data.cdata() + header_size,
                            data.size() - header_size);
  client_->OnPacketReceived(payload, sender, arrival);
}

}  // namespace mavel
