// SignalManager::JoinFlowHost: what the join reads of the signal manager
// and starts in it. Owned by the manager, which outlives the part pointing
// to it; called on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_JOIN_FLOW_HOST_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_JOIN_FLOW_HOST_H_

#include <memory>
#include <string>
#include <vector>

#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_keep_alive.h"
#include "vexa/signal_manager/signal_publishing.h"

namespace vexa {

class SignalManager::JoinFlowHost final : public SignalJoinFlow::Host {
 public:
  explicit JoinFlowHost(SignalManager* manager) : manager_(manager) {}

  SignalRoomState& state() override { return manager_->room_state_; }
  std::atomic<uint32_t>& room_state() override { return manager_->state_; }
  std::atomic<uint32_t>& quit_reason() override {
    return manager_->quit_reason_;
  }
  VexaRole role() const override { return manager_->role(); }
  std::string Prefix() const override { return manager_->Prefix(); }
  mav_base::TimeTicks NowTicks() const override { return manager_->NowTicks(); }
  int64_t NowWallMs() const override { return manager_->NowWallMs(); }
  void AddKeyPathPoint(uint32_t event, int64_t code) override {
    manager_->AddKeyPathPoint(event, code);
  }
  void SetConnectionState(uint32_t state) override {
    manager_->SetConnectionState(state);
  }

  SignalManager::Client* client() override { return manager_->client_; }
  mavel::EnvironmentConfig* environment() override {
    return manager_->environment_;
  }
  SignalServerResolver* resolver() override { return manager_->resolver_; }
  StorageProxy* storage_proxy() override {
    return manager_->storage_proxy_.get();
  }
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
  MixedTranscodingManager* mixed_transcoding() override {
    return manager_->mixed_transcoding_.get();
  }
  PublishMediaStreamManager* publish_manager() override {
    return manager_->publish_manager_.get();
  }
  StatsCollector* stats_collector() override {
    return manager_->stats_collector_.get();
  }
  SwitchRoleController* switch_role_controller() override {
    return manager_->switch_role_controller_.get();
  }
  BizInfoParser& biz_info_parser() override {
    return manager_->biz_info_parser_;
  }
  std::unique_ptr<RemoteMessageChannel>& message_channel() override {
    return manager_->message_channel_;
  }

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
  uint32_t NextSeq() override { return manager_->NextSeq(); }

  SignalManager::SignalServerCandidate& signal_candidates() override {
    return manager_->signal_candidates_;
  }
  std::vector<SignalManager::ServerCandidate>& access_candidates() override {
    return manager_->access_candidates_;
  }
  std::unique_ptr<SignalTask>& access_query_task() override {
    return manager_->access_query_task_;
  }

  PacketCrypto& crypto() override { return manager_->crypto_; }
  mavel::CopyOnWriteBuffer BuildPacket(const uint8_t* data,
                                       size_t size,
                                       bool force_encrypt) override {
    return manager_->BuildPacket(data, size, force_encrypt);
  }
  uint32_t CreateNetworkChannel(const mav_net::IPEndPoint& endpoint,
                                TransportProtocol protocol) override {
    return manager_->CreateNetworkChannel(endpoint, protocol);
  }
  void DestroyAllNetworkChannels() override {
    manager_->DestroyAllNetworkChannels();
  }

  const std::function<int()>& detect_ip_stack() const override {
    return manager_->detect_ip_stack_;
  }

  SignalKeepAlive& keep_alive() override { return *manager_->keep_alive_; }
  SignalPublishing& publishing() override { return *manager_->publishing_; }

  void Reset(bool keep_enter_room, bool keep_remote_info) override {
    manager_->Reset(keep_enter_room, keep_remote_info);
  }
  void RequestLeaveRoom() override { manager_->RequestLeaveRoom(); }
  void SetQosAppScene(uint32_t scene) override {
    manager_->SetQosAppScene(scene);
  }
  void SwitchQosSceneIfNeeded(bool remote_users_empty) override {
    manager_->SwitchQosSceneIfNeeded(remote_users_empty);
  }
  void AllowReceiveSubVideo(bool allowed) override {
    manager_->AllowReceiveSubVideo(allowed);
  }

 private:
  SignalManager* const manager_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_JOIN_FLOW_HOST_H_
