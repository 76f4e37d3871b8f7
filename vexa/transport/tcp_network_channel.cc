/*
 * Cuts the byte stream of one TCP connection into frames and hands them to the client as packets.
 * The async channel calls back into OnDataReceived, which asks OnPacketDelimit for the length of
 * the frame at the front of the data. A malformed frame ends the connection and sets broken_, so
 * that the client gets one error for it and not a second through OnError.
 */
#include "vexa/transport/tcp_network_channel.h"

#include <utility>

#include "base/functional/callback.h"
#include "base/time/time.h"
#include "net/base/address_list.h"
#include "vexa/transport/transport_log.h"

namespace vexa {

namespace {

// Reads a big-endian number. The bytes are widened before the shift, as a shift by 24 in plain int
// could run into the sign bit.
uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

TcpNetworkChannel::TcpNetworkChannel(uint32_t connection_id,
                                     const mav_net::IPEndPoint& server,
                                     NetworkChannel::Client* client,
                                     scoped_refptr<mavel::OnlineLogger> logger)
    : connection_id_(connection_id),
      server_(server),
      client_(client),
      logger_(std::move(logger)),
      channel_(std::make_unique<mavel::TcpAsyncChannel>(this)) {
  // Holds at most one unfinished frame (and the front of the next read).
  channel_->SetMaxUnitSize(kMaxFrameSize + kSignalHeaderSize);
}

TcpNetworkChannel::~TcpNetworkChannel() = default;

// static
int TcpNetworkChannel::OnPacketDelimit(
    const uint8_t* data,
    size_t available,
    const scoped_refptr<mavel::OnlineLogger>& logger) {
  // The result is the length of the frame at the front, 0 when more bytes are needed, or -1 when
  // the data cannot be a frame.
  if (available < 4)
    return 0;
  const uint8_t stx = data[0];
  if (stx == 0x02 || stx == 0x07) {
    // This kind holds its whole length, header included, as 16 bits in bytes 1 and 2: 0x01 0x2C
    // means 300 bytes in all.
    const int length = (int{data[1]} << 8) | int{data[2]};
    // The lower bound also keeps out a length of 0, which would otherwise be returned and taken as
    // a call for more bytes.
    if (length < kMediaHeaderSize || length > kMaxMediaPacketSize) {
      TransportLog(logger, mavel::kLogMessageLevelWarning,
                   "OnPacketDelimit total_len exception, len:" +
                       std::to_string(length));
      return -1;
    }
    return available < static_cast<size_t>(length) ? 0 : length;
  }
  if (stx == 0x7B || stx == 0x28) {
    // The two lengths below take up bytes 1 to 8, so they may be read only once the whole header
    // is there.
    if (available < static_cast<size_t>(kSignalHeaderSize))
      return 0;
    // Here the header is not included in the two lengths, so 20 and 100 give 120 plus
    // kSignalHeaderSize. The sum is made in 64 bits because two large 32-bit values could wrap
    // round to a small one that passes the check below.
    const uint64_t length = uint64_t{ReadU32(data + 1)} +
                            uint64_t{ReadU32(data + 5)} + kSignalHeaderSize;
    if (length > static_cast<uint64_t>(kMaxFrameSize)) {
      TransportLog(logger, mavel::kLogMessageLevelWarning,
                   "OnPacketDelimit total_len exception, len:" +
                       std::to_string(length));
      return -1;
    }
    return available < length ? 0 : static_cast<int>(length);
  }
  // An unknown first byte gives no length to skip by, so the stream cannot be followed any
  // further.
  TransportLog(logger, mavel::kLogMessageLevelWarning,
               "receive an undefined packet, stx:" + std::to_string(stx));
  return -1;
}

// Only starts the connection; the outcome arrives later through OnConnected or OnError.
void TcpNetworkChannel::Init() {
  channel_->Init(mav_net::AddressList(server_));
  channel_->Connect();
}

void TcpNetworkChannel::Close() {
  channel_->Disconnect();
}

// The endpoint is ignored because the connection already leads to server_. The empty closure means
// that nobody is told when the write is done.
void TcpNetworkChannel::Send(scoped_refptr<mav_net::IOBufferWithSize> buffer,
                             const mav_net::IPEndPoint& /*endpoint*/) {
  channel_->Send(std::move(buffer), mav_base::OnceClosure());
}

uint64_t TcpNetworkChannel::GetSendCacheSize() {
  const int64_t size = channel_->GetSendCacheSize();
  // A negative size counts as 0; cast directly, it would become a huge unsigned number.
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// Takes at most one frame per call. With 500 bytes that begin with a frame of 300, it reports 300
// as consumed and leaves 200; an unfinished frame leaves `consumed` at 0.
void TcpNetworkChannel::OnDataReceived(const char* data,
                                       int size,
                                       unsigned long* consumed) {
  *consumed = 0;
  if (size <= 0)
    return;
  const int n = OnPacketDelimit(reinterpret_cast<const uint8_t*>(data),
                                static_cast<size_t>(size), logger_);
  if (n > 0) {
    *consumed = static_cast<unsigned long>(n);
    client_->OnPacketReceived(
        mavel::CopyOnWriteBuffer(reinterpret_cast<const uint8_t*>(data),
                                 static_cast<size_t>(n)),
        server_, mav_base::TimeTicks::Now());
  } else if (n < 0) {
    // Nothing after a broken frame can be delimited: stop reading rather
    // than meet the same bytes on every read.
    broken_ = true;
    // broken_ is set before this call, so an error raised by the disconnect is swallowed in
    // OnError. The client is told last, after the connection has been shut.
    channel_->Disconnect();
    client_->OnChannelError(connection_id_, kTransportProtocolTcp);
  }
}

// A buffer size that cannot be set is only logged, and the connection is used as it is.
void TcpNetworkChannel::OnConnected() {
  if (channel_->SetReceiveBufferSize(kSocketBufferSize) != 0) {
    TransportLog(logger_, mavel::kLogMessageLevelWarning,
                 ToString() + " Failed to set socket receive buffer size to " +
                     std::to_string(kSocketBufferSize));
  }
  if (channel_->SetSendBufferSize(kSocketBufferSize) != 0) {
    TransportLog(logger_, mavel::kLogMessageLevelWarning,
                 ToString() + " Failed to set socket send buffer size to " +
                     std::to_string(kSocketBufferSize));
  }
}

void TcpNetworkChannel::OnError(mavel::TcpAsyncChannel::ErrorType /*type*/) {
  // The broken framing was the connection's error.
  if (broken_)
    return;
  // The error type is not passed on; the client learns only which connection failed and that it
  // was TCP.
  client_->OnChannelError(connection_id_, kTransportProtocolTcp);
}

std::string TcpNetworkChannel::ToString() const {
  return "TcpNetworkChannel(" + std::to_string(connection_id_) + ", " +
         server_.ToString() + ")";
}

}  // namespace vexa
