/*
 * Checks the bridge that carries audio session reports to an AudioSessionObserver on a work
 * thread. Each report becomes a task on the given runner, so the observer hears nothing until that
 * runner runs, and then hears the reports in the order they came. Interruption reasons arrive as
 * optional numbers whose meaning depends on the system version. The last test drives the whole
 * path, from a posted notification through the session manager and the adapter to the observer.
 */
#include "audio/device/ios/zyc_audio_session_manager_delegate_adapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace audio {
namespace zyc_audio_session_manager_delegate_adapter_test {
namespace {

using zy_shim::AVAudioSession;

// Turns each callback into a short text, so that order and arguments can be compared as one list.
class RecordingObserver : public AudioSessionObserver {
 public:
  void OnAudioSessionInterruptionBegin(InterruptionReason reason) override {
    // The enum prints as its number: -1 is unknown, 0 another audio session, 1 a system suspension
    // and 2 a muted built-in microphone.
    calls.push_back("begin " + std::to_string(reason));
  }
  void OnAudioSessionInterruptionEnd(bool should_resume) override {
    calls.push_back("end " + std::to_string(should_resume));
  }
  void OnAudioSessionRouteChange(
      const AudioSessionRouteChangeDetail& d) override {
    calls.push_back("route " + std::to_string(d.reason) + " in " +
                    d.previous_input_port + ">" + d.current_input_port +
                    " out " + d.previous_output_port + ">" +
                    d.current_output_port);
  }
  void onAudioSessionMediaServerTerminated() override {
    calls.push_back("lost");
  }
  void onAudioSessionMediaServerReset() override { calls.push_back("reset"); }
  void OnAudioSessionOutputVolumeChanged(int volume) override {
    calls.push_back("volume " + std::to_string(volume));
  }
  void OnAudioSessionOtherAppPlayoutStateChanged(bool playing) override {
    calls.push_back("other " + std::to_string(playing));
  }
  void OnDeviceOrientationDidChange() override {
    calls.push_back("orientation");
  }

  std::vector<std::string> calls;
};

class ZyCAudioSessionManagerDelegateAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { platform_->Reset(); }
  void TearDown() override {
    // Tasks still queued are dropped before the members they may refer to are destroyed.
    runner_->ClearPendingTasks();
    platform_->Reset();
  }

  AVAudioSession* platform_ = AVAudioSession::sharedInstance();
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingObserver observer_;
  // Declared after the observer and the runner because it is built from both.
  ZyCAudioSessionManagerDelegateAdapter adapter_{&observer_, runner_};
};

TEST_F(ZyCAudioSessionManagerDelegateAdapterTest,
       PostsEveryEventInOrderToTheWorkThread) {
  const zy_shim::AVAudioSessionRouteDescription previous{
      {zy_shim::AVAudioSessionPortHeadsetMic},
      {zy_shim::AVAudioSessionPortHeadphones}};
  adapter_.audioSessionDidBeginInterruption(platform_, 2);
  adapter_.audioSessionDidEndInterruption(platform_, true);
  adapter_.audioSessionDidChangeRoute(platform_, 2, &previous);
  // The current ports are read now, not when the task runs.
  platform_->SetCurrentRoute({{}, {zy_shim::AVAudioSessionPortBluetoothA2DP}});
  // With no previous route the previous ports are empty, and the new route has no input, so the
  // text becomes "route 8 in > out >BluetoothA2DPOutput".
  adapter_.audioSessionDidChangeRoute(platform_, 8, nullptr);
  adapter_.audioSessionMediaServerTerminated(platform_);
  adapter_.audioSessionMediaServerReset(platform_);
  adapter_.audioSessionDidChangeOutputVolume(platform_, 37);
  adapter_.audioSessionDidChangeOtherAppPlayoutState(platform_, true);
  adapter_.deviceOrientationDidChange();
  // Empties the live route before the tasks run. A task that read the ports late would report none
  // at all.
  platform_->SetCurrentRoute({});
  EXPECT_TRUE(observer_.calls.empty());

  runner_->RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{
                "begin 2",
                "end 1",
                "route 2 in MicrophoneWired>MicrophoneBuiltIn out "
                "Headphones>Speaker",
                "route 8 in > out >BluetoothA2DPOutput",
                "lost",
                "reset",
                "volume 37",
                "other 1",
                "orientation",
            }),
            observer_.calls);
}

TEST_F(ZyCAudioSessionManagerDelegateAdapterTest, ReasonsFollowTheSystem) {
  struct Case {
    const char* version;
    // From 14.5 the number is the platform's reason: 0 to 2 map one to one and 3 is unknown. On
    // 14.4 and 10.3 it is a flag, with 1 for a suspension. On 10.2 it is not used, so even 1 gives
    // unknown.
    std::optional<uint64_t> number;
    InterruptionReason reason;
  } const kCases[] = {
      {"17.0", std::nullopt, kInterruptionReasonUnknown},
      {"17.0", 0, kInterruptionReasonOtherAudioSession},
      {"17.0", 1, kInterruptionReasonSystemSuspension},
      {"14.5", 2, kInterruptionReasonBuiltInMicMuted},
      {"14.5", 3, kInterruptionReasonUnknown},
      // The was-suspended flag.
      {"14.4", 1, kInterruptionReasonSystemSuspension},
      {"14.4", 0, kInterruptionReasonOtherAudioSession},
      {"10.3", 1, kInterruptionReasonSystemSuspension},
      {"10.3", std::nullopt, kInterruptionReasonUnknown},
      {"10.2", 1, kInterruptionReasonUnknown},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    zy_shim::SetAVAudioSessionSystemVersion(c.version);
    EXPECT_EQ(
        c.reason,
        ZyCAudioSessionManagerDelegateAdapter::InterruptionReasonFromNumber(
            c.number));
  }
}

// From the platform's notification to the observer: what the system posts
// on each version and what the device hears.
TEST_F(ZyCAudioSessionManagerDelegateAdapterTest,
       InterruptionsReachTheObserverByVersion) {
  struct Case {
    const char* version;
    // The reason handed to the shim to post. On 14.0 only the suspension can be told apart, so a
    // muted microphone is heard as 0; on 10.2 even a suspension is heard as -1.
    std::optional<unsigned long> platform_reason;
    const char* heard;
  } const kCases[] = {
      {"17.0", zy_shim::AVAudioSessionInterruptionReasonBuiltInMicMuted,
       "begin 2"},
      {"14.5", zy_shim::AVAudioSessionInterruptionReasonDefault, "begin 0"},
      {"14.5", std::nullopt, "begin -1"},
      {"14.5", 3, "begin -1"},
      {"14.0", zy_shim::AVAudioSessionInterruptionReasonAppWasSuspended,
       "begin 1"},
      {"14.0", zy_shim::AVAudioSessionInterruptionReasonBuiltInMicMuted,
       "begin 0"},
      {"10.2", zy_shim::AVAudioSessionInterruptionReasonAppWasSuspended,
       "begin -1"},
  };
  zy_shim::NSNotificationCenter center;
  auto adapter = std::make_shared<ZyCAudioSessionManagerDelegateAdapter>(
      &observer_, runner_);
  auto manager = ZyCAudioSessionManager::Create(&center);
  manager->setDelegate(adapter);
  manager->setup();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    // One manager and one adapter serve all rows, so the version has to be looked up at each event
    // and not remembered from setup.
    zy_shim::SetAVAudioSessionSystemVersion(c.version);
    zy_shim::AVAudioSessionInjectInterruptionBegan(c.platform_reason, &center);
    runner_->RunUntilIdle();
    EXPECT_EQ(std::vector<std::string>{c.heard}, observer_.calls);
    observer_.calls.clear();
  }
  manager.reset();
  // The app-state read that setup posted to the main queue is still waiting. It runs here, after
  // the manager is gone, so that it does not spill into another test.
  zy_shim::DispatchMainQueueDrain();
}

}  // namespace
}  // namespace zyc_audio_session_manager_delegate_adapter_test
}  // namespace audio
}  // namespace mavel
