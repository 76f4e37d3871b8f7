// SignalManager::PushHandlerHost: what the push handler reads of the
// signal manager and starts in it. Owned by the manager, which outlives
// the handler pointing to it; called on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_HOST_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_HOST_H_

#include <string>

#include "vexa/signal/s2c_response_header.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_packet_receiver.h"
#include "vexa/signal_manager/signal_push_handler.h"

namespace vexa {

// Gives the push handler a narrow way into the manager's private members, which a nested class may
// use. Every override forwards at the moment of the call and nothing is cached here, so the
// handler works with the manager's current members even if one is replaced between two pushes.
class SignalManager::PushHandlerHost final : public SignalPushHandler::Host {
 public:
  explicit PushHandlerHost(SignalManager* manager) : manager_(manager) {}

  // A reference to the live struct, not a copy: what the handler writes through it is at once what
  // the manager's other parts read.
  SignalRoomState& state() override { return manager_->room_state_; }
  // Each call loads state_ afresh, so code that tests several states should keep one returned
  // value rather than call again.
  uint32_t GetRoomState() const override { return manager_->state_.load(); }
  std::string Prefix() const override { return manager_->Prefix(); }
  mav_base::TimeTicks NowTicks() const override { return manager_->NowTicks(); }
  int64_t NowMs() const override { return manager_->NowMs(); }
  void AddKeyPathPoint(uint32_t event, int64_t code) override {
    manager_->AddKeyPathPoint(event, code);
  }
  void AddReceiveKeyPathPoint(int64_t code) override {
    manager_->AddReceiveKeyPathPoint(code);
  }

  SignalManager::Client* client() override { return manager_->client_; }
  // Handed out by reference, so callers make no null check here, unlike with the pointers below.
  RemoteUserManager& remote_user_manager() override {
    return manager_->remote_user_manager_;
  }
  LocalChannelManager* local_channel_manager() override {
    return manager_->local_channel_manager_;
  }
  RemoteChannelManagerProxy* remote_channel_manager() override {
    return manager_->remote_channel_manager_;
  }
  // The pointer is only lent. Ownership stays with the manager's member, so callers must neither
  // delete it nor keep it beyond that member's life.
  MixedTranscodingManager* mixed_transcoding() override {
    return manager_->mixed_transcoding_.get();
  }
  PingTool* ping_tool() override { return manager_->ping_tool_; }
  RemoteMessageChannel* message_channel() override {
    return manager_->message_channel_.get();
  }
  SignalTaskController* task_controller() override {
    return manager_->task_controller_.get();
  }

  // Returned by value, which needs the complete header type; hence the include of
  // s2c_response_header.h, where the handler's own header gets by with a forward declaration.
  S2CResponseHeader BuildAnswerHeader(uint32_t seq,
                                      uint32_t cmd,
                                      uint64_t tinyid) const override {
    return manager_->BuildAnswerHeader(seq, cmd, tinyid);
  }
  void SendOnServerChannel(const mavel::Buffer& frame,
                           uint32_t cmd,
                           uint32_t seq,
                           uint32_t index) override {
    manager_->SendOnServerChannel(frame, cmd, seq, index);
  }

  void SwitchQosSceneIfNeeded(bool remote_users_empty) override {
    manager_->SwitchQosSceneIfNeeded(remote_users_empty);
  }
  void ScheduleReconnect(mav_base::TimeDelta delay,
                         bool keep_enter_room,
                         bool keep_remote_info) override {
    manager_->ScheduleReconnect(delay, keep_enter_room, keep_remote_info);
  }
  void DispatchSignalFromAccessServer(const mavel::CopyOnWriteBuffer& packet,
                                      const mav_net::IPEndPoint& source,
                                      mav_base::TimeTicks time) override {
    // Feeds the rebuilt packet back into the receiver with the caller's source and time unchanged.
    // receiver_ is used without a null check, so it must exist by then.
    manager_->receiver_->DispatchSignalFromAccessServer(packet, source, time);
  }

 private:
  // Not owned, set once and dereferenced unchecked by every override, so it must not be null.
  SignalManager* const manager_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_PUSH_HANDLER_HOST_H_
