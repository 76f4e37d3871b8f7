#include "audio/device/ios/audio_unit_watch_dog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace audio {
namespace audio_unit_watch_dog_test {
namespace {

using mav_base::TimeDelta;

class FakeClient : public AudioUnitWatchDog::Client {
 public:
  void OnAudioUnitIsAbnormal() override { ++abnormal; }
  bool OnGetShouldRecording() override { return record; }
  bool OnGetShouldPlaying() override { return play; }

  int abnormal = 0;
  bool record = false;
  bool play = false;
};

class AudioUnitWatchDogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    dog_.reset();
    runner_->ClearPendingTasks();
  }
  void MakeDog() {
    dog_ = std::make_unique<AudioUnitWatchDog>(&client_, runner_->clock(),
                                               runner_);
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  FakeClient client_;
  std::unique_ptr<AudioUnitWatchDog> dog_;
};

TEST_F(AudioUnitWatchDogTest, TicksReportWhatIsWantedButMissing) {
  const int16_t kLoud[] = {0, -300, 12};
  const int16_t kZero[] = {0, 0, 0};
  enum Feed { kNothing, kPlay, kLoudCapture, kZeroCapture, kPlayZeroCapture };
  struct Case {
    const char* name;
    bool record;
    bool play;
    Feed feed;
    int abnormal;
  } const kCases[] = {
      {"playing with callbacks", false, true, kPlay, 0},
      {"playing without callbacks", false, true, kNothing, 1},
      {"capturing sound", true, false, kLoudCapture, 0},
      {"capturing all zeros", true, false, kZeroCapture, 1},
      {"capturing nothing", true, true, kPlay, 1},
      {"capturing zeros while playing", true, true, kPlayZeroCapture, 1},
      {"nothing wanted", false, false, kNothing, 0},
      {"nothing wanted, zeros", false, false, kZeroCapture, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    client_.abnormal = 0;
    client_.record = c.record;
    client_.play = c.play;
    MakeDog();
    dog_->Start(1000);
    // The first period right after Start counts as active.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(1000));
    const int first = client_.abnormal;
    switch (c.feed) {
      case kNothing:
        break;
      case kPlay:
        dog_->NotifyPlay();
        break;
      case kLoudCapture:
        dog_->NotifyCapture(kLoud, sizeof(kLoud));
        break;
      case kZeroCapture:
        dog_->NotifyCapture(kZero, sizeof(kZero));
        break;
      case kPlayZeroCapture:
        dog_->NotifyPlay();
        dog_->NotifyCapture(kZero, sizeof(kZero));
        break;
    }
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(1000));
    EXPECT_EQ(c.abnormal, client_.abnormal - first);
    dog_.reset();
  }
}

TEST_F(AudioUnitWatchDogTest, StartsOnceAndOnlyWithAnInterval) {
  client_.play = true;
  MakeDog();
  dog_->Start(0);
  EXPECT_FALSE(dog_->IsRunning());
  dog_->Start(-5);
  EXPECT_FALSE(dog_->IsRunning());
  dog_->Start(500);
  dog_->Start(100);  // ignored: the 500 ms period stays
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(1000));
  // Active after start, so only the second tick finds nothing.
  EXPECT_EQ(1, client_.abnormal);
  dog_->Stop();
  dog_->Stop();
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(2000));
  EXPECT_EQ(1, client_.abnormal);
  // A restart starts active again.
  dog_->Start(500);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(500));
  EXPECT_EQ(1, client_.abnormal);
}

TEST_F(AudioUnitWatchDogTest, NullOrEmptyCaptureIsSilence) {
  client_.record = true;
  MakeDog();
  dog_->Start(100);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  const int first = client_.abnormal;
  dog_->NotifyCapture(nullptr, 64);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  const int16_t kLoud[] = {32767};
  dog_->NotifyCapture(kLoud, 0);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  EXPECT_EQ(2, client_.abnormal - first);
}

// The audio thread notifies while the work thread ticks.
TEST_F(AudioUnitWatchDogTest, NotifiesRaceTheTimer) {
  client_.record = true;
  client_.play = true;
  MakeDog();
  dog_->Start(10);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    const int16_t samples[] = {5, -7, 9, -32768};
    while (!done.load()) {
      dog_->NotifyCapture(samples, sizeof(samples));
      dog_->NotifyPlay();
    }
  });
  for (int i = 0; i < 200; ++i)
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(10));
  done = true;
  audio.join();
  dog_->Stop();
}

}  // namespace
}  // namespace audio_unit_watch_dog_test
}  // namespace audio
}  // namespace mavel
