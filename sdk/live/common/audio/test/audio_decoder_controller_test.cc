/*
 * Drives the decoder controller with fake decoders, a hand-moved clock and a fake playout device.
 * Tests feed configuration and coded packets, then read the outcome from the controller's
 * counters, from the client's recorded callbacks and from the factory's log of configurations. The
 * last log entry shows which decoder was started with which header. Time matters to the play
 * thread checks, so those tests move the clock before feeding.
 */
#include "sdk/live/common/audio/audio_decoder_controller.h"

#include <string>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "sdk/live/common/audio/static_config_service.h"
#include "sdk/live/common/audio/test/fake_audio_decoder.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace live {
namespace audio_decoder_controller_test {
namespace {

using testing_support::FakeAudioDecoderFactory;
using testing_support::FakePlayoutDevice;
using testing_support::MakeCoded;
using testing_support::MakeConfig;

// Stores callbacks in arrival order. A type change is kept as "from>to" in enum numbers; in these
// tests 0 stands before the first decoder, 1 is hardware and 2 is software.
class RecordingClient : public AudioDecoderController::Client {
 public:
  void OnAudioDecoderCreateFailed(audio::AudioCodecFormat format) override {
    failed.push_back(format);
  }
  void OnAudioDecoderTypeChanged(audio::AudioCodecType from,
                                 audio::AudioCodecType to) override {
    changes.push_back(std::to_string(from) + ">" + std::to_string(to));
  }
  std::vector<int> failed;
  std::vector<std::string> changes;
};

class AudioDecoderControllerTest : public ::testing::Test {
 protected:
  // The environment carries plain pointers to the fixture's members, so a controller must be gone
  // before the fixture is. The tests keep theirs in local variables.
  LiveAudioEnvironment Env() {
    LiveAudioEnvironment env;
    env.clock = &clock_;
    env.config = &config_;
    env.decoder_factory = &factory_;
    env.device = &device_;
    return env;
  }
  std::unique_ptr<AudioDecoderController> Make(
      audio::AudioCodecType type = audio::kAudioCodecTypeHardware) {
    return std::make_unique<AudioDecoderController>(
        &client_, audio::kAudioCodecFormatAACAlt, type, Env());
  }
  // Drops both the result and the decoded audio; tests that care about the result call Decode
  // themselves.
  static void Feed(AudioDecoderController* c,
                   std::unique_ptr<audio::AudioPacket> p) {
    audio::AudioPacket out;
    c->Decode(*p, &out);
  }
  // A first byte of 0xFF makes the fake decoder refuse the packet.
  static void Fail(AudioDecoderController* c, int times) {
    for (int i = 0; i < times; ++i)
      Feed(c, MakeCoded(0, 0xFF));
  }
  void Advance(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  mav_base::SimpleTestTickClock clock_;
  StaticConfigService config_;
  FakeAudioDecoderFactory factory_;
  FakePlayoutDevice device_;
  RecordingClient client_;
};

TEST_F(AudioDecoderControllerTest, CreatesAskedTypeThenAnyThenReportsFailure) {
  struct Case {
    bool hardware;
    bool software;
    const char* change;  // Empty: creation failed.
  };
  const Case kCases[] = {
      {true, true, "0>1"},
      {false, true, "0>2"},
      {false, false, ""},
  };
  for (const Case& c : kCases) {
    factory_.hardware = c.hardware;
    factory_.software = c.software;
    // The controller creates its decoder while being constructed, so the record is cleared before
    // Make, not after it.
    client_ = RecordingClient();
    auto controller = Make();
    if (*c.change) {
      ASSERT_EQ(1u, client_.changes.size());
      EXPECT_EQ(c.change, client_.changes[0]);
      EXPECT_TRUE(controller->has_decoder());
    } else {
      EXPECT_TRUE(client_.changes.empty());
      EXPECT_EQ(std::vector<int>{audio::kAudioCodecFormatAACAlt},
                client_.failed);
      audio::AudioPacket out;
      EXPECT_FALSE(controller->Decode(*MakeCoded(0), &out));
      EXPECT_EQ(0, controller->GetOutputSampleRate());
    }
  }
}

TEST_F(AudioDecoderControllerTest, CachesDistinctHeadersUpToFour) {
  auto c = Make();
  for (const char* h : {"A", "A", "B", "A", "C", "D"})
    Feed(c.get(), MakeConfig(h));
  // Six packets carry four distinct payloads; the repeats of A add no entry.
  EXPECT_EQ(4u, c->header_count());
  Feed(c.get(), MakeConfig("E"));
  EXPECT_EQ(4u, c->header_count());
  // A fell out: with all four unused, the oldest tried first is B.
  Fail(c.get(), 5);
  EXPECT_EQ("hw:B", factory_.log.configs.back());
  // Configurations leave the counts alone.
  Fail(c.get(), 3);
  Feed(c.get(), MakeConfig("F"));
  // The fake returns false for a configuration too, so counting F as a failure would give 4. A
  // count of 3 and not 8 also shows that the header retry after five failures started again from
  // zero.
  EXPECT_EQ(3, c->fail_count());
  EXPECT_EQ(0, c->success_count());
}

TEST_F(AudioDecoderControllerTest, CyclesHeadersThenSwitchesToSoftware) {
  auto c = Make();
  Feed(c.get(), MakeConfig("A"));
  Feed(c.get(), MakeConfig("B"));
  // Four failures are one short of a retry, so the last log entry is still the one from feeding B.
  Fail(c.get(), 4);
  EXPECT_EQ("hw:B", factory_.log.configs.back());
  Fail(c.get(), 1);
  EXPECT_EQ("hw:A", factory_.log.configs.back());
  Fail(c.get(), 5);
  EXPECT_EQ("hw:B", factory_.log.configs.back());
  EXPECT_EQ(audio::kAudioCodecTypeHardware, c->GetCodecType());
  // Fifteen failures in all: five led to A, five to B, and these five find both headers used.
  Fail(c.get(), 5);
  // No unused header left: software, started with the newest header.
  EXPECT_EQ(audio::kAudioCodecTypeSoftware, c->GetCodecType());
  EXPECT_EQ("sw:B", factory_.log.configs.back());
  EXPECT_EQ(AudioDecoderController::kReasonDecodeFailures,
            c->last_switch_reason());
  EXPECT_EQ("1>2", client_.changes.back());
  // The new decoder starts with a clean count and does not inherit the failures that caused the
  // switch.
  EXPECT_EQ(0, c->fail_count());
}

// Two rounds of failures use up both headers, and a third would switch to software as in the test
// above. The ten good packets in between clear the used marks, so the third round goes back to A
// on hardware.
TEST_F(AudioDecoderControllerTest, TenSuccessesMakeHeadersEligibleAgain) {
  auto c = Make();
  Feed(c.get(), MakeConfig("A"));
  Feed(c.get(), MakeConfig("B"));
  Fail(c.get(), 5);  // A used.
  Fail(c.get(), 5);  // B used.
  for (int i = 0; i < 10; ++i)
    Feed(c.get(), MakeCoded(0));
  Fail(c.get(), 5);
  EXPECT_EQ("hw:A", factory_.log.configs.back());
  EXPECT_EQ(audio::kAudioCodecTypeHardware, c->GetCodecType());
}

// A single header leaves nothing else to try, so five failures switch at once. With no header the
// hardware decoder stays and the count restarts. The last block turns software off in the shared
// factory and so has to come last.
TEST_F(AudioDecoderControllerTest, FailuresWithOneOrNoHeader) {
  {
    auto c = Make();
    Feed(c.get(), MakeConfig("A"));
    Fail(c.get(), 5);
    EXPECT_EQ(audio::kAudioCodecTypeSoftware, c->GetCodecType());
  }
  {
    auto c = Make();
    Fail(c.get(), 5);
    EXPECT_EQ(audio::kAudioCodecTypeHardware, c->GetCodecType());
    EXPECT_EQ(0, c->fail_count());
  }
  {
    // No software decoder: the hardware one stays.
    factory_.software = false;
    auto c = Make();
    Feed(c.get(), MakeConfig("A"));
    Fail(c.get(), 5);
    EXPECT_EQ(audio::kAudioCodecTypeHardware, c->GetCodecType());
    EXPECT_EQ(0, c->last_switch_reason());
  }
}

TEST_F(AudioDecoderControllerTest, BusyPlayThreadSwitchesToSoftware) {
  struct Case {
    std::vector<int> costs;  // One per check, 2 s apart.
    int switched_at;         // Index of the switching check, -1 none.
  };
  // A cost of 2000 ms switches on one check, 1700 only on the fifth in a row. In the last two
  // cases 1699 breaks a run of three, so counting starts over: three more are too few, and five
  // more end at index 7.
  const Case kCases[] = {
      {{100, 2000}, 1},
      {{1999, 1999}, -1},
      {{1700, 1700, 1700, 1700, 1700}, 4},
      {{1700, 1700, 1699, 1700, 1700, 1700}, -1},
      {{1700, 1700, 1699, 1700, 1700, 1700, 1700, 1700}, 7},
  };
  for (const Case& k : kCases) {
    auto c = Make();
    Feed(c.get(), MakeConfig("A"));
    int switched = -1;
    for (size_t i = 0; i < k.costs.size(); ++i) {
      device_.cost_ms = k.costs[i];
      // One millisecond past the 2 s gate, so the next packet is checked.
      Advance(2001);
      Feed(c.get(), MakeCoded(0));
      // Checks within the gate take no sample.
      Feed(c.get(), MakeCoded(0));
      if (switched < 0 && c->GetCodecType() == audio::kAudioCodecTypeSoftware)
        switched = static_cast<int>(i);
    }
    EXPECT_EQ(k.switched_at, switched) << k.costs.size();
    if (switched >= 0) {
      EXPECT_EQ(AudioDecoderController::kReasonPlayThreadBusy,
                c->last_switch_reason());
    }
  }
}

TEST_F(AudioDecoderControllerTest, ThresholdFromConfigurationZeroDisables) {
  config_.SetUint32(
      IIriselConfigService::kLiveAudioHardwareDecoderPlayThreadCostThreshold,
      0);
  auto c = Make();
  Feed(c.get(), MakeConfig("A"));
  // Far above the 2000 ms that switches at once by default, so it is the configured zero that
  // keeps hardware.
  device_.cost_ms = 5000;
  Advance(2001);
  Feed(c.get(), MakeCoded(0));
  EXPECT_EQ(audio::kAudioCodecTypeHardware, c->GetCodecType());
}

}  // namespace
}  // namespace audio_decoder_controller_test
}  // namespace live
}  // namespace mavel
