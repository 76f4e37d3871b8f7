/*
 * Drives AudioUnitWrapper against a virtual output unit and checks what reaches the platform, the
 * clients and the caller. A test plants failures, an input source or a period length in the
 * hardware, starts a wrapper around its clients, lets Step run the unit's periods and then
 * compares what the clients recorded. The gate tests read the hardware's clock, so they check
 * warnings to the millisecond. Hardware and audio session are shared by the tests, so the fixture
 * resets them, and a fault has to be planted before the call or period it is meant to hit.
 */
#include "audio/device/apple/audio_unit_wrapper.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/time/tick_clock.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "testing/allocation_counter.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace mavel {
namespace audio {
namespace {

using zy_shim::VirtualAudioHardware;

// The unit's clock as a tick clock, one second ahead so that its start is
// not taken for "never".
class HardwareTickClock : public mav_base::TickClock {
 public:
  // At unit time 20 ms this is 1020000 us, and NowMs gives 1020. In stepped mode a test can cross
  // the 2 s gate without really waiting for it.
  mav_base::TimeTicks NowTicks() const override {
    return mav_base::TimeTicks::FromInternalValue(
        1000000 + VirtualAudioHardware::Get()->now_us());
  }
  int64_t NowMs() const override { return NowTicks().ToInternalValue() / 1000; }
};

// Takes every listener role and records what the callbacks were given. The audio callbacks arrive
// on the unit's thread while the test reads on its own, so the numbers are atomics and the two
// lists share a mutex. Counters add up for the life of the fixture, so a test that loops over
// cases clears the totals it compares.
class FakeClients : public AudioIOInterface::RecorderClient,
                    public AudioIOInterface::PlayerClient,
                    public AudioIOInterface::EventClient,
                    public AudioUnitPropertyClient {
 public:
  struct Warning {
    int code;
    std::string text;
    int64_t error_code;
    std::string error_text;
    // Hardware time of the warning, without the one second that HardwareTickClock adds.
    int64_t at_us;
  };

  void OnRecorderDataAvailable(int sample_rate,
                               int channels,
                               const void* data,
                               unsigned bytes) override {
    rate = sample_rate;
    recorded_channels = channels;
    recorded_bytes += bytes;
    ++recorded_calls;
    const int16_t* s = static_cast<const int16_t*>(data);
    // The samples are 16 bits wide and bytes covers all channels, so 1920 bytes are 960 samples.
    // Widening to int before abs lets -32768 become 32768.
    for (unsigned i = 0; i < bytes / 2; ++i)
      peak = std::max<int>(peak, std::abs(int{s[i]}));
  }
  void OnMorePlayoutDataNeeded(int sample_rate,
                               int channels,
                               unsigned bytes,
                               void* out) override {
    play_rate = sample_rate;
    played_bytes += bytes;
    last_play_bytes = bytes;
    ++played_calls;
    int16_t* s = static_cast<int16_t*>(out);
    for (unsigned i = 0; i < bytes / 2; ++i)
      s[i] = play_value;
    (void)channels;
  }
  void OnAudioIOWarning(ZyMavelWarning code,
                        const std::string& text,
                        const SystemError& error,
                        const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex);
    warnings.push_back({code, text, error.code, error.message,
                        VirtualAudioHardware::Get()->now_us()});
  }
  void OnFirstRecordingFrame(int, int) override {}
  void OnFirstPlayoutFrame(int, int) override {}
  void OnStreamFormatChanged(unsigned scope, unsigned element) override {
    std::lock_guard<std::mutex> lock(mutex);
    format_changes.push_back({scope, element});
  }

  // The slots are recorder, player and event, in that order. Tests that need an empty slot or
  // another player build their own Clients.
  AudioIOInterface::Clients All() { return {this, this, this}; }

  std::atomic<int> rate{0};
  std::atomic<int> play_rate{0};
  std::atomic<int> recorded_channels{0};
  std::atomic<int64_t> recorded_bytes{0};
  std::atomic<int> recorded_calls{0};
  std::atomic<int> peak{0};
  std::atomic<int64_t> played_bytes{0};
  std::atomic<unsigned> last_play_bytes{0};
  std::atomic<int> played_calls{0};
  // Not atomic, although the audio thread reads it, so a change belongs before Start.
  int16_t play_value = 1000;
  std::mutex mutex;
  std::vector<Warning> warnings;
  std::vector<std::pair<unsigned, unsigned>> format_changes;
};

class AudioUnitWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zy_shim::AVAudioSession::sharedInstance()->Reset();
    hw_->Reset();
    hw_->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
    // The hook only notes the requested microseconds, so retry delays can be compared as a list.
    hw_->SetSleep([this](int64_t us) { slept_us_.push_back(us); });
  }
  void TearDown() override {
    // Wrappers are locals of the test body and are gone by now, so a unit still alive was leaked.
    // The count is taken before Reset so that the reset cannot hide a leak.
    EXPECT_EQ(0, hw_->live_units());
    hw_->Reset();
  }

  // Type 1 gives the remote I/O unit, so a test has to ask for voice processing with 2.
  AudioIOInterface::Params Params(int rate, int channels, int type = 1) {
    AudioIOInterface::Params p;
    p.sample_rate = rate;
    p.channels = channels;
    p.unit_type = type;
    return p;
  }

  VirtualAudioHardware* hw_ = VirtualAudioHardware::Get();
  std::vector<int64_t> slept_us_;
  FakeClients clients_;
};

TEST_F(AudioUnitWrapperTest, BusesFollowTheClients) {
  using zy_shim::kAudioOutputUnitProperty_EnableIO;
  using zy_shim::kAudioOutputUnitProperty_SetInputCallback;
  using zy_shim::kAudioUnitProperty_SetRenderCallback;
  using zy_shim::kAudioUnitProperty_StreamFormat;
  using Set = VirtualAudioHardware::PropertySet;
  // The expected rows hold property, scope, element and value. Scope 1 is the input side and 2 the
  // output side; element 1 is the capture bus and 0 the play bus. The format set on scope 2,
  // element 1 is thus the one in which captured sound leaves the unit, and scope 1, element 0 the
  // one in which played sound enters it. Rows are compared by position, so reordering the
  // wrapper's set-up calls fails here.
  struct Case {
    const char* name;
    bool recorder;
    bool player;
    std::vector<Set> sets;
  } const kCases[] = {
      {"both",
       true,
       true,
       {{kAudioOutputUnitProperty_EnableIO, 1, 1, 1},
        {kAudioOutputUnitProperty_EnableIO, 2, 0, 1},
        {kAudioUnitProperty_SetRenderCallback, 1, 0, 0},
        {kAudioOutputUnitProperty_SetInputCallback, 0, 1, 0},
        {kAudioUnitProperty_StreamFormat, 2, 1, 0},
        {kAudioUnitProperty_StreamFormat, 1, 0, 0}}},
      // Without a recorder the input bus keeps the unit's default.
      {"player only",
       false,
       true,
       {{kAudioOutputUnitProperty_EnableIO, 2, 0, 1},
        {kAudioUnitProperty_SetRenderCallback, 1, 0, 0},
        {kAudioUnitProperty_StreamFormat, 1, 0, 0}}},
      // Without a player the output bus is switched off.
      {"recorder only",
       true,
       false,
       {{kAudioOutputUnitProperty_EnableIO, 1, 1, 1},
        {kAudioOutputUnitProperty_EnableIO, 2, 0, 0},
        {kAudioOutputUnitProperty_SetInputCallback, 0, 1, 0},
        {kAudioUnitProperty_StreamFormat, 2, 1, 0}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioIOInterface::Clients clients{c.recorder ? &clients_ : nullptr,
                                      c.player ? &clients_ : nullptr,
                                      &clients_};
    AudioUnitWrapper wrapper(clients, Params(48000, 1));
    ASSERT_EQ(0, wrapper.Start().code);
    const auto sets = hw_->PropertySets(wrapper.unit());
    ASSERT_EQ(c.sets.size(), sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
      EXPECT_EQ(c.sets[i].id, sets[i].id) << i;
      EXPECT_EQ(c.sets[i].scope, sets[i].scope) << i;
      EXPECT_EQ(c.sets[i].element, sets[i].element) << i;
      EXPECT_EQ(c.sets[i].value, sets[i].value) << i;
    }
    const auto states = wrapper.GetIOStates();
    EXPECT_TRUE(states.started);
    EXPECT_EQ(c.recorder, states.capture_enabled);
    EXPECT_EQ(c.player, states.playout_enabled);
    EXPECT_EQ(0, wrapper.GetDelayMs());
  }
}

TEST_F(AudioUnitWrapperTest, UnitTypeSelectsTheComponent) {
  // Types 0 and 7 show that remote I/O is the fallback for unlisted numbers. GetParams still
  // reports the number that was passed, 7 included.
  struct Case {
    int type;
    zy_shim::OSType subtype;
  } const kCases[] = {
      {2, zy_shim::kAudioUnitSubType_VoiceProcessingIO},
      {1, zy_shim::kAudioUnitSubType_RemoteIO},
      {0, zy_shim::kAudioUnitSubType_RemoteIO},
      {7, zy_shim::kAudioUnitSubType_RemoteIO},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    const zy_shim::AudioComponentDescription want = {
        zy_shim::kAudioUnitType_Output, c.subtype,
        zy_shim::kAudioUnitManufacturer_Apple, 0, 0};
    ASSERT_NE(nullptr, zy_shim::AudioComponentFindNext(nullptr, &want));
    AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1, c.type));
    ASSERT_EQ(0, wrapper.Start().code);
    EXPECT_EQ(c.type, wrapper.GetParams().unit_type);
    // The shim's unit knows its component through the subtype it made.
    zy_shim::AudioComponentDescription other = want;
    other.componentSubType = c.subtype == zy_shim::kAudioUnitSubType_RemoteIO
                                 ? zy_shim::kAudioUnitSubType_VoiceProcessingIO
                                 : zy_shim::kAudioUnitSubType_RemoteIO;
    EXPECT_NE(zy_shim::AudioComponentFindNext(nullptr, &want),
              zy_shim::AudioComponentFindNext(nullptr, &other));
  }
}

TEST_F(AudioUnitWrapperTest, InitializeRetriesTwiceThenGivesUp) {
  // Start tries to initialise up to three times and waits 100000 us after the first and the second
  // failure. Two planted failures are absorbed and leave two sleeps; three use up the tries, with
  // no sleep after the last, and the status -10875 is returned.
  struct Case {
    int failures;
    zy_shim::OSStatus start_status;
    int64_t code;
    const char* text;
    AudioUnitWrapper::State state;
    std::vector<int64_t> sleeps;
  } const kCases[] = {
      {0, 0, 0, "", AudioUnitWrapper::kStateStarted, {}},
      {2, 0, 0, "", AudioUnitWrapper::kStateStarted, {100000, 100000}},
      // Initialised after two retries; the start failing shows state 1.
      {2,
       -66637,
       -66637,
       "start audio unit failed",
       AudioUnitWrapper::kStateInitialized,
       {100000, 100000}},
      {3,
       0,
       -10875,
       "initialize audio unit failed",
       AudioUnitWrapper::kStateNone,
       {100000, 100000}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.failures << " " << c.start_status);
    // The hook appends to one list for the whole test, so each case has to begin with an empty
    // one.
    slept_us_.clear();
    // The third status is the one returned.
    hw_->FailInitialize(c.failures, -10875);
    if (c.start_status != 0)
      hw_->FailStart(c.start_status);
    AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1));
    const SystemError error = wrapper.Start();
    EXPECT_EQ(c.code, error.code);
    EXPECT_EQ(c.text, error.message);
    EXPECT_EQ(c.state, wrapper.state());
    EXPECT_EQ(c.sleeps, slept_us_);
  }
}

TEST_F(AudioUnitWrapperTest, PlatformFailuresGiveTheirTexts) {
  struct Case {
    const char* name;
    void (*fault)(VirtualAudioHardware*);
    int64_t code;
    const char* text;
  } const kCases[] = {
      {"new", [](VirtualAudioHardware* h) { h->FailInstanceNew(-108); }, -108,
       "AudioComponentInstanceNew failed"},
      {"start", [](VirtualAudioHardware* h) { h->FailStart(-66637); }, -66637,
       "start audio unit failed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.fault(hw_);
    AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1));
    const SystemError error = wrapper.Start();
    EXPECT_EQ(c.code, error.code);
    EXPECT_EQ(c.text, error.message);
    EXPECT_FALSE(wrapper.GetIOStates().started);
  }
  // A format the unit refuses disposes the half-made unit.
  AudioUnitWrapper wrapper(clients_.All(), Params(48000, 0));
  // Zero channels make the format invalid. The capture bus gets its format before the play bus, so
  // with both clients present the text names the capture bus.
  const SystemError error = wrapper.Start();
  EXPECT_EQ(zy_shim::kAudioUnitErr_FormatNotSupported, error.code);
  EXPECT_EQ("set capture bus data format of audio unit failed", error.message);
  // Checked while the wrapper still exists: the failed Start has to dispose of the unit itself and
  // not leave it to the destructor.
  EXPECT_EQ(nullptr, wrapper.unit());
  EXPECT_EQ(0, hw_->live_units());
}

TEST_F(AudioUnitWrapperTest, StartAfterAFailedStartMakesOneNewUnit) {
  // Three failures spend all tries of the first Start, so none is left for the second. One live
  // unit at the end shows that the failed one was disposed of and not kept beside its successor.
  hw_->FailInitialize(3, -10875);
  AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1));
  EXPECT_EQ(-10875, wrapper.Start().code);
  ASSERT_EQ(0, wrapper.Start().code);
  EXPECT_EQ(1, hw_->live_units());
}

TEST_F(AudioUnitWrapperTest, StartOnAStartedWrapperChangesNothing) {
  AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1));
  ASSERT_EQ(0, wrapper.Start().code);
  zy_shim::AudioUnit unit = wrapper.unit();
  hw_->Step(2);
  // The running unit is left alone: the handle stays the same and the period count goes on from 2
  // to 3.
  EXPECT_EQ(0, wrapper.Start().code);
  EXPECT_EQ(unit, wrapper.unit());
  EXPECT_EQ(AudioUnitWrapper::kStateStarted, wrapper.state());
  hw_->Step(1);
  EXPECT_EQ(3, hw_->periods());
  EXPECT_EQ(0, wrapper.Stop().code);
  // Stop goes back by one state only and keeps the unit initialised; a second Stop from there also
  // answers 0.
  EXPECT_EQ(AudioUnitWrapper::kStateInitialized, wrapper.state());
  EXPECT_EQ(0, wrapper.Stop().code);
}

TEST_F(AudioUnitWrapperTest, StreamFormatListenerIsInstalledOnce) {
  AudioUnitWrapper wrapper(clients_.All(), Params(48000, 2));
  ASSERT_EQ(0, wrapper.Start().code);
  wrapper.SetPropertyClient(&clients_);
  EXPECT_EQ(0, wrapper.AddStreamFormatListener().code);
  EXPECT_EQ(0, wrapper.AddStreamFormatListener().code);
  wrapper.Stop();
  // The change is planted while the unit is stopped and reported after the next Start, so the
  // listener has to outlast a Stop. Had the second AddStreamFormatListener call installed another
  // listener, four pairs would arrive instead of two.
  hw_->ChangeStreamFormat(40);
  ASSERT_EQ(0, wrapper.Start().code);
  hw_->Step(3);
  wrapper.Stop();
  // One call per format that was set (capture bus, then play bus).
  const std::vector<std::pair<unsigned, unsigned>> want = {{2, 1}, {1, 0}};
  EXPECT_EQ(want, clients_.format_changes);
}

TEST_F(AudioUnitWrapperTest, CallbacksCarryTheParamsAndSizes) {
  // A block holds rate * io_seconds frames, and its bytes are frames * channels * 2. At 44100 Hz,
  // 0.02 s is 882 frames, which in stereo makes 1764 samples or 3528 bytes. The first row is
  // written as a fraction to land on exactly 512 frames.
  struct Case {
    int rate;
    int channels;
    double io_seconds;
    unsigned bytes;
  } const kCases[] = {
      {48000, 2, 512.0 / 48000, 2048},
      {48000, 1, 0.02, 1920},
      {16000, 1, 0.01, 320},
      {44100, 2, 0.02, 3528},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    clients_.recorded_bytes = 0;
    clients_.played_bytes = 0;
    // The unit takes its period length from the session, so this has to come before Start.
    zy_shim::AVAudioSession::sharedInstance()->setPreferredIOBufferDuration(
        c.io_seconds, nullptr);
    hw_->SetInputTone(440, -6);
    AudioUnitWrapper wrapper(clients_.All(), Params(c.rate, c.channels));
    ASSERT_EQ(0, wrapper.Start().code);
    hw_->Step(4);
    wrapper.Stop();
    EXPECT_EQ(c.rate, clients_.rate);
    EXPECT_EQ(c.rate, clients_.play_rate);
    EXPECT_EQ(c.channels, clients_.recorded_channels);
    EXPECT_EQ(c.bytes, clients_.last_play_bytes);
    // Four periods give four blocks, 1280 bytes in the 320-byte case, so a lost or repeated block
    // would show.
    EXPECT_EQ(4 * c.bytes, clients_.recorded_bytes);
    EXPECT_EQ(4 * c.bytes, clients_.played_bytes);
  }
}

TEST_F(AudioUnitWrapperTest, RenderWarningGate) {
  struct Window {
    int64_t at_ms;
    int periods;
  };
  // Periods last 20 ms here, so 51 failing ones begin at 0 to 1000 ms. A failure at 3000 ms falls
  // in period 150, counted from 0, and needs the 160 steps; one at 1000 ms falls in period 50,
  // inside the 60. Times count from the start of the unit, which is why each case can expect a
  // warning at 0 again.
  struct Case {
    const char* name;
    std::vector<Window> failures;
    int periods;
    std::vector<int64_t> warned_at_ms;
  } const kCases[] = {
      // Failing from 0 to past 1 s with no success between: one warning.
      {"one run", {{0, 51}}, 60, {0}},
      // A success, then a new failure 3 s after the first: a second one.
      {"new run after the gate", {{0, 1}, {3000, 1}}, 160, {0, 3000}},
      // A new run within 2 s of the first warning is not reported.
      {"new run inside the gate", {{0, 1}, {1000, 1}}, 60, {0}},
  };
  // Declared outside the loop because the wrappers do not own it and it must outlive them.
  HardwareTickClock clock;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    clients_.warnings.clear();
    for (const Window& w : c.failures)
      hw_->FailRender(w.at_ms, w.periods, -10863);
    AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1), &clock);
    ASSERT_EQ(0, wrapper.Start().code);
    hw_->Step(c.periods);
    wrapper.Stop();
    std::vector<int64_t> at_ms;
    // Read without the mutex, since no callback runs after Stop.
    for (const auto& w : clients_.warnings) {
      EXPECT_EQ(1204, w.code);
      EXPECT_EQ("audiounit render failed. ", w.text);
      EXPECT_EQ(-10863, w.error_code);
      EXPECT_EQ("microphone can not capture data", w.error_text);
      at_ms.push_back(w.at_us / 1000);
    }
    EXPECT_EQ(c.warned_at_ms, at_ms);
  }
}

TEST_F(AudioUnitWrapperTest, StoppingReopensTheRenderGate) {
  HardwareTickClock clock;
  AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1), &clock);
  hw_->FailRender(0, 1, -1);
  ASSERT_EQ(0, wrapper.Start().code);
  hw_->Step(2);
  wrapper.Stop();
  // Unit time begins at 0 again with the next start, so for the gate no time has passed since the
  // first warning. The second one gets through only because stopping resets the gate. The statuses
  // -1 and -2 tell the two warnings apart.
  hw_->FailRender(0, 1, -2);
  ASSERT_EQ(0, wrapper.Start().code);
  hw_->Step(2);
  wrapper.Stop();
  ASSERT_EQ(2u, clients_.warnings.size());
  EXPECT_EQ(-2, clients_.warnings[1].error_code);
}

TEST_F(AudioUnitWrapperTest, FailedRenderDeliversNothing) {
  hw_->SetInputTone(1000, 0);
  // Two of the five periods fail to render their input. The recorder then gets three blocks, while
  // the player is still asked five times, because playing does not depend on capture.
  hw_->FailRender(0, 2, -1);
  AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1));
  ASSERT_EQ(0, wrapper.Start().code);
  hw_->Step(5);
  wrapper.Stop();
  EXPECT_EQ(3, clients_.recorded_calls);
  EXPECT_EQ(5, clients_.played_calls);
  // The tone at level 0 swings close to the 16-bit limit of 32767, so this shows that sound and
  // not silence was delivered after the failures.
  EXPECT_GT(clients_.peak, 32000);
}

// The counter counts on the thread that opens it, so a player opens it on
// the clock thread after the first period and reads it 48 periods later:
// everything the unit's callbacks do in between is counted.
TEST_F(AudioUnitWrapperTest, CallbacksAllocateNothingAfterTheFirst) {
  struct CountingPlayer : AudioIOInterface::PlayerClient {
    void OnMorePlayoutDataNeeded(int, int, unsigned bytes, void* out) override {
      std::memset(out, 0, bytes);
      ++calls;
      // Opening the counter at the end of call 1 leaves out what was allocated on first use before
      // it. It is also destroyed here, on the thread that opened it.
      if (calls == 1) {
        counter.emplace();
      } else if (calls == 49) {
        allocations = counter->total();
        counter.reset();
      }
    }
    int calls = 0;
    std::optional<mav_testing::ScopedAllocationCounter> counter;
    // Starts at -1 so that a run that never reaches call 49 fails and is not mistaken for zero
    // allocations.
    std::atomic<int> allocations{-1};
  } player;
  struct Case {
    const char* name;
    void (*source)(VirtualAudioHardware*);
  } const kCases[] = {
      {"tone", [](VirtualAudioHardware* h) { h->SetInputTone(440, -3); }},
      {"loopback", [](VirtualAudioHardware* h) { h->SetInputLoopback(); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    player.calls = 0;
    player.allocations = -1;
    c.source(hw_);
    hw_->SetOutputRing(48000);
    AudioUnitWrapper wrapper({&clients_, &player, &clients_}, Params(48000, 2));
    ASSERT_EQ(0, wrapper.Start().code);
    hw_->Step(50);
    wrapper.Stop();
    EXPECT_EQ(0, player.allocations);
  }
}

TEST_F(AudioUnitWrapperTest, StopAndDestroyRaceTheClockThread) {
  hw_->SetClockMode(VirtualAudioHardware::ClockMode::kFast);
  hw_->SetInputLoopback();
  // The two conditions give every mix: round 0 waits and is destroyed while running, 1 stops at
  // once, 2 is destroyed at once, 3 waits and then stops. The waiting rounds also make sure that
  // the player was called by the end.
  for (int i = 0; i < 20; ++i) {
    AudioUnitWrapper wrapper(clients_.All(), Params(48000, 1));
    ASSERT_EQ(0, wrapper.Start().code);
    if (i % 3 == 0)
      hw_->WaitForPeriods(5);
    if (i % 2)
      wrapper.Stop();
  }
  EXPECT_GT(clients_.played_calls, 0);
}

// A WAV file in, the recorder handing each block straight to the player,
// a WAV file out: the same samples come back.
TEST_F(AudioUnitWrapperTest, WavFileLoopsThroughToWavFile) {
  // The block needs no lock, as both callbacks run on the unit's audio thread. Within a period the
  // recorder has to be called before the player; the other order would put a silent block in front
  // and shift every sample.
  struct LoopThrough : AudioIOInterface::RecorderClient,
                       AudioIOInterface::PlayerClient {
    void OnRecorderDataAvailable(int,
                                 int,
                                 const void* data,
                                 unsigned bytes) override {
      last.assign(static_cast<const int16_t*>(data),
                  static_cast<const int16_t*>(data) + bytes / 2);
    }
    void OnMorePlayoutDataNeeded(int, int, unsigned bytes, void* out) override {
      // Clearing first covers a request larger than the last recorded block, or one made before
      // anything was recorded.
      std::memset(out, 0, bytes);
      std::memcpy(out, last.data(),
                  std::min<size_t>(bytes, last.size() * sizeof(int16_t)));
    }
    std::vector<int16_t> last;
  } loop;
  char dir_template[] = "/tmp/wrapper_wav_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir_template));
  const std::string dir = dir_template;
  kora_probe::WavData in;
  in.sample_rate = 48000;
  in.channels = 2;
  // This makes 9600 samples, or 4800 stereo frames. 37 and 20000 share no factor, so no value
  // occurs twice in the file (0 gives -10000, 1 gives -9963), and a shifted or swapped block
  // cannot match.
  for (int i = 0; i < 48000 / 10 * 2; ++i)
    in.samples.push_back(static_cast<int16_t>((i * 37) % 20000 - 10000));
  std::string error;
  ASSERT_TRUE(kora_probe::WriteWav(dir + "/in.wav", in, &error)) << error;

  kora_probe::WavData source;
  ASSERT_TRUE(kora_probe::ReadWav(dir + "/in.wav", &source, &error)) << error;
  hw_->SetInputWav(source.samples, source.sample_rate, source.channels);
  kora_probe::WavData out;
  out.sample_rate = 48000;
  out.channels = 2;
  // The unit's side fills out by reference while it runs, so out is declared before the wrapper
  // and read only after Stop.
  hw_->SetOutputWav([&out](const int16_t* s, size_t frames, int ch, int) {
    out.samples.insert(out.samples.end(), s, s + frames * ch);
  });
  AudioUnitWrapper wrapper({&loop, &loop, &clients_}, Params(48000, 2));
  ASSERT_EQ(0, wrapper.Start().code);
  hw_->Step(6);  // 100 ms of sound, then 20 ms of silence
  wrapper.Stop();
  ASSERT_TRUE(kora_probe::WriteWav(dir + "/out.wav", out, &error)) << error;

  kora_probe::WavData played;
  ASSERT_TRUE(kora_probe::ReadWav(dir + "/out.wav", &played, &error)) << error;
  // Six periods of 960 frames are the file's 4800 frames plus 960 of silence, in samples 9600 +
  // 1920. The check is fatal because the ranges below rely on this length.
  ASSERT_EQ(in.samples.size() + 960 * 2, played.samples.size());
  EXPECT_TRUE(
      std::equal(in.samples.begin(), in.samples.end(), played.samples.begin()));
  EXPECT_TRUE(std::all_of(played.samples.begin() + in.samples.size(),
                          played.samples.end(), [](int16_t v) { return !v; }));
  // rmdir removes only an empty directory, so both files go first.
  unlink((dir + "/in.wav").c_str());
  unlink((dir + "/out.wav").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace audio
}  // namespace mavel
