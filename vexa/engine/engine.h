// Engine: the room engine's public face. So far only the interface of an
// app's own transport, which the engine uses in place of its sockets.
#ifndef VEXA_ENGINE_ENGINE_H_
#define VEXA_ENGINE_ENGINE_H_

#include "net/base/ip_endpoint.h"

namespace vexa {

class Engine {
 public:
  // A transport the app provides. The engine hands it every packet it
  // would have sent on its own sockets; the app hands received packets
  // back through the engine. Called on the engine's network thread.
  class TransportDelegate {
   public:
    enum Protocol : int {
      // Room packets: UDT media and signal frames.
      kProtocolUdt = 0,
    };

    virtual void SendPacket(const void* data,
                            int length,
                            const mav_net::IPEndPoint& destination,
                            Protocol protocol) = 0;

   protected:
    virtual ~TransportDelegate() = default;
  };
};

}  // namespace vexa

#endif  // VEXA_ENGINE_ENGINE_H_
