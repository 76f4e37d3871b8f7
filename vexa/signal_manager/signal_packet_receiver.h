// SignalPacketReceiver: the signal manager's receive path. It tells the
// senders apart (signal, access or no server of this join), checks and
// decrypts each received signal packet, drops what does not belong to the
// room (with a key-path point for a run of drops), and hands the rest to
// the manager's dispatch of answers and to the push handler.
//
// Owned by SignalManager and living on its sequence; the engine posts each
// packet to the manager, which passes it on here. It reaches the manager
// only through Host.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/ip_endpoint.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_room_state.h"

namespace vexa {

class AccessC2SResponse;
class AccessChannelHeader;
class AccessS2CRequest;
class SignalHeaderMessage;
class SignalTask;

class SignalPacketReceiver {
 public:
  // What the receive path needs of the manager: the shared session state,
  // the server lists of this join, the packet key, and where each checked
  // packet goes. Implemented by the manager, which outlives the receiver;
  // every call comes on the manager's sequence.
  class Host {
   public:
    virtual SignalRoomState& state() = 0;
    // The room state (internal::kRoomState...).
    virtual uint32_t GetRoomState() const = 0;
    virtual std::string Prefix() const = 0;
    virtual mav_base::TimeTicks NowTicks() const = 0;
    virtual void AddReceiveKeyPathPoint(int64_t code) = 0;
    // Null unless the probe traces.
    virtual const SignalManager::TraceSink& trace_sink() const = 0;

    // The servers of this join.
    virtual bool IsSignalServer(const mav_net::IPEndPoint& endpoint) const = 0;
    virtual bool IsAccessServer(const mav_net::IPEndPoint& endpoint) const = 0;
    virtual TransportProtocol GetSignalServerProtocol(
        const mav_net::IPEndPoint& endpoint) const = 0;

    // False when the packet key does not open `packet`.
    virtual bool Decrypt(mavel::CopyOnWriteBuffer* packet) = 0;

    // Where the checked packets go.
    virtual std::unique_ptr<SignalTask> RemoveTaskBySeq(uint32_t seq) = 0;
    virtual void HandleC2SResponse(const AccessC2SResponse& header,
                                   const mavel::CopyOnWriteBuffer& body,
                                   const mav_net::IPEndPoint& source,
                                   mav_base::TimeTicks time) = 0;
    virtual void HandleS2CRequest(const AccessS2CRequest& request,
                                  const mavel::CopyOnWriteBuffer& body,
                                  const mav_net::IPEndPoint& source,
                                  mav_base::TimeTicks time) = 0;
    virtual void HandleCustomMessage(const AccessChannelHeader& header,
                                     const mavel::CopyOnWriteBuffer& body) = 0;
    virtual void HandleQueryConfigResponse(
        const mavel::CopyOnWriteBuffer& body) = 0;
    virtual void HandleQueryAccessResponse(const SignalHeaderMessage& head,
                                           const mavel::CopyOnWriteBuffer& body,
                                           const mav_net::IPEndPoint& source,
                                           mav_base::TimeTicks time,
                                           TransportProtocol protocol) = 0;

   protected:
    virtual ~Host() = default;
  };

  explicit SignalPacketReceiver(Host* host);
  SignalPacketReceiver(const SignalPacketReceiver&) = delete;
  SignalPacketReceiver& operator=(const SignalPacketReceiver&) = delete;
  ~SignalPacketReceiver();

  int FromServer(const mav_net::IPEndPoint& endpoint) const;
  void WatchDroppedPackets();
  void DeliverPacket(const mavel::CopyOnWriteBuffer& buffer,
                     const mav_net::IPEndPoint& source,
                     mav_base::TimeTicks receive_time);

  // --- answers ---------------------------------------------------------
  void DispatchSignalFromAccessServer(const mavel::CopyOnWriteBuffer& packet,
                                      const mav_net::IPEndPoint& source,
                                      mav_base::TimeTicks time);
  void DispatchSignalFromSignalServer(const mavel::CopyOnWriteBuffer& packet,
                                      const mav_net::IPEndPoint& source,
                                      mav_base::TimeTicks time);

 private:
  Host* const host_;

  mav_base::WeakPtrFactory<SignalPacketReceiver> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_H_
