// SignalManager::PacketReceiverHost: what the receive path reads of the
// signal manager and passes to it. Owned by the manager, which outlives the
// receiver pointing to it; called on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_HOST_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_HOST_H_

#include <memory>
#include <string>

#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_packet_receiver.h"
#include "vexa/signal_manager/signal_push_handler.h"

namespace vexa {

// Joins the receiver to the places where its packets end: the manager itself, the push handler and
// the join flow. The receiver sees only the Host interface, so an answer can be moved to another
// part by changing the forwarding here.
class SignalManager::PacketReceiverHost final
    : public SignalPacketReceiver::Host {
 public:
  explicit PacketReceiverHost(SignalManager* manager) : manager_(manager) {}

  // By reference, so the receiver's marks, such as the start of a run of drops, are written
  // straight into the manager's state.
  SignalRoomState& state() override { return manager_->room_state_; }
  // A snapshot of the atomic. The receiver asks twice for a signal-server packet, once on delivery
  // and once on dispatch, and each call loads it anew.
  uint32_t GetRoomState() const override { return manager_->state_.load(); }
  std::string Prefix() const override { return manager_->Prefix(); }
  mav_base::TimeTicks NowTicks() const override { return manager_->NowTicks(); }
  void AddReceiveKeyPathPoint(int64_t code) override {
    manager_->AddReceiveKeyPathPoint(code);
  }
  // The receiver tests the function before calling it, as an empty one must not be called.
  const SignalManager::TraceSink& trace_sink() const override {
    return manager_->trace_;
  }

  bool IsSignalServer(const mav_net::IPEndPoint& endpoint) const override {
    return manager_->signal_candidates_.IsValidAddress(endpoint);
  }
  // Compares address and port together. With no candidates the answer is false, and a sender that
  // is no signal server either is then dropped as unknown.
  bool IsAccessServer(const mav_net::IPEndPoint& endpoint) const override {
    for (const ServerCandidate& c : manager_->access_candidates_) {
      if (c.endpoint == endpoint)
        return true;
    }
    return false;
  }
  // The receiver asks this only for a source that IsSignalServer has already accepted.
  TransportProtocol GetSignalServerProtocol(
      const mav_net::IPEndPoint& endpoint) const override {
    return static_cast<TransportProtocol>(
        manager_->signal_candidates_.GetAddressProtocol(endpoint));
  }

  // Works on the packet passed in, so the receiver hands over its own copy and splits it again
  // afterwards.
  bool Decrypt(mavel::CopyOnWriteBuffer* packet) override {
    return manager_->crypto_.Decrypt(packet);
  }

  // Ownership passes to the caller. The receiver takes a null result to mean that no task waits
  // under this number, as for a repeated answer.
  std::unique_ptr<SignalTask> RemoveTaskBySeq(uint32_t seq) override {
    return manager_->task_controller_->RemoveTaskBySeq(seq);
  }
  void HandleC2SResponse(const AccessC2SResponse& header,
                         const mavel::CopyOnWriteBuffer& body,
                         const mav_net::IPEndPoint& source,
                         mav_base::TimeTicks time) override {
    manager_->HandleC2SResponse(header, body, source, time);
  }
  void HandleS2CRequest(const AccessS2CRequest& request,
                        const mavel::CopyOnWriteBuffer& body,
                        const mav_net::IPEndPoint& source,
                        mav_base::TimeTicks time) override {
    // Requests from the access server and channel messages both go to the push handler, whereas
    // answers to our own requests go to the manager.
    manager_->push_handler_->HandleS2CRequest(request, body, source, time);
  }
  void HandleCustomMessage(const AccessChannelHeader& header,
                           const mavel::CopyOnWriteBuffer& body) override {
    manager_->push_handler_->HandleCustomMessage(header, body);
  }
  void HandleQueryConfigResponse(
      const mavel::CopyOnWriteBuffer& body) override {
    // The join flow is used without a null check, here and below, so it must exist before packets
    // are delivered.
    manager_->join_flow_->HandleQueryConfigResponse(body);
  }
  void HandleQueryAccessResponse(const SignalHeaderMessage& head,
                                 const mavel::CopyOnWriteBuffer& body,
                                 const mav_net::IPEndPoint& source,
                                 mav_base::TimeTicks time,
                                 TransportProtocol protocol) override {
    manager_->join_flow_->HandleQueryAccessResponse(head, body, source, time,
                                                    protocol);
  }

 private:
  SignalManager* const manager_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_PACKET_RECEIVER_HOST_H_
