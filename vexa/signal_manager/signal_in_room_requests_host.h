// SignalManager::InRoomRequestsHost: what the in-room requests read of the
// signal manager and start in it. Owned by the manager, which outlives the
// part pointing to it; called on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_IN_ROOM_REQUESTS_HOST_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_IN_ROOM_REQUESTS_HOST_H_

#include <memory>
#include <string>
#include <utility>

#include "vexa/signal/s2c_response_header.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_in_room_requests.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_keep_alive.h"

namespace vexa {

class SignalManager::InRoomRequestsHost final
    : public SignalInRoomRequests::Host {
 public:
  explicit InRoomRequestsHost(SignalManager* manager) : manager_(manager) {}

  SignalRoomState& state() override { return manager_->room_state_; }
  uint32_t GetRoomState() const override { return manager_->state_.load(); }
  std::atomic<uint32_t>& quit_reason() override {
    return manager_->quit_reason_;
  }
  VexaRole role() const override { return manager_->role(); }
  std::string Prefix() const override { return manager_->Prefix(); }
  mav_base::TimeTicks NowTicks() const override { return manager_->NowTicks(); }
  int64_t NowMs() const override { return manager_->NowMs(); }
  void AddKeyPathPoint(uint32_t event, int64_t code) override {
    manager_->AddKeyPathPoint(event, code);
  }

  SignalManager::Client* client() override { return manager_->client_; }
  LocalChannelManager* local_channel_manager() override {
    return manager_->local_channel_manager_;
  }
  RemoteChannelManagerProxy* remote_channel_manager() override {
    return manager_->remote_channel_manager_;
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
  FunctionRequestStatsUtil* function_stats() override {
    return manager_->function_stats_.get();
  }
  SwitchRoleController* switch_role_controller() override {
    return manager_->switch_role_controller_.get();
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
  void QueueInRoomTask(std::unique_ptr<SignalTask> task,
                       const mavel::Buffer& frame,
                       uint64_t hash) override {
    manager_->QueueInRoomTask(std::move(task), frame, hash);
  }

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
  mavel::CopyOnWriteBuffer BuildPacket(const uint8_t* data,
                                       size_t size,
                                       bool force_encrypt) override {
    return manager_->BuildPacket(data, size, force_encrypt);
  }
  void SendPacket(const mavel::CopyOnWriteBuffer& buffer,
                  uint32_t channel_id) override {
    manager_->SendPacket(buffer, channel_id);
  }
  const std::string& packet_key() const override {
    return manager_->crypto_.key();
  }

  const std::function<SignalManager::DeviceValues()>& device_reader()
      const override {
    return manager_->device_reader_;
  }
  const std::function<int()>& background_source() const override {
    return manager_->background_source_;
  }

  uint32_t CurrentNetworkType() const override {
    return manager_->keep_alive_->CurrentNetworkType();
  }
  internal::AbilityOptionsSettings GetAbilityOptions(
      bool with_join_params) override {
    return manager_->join_flow_->GetAbilityOptions(with_join_params);
  }
  bool CheckRoomId(uint32_t room_id,
                   const std::string& str_room_id) const override {
    return manager_->CheckRoomId(room_id, str_room_id);
  }
  void RequestAccessServerInfo(const VexaInitParams& params) override {
    manager_->join_flow_->RequestAccessServerInfo(params);
  }
  void Reset(bool keep_enter_room, bool keep_remote_info) override {
    manager_->Reset(keep_enter_room, keep_remote_info);
  }
  void RequestLeaveRoom() override { manager_->RequestLeaveRoom(); }

 private:
  SignalManager* const manager_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_IN_ROOM_REQUESTS_HOST_H_
