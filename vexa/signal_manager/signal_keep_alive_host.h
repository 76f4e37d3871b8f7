// SignalManager::KeepAliveHost: what staying in the room reads of the
// signal manager and starts in it. Owned by the manager, which outlives
// the part pointing to it; called on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_KEEP_ALIVE_HOST_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_KEEP_ALIVE_HOST_H_

#include <memory>
#include <string>
#include <vector>

#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_in_room_requests.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_keep_alive.h"
#include "vexa/signal_manager/signal_publishing.h"

namespace vexa {

// Holds no state of its own: each override reads a member of the manager or forwards to one of its
// methods at the moment of the call. As a nested class it may reach the manager's private members,
// so the keep-alive part needs no friendship and depends on the Host interface alone.
class SignalManager::KeepAliveHost final : public SignalKeepAlive::Host {
 public:
  explicit KeepAliveHost(SignalManager* manager) : manager_(manager) {}

  // Handed out by reference, so what the keep-alive part writes here is at once what the receive
  // path sees through its own host, which returns the same object.
  SignalRoomState& state() override { return manager_->room_state_; }
  // The atomic itself is returned rather than a loaded value, so the caller can store or exchange
  // the room state as well as read it. The same holds for the quit reason below.
  std::atomic<uint32_t>& room_state() override { return manager_->state_; }
  std::atomic<uint32_t>& quit_reason() override {
    return manager_->quit_reason_;
  }
  VexaRole role() const override { return manager_->role(); }
  bool IsFirstJoinOrSwitchingRoom() const override {
    return manager_->IsFirstJoinOrSwitchingRoom();
  }
  std::string Prefix() const override { return manager_->Prefix(); }
  mav_base::TimeTicks NowTicks() const override { return manager_->NowTicks(); }
  int64_t NowMs() const override { return manager_->NowMs(); }
  void AddKeyPathPoint(uint32_t event, int64_t code) override {
    manager_->AddKeyPathPoint(event, code);
  }
  void SetConnectionState(uint32_t state) override {
    manager_->SetConnectionState(state);
  }

  // The raw pointers in this group are read from the manager on each call. A pointer kept across
  // calls would miss a later change in the manager, so fetch it again where it is used.
  SignalManager::Client* client() override { return manager_->client_; }
  TransportChannel* transport() override { return manager_->transport_; }
  PingTool* ping_tool() override { return manager_->ping_tool_; }
  LocalChannelManager* local_channel_manager() override {
    return manager_->local_channel_manager_;
  }
  RemoteChannelManagerProxy* remote_channel_manager() override {
    return manager_->remote_channel_manager_;
  }
  RemoteUserManager& remote_user_manager() override {
    return manager_->remote_user_manager_;
  }
  // A borrowed view of an object the manager owns through a smart pointer: null when the manager
  // holds none, and not to be deleted by the caller.
  MixedTranscodingManager* mixed_transcoding() override {
    return manager_->mixed_transcoding_.get();
  }
  StatsCollector* stats_collector() override {
    return manager_->stats_collector_.get();
  }
  FunctionRequestStatsUtil* function_stats() override {
    return manager_->function_stats_.get();
  }
  SwitchRoleController* switch_role_controller() override {
    return manager_->switch_role_controller_.get();
  }
  // The owning pointer is returned by reference, so the caller can put a new channel in place or
  // reset it. Doing so destroys the old channel, and raw pointers to it dangle from then on.
  std::unique_ptr<RemoteMessageChannel>& message_channel() override {
    return manager_->message_channel_;
  }

  // Tasks built with this client report to the manager itself, not to the keep-alive part.
  SignalTask::Client* task_client() override { return manager_; }
  const scoped_refptr<mavel::OnlineLogger>& logger() const override {
    return manager_->logger_;
  }
  const mav_base::TickClock* tick_clock() const override {
    return manager_->tick_clock_;
  }
  SignalTaskController* task_controller() override {
    return manager_->task_controller_.get();
  }
  // Numbers come from the manager, not from a counter of this part, because an answer is matched
  // to its waiting task by this number.
  uint32_t NextSeq() override { return manager_->NextSeq(); }

  // This is the list the receive path checks signal senders against, so changing it also changes
  // which packets are accepted.
  SignalManager::SignalServerCandidate& signal_candidates() override {
    return manager_->signal_candidates_;
  }
  std::unique_ptr<SignalTask>& access_query_task() override {
    return manager_->access_query_task_;
  }

  mavel::CopyOnWriteBuffer BuildPacket(const uint8_t* data,
                                       size_t size,
                                       bool force_encrypt) override {
    return manager_->BuildPacket(data, size, force_encrypt);
  }
  void SendOnServerChannel(const mavel::Buffer& frame,
                           uint32_t cmd,
                           uint32_t seq,
                           uint32_t index) override {
    manager_->SendOnServerChannel(frame, cmd, seq, index);
  }
  void DestroyAllNetworkChannels() override {
    manager_->DestroyAllNetworkChannels();
  }

  // A reference to the manager's function object. An empty std::function must not be called, so
  // test it first where it may be unset.
  const std::function<uint32_t()>& network_type_source() const override {
    return manager_->network_type_source_;
  }
  const std::function<int()>& background_source() const override {
    return manager_->background_source_;
  }

  // These three dereference the manager's pointers without a check, so the parts must already
  // exist when they are called.
  SignalJoinFlow& join_flow() override { return *manager_->join_flow_; }
  SignalInRoomRequests& in_room() override { return *manager_->in_room_; }
  SignalPublishing& publishing() override { return *manager_->publishing_; }

  void Reset(bool keep_enter_room, bool keep_remote_info) override {
    manager_->Reset(keep_enter_room, keep_remote_info);
  }
  void RequestStatsReport(
      const mav_base::Optional<LocalChannelStatsReport>& local,
      const std::vector<RemoteChannelStatsReport>& remotes) override {
    manager_->RequestStatsReport(local, remotes);
  }
  void DoPerformanceCheck() override { manager_->DoPerformanceCheck(); }

 private:
  SignalManager* const manager_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_KEEP_ALIVE_HOST_H_
