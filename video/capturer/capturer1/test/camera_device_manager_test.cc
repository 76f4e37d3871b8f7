/*
 * Checks the manager's single instance and the delivery of camera states to observers on their own
 * threads. The second test registers observers from two task threads and one plain thread,
 * switches and stops the camera, then drains the capture queue and both threads before it compares
 * what was recorded.
 */
#include "video/capturer/capturer1/camera_device_manager.h"

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "shims/avfoundation/av_capture_device.h"
#include "video/mac/Capture/zyc_capturer_factory.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {
namespace video {
namespace {

using mav_base::PlatformThread;
using mav_base::PlatformThreadId;

// Records each state with the thread it arrived on. The mutex guards the callbacks; the test reads
// the vectors without it, once the threads have been drained.
class StateObserver : public CameraSystemEventObserver {
 public:
  void OnCameraDeviceAdd(const std::string&) override {}
  void OnCameraDeviceRemove(const std::string&) override {}
  void OnCameraStateChanged(const std::string&, int state) override {
    std::lock_guard<std::mutex> hold(mutex);
    states.push_back(state);
    threads.push_back(PlatformThread::CurrentId());
  }
  std::mutex mutex;
  std::vector<int> states;
  std::vector<PlatformThreadId> threads;
};

// Runs `task` on `thread` and blocks until it is done, which is why pointers to the locals can be
// posted. Calling it from `thread` itself would wait forever. An empty task serves as a barrier
// for everything posted earlier.
void RunOn(mav_base::Thread* thread, std::function<void()> task) {
  std::promise<void> done;
  thread->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](std::function<void()>* t, std::promise<void>* d) {
                       (*t)();
                       d->set_value();
                     },
                     &task, &done));
  done.get_future().wait();
}

TEST(CameraDeviceManagerTest, OneInstanceWithNoPreviewFocusOrFaceMode) {
  CameraDeviceManager* manager = CameraDeviceManager::GetInstance();
  EXPECT_EQ(manager, CameraDeviceManager::GetInstance());
  EXPECT_FALSE(manager->IsCameraFocusPositionInPreviewSupported());
  EXPECT_FALSE(manager->IsCameraAutoFocusFaceModeSupported());
}

TEST(CameraDeviceManagerTest, ObserversHearTheCameraStateOnTheirOwnSequences) {
  zy_shim::ResetAVCaptureCamerasForTesting();
  CameraDeviceManager* manager = CameraDeviceManager::GetInstance();
  // The instance is shared by the whole process, so counts are compared with this starting value
  // instead of 0.
  const size_t before = manager->ObserverCountForTesting();
  mav_base::Thread first("observer-1");
  mav_base::Thread second("observer-2");
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  StateObserver a, b, unsequenced;
  RunOn(&first, [&] { manager->AddObserver(&a); });
  RunOn(&second, [&] { manager->AddObserver(&b); });
  // A plain thread has no task sequence: the observer is not added.
  std::thread([&] { manager->AddObserver(&unsequenced); }).join();
  EXPECT_EQ(manager->ObserverCountForTesting(), before + 2);

  manager->SwitchCamera(false);
  // The manager offers no stop, so the test takes the shared capturer and stops it directly.
  auto capturer = std::dynamic_pointer_cast<ZyIVideoCaptureInterface>(
      ZyCCameraDeviceManager::cameraCapturerWithId(""));
  ASSERT_TRUE(capturer);
  capturer->stop();
  // The order matters: the capture queue is drained first, so its notifications are already posted
  // when the empty tasks flush the observer threads.
  ZyCDispatchQueue::captureQueue()->runSync([] {});
  RunOn(&first, [] {});
  RunOn(&second, [] {});

  // Switching to the back camera reports 2, and stopping reports 0.
  EXPECT_EQ(a.states, (std::vector<int>{2, 0}));
  EXPECT_EQ(b.states, (std::vector<int>{2, 0}));
  EXPECT_TRUE(unsequenced.states.empty());
  for (PlatformThreadId id : a.threads)
    EXPECT_EQ(id, first.GetThreadId());
  for (PlatformThreadId id : b.threads)
    EXPECT_EQ(id, second.GetThreadId());
  EXPECT_FALSE(manager->IsFrontCamera());

  manager->SwitchCamera(true);
  // Drains the front switch first, so its notifications are posted ahead of the removals.
  ZyCDispatchQueue::captureQueue()->runSync([] {});
  // The manager keeps raw pointers, so both observers must be removed before these locals go out
  // of scope.
  RunOn(&first, [&] { manager->RemoveObserver(&a); });
  RunOn(&second, [&] { manager->RemoveObserver(&b); });
  EXPECT_EQ(manager->ObserverCountForTesting(), before);
}

}  // namespace
}  // namespace video
}  // namespace mavel
