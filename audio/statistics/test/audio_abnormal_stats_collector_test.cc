/*
 * Checks which abnormal-capture detector the collector asks for, when it builds a new one, and
 * where the detected flags end up. Most tests inject the factory from Builds, which logs the three
 * check switches of each detector it makes and hands back a FakeDetector with a fixed state.
 * UpdateStats is what makes the collector build, so every test feeds frames before it looks at the
 * log. The last test swaps in the real detector and plays it enough silence to raise a flag.
 */
#include "audio/statistics/audio_abnormal_stats_collector.h"

#include <stdint.h>

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace audio {
namespace {

struct Checks {
  bool silence, boom, sample_lost;
  // Memberwise equality lets EXPECT_EQ compare whole vectors of builds, so the number and the
  // order of builds are checked together with the switches.
  bool operator==(const Checks&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Checks& c) {
  return os << "{" << c.silence << "," << c.boom << "," << c.sample_lost << "}";
}

// Reports `state` for every frame it sees.
class FakeDetector : public AudioAbnormalDetectorInterface {
 public:
  // Only the state getter carries information; Process ignores its audio, so flags seen in a test
  // cannot depend on the samples.
  explicit FakeDetector(uint32_t state) : state_(state) {}
  void Process(uint8_t*, int, int, int) override {}
  int SetWorkMode(int) override { return 0; }
  void EnableAudioAbnormalDetection(bool) override {}
  uint32_t GetCaptureDetectionCnt() const override { return 0; }
  uint32_t GetCaptureLongSilentCnt() const override { return 0; }
  uint32_t GetCaptureMagnitudeOverloadCnt() const override { return 0; }
  uint32_t GetCaptureSampleLostCnt() const override { return 0; }
  uint32_t GetCurrentCaptureDetectionState() const override { return state_; }

 private:
  const uint32_t state_;
};

// Every detector built, in order.
class Builds {
 public:
  // The returned factory holds a pointer to this object, so Builds must outlive the collector; the
  // tests declare it first for that reason.
  AudioAbnormalStatsCollector::DetectorFactory Factory(uint32_t state = 0) {
    return [this, state](bool silence, bool boom, bool lost) {
      made.push_back({silence, boom, lost});
      return std::make_unique<FakeDetector>(state);
    };
  }
  std::vector<Checks> made;
};

ServerAudioConfig Config(int32_t mode) {
  ServerAudioConfig config;
  config.common.enable_device_abnormal_detection = mode;
  return config;
}

AudioFrame SilentFrame(int ms) {
  AudioFrame frame;
  // 48 samples per millisecond match the 48000 Hz set below: 20 ms gives 960 samples, and SetData
  // gets their size in bytes, 1920.
  const std::vector<int16_t> pcm(48 * ms, 0);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  frame.SetSampleRate(48000);
  frame.SetChannels(1);
  return frame;
}

TEST(AudioAbnormalStatsCollectorTest, DetectorModes) {
  const std::optional<int32_t> kNotConfigured;
  struct Case {
    const char* name;
    std::optional<int32_t> mode;
    bool low_performance;
    // Built at the first frame, then after DisableSampleLostCheck.
    std::vector<Checks> built;
  } const kCases[] = {
      {"not configured", kNotConfigured, false, {{true, true, false}}},
      {"9999", 9999, false, {{true, true, false}}},
      {"1: sample-lost always",
       1,
       false,
       {{true, true, true}, {true, true, true}}},
      {"2: sample-lost until disabled",
       2,
       false,
       {{true, true, true}, {true, true, false}}},
      {"0: off", 0, false, {}},
      {"3: off", 3, false, {}},
      {"-1: off", -1, false, {}},
      {"low-performance device", 1, true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Builds builds;
    AudioAbnormalStatsCollector collector(nullptr, c.low_performance,
                                          builds.Factory());
    if (c.mode)
      collector.SetServerConfig(Config(*c.mode));
    // Each half feeds two frames: the first may build a detector, the second must reuse it. In
    // mode 2 this logs two entries, not four, the second without the sample-lost check.
    AudioFrame frame = SilentFrame(20);
    collector.UpdateStats(&frame);
    collector.UpdateStats(&frame);
    collector.DisableSampleLostCheck();
    collector.UpdateStats(&frame);
    collector.UpdateStats(&frame);
    EXPECT_EQ(c.built, builds.made);
  }
}

TEST(AudioAbnormalStatsCollectorTest, SameModeAgainKeepsTheDetector) {
  Builds builds;
  AudioAbnormalStatsCollector collector(nullptr, false, builds.Factory());
  AudioFrame frame = SilentFrame(20);
  collector.SetServerConfig(Config(2));
  collector.UpdateStats(&frame);
  // An equal config between two frames must not cost a rebuild, so the log still holds one entry.
  collector.SetServerConfig(Config(2));
  collector.UpdateStats(&frame);
  EXPECT_EQ(1u, builds.made.size());
}

TEST(AudioAbnormalStatsCollectorTest, ResetReturnsToTheUnconfiguredMode) {
  Builds builds;
  AudioAbnormalStatsCollector collector(nullptr, false, builds.Factory());
  AudioFrame frame = SilentFrame(20);
  // Mode 0 builds nothing for the first frame, so the single logged entry can only come from the
  // frame after Reset.
  collector.SetServerConfig(Config(0));
  collector.UpdateStats(&frame);
  collector.Reset();
  collector.UpdateStats(&frame);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((std::vector<Checks>{{true, true, false}}), builds.made);
}

TEST(AudioAbnormalStatsCollectorTest, FlagsReachTheStatistics) {
  StatsCollector stats;
  Builds builds;
  const uint32_t kFlags = AudioAbnormalStatsCollector::kLongSilence |
                          AudioAbnormalStatsCollector::kSampleLost;
  AudioAbnormalStatsCollector collector(&stats, false, builds.Factory(kFlags));
  AudioFrame frame = SilentFrame(20);
  // The same flags must come back to the caller and reach the collector's snapshot.
  EXPECT_EQ(kFlags, collector.UpdateStats(&frame));
  EXPECT_EQ(std::optional<int32_t>(kFlags),
            stats.GetAudioStats().abnormal_detect_flags);
}

TEST(AudioAbnormalStatsCollectorTest, RealDetectorFindsLongSilenceUnlessOff) {
  struct Case {
    std::optional<int32_t> mode;
    uint32_t flags;  // after 7 s of silence
  } const kCases[] = {
      {std::nullopt, AudioAbnormalStatsCollector::kLongSilence},
      {0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode.value_or(9999));
    AudioAbnormalStatsCollector collector(
        nullptr, false, &AudioAbnormalDetectorInterface::Create);
    if (c.mode)
      collector.SetServerConfig(Config(*c.mode));
    AudioFrame frame = SilentFrame(20);
    uint32_t flags = 0;
    // 350 frames of 20 ms make 7000 ms of silence; only the result of the last frame is kept.
    for (int i = 0; i < 350; ++i)
      flags = collector.UpdateStats(&frame);
    EXPECT_EQ(c.flags, flags);
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
