// PipelineNotificationReceiver: files the audio side's abnormal-audio
// broadcasts (notification id 55) as key-path points of the room engine
// while the pipeline is in a room, so they reach the room's report.
//
// Owned by its pipeline (shared: a filed subscription keeps it alive until
// its removal has run). Start and Stop come from the pipeline's runner; the
// subscription and every broadcast run on the main queue. The engine
// pointer is guarded by `lock_`.
#ifndef SDK_VEXA_PIPELINE_NOTIFICATION_RECEIVER_H_
#define SDK_VEXA_PIPELINE_NOTIFICATION_RECEIVER_H_

#include <memory>
#include <mutex>
#include <string>

#include "common_audio/base/audio_types.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {

class PipelineNotificationReceiver
    : public std::enable_shared_from_this<PipelineNotificationReceiver> {
 public:
  // The key-path event of an abnormal audio event.
  static constexpr uint32_t kAbnormalEventKeyPathEvent = 39001;

  static std::shared_ptr<PipelineNotificationReceiver> Create();

  // `engine` (not owned) outlives the next Stop.
  void Start(::vexa::Engine* engine);
  void Stop();
  // The subscription's callback (main queue).
  void OnReceiveAbnormalEvent(audio::ZyAbnormalEvent event,
                              const std::string& message);

 private:
  PipelineNotificationReceiver() = default;

  std::mutex lock_;
  ::vexa::Engine* engine_ = nullptr;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_NOTIFICATION_RECEIVER_H_
