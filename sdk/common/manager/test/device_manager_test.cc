#include "sdk/common/manager/device_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/threading/thread.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/common/manager/test/fake_manager_parts.h"
#include "testing/scoped_log_recorder.h"
#include "testing/test_simple_task_runner.h"

namespace mavel {
namespace manager {
namespace device_manager_test {
namespace {

using testing::Call;
using testing::CallLog;
using Calls = std::vector<std::string>;

class RecordingClient : public DeviceManager::Client {
 public:
  explicit RecordingClient(std::shared_ptr<CallLog> log)
      : log_(std::move(log)) {}
  ~RecordingClient() override = default;
  void OnFirstVideoFrame(const std::string& user_id,
                         uint32_t width,
                         uint32_t height) override {
    log_->Add(
        Call("client OnFirstVideoFrame", "[" + user_id + "]", width, height));
  }
  void OnError(int code, const std::string& message) override {
    log_->Add(Call("client OnError", code, message));
  }
  void OnWarning(int code, const std::string& message) override {
    log_->Add(Call("client OnWarning", code, message));
  }

 private:
  const std::shared_ptr<CallLog> log_;
};

class DeviceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runner_thread_.Start());
    runner_ = runner_thread_.task_runner();
    manager_ =
        std::make_shared<DeviceManager>(&device_, &camera_, nullptr, runner_,
                                        proxy_, client_, dispatcher_, nullptr);
    manager_->SetVolumeTypeTarget([this](audio::AudioDeviceSystemVolumeType t) {
      log_->Add(Call("quality SetSystemVolumeType", static_cast<int>(t)));
    });
  }

  void TearDown() override {
    manager_.reset();
    runner_thread_.Stop();
  }

  std::vector<std::string> Settle() {
    testing::Flush(runner_.get());
    dispatcher_->RunAll();
    return log_->Take();
  }

  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  testing::FakeAudioDevice device_{log_};
  testing::FakeCamera camera_{log_};
  scoped_refptr<testing::FakeDispatcher> dispatcher_ =
      mav_base::MakeRefCounted<testing::FakeDispatcher>();
  std::shared_ptr<testing::FakeProxy> proxy_ =
      std::make_shared<testing::FakeProxy>(log_);
  std::shared_ptr<RecordingClient> client_ =
      std::make_shared<RecordingClient>(log_);
  mav_base::Thread runner_thread_{"dm-runner"};
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  std::shared_ptr<DeviceManager> manager_;
};

TEST_F(DeviceManagerTest, OperationsWriteTheirLineAndReachTheirTarget) {
  video::VideoCaptureParams back;
  back.is_front = false;
  struct Case {
    const char* line;
    std::function<int(DeviceManager*)> op;
    Calls expected;
  };
  const Case kCases[] = {
      {"dm_api: SwitchCamera [front_camera:False]",
       [](DeviceManager* m) { return m->SwitchCamera(false); },
       {"cam SwitchCamera 0", "proxy SetCaptureParams " + back.ToString()}},
      {"dm_api: SetCameraZoomRatio [zoom_ratio:2.5]",
       [](DeviceManager* m) { return m->SetCameraZoomRatio(2.5f); },
       {"cam SetCameraZoomRatio 2.5"}},
      {"dm_api: EnableCameraAutoFocus [enabled:True]",
       [](DeviceManager* m) { return m->EnableCameraAutoFocus(true); },
       {"cam EnableCameraAutoFocus 1"}},
      {"dm_api: SetCameraFocusPosition [x:10.9|y:-3.7]",
       [](DeviceManager* m) { return m->SetCameraFocusPosition(10.9f, -3.7f); },
       {"proxy SetCameraFocusPosition 10 -3"}},
      {"dm_api: SetExposureTargetBias [bias:-0.5]",
       [](DeviceManager* m) { return m->SetExposureTargetBias(-0.5f); },
       {"cam SetExposureTargetBias -0.5"}},
      {"dm_api: SetCaptureResolution [width:1280|heigth:720]",
       [](DeviceManager* m) { return m->SetCaptureResolution(1280, 720); },
       {"cam SetCaptureResolution 1280 720"}},
      {"dm_api: SetAudioRoute [route:Speakerphone]",
       [](DeviceManager* m) {
         return m->SetAudioRoute(internal::kAudioRouteSpeakerphone);
       },
       {"dev SetPlayRoute 2"}},
      {"dm_api: SetAudioRoute [route:Earpiece]",
       [](DeviceManager* m) {
         return m->SetAudioRoute(internal::kAudioRouteEarpiece);
       },
       {"dev SetPlayRoute 1"}},
      {"dm_api: SetAudioRoute [route:]",
       [](DeviceManager* m) {
         return m->SetAudioRoute(static_cast<internal::AudioRoute>(2));
       },
       {}},
      {"dm_api: SetAudioRoute [route:]",
       [](DeviceManager* m) {
         return m->SetAudioRoute(static_cast<internal::AudioRoute>(-5));
       },
       {}},
      {"dm_api: SetSystemVolumeType [type:Auto]",
       [](DeviceManager* m) {
         return m->SetSystemVolumeType(internal::kSystemVolumeTypeAuto);
       },
       {"quality SetSystemVolumeType 0"}},
      {"dm_api: SetSystemVolumeType [type:Media]",
       [](DeviceManager* m) {
         return m->SetSystemVolumeType(internal::kSystemVolumeTypeMedia);
       },
       {"quality SetSystemVolumeType 1"}},
      {"dm_api: SetSystemVolumeType [type:Voip]",
       [](DeviceManager* m) {
         return m->SetSystemVolumeType(internal::kSystemVolumeTypeVoip);
       },
       {"quality SetSystemVolumeType 2"}},
      {"dm_api: SetSystemVolumeType [type:]",
       [](DeviceManager* m) {
         return m->SetSystemVolumeType(
             static_cast<internal::SystemVolumeType>(3));
       },
       {"quality SetSystemVolumeType 0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    mav_testing::ScopedLogRecorder logs;
    EXPECT_EQ(0, c.op(manager_.get()));
    EXPECT_EQ(c.expected, Settle());
    EXPECT_EQ(1, logs.Count(c.line));
  }
}

TEST_F(DeviceManagerTest, TorchAnswersMinusOneWithoutATorchButStillLogs) {
  struct Case {
    bool has_torch;
    int result;
    Calls expected;
  };
  const Case kCases[] = {
      {false, -1, {}},
      {true, 0, {"cam EnableCameraTorch 1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.has_torch);
    camera_.torch_ = c.has_torch;
    mav_testing::ScopedLogRecorder logs;
    EXPECT_EQ(c.result, manager_->EnableCameraTorch(true));
    EXPECT_EQ(c.expected, Settle());
    EXPECT_EQ(1, logs.Count("dm_api: EnableCameraTorch [enabled:True]"));
  }
}

TEST_F(DeviceManagerTest, CameraQueriesAreAnsweredAtOnce) {
  // The runner is held: an answer that waited for it would never come.
  mav_base::WaitableEvent release;
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                       mav_base::Unretained(&release)));
  EXPECT_TRUE(manager_->IsFrontCamera());
  EXPECT_TRUE(manager_->IsCameraZoomSupported());
  EXPECT_FLOAT_EQ(5.5f, manager_->GetCameraZoomMaxRatio());
  EXPECT_TRUE(manager_->IsAutoFocusEnabled());
  EXPECT_FALSE(manager_->IsCameraTorchSupported());
  release.Signal();
  EXPECT_EQ(Calls{}, Settle());
}

TEST_F(DeviceManagerTest, StepsAfterThePipelineIsGoneDoNothing) {
  mav_base::WaitableEvent release;
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                       mav_base::Unretained(&release)));
  manager_->SetAudioRoute(internal::kAudioRouteEarpiece);
  manager_->SwitchCamera(true);
  proxy_.reset();
  release.Signal();
  EXPECT_EQ(Calls{}, Settle());
}

TEST_F(DeviceManagerTest, TheRunningCameraSetsTheStereoCaptureDirection) {
  manager_->OnCameraStateChanged("", 2);
  manager_->OnCameraStateChanged("", 1);
  manager_->OnCameraStateChanged("", 0);
  EXPECT_EQ((Calls{"dev SetStereoCaptureDirection 0",
                   "dev SetStereoCaptureDirection 1",
                   "dev SetStereoCaptureDirection 1"}),
            Settle());
}

TEST_F(DeviceManagerTest, ValidatorCreationWatchesTheDeviceAndTheCameras) {
  // A manager that never watched leaves the device alone when it goes.
  manager_.reset();
  EXPECT_EQ(Calls{}, log_->Take());
  manager_ =
      std::make_shared<DeviceManager>(&device_, &camera_, nullptr, runner_,
                                      proxy_, client_, dispatcher_, nullptr);
  const size_t before = camera_.ObserverCountForTesting();
  // Camera observers register from a task sequence, as the pipeline's is.
  mav_base::ScopedTestSimpleTaskRunner sequence;
  manager_->CreateAudioDeviceValidator();
  EXPECT_EQ((Calls{"dev AddObserver"}), log_->Take());
  EXPECT_EQ(before + 1, camera_.ObserverCountForTesting());
  manager_.reset();
  EXPECT_EQ((Calls{"dev RemoveObserver"}), log_->Take());
  EXPECT_EQ(before, camera_.ObserverCountForTesting());
}

TEST_F(DeviceManagerTest, ProducerEventsReachTheClientWhileThePipelineLives) {
  manager_->OnRenderFirstFrame(640, 360);
  manager_->OnProducerError(-1301, "camera failed");
  manager_->OnProducerWarning(1101, "slow camera");
  // No device client is attached: camera arrivals reach no one.
  manager_->OnCameraDeviceAdd("cam-1");
  manager_->OnCameraDeviceRemove("cam-1");
  EXPECT_EQ((Calls{"client OnFirstVideoFrame [] 640 360",
                   "client OnError -1301 camera failed",
                   "client OnWarning 1101 slow camera"}),
            Settle());
  proxy_.reset();
  manager_->OnRenderFirstFrame(640, 360);
  EXPECT_EQ(Calls{}, Settle());
}

TEST(DeviceManagerTypesTest, RouteTypesMapToRoutes) {
  struct Case {
    audio::AudioRouteType type;
    internal::AudioRoute route;
  };
  const Case kCases[] = {
      {audio::kAudioRouteUnknown, internal::kAudioRouteSpeakerphone},
      {audio::kAudioRouteEarPhone, internal::kAudioRouteEarpiece},
      {audio::kAudioRouteSpeakerPhone, internal::kAudioRouteSpeakerphone},
      {audio::kAudioRouteWiredHeadset, internal::kAudioRouteSpeakerphone},
      {audio::kAudioRouteBluetoothHeadset, internal::kAudioRouteSpeakerphone},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.route, internal::AudioRouteTypeToAudioRoute(c.type)) << c.type;
}

}  // namespace
}  // namespace device_manager_test
}  // namespace manager
}  // namespace mavel
