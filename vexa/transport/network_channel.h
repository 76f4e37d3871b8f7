// NetworkChannel: one socket path of the transport channel, UDP or TCP.
// Lives on the engine's network thread; the client outlives it.
#ifndef VEXA_TRANSPORT_NETWORK_CHANNEL_H_
#define VEXA_TRANSPORT_NETWORK_CHANNEL_H_

#include <stdint.h>

#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "vexa/common/transport_protocol.h"

namespace vexa {

class NetworkChannel {
 public:
  class Client {
   public:
    virtual void OnPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                                  const mav_net::IPEndPoint& from,
                                  mav_base::TimeTicks arrival) = 0;
    virtual void OnChannelError(uint32_t connection_id,
                                TransportProtocol protocol) = 0;

   protected:
    virtual ~Client() = default;
  };

  virtual ~NetworkChannel() = default;
  virtual void Init() = 0;
  virtual void Close() = 0;
  virtual void Send(scoped_refptr<mav_net::IOBufferWithSize> buffer,
                    const mav_net::IPEndPoint& endpoint) = 0;
  // Bytes accepted by Send and not yet written.
  virtual uint64_t GetSendCacheSize() = 0;
};

}  // namespace vexa

#endif  // VEXA_TRANSPORT_NETWORK_CHANNEL_H_
