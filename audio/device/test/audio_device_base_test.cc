/*
 * Tests what the device base supplies by itself: its default answers and its delivery of events to
 * observers. A device with empty operations fires the events, the base posts them to the sequence
 * on which the observer was added, and a recording observer turns them into lines of text that can
 * be compared as a list. ScopedTestSimpleTaskRunner provides that sequence, so it has to exist
 * before AddObserver, and nothing arrives until the test runs it.
 */
#include "audio/device/audio_device_base.h"

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_simple_task_runner.h"

namespace mavel {
namespace audio {
namespace audio_device_base_test {
namespace {

// The platform's operations do nothing; events are fired by the test.
class TestAudioDevice : public AudioDeviceBase {
 public:
  // Operations not overridden here, such as Restart and SetChorusEnable, are inherited, which is
  // how DefaultsOfTheBase reaches the base's own versions.
  void SetSystemVolumeType(AudioDeviceSystemVolumeType) override {}
  void SetPlayRoute(AudioRouteType) override {}
  void SetEarMonitoringEnabled(bool) override {}
  void SetEarMonitoringVolume(int) override {}
  void SetEarMonitoringReverbType(AudioReverbType) override {}
  void SetEarMonitoringPitch(float) override {}
  void AddLoopbackObserver(SystemLoopbackObserver*) override {}
  void RemoveLoopbackObserver(SystemLoopbackObserver*) override {}
  void SetStereoCaptureDirection(bool) override {}
  void SetBluetoothA2DPEnabled(bool) override {}
  void SetIOFactory(const IOFactory&) override {}
  void Initialize() override {}
  void Terminate() override {}
  void StartPlayout() override {}
  void StopPlayout() override {}
  void StartRecording() override {}
  void StopRecording() override {}

  // Every one of the fifteen events, in slot order.
  void FireAll() {
    // The two parts are joined behind a prefix, so ToString() gives "AudioDevice: power x".
    const AudioEventMsg m("power", " x");
    // Capture and playout get different rates and channel counts, so a mix-up of the two params
    // events would show in the recorded lines.
    AudioMetadata capture;
    capture.sample_rate = 48000;
    capture.channels = 1;
    AudioMetadata playout;
    playout.sample_rate = 44100;
    playout.channels = 2;
    // m, capture and playout are gone once FireAll returns, yet the posted calls run later, so the
    // events must carry their own copies of these arguments.
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioError, -1317, m);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioWarning, 1204, m);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioCaptureStarted, m);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioCaptureStopped, m);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioPlayoutStarted, m);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioPlayoutStopped, m);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioCaptureParamsChanged,
                    capture);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioPlayoutParamsChanged,
                    playout);
    // The old route comes first and the new one second; the expected line "route kEarPhone
    // kWiredHeadset" depends on that order.
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioDeviceChanged, m,
                    kAudioRouteEarPhone, kAudioRouteWiredHeadset);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioDeviceVolumeChanged, m,
                    60);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioSystemVolumeTypeChanged,
                    m, true);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioInterrupted, m);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioResumedFromInterruption,
                    m);
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioRestarted, m, false);
    NotifyObservers(FROM_HERE, &StateObserver::OnOtherAudioAppPlayStateChanged,
                    m);
  }
};

// Notes each event as one line.
class RecordingObserver : public AudioDevice::StateObserver {
 public:
  // Filled while the test's thread runs the posted tasks and read on that same thread afterwards,
  // so it needs no lock.
  std::vector<std::string> events;

  // Errors and warnings keep the code and the message text; the lines of the other events leave
  // the message out.
  void OnAudioError(ZyMavelError e, const AudioEventMsg& m) override {
    Add("error " + std::to_string(e) + " " + m.ToString());
  }
  void OnAudioWarning(ZyMavelWarning w, const AudioEventMsg& m) override {
    Add("warning " + std::to_string(w) + " " + m.ToString());
  }
  void OnAudioCaptureStarted(const AudioEventMsg&) override {
    Add("capture started");
  }
  void OnAudioCaptureStopped(const AudioEventMsg&) override {
    Add("capture stopped");
  }
  void OnAudioPlayoutStarted(const AudioEventMsg&) override {
    Add("playout started");
  }
  void OnAudioPlayoutStopped(const AudioEventMsg&) override {
    Add("playout stopped");
  }
  void OnAudioCaptureParamsChanged(const AudioMetadata& p) override {
    Add("capture params " + Params(p));
  }
  void OnAudioPlayoutParamsChanged(const AudioMetadata& p) override {
    Add("playout params " + Params(p));
  }
  void OnAudioDeviceChanged(const AudioEventMsg&,
                            AudioRouteType from,
                            AudioRouteType to) override {
    Add(std::string("route ") + AudioRouteTypeToString(from) + " " +
        AudioRouteTypeToString(to));
  }
  void OnAudioDeviceVolumeChanged(const AudioEventMsg&, int volume) override {
    Add("volume " + std::to_string(volume));
  }
  void OnAudioSystemVolumeTypeChanged(const AudioEventMsg&,
                                      bool voip) override {
    Add(std::string("volume type ") + (voip ? "voip" : "media"));
  }
  void OnAudioInterrupted(const AudioEventMsg&) override { Add("interrupted"); }
  void OnAudioResumedFromInterruption(const AudioEventMsg&) override {
    Add("resumed");
  }
  void OnAudioRestarted(const AudioEventMsg&, bool success) override {
    Add(std::string("restarted ") + (success ? "ok" : "failed"));
  }
  void OnOtherAudioAppPlayStateChanged(const AudioEventMsg&) override {
    Add("other app");
  }

 private:
  // Rate before channels: 48000 Hz mono becomes "48000/1".
  static std::string Params(const AudioMetadata& p) {
    return std::to_string(p.sample_rate) + "/" + std::to_string(p.channels);
  }
  void Add(const std::string& e) { events.push_back(e); }
};

TEST(AudioDeviceBaseTest, DefaultsOfTheBase) {
  TestAudioDevice device;
  EXPECT_EQ(device.GetPlayerBufferLengthMs(), 30);
  EXPECT_EQ(device.GetRecorderBufferLengthMs(), 0);
  EXPECT_EQ(device.GetPlayThreadCostMs(), 0);
  EXPECT_FALSE(device.CheckAndResetDspState());
  // The same object seen through the interface that the DSP configuration uses; it has to give the
  // same lengths as the direct calls above.
  AudioDspConfigManager::DeviceStatusProvider* provider = &device;
  EXPECT_EQ(provider->GetPlayerBufferLengthMs(), 30);
  EXPECT_EQ(provider->GetRecorderBufferLengthMs(), 0);
  const AudioDeviceStatus status = provider->GetCurrentStatus();
  EXPECT_FALSE(status.playing);
  EXPECT_FALSE(status.recording);
  EXPECT_FALSE(status.soft_3a);
  EXPECT_FALSE(status.has_remote_play_source);
  EXPECT_FALSE(status.low_latency);
  EXPECT_EQ(status.current_route, kAudioRouteUnknown);
  // The base answers yes for 0 and -1 just as for 1204, so a device that wants to hold warnings
  // back has to override this.
  for (ZyMavelWarning w : {1204, 1205, 0, -1})
    EXPECT_TRUE(device.IsNeedReportWarningEvent(w)) << w;
  // The operations the base leaves alone change nothing it answers.
  device.SetChorusEnable(true);
  device.SetLowLatencyModeEnabled(true);
  device.Restart();
  device.SetAudioQualityParams({16000, 2});
  device.SetServerConfig(ServerAudioConfig());
  device.SetHasRemoteStream(true);
  device.Reset();
  // Still the 30 from the start: neither the low latency mode nor the quality params move the
  // base's answer.
  EXPECT_EQ(device.GetPlayerBufferLengthMs(), 30);
}

TEST(AudioDeviceBaseTest, ObserversGetEveryEventOnTheirSequence) {
  // Declared first and so destroyed last: the runner outlives the device and the observer whose
  // calls it may still hold.
  mav_base::ScopedTestSimpleTaskRunner main_sequence;
  TestAudioDevice device;
  RecordingObserver observer;
  device.AddObserver(&observer);
  device.FireAll();
  // Posted, not called at once.
  EXPECT_TRUE(observer.events.empty());
  // Runs the posted calls on this thread, in the order in which they were posted.
  main_sequence.task_runner()->RunUntilIdle();
  const std::vector<std::string> kWant = {
      "error -1317 AudioDevice: power x",
      "warning 1204 AudioDevice: power x",
      "capture started",
      "capture stopped",
      "playout started",
      "playout stopped",
      "capture params 48000/1",
      "playout params 44100/2",
      "route kEarPhone kWiredHeadset",
      "volume 60",
      "volume type voip",
      "interrupted",
      "resumed",
      "restarted failed",
      "other app",
  };
  // Comparing whole lists checks the order and the number of events together with their contents,
  // so a lost, doubled or swapped event fails here.
  EXPECT_EQ(observer.events, kWant);

  // A removed observer gets nothing more, not even what was posted.
  device.FireAll();
  // The removal comes after the events are posted and before they run. Whether the observer is
  // still registered therefore has to be decided at delivery; a check made only when posting would
  // let these fifteen through.
  device.RemoveObserver(&observer);
  main_sequence.task_runner()->RunUntilIdle();
  // The list still holds the fifteen lines of the first round.
  EXPECT_EQ(observer.events.size(), kWant.size());
}

TEST(AudioDeviceBaseTest, ObserverAddedWithoutATaskRunnerIsNeverNotified) {
  mav_base::ScopedTestSimpleTaskRunner main_sequence;
  TestAudioDevice device;
  RecordingObserver registered;
  RecordingObserver stranger;
  device.AddObserver(&registered);
  // A new thread has no task runner, so AddObserver finds no sequence on which this observer could
  // be called. The join ends the thread before the device is used again, so the two threads never
  // touch it at once.
  std::thread([&] { device.AddObserver(&stranger); }).join();
  device.FireAll();
  main_sequence.task_runner()->RunUntilIdle();
  // One observer without a sequence does not keep the events from the one that has it.
  EXPECT_EQ(registered.events.size(), 15u);
  EXPECT_TRUE(stranger.events.empty());
  // Nothing was queued for it anywhere else either.
  EXPECT_FALSE(main_sequence.task_runner()->HasPendingTask());
}

}  // namespace
}  // namespace audio_device_base_test
}  // namespace audio
}  // namespace mavel
