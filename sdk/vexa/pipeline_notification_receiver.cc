#include "sdk/vexa/pipeline_notification_receiver.h"

#include <functional>

#include "base/location.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "vexa/internal/room_records.h"

namespace mavel {
namespace vexa {
namespace {

using AbnormalEventCallback =
    std::function<void(audio::ZyAbnormalEvent, const std::string&)>;

}  // namespace

// static
std::shared_ptr<PipelineNotificationReceiver>
PipelineNotificationReceiver::Create() {
  return std::shared_ptr<PipelineNotificationReceiver>(
      new PipelineNotificationReceiver());
}

void PipelineNotificationReceiver::Start(::vexa::Engine* engine) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    engine_ = engine;
  }
  std::shared_ptr<PipelineNotificationReceiver> self = shared_from_this();
  core::GetMainQueue()->RunAsync(
      FROM_HERE, std::function<void()>([self] {
        core::SubscribeEvent(
            core::NotificationId::kAudioAbnormalEvent, std::string(),
            core::Location(__FILE__, __LINE__), std::weak_ptr<void>(self),
            AbnormalEventCallback([self](audio::ZyAbnormalEvent event,
                                         const std::string& message) {
              self->OnReceiveAbnormalEvent(event, message);
            }));
      }));
}

void PipelineNotificationReceiver::Stop() {
  std::shared_ptr<PipelineNotificationReceiver> self = shared_from_this();
  core::GetMainQueue()->RunAsync(
      FROM_HERE, std::function<void()>([self] {
        core::NotificationCenter::GetInstance()->UnsubscribeEvent(
            core::NotificationId::kAudioAbnormalEvent, std::string(),
            std::weak_ptr<void>(self));
      }));
  std::lock_guard<std::mutex> lock(lock_);
  engine_ = nullptr;
}

void PipelineNotificationReceiver::OnReceiveAbnormalEvent(
    audio::ZyAbnormalEvent event,
    const std::string& message) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!engine_)
    return;
  LOG(INFO) << "Receive notification, abnormal event id " << event
            << " msg: " << message;
  engine_->AddKeyPathPoint(::vexa::KeyPathPoint(
      kAbnormalEventKeyPathEvent, event,
      static_cast<uint64_t>(mav_base::TimeTicks::NowMs())));
}

}  // namespace vexa
}  // namespace mavel
