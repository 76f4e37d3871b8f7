// TcpNetworkChannel: one TCP connection of the transport channel to a
// server. Room packets follow each other in the stream with no framing of
// their own; OnPacketDelimit finds where each ends from its header. The
// first broken frame ends the connection: it is reported once and nothing
// more is read.
//
// Owned by the transport channel; lives on the engine's network thread.
#ifndef VEXA_TRANSPORT_TCP_NETWORK_CHANNEL_H_
#define VEXA_TRANSPORT_TCP_NETWORK_CHANNEL_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "mavel_base/log/online_logger.h"
#include "mavel_base/tcp_async_channel.h"
#include "vexa/common/loggable.h"
#include "vexa/transport/network_channel.h"

namespace vexa {

class TcpNetworkChannel : public NetworkChannel,
                          public mavel::TcpAsyncChannel::Client,
                          public Loggable {
 public:
  static constexpr int kSocketBufferSize = 524288;
  static constexpr int kMaxMediaPacketSize = 1500;
  // A media frame's start byte and length field.
  static constexpr int kMediaHeaderSize = 3;
  // A signal frame's start byte and head and body lengths.
  static constexpr int kSignalHeaderSize = 10;
  // The longest frame the delimiter accepts (a signal frame), so the most
  // the connection holds of an unfinished one.
  static constexpr int kMaxFrameSize = 65535;

  TcpNetworkChannel(uint32_t connection_id,
                    const mav_net::IPEndPoint& server,
                    NetworkChannel::Client* client,
                    scoped_refptr<mavel::OnlineLogger> logger);
  TcpNetworkChannel(const TcpNetworkChannel&) = delete;
  TcpNetworkChannel& operator=(const TcpNetworkChannel&) = delete;
  ~TcpNetworkChannel() override;

  // The length of the packet at the front of `data`; 0 while more bytes are
  // needed, -1 when the stream is broken (an unknown first byte, a media
  // length of more than 1500 or less than the media header). A signal frame's
  // head and body lengths are added in full; a sum of 65,536 or more cannot
  // travel here and breaks the stream.
  static int OnPacketDelimit(const uint8_t* data,
                             size_t available,
                             const scoped_refptr<mavel::OnlineLogger>& logger);

  // NetworkChannel:
  void Init() override;
  void Close() override;
  void Send(scoped_refptr<mav_net::IOBufferWithSize> buffer,
            const mav_net::IPEndPoint& endpoint) override;
  uint64_t GetSendCacheSize() override;

  // mavel::TcpAsyncChannel::Client:
  void OnDataReceived(const char* data,
                      int size,
                      unsigned long* consumed) override;
  void OnConnected() override;
  void OnError(mavel::TcpAsyncChannel::ErrorType type) override;

  // Loggable:
  std::string ToString() const override;

 private:
  const uint32_t connection_id_;
  const mav_net::IPEndPoint server_;
  NetworkChannel::Client* const client_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  std::unique_ptr<mavel::TcpAsyncChannel> channel_;
  // The framing broke and was reported; the connection is down.
  bool broken_ = false;
};

}  // namespace vexa

#endif  // VEXA_TRANSPORT_TCP_NETWORK_CHANNEL_H_
