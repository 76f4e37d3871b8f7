// SignalPacketReceiver: the signal manager's receive path. It tells the
// senders apart (signal, access or no server of this join), checks and
// decrypts each received signal packet, drops what does not belong to the
// room (with a key-path point for a run of drops), and hands the rest to
// the manager's dispatch of answers and to the push handler.
//
// Owned by SignalManager and living on its sequence; the engine posts each
// packet to the manager, which passes it on here.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_H_

#include "vexa/signal_manager.h"

namespace vexa {

class SignalPacketReceiver {
 public:
  explicit SignalPacketReceiver(SignalManager* manager);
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
  // The owner, whose session state this part works on; outlives it.
  SignalManager* const manager_;

  mav_base::WeakPtrFactory<SignalPacketReceiver> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_H_
