/*
 * Checks that abnormal audio events broadcast through the notification centre become points at the
 * engine only while a receiver is started. Broadcasts and observer counts run on the main queue
 * through OnMainQueue(), which waits for them, so the test thread can read the engine straight
 * afterwards.
 */
#include "sdk/vexa/pipeline_notification_receiver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/test/fake_vexa_engine.h"

namespace mavel {
namespace vexa {
namespace {

using AbnormalEventCallback =
    std::function<void(audio::ZyAbnormalEvent, const std::string&)>;

// Runs `task` on the main queue, where the centre lives, and waits.
void OnMainQueue(std::function<void()> task) {
  // The task refers to locals of this frame, which stay alive because Wait() returns only after
  // Signal(). Calling this from the main queue would block the very queue it waits for.
  mav_base::WaitableEvent done;
  core::GetMainQueue()->ForceAsync(FROM_HERE,
                                   std::function<void()>([&task, &done] {
                                     task();
                                     done.Signal();
                                   }));
  done.Wait();
}

void Broadcast(audio::ZyAbnormalEvent event) {
  OnMainQueue([event] {
    core::BroadcastEvent<AbnormalEventCallback>(
        core::NotificationId::kAudioAbnormalEvent, std::string(), event,
        std::string("abnormal"));
  });
}

TEST(PipelineNotificationReceiverTest, FilesAbnormalEventsOnlyWhileStarted) {
  struct Case {
    int starts;
    bool stop_first;
    size_t points_per_event;
  };
  const Case kCases[] = {
      {0, false, 0},  // never started
      {0, true, 0},   // a stop without a start removes nothing
      {1, false, 1},
      {2, false, 2},  // each start subscribes once more
  };
  for (const auto& c : kCases) {
    FakeVexaEngine engine(nullptr);
    auto receiver = PipelineNotificationReceiver::Create();
    if (c.stop_first)
      receiver->Stop();
    for (int i = 0; i < c.starts; ++i)
      receiver->Start(&engine);
    Broadcast(audio::kZyAbnormalEventLongSilence);
    Broadcast(audio::kZyAbnormalEventLongSilence);
    std::vector<::vexa::KeyPathPoint> points = engine.points();
    // Two events were broadcast, so two starts give 2 * 2 = 4 points.
    ASSERT_EQ(2 * c.points_per_event, points.size()) << c.starts;
    for (const auto& point : points) {
      EXPECT_EQ(39001u, point.event);
      EXPECT_EQ(audio::kZyAbnormalEventLongSilence, point.code);
    }
    // One stop removes every subscription of the receiver.
    receiver->Stop();
    // An empty task flushes the queue, so anything Stop() put there is done before the next
    // broadcast.
    OnMainQueue([] {});
    Broadcast(audio::kZyAbnormalEventLongSilence);
    EXPECT_EQ(points.size(), engine.points().size());
    // Starts at 1 so that a count that is never written fails the check.
    size_t left = 1;
    OnMainQueue([&left] {
      left = core::NotificationCenter::GetInstance()->ObserverCountForTesting(
          core::NotificationId::kAudioAbnormalEvent, std::string());
    });
    EXPECT_EQ(0u, left);
  }
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
