// SignalManager::PublishingHost: what the publishing part reads of the
// signal manager and starts in it. Owned by the manager, which outlives
// the part pointing to it; called on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_PUBLISHING_HOST_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_PUBLISHING_HOST_H_

#include <memory>
#include <string>
#include <utility>

#include "vexa/signal_manager.h"
#include "vexa/signal_manager/signal_join_flow.h"
#include "vexa/signal_manager/signal_publishing.h"

namespace vexa {

// Hands the publishing part its view of the signal manager: the overrides only forward to a member
// or method of the manager and keep nothing but the pointer to it. References such as state()
// refer to the manager's own objects, so a write through them is at once seen by its other parts.
// Raw pointers are lent, with ownership staying in the manager.
class SignalManager::PublishingHost final : public SignalPublishing::Host {
 public:
  explicit PublishingHost(SignalManager* manager) : manager_(manager) {}

  SignalRoomState& state() override { return manager_->room_state_; }
  // A snapshot taken at the call; read it once where several decisions must agree.
  uint32_t GetRoomState() const override { return manager_->state_.load(); }
  std::string Prefix() const override { return manager_->Prefix(); }
  int64_t NowMs() const override { return manager_->NowMs(); }

  SignalManager::Client* client() override { return manager_->client_; }
  MixedTranscodingManager* mixed_transcoding() override {
    return manager_->mixed_transcoding_.get();
  }
  PublishMediaStreamManager* publish_manager() override {
    return manager_->publish_manager_.get();
  }
  BizInfoParser& biz_info_parser() override {
    return manager_->biz_info_parser_;
  }

  // The manager itself is the client, so tasks made by the publishing part call back into the
  // manager and not into that part.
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
  // Takes the task over: the caller's pointer is empty afterwards, so anything needed from the
  // task must be read before.
  void QueueInRoomTask(std::unique_ptr<SignalTask> task,
                       const mavel::Buffer& frame,
                       uint64_t hash) override {
    manager_->QueueInRoomTask(std::move(task), frame, hash);
  }

  // Needs join_flow_ to be set, as does GetAbilityOptions.
  std::string RoomIdText() const override {
    return manager_->join_flow_->RoomIdText();
  }
  internal::AbilityOptionsSettings GetAbilityOptions(
      bool with_join_params) override {
    return manager_->join_flow_->GetAbilityOptions(with_join_params);
  }
  void NotifyAbilityOptionsChanged() override {
    manager_->NotifyAbilityOptionsChanged();
  }
  bool CheckRequestOperationValid(std::string* message) const override {
    return manager_->CheckRequestOperationValid(message);
  }

 private:
  SignalManager* const manager_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_PUBLISHING_HOST_H_
