#include "vexa/ping/icmp_packet_socket.h"

#include <string.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "net/base/ip_address.h"
#include "net/base/net_errors.h"
#include "net/socket/icmp_server_socket.h"

namespace vexa {

namespace {

constexpr int kSendFailureWarningIntervalMs = 3000;

std::unique_ptr<IcmpPacketSocket::DatagramSocket> MakeServerSocket() {
  return std::make_unique<
      mavel::ServerDatagramSocket<mav_net::ICMPServerSocket>>();
}

}  // namespace

IcmpPacketSocket::IcmpPacketSocket(Client* client,
                                   const mav_base::TickClock* clock,
                                   SocketFactory factory)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      send_failure_gate_(kSendFailureWarningIntervalMs, clock_),
      client_(client),
      socket_(factory ? std::move(factory)
                      : mav_base::BindRepeating(&MakeServerSocket),
              clock_) {}

IcmpPacketSocket::~IcmpPacketSocket() {
  Close();
}

mav_base::TimeTicks IcmpPacketSocket::Now() const {
  return clock_->NowTicks();
}

bool IcmpPacketSocket::Init(const mav_net::IPEndPoint& local) {
  local_ = local;
  if (!ResetSocket())
    return false;
  DoRead();
  return true;
}

void IcmpPacketSocket::SendTo(scoped_refptr<mav_net::IOBufferWithSize> data,
                              const mav_net::IPEndPoint& destination) {
  PendingPacket packet{std::move(data), destination};
  if (send_blocked_) {
    pending_.push_back(std::move(packet));
    return;
  }
  DoSend(packet);
}

int IcmpPacketSocket::Close() {
  socket_.reset();
  return 0;
}

bool IcmpPacketSocket::ResetSocket() {
  send_blocked_ = false;
  if (socket_.Open(local_, kSocketBufferSize, kSocketBufferSize) !=
      mav_net::OK) {
    socket_.reset();
    return false;
  }
  return true;
}

bool IcmpPacketSocket::ResetSocketIfSuitable(int error, bool restart_read) {
  if (!socket_.IsResetDue(error))
    return error >= mav_net::ERR_IO_PENDING;
  const bool ok = ResetSocket();
  if (ok && restart_read)
    DoRead();
  return ok;
}

void IcmpPacketSocket::DoRead() {
  for (;;) {
    if (!socket_)
      return;
    read_buffer_ = IOBufferFromCopyOnWrite::Create(kReadBufferSize);
    const int rv = socket_->RecvFrom(
        read_buffer_.get(), kReadBufferSize, &recv_from_,
        mav_base::BindOnce(&IcmpPacketSocket::OnReadCompleted,
                           mav_base::Unretained(this)));
    if (rv == mav_net::ERR_IO_PENDING)
      return;
    if (!HandleReadResult(rv))
      return;
  }
}

void IcmpPacketSocket::OnReadCompleted(int result) {
  if (HandleReadResult(result))
    DoRead();
}

bool IcmpPacketSocket::HandleReadResult(int result) {
  if (result > 0) {
    mavel::CopyOnWriteBuffer bytes = read_buffer_->buffer();
    bytes.SetSize(static_cast<size_t>(result));
    if (recv_from_.address().IsIPv4() && (bytes.cdata()[0] >> 4) != 4) {
      // The unprivileged socket strips the IP header; the readers of echo
      // replies expect one, so give them a plain one naming the sender.
      uint8_t header[kIpv4HeaderSize] = {};
      const int total = result + kIpv4HeaderSize;
      header[0] = 0x45;
      header[2] = static_cast<uint8_t>(total >> 8);
      header[3] = static_cast<uint8_t>(total);
      header[8] = 64;
      header[9] = 1;
      memcpy(header + 12, recv_from_.address().bytes().data(), 4);
      if (local_.address().IsIPv4())
        memcpy(header + 16, local_.address().bytes().data(), 4);
      mavel::CopyOnWriteBuffer framed(header, sizeof(header),
                                      sizeof(header) + bytes.size());
      framed.AppendData(bytes.cdata(), bytes.size());
      bytes = std::move(framed);
    }
    client_->OnPacketReceived(std::move(bytes), recv_from_, Now());
    return true;
  }
  if (result == 0)
    return true;
  // After a reset the loop goes on, on the new socket.
  if (ResetSocketIfSuitable(result, false) ||
      mavel::ResettableDatagramSocket::IsTransientError(result))
    return true;
  LOG(WARNING) << "NetworkError when reading from ICMP socket: "
               << mav_net::ErrorToString(result);
  return false;
}

bool IcmpPacketSocket::DoSend(const PendingPacket& packet) {
  if (!socket_)
    return false;
  const int rv = socket_.SendTo(
      packet.buffer.get(), packet.buffer->size(), packet.destination,
      mav_base::BindRepeating(&IcmpPacketSocket::OnSendCompleted,
                              mav_base::Unretained(this)));
  if (rv == mav_net::ERR_IO_PENDING) {
    send_blocked_ = true;
    return true;
  }
  return HandleSendResult(rv);
}

void IcmpPacketSocket::OnSendCompleted(int result) {
  send_blocked_ = false;
  if (!HandleSendResult(result))
    return;
  while (!pending_.empty() && !send_blocked_) {
    PendingPacket packet = std::move(pending_.front());
    pending_.pop_front();
    if (!DoSend(packet))
      return;
  }
}

bool IcmpPacketSocket::HandleSendResult(int result) {
  if (result >= 0)
    return true;
  if (ResetSocketIfSuitable(result, true) ||
      mavel::ResettableDatagramSocket::IsTransientError(result)) {
    if (send_failure_gate_.ShouldGo()) {
      LOG(WARNING) << "sendto() has failed twice returning a error "
                   << mav_net::ErrorToString(result) << ". Dropping the packet.";
    }
    return true;
  }
  LOG(ERROR) << "sendto() failed: " << result;
  return false;
}

}  // namespace vexa
