/*
 * Drives the muted-audio producer in virtual time and compares each frame it delivers with the
 * expected time, timestamp, size, type and codec. The fixture is itself the producer's client and
 * records the frames as they come. It also installs the late runner as the sequence's task runner,
 * so that a test can hold back one step and watch the producer catch up.
 */
#include "vexa/audio/muted_audio_producer.h"

#include <memory>
#include <vector>

#include "base/threading/sequenced_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/audio/test/late_task_runner.h"

namespace vexa {
namespace {

using mav_base::TimeDelta;

struct Delivered {
  // Virtual time since the fixture was made, not since Start().
  int64_t at_ms;
  uint32_t timestamp;
  mavel::audio::AudioPacketType type;
  size_t bytes;
  bool muted;
  int codec;
};

class MutedAudioProducerTest : public testing::Test,
                               public MutedAudioProducer::Client {
 protected:
  // The handle has to be in place before a test starts the producer, so that its steps are posted
  // to the late runner.
  MutedAudioProducerTest()
      : runner_(new mav_base::MockTimeTaskRunner()),
        late_(new test::LateTaskRunner(runner_)),
        handle_(late_),
        origin_(runner_->NowTicks()),
        producer_(std::make_unique<MutedAudioProducer>(this,
                                                       runner_->clock())) {}

  void OnMutedAudioFrame(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override {
    for (uint8_t b : std::vector<uint8_t>(
             packet->payload.cdata(),
             packet->payload.cdata() + packet->payload.size())) {
      // On a non-zero byte this leaves the callback before the frame is recorded, so the test's
      // count of frames fails too.
      ASSERT_EQ(b, 0);
    }
    delivered_.push_back({(runner_->NowTicks() - origin_).InMilliseconds(),
                          packet->timestamp, packet->type,
                          packet->payload.size(), packet->muted,
                          packet->metadata.codec_format});
  }

  void Run(int64_t ms) {
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(ms));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  scoped_refptr<test::LateTaskRunner> late_;
  mav_base::SequencedTaskRunnerHandle handle_;
  const mav_base::TimeTicks origin_;
  std::unique_ptr<MutedAudioProducer> producer_;
  std::vector<Delivered> delivered_;
};

internal::AudioMuteSettingsInternal Settings(int channels = 1,
                                             bool eos = false) {
  internal::AudioMuteSettingsInternal s;
  s.base_timestamp = 1000;
  s.frame_length_ms = 20;
  s.sample_rate = 48000;
  s.channels = channels;
  s.end_of_stream = eos;
  return s;
}

TEST_F(MutedAudioProducerTest, OneFrameOfSilencePerInterval) {
  struct Case {
    int channels;
    size_t bytes;
  };
  // 48,000 Hz for 20 ms is 960 samples of two bytes: 1,920 bytes mono, 3,840 stereo.
  for (const Case& c : {Case{1, 1920}, Case{2, 3840}}) {
    delivered_.clear();
    // The second case begins at 200 ms, after the two runs of the first, so its times are measured
    // from here.
    const int64_t start = (runner_->NowTicks() - origin_).InMilliseconds();
    producer_->Start(Settings(c.channels));
    Run(100);
    ASSERT_EQ(delivered_.size(), 5u);
    for (size_t i = 0; i < delivered_.size(); ++i) {
      EXPECT_EQ(delivered_[i].at_ms, start + 20 * (1 + int64_t(i)));
      EXPECT_EQ(delivered_[i].timestamp, 1000u + 20 * (1 + i));
      EXPECT_EQ(delivered_[i].type, mavel::audio::kAudioPacketTypeNormal);
      EXPECT_EQ(delivered_[i].bytes, c.bytes);
      EXPECT_TRUE(delivered_[i].muted);
      EXPECT_EQ(delivered_[i].codec, mavel::audio::kAudioCodecFormatPCM);
    }
    producer_->Stop();
    Run(100);
    EXPECT_EQ(delivered_.size(), 5u);
  }
}

TEST_F(MutedAudioProducerTest, LateStepCatchesUp) {
  // 60 ms is when the third step is due.
  late_->SetLate(60, 50);
  producer_->Start(Settings());
  Run(200);
  std::vector<int64_t> at;
  for (size_t i = 0; i < delivered_.size(); ++i) {
    at.push_back(delivered_[i].at_ms);
    EXPECT_EQ(delivered_[i].timestamp, 1000u + 20 * (1 + i));
  }
  // Due at 60, run at 110: 80 and 100 follow at once, then on time.
  EXPECT_EQ(at, (std::vector<int64_t>{20, 40, 110, 110, 110, 120, 140, 160,
                                      180, 200}));
}

TEST_F(MutedAudioProducerTest, StartWhileRunningAndRestart) {
  producer_->Start(Settings());
  internal::AudioMuteSettingsInternal other = Settings(2);
  other.base_timestamp = 5000;
  producer_->Start(other);  // ignored
  Run(40);
  ASSERT_EQ(delivered_.size(), 2u);
  // 1,920 bytes is the mono size: the two channels of the ignored call did not take effect.
  EXPECT_EQ(delivered_[1].bytes, 1920u);
  // Stop and start again at once: the first schedule's pending step
  // produces nothing for the second.
  producer_->Stop();
  // The old step is still due at 60 when the new schedule starts at 50, whose first frame comes at
  // 70.
  Run(10);
  producer_->Start(other);
  Run(40);
  ASSERT_EQ(delivered_.size(), 4u);
  EXPECT_EQ(delivered_[2].at_ms, 70);
  EXPECT_EQ(delivered_[2].timestamp, 5020u);
  EXPECT_EQ(delivered_[3].bytes, 3840u);
  // Destroying the producer leaves its pending step harmless.
  producer_.reset();
  Run(100);
  EXPECT_EQ(delivered_.size(), 4u);
}

TEST_F(MutedAudioProducerTest, EndOfStreamModeDeliversEmptyMarkers) {
  producer_->Start(Settings(1, true));
  Run(60);
  ASSERT_EQ(delivered_.size(), 3u);
  for (const Delivered& d : delivered_) {
    EXPECT_EQ(d.type, mavel::audio::kAudioPacketTypeEndOfStream);
    EXPECT_EQ(d.bytes, 0u);
    EXPECT_EQ(d.codec, mavel::audio::kAudioCodecFormatOpus);
  }
  // A frame length that is not positive is taken as 20 ms.
  producer_->Stop();
  internal::AudioMuteSettingsInternal zero = Settings();
  zero.frame_length_ms = 0;
  producer_->Start(zero);
  Run(40);
  // Three markers from before and two frames in 40 ms make five.
  EXPECT_EQ(delivered_.size(), 5u);
}

}  // namespace
}  // namespace vexa
