/*
 * Exercises the virtual sound card through the AudioUnit calls an app would make, then checks what
 * the callbacks recorded. A helper owns one unit, pulls captured periods with AudioUnitRender and
 * plays a rising ramp, so that played and captured samples can be matched exactly. The fixture
 * resets the shared session and hardware around each test and picks a stepped clock, where Step(n)
 * runs n periods on request; tests of speed, races or deadlines choose another clock. Sources,
 * sinks, period length and faults are normally set before Start, because a running unit keeps the
 * settings it began with.
 */
#include "shims/audiotoolbox/virtual_audio_hardware.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "shims/audiotoolbox/audio_unit.h"
#include "shims/avfoundation/av_audio_session.h"

namespace zy_shim {
namespace virtual_audio_hardware_test {
namespace {

// Monotonic, so a change of the wall clock cannot disturb the measured intervals. The seconds are
// widened before the multiplication, which would overflow a 32-bit type.
int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A unit driven straight through the platform calls: what it captured per
// period and what it played (a ramp, so that loopback can be checked).
class TestUnit {
 public:
  // Leaves the unit configured but neither initialized nor started, so a test can still add
  // listeners or set flags before Start.
  TestUnit(int rate, int channels, bool capture = true, bool play = true) {
    const AudioComponentDescription d = {kAudioUnitType_Output,
                                         kAudioUnitSubType_RemoteIO,
                                         kAudioUnitManufacturer_Apple, 0, 0};
    EXPECT_EQ(noErr, AudioComponentInstanceNew(
                         AudioComponentFindNext(nullptr, &d), &unit_));
    channels_ = channels;
    const UInt32 on = 1;
    const UInt32 play_flag = play ? 1 : 0;
    // RemoteIO starts with output enabled and input disabled. Input therefore only needs turning
    // on, while the output flag below is written either way so that play = false really turns it
    // off.
    if (capture) {
      EXPECT_EQ(noErr, AudioUnitSetProperty(
                           unit_, kAudioOutputUnitProperty_EnableIO,
                           kAudioUnitScope_Input, 1, &on, sizeof(on)));
    }
    EXPECT_EQ(noErr,
              AudioUnitSetProperty(unit_, kAudioOutputUnitProperty_EnableIO,
                                   kAudioUnitScope_Output, 0, &play_flag,
                                   sizeof(play_flag)));
    // Interleaved 16-bit PCM with one frame per packet, so bytes per packet and per frame are both
    // channels * 2: 4 for stereo.
    const AudioStreamBasicDescription f = {
        static_cast<double>(rate),
        kAudioFormatLinearPCM,
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
        static_cast<UInt32>(channels * 2),
        1,
        static_cast<UInt32>(channels * 2),
        static_cast<UInt32>(channels),
        16,
        0};
    if (capture) {
      const AURenderCallbackStruct in = {&OnInput, this};
      EXPECT_EQ(noErr, AudioUnitSetProperty(
                           unit_, kAudioOutputUnitProperty_SetInputCallback,
                           kAudioUnitScope_Global, 1, &in, sizeof(in)));
      // Element 1 is the input side, and its output scope is the format handed to the app. For
      // playback it is the reverse: the input scope of element 0.
      EXPECT_EQ(noErr,
                AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat,
                                     kAudioUnitScope_Output, 1, &f, sizeof(f)));
    }
    if (play) {
      const AURenderCallbackStruct out = {&OnRender, this};
      EXPECT_EQ(noErr, AudioUnitSetProperty(
                           unit_, kAudioUnitProperty_SetRenderCallback,
                           kAudioUnitScope_Input, 0, &out, sizeof(out)));
      EXPECT_EQ(noErr,
                AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat,
                                     kAudioUnitScope_Input, 0, &f, sizeof(f)));
    }
    // Sized once, before callbacks can run, so OnInput never reallocates. It holds 384000 samples,
    // one second of eight channels at 48 kHz; frames * channels of a period must stay within that.
    buffer_.resize(48000 * 8);
  }
  // Runs at the end of the test body, before TearDown counts the live units.
  ~TestUnit() { AudioComponentInstanceDispose(unit_); }

  // Returns the first failure. A unit that was only stopped is still initialized and can be
  // restarted with AudioOutputUnitStart alone.
  OSStatus Start() {
    const OSStatus s = AudioUnitInitialize(unit_);
    return s != noErr ? s : AudioOutputUnitStart(unit_);
  }
  void Stop() { AudioOutputUnitStop(unit_); }

  AudioUnit unit() const { return unit_; }

  // Guards the three vectors below, which OnInput appends to on the callback side.
  std::mutex mutex;
  std::vector<std::vector<int16_t>> captured;
  std::vector<OSStatus> render_status;
  std::vector<int64_t> callback_ns;
  std::atomic<int> in_callback{0};
  std::atomic<int> renders{0};
  // Starts at 1 so that zero means silence in short runs. It counts samples, not frames, and
  // carries on from one period to the next.
  int16_t next_ramp = 1;
  bool stop_from_callback = false;

 private:
  // The input callback is only told that frames are ready; its buffer list argument is ignored and
  // the samples are fetched with AudioUnitRender.
  static OSStatus OnInput(void* ref,
                          AudioUnitRenderActionFlags* flags,
                          const AudioTimeStamp* stamp,
                          UInt32 bus,
                          UInt32 frames,
                          AudioBufferList*) {
    auto* self = static_cast<TestUnit*>(ref);
    self->in_callback = 1;
    // One buffer is enough because the channels are interleaved.
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {static_cast<UInt32>(self->channels_),
                        static_cast<UInt32>(frames * self->channels_ * 2),
                        self->buffer_.data()};
    const OSStatus s =
        AudioUnitRender(self->unit_, flags, stamp, bus, frames, &list);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->render_status.push_back(s);
      self->callback_ns.push_back(NowNs());
      // A failed render leaves a status but no samples, so render_status can be longer than
      // captured.
      if (s == noErr) {
        self->captured.emplace_back(
            self->buffer_.begin(),
            self->buffer_.begin() + frames * self->channels_);
      }
    }
    // Called after the lock is released but still inside the callback, so this stop cannot wait
    // for the callback it is called from.
    if (self->stop_from_callback)
      AudioOutputUnitStop(self->unit_);
    self->in_callback = 0;
    return s;
  }
  static OSStatus OnRender(void* ref,
                           AudioUnitRenderActionFlags*,
                           const AudioTimeStamp*,
                           UInt32,
                           UInt32,
                           AudioBufferList* data) {
    auto* self = static_cast<TestUnit*>(ref);
    self->in_callback = 1;
    int16_t* out = static_cast<int16_t*>(data->mBuffers[0].mData);
    // The sample count comes from the byte size and so covers every channel: 1920 bytes are 960
    // samples, whether mono or stereo.
    for (UInt32 i = 0; i < data->mBuffers[0].mDataByteSize / 2; ++i)
      out[i] = self->next_ramp++;
    ++self->renders;
    self->in_callback = 0;
    return noErr;
  }

  AudioUnit unit_ = nullptr;
  int channels_ = 1;
  std::vector<int16_t> buffer_;
};

// The session and the hardware are process-wide objects, so settings left by one test would reach
// the next without the resets on both sides.
class VirtualAudioHardwareTest : public testing::Test {
 protected:
  void SetUp() override {
    AVAudioSession::sharedInstance()->Reset();
    hw_->Reset();
    hw_->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
  }
  void TearDown() override {
    // Units local to a test body are already destroyed here, so a count above zero means one was
    // never disposed.
    EXPECT_EQ(0, hw_->live_units());
    hw_->Reset();
    AVAudioSession::sharedInstance()->Reset();
  }

  VirtualAudioHardware* hw_ = VirtualAudioHardware::Get();
};

// Works in int, where the magnitude of -32768 fits as 32768. An empty vector gives 0.
int Peak(const std::vector<int16_t>& v) {
  int peak = 0;
  for (int16_t s : v)
    peak = std::max(peak, std::abs(int{s}));
  return peak;
}

TEST_F(VirtualAudioHardwareTest, SourcesFillTheCapture) {
  struct Case {
    const char* name;
    void (*source)(VirtualAudioHardware*);
    int rate;
    int channels;
    // Bounds for the loudest sample over three periods. At -6 dBFS the amplitude is 32767 *
    // 10^(-6/20), about 16422, which lies between 16300 and 16450.
    int min_peak;
    int max_peak;
  } const kCases[] = {
      {"silence", [](VirtualAudioHardware* h) { h->SetInputSilence(); }, 48000,
       1, 0, 0},
      {"tone -6 dBFS",
       [](VirtualAudioHardware* h) { h->SetInputTone(1000, -6); }, 48000, 2,
       16300, 16450},
      {"tone 0 dBFS at 16 kHz",
       [](VirtualAudioHardware* h) { h->SetInputTone(400, 0); }, 16000, 1,
       32700, 32767},
  };
  // The hardware is not reset between cases; each one replaces the source before its own unit
  // starts.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.source(hw_);
    TestUnit unit(c.rate, c.channels);
    ASSERT_EQ(noErr, unit.Start());
    hw_->Step(3);
    unit.Stop();
    ASSERT_EQ(3u, unit.captured.size());
    // A period lasts 20 ms, a fiftieth of a second: 48000 / 50 * 2 = 1920 samples for stereo,
    // 16000 / 50 = 320 for the mono case.
    EXPECT_EQ(static_cast<size_t>(c.rate / 50 * c.channels),
              unit.captured[0].size());
    int peak = 0;
    for (const auto& p : unit.captured)
      peak = std::max(peak, Peak(p));
    EXPECT_GE(peak, c.min_peak);
    EXPECT_LE(peak, c.max_peak);
  }
}

// The recording lasts one and a half periods, so the first capture is full, the second half sound
// and the third silent, whatever conversion the case needs.
TEST_F(VirtualAudioHardwareTest, WavSourcePlaysOnceThenSilence) {
  struct Case {
    const char* name;
    int wav_rate;
    int wav_channels;
    int unit_channels;
    std::vector<int16_t> first;  // the first captured samples
  } const kCases[] = {
      {"same format", 48000, 1, 1, {1, 2, 3, 4}},
      {"stereo to mono", 48000, 2, 1, {1, 3, 5, 7}},  // averages of pairs
      {"mono to stereo", 48000, 1, 2, {1, 1, 2, 2}},
      {"half rate", 24000, 1, 1, {1, 1, 2, 2}},  // interpolated halves round
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // 30 ms of a ramp.
    std::vector<int16_t> wav(c.wav_rate * 3 / 100 * c.wav_channels);
    // The ramp counts samples across channels, so the first stereo frame is (1, 2). The longest
    // case ends at 2880, well inside 16 bits.
    for (size_t i = 0; i < wav.size(); ++i)
      wav[i] = static_cast<int16_t>(i + 1);
    hw_->SetInputWav(wav, c.wav_rate, c.wav_channels);
    TestUnit unit(48000, c.unit_channels);
    ASSERT_EQ(noErr, unit.Start());
    hw_->Step(3);
    unit.Stop();
    ASSERT_EQ(3u, unit.captured.size());
    const auto& p0 = unit.captured[0];
    // Only even positions are compared. They fall exactly on source samples, so the result does
    // not depend on how the halves between them are rounded.
    if (c.wav_rate == 24000) {
      // 1, 1.5, 2, 2.5 ... to the nearest even integer.
      EXPECT_EQ(1, p0[0]);
      EXPECT_EQ(2, p0[2]);
      EXPECT_EQ(3, p0[4]);
    } else {
      // In the stereo to mono case the pair (1, 2) averages 1.5 and is expected as 1, the pair (3,
      // 4) as 3.
      EXPECT_EQ(c.first, std::vector<int16_t>(p0.begin(), p0.begin() + 4));
    }
    EXPECT_GT(Peak(unit.captured[1]), 0);  // 20..30 ms still sound
    EXPECT_EQ(0, Peak(unit.captured[2]));  // then silence
  }
}

// Input is captured before output is rendered within a period, so loopback can only return what
// the period before played. The ring holds ten periods, so the four played here are not
// overwritten.
TEST_F(VirtualAudioHardwareTest, LoopbackCapturesThePreviousPeriod) {
  hw_->SetInputLoopback();
  hw_->SetOutputRing(960 * 10);
  TestUnit unit(48000, 1);
  ASSERT_EQ(noErr, unit.Start());
  hw_->Step(4);
  unit.Stop();
  ASSERT_EQ(4u, unit.captured.size());
  // Nothing had been played before the first period.
  EXPECT_EQ(0, Peak(unit.captured[0]));
  std::vector<int16_t> played(960 * 4);
  ASSERT_EQ(played.size(), hw_->ReadOutput(played.data(), played.size()));
  for (int p = 1; p < 4; ++p) {
    SCOPED_TRACE(p);
    // Capture 1 must equal played samples 0 to 959, which hold the ramp values 1 to 960.
    EXPECT_EQ(std::vector<int16_t>(played.begin() + (p - 1) * 960,
                                   played.begin() + p * 960),
              unit.captured[p]);
  }
  // Reading takes samples out of the ring, so a second read finds it empty.
  EXPECT_EQ(0u, hw_->ReadOutput(played.data(), played.size()));
}

TEST_F(VirtualAudioHardwareTest, WavSinkGetsEveryPeriodInTheUnitFormat) {
  std::vector<int16_t> got;
  int got_rate = 0;
  int got_channels = 0;
  // The receiver writes to locals by reference. They are declared before the unit and so outlive
  // its callbacks.
  hw_->SetOutputWav([&](const int16_t* s, size_t frames, int ch, int rate) {
    got.insert(got.end(), s, s + frames * ch);
    got_rate = rate;
    got_channels = ch;
  });
  AVAudioSession::sharedInstance()->setPreferredIOBufferDuration(0.01, nullptr);
  TestUnit unit(32000, 2, /*capture=*/false);
  ASSERT_EQ(noErr, unit.Start());
  hw_->Step(5);
  unit.Stop();
  EXPECT_EQ(32000, got_rate);
  EXPECT_EQ(2, got_channels);
  // 10 ms at 32 kHz is 320 frames, or 640 stereo samples. Five periods make 3200, which is also
  // the last ramp value.
  ASSERT_EQ(5u * 320 * 2, got.size());
  EXPECT_EQ(1, got[0]);
  EXPECT_EQ(3200, got.back());
}

TEST_F(VirtualAudioHardwareTest, FastModeRunsAMinuteInWellUnderASecond) {
  hw_->SetClockMode(VirtualAudioHardware::ClockMode::kFast);
  hw_->SetInputTone(440, -10);
  TestUnit unit(48000, 1);
  const int64_t start = NowNs();
  ASSERT_EQ(noErr, unit.Start());
  // The fast clock runs by itself, so the test waits for 3000 periods of 20 ms, one virtual
  // minute, instead of stepping.
  hw_->WaitForPeriods(3000);
  const int64_t elapsed = NowNs() - start;
  unit.Stop();
  // A lower bound only, because periods go on until Stop takes effect.
  EXPECT_GE(unit.renders, 3000);
  EXPECT_LT(elapsed, 1000000000) << elapsed;
  // The 3000th period begins 2999 periods after the first, at 59.98 virtual seconds.
  EXPECT_GE(hw_->now_us(), 2999 * 20000);
}

// Real time: sleeping to absolute deadlines, so the n-th period comes at
// start + n periods whatever each callback cost.
TEST_F(VirtualAudioHardwareTest, RealTimeKeepsAbsoluteDeadlines) {
  hw_->SetClockMode(VirtualAudioHardware::ClockMode::kRealTime);
  AVAudioSession::sharedInstance()->setPreferredIOBufferDuration(0.005,
                                                                 nullptr);
  TestUnit unit(48000, 1);
  const int64_t start = NowNs();
  ASSERT_EQ(noErr, unit.Start());
  hw_->WaitForPeriods(30);
  unit.Stop();
  std::lock_guard<std::mutex> lock(unit.mutex);
  ASSERT_GE(unit.callback_ns.size(), 30u);
  // Index 29 is the 30th callback. The first comes one full period after the start, so this one is
  // due at 30 * 5 = 150 ms; the upper bound leaves 40 ms for scheduling delay.
  const int64_t last = unit.callback_ns[29] - start;
  EXPECT_GE(last, 150000000);
  EXPECT_LT(last, 190000000);
}

// Times are in virtual milliseconds from the unit's start. The stall loses the periods from 40 ms
// up to 140 ms, and each render fault covers a number of renders from its time on.
TEST_F(VirtualAudioHardwareTest, StallAndRenderFaults) {
  hw_->Stall(40, 100);
  hw_->FailRender(200, 2, kAudioUnitErr_CannotDoInCurrentContext);
  hw_->FailRender(300, 1, -1);
  TestUnit unit(48000, 1);
  ASSERT_EQ(noErr, unit.Start());
  hw_->Step(20);
  unit.Stop();
  // Lost periods still count as time that passed, so the hardware reports 20 although the
  // callbacks ran 15 times.
  EXPECT_EQ(20, hw_->periods());
  // Periods 2..6 (40..139 ms) were lost.
  EXPECT_EQ(15, unit.renders);
  // One status per callback delivered. A failed capture does not stop playback, which is why the
  // render count above includes the three failing periods.
  std::vector<OSStatus> want(15, noErr);
  // The index is the period number less the five lost: 200 ms is period 10, and only periods 0, 1,
  // 7, 8 and 9 were delivered before it, so its index is 5.
  want[10 - 5] = kAudioUnitErr_CannotDoInCurrentContext;  // 200 ms
  want[11 - 5] = kAudioUnitErr_CannotDoInCurrentContext;  // 220 ms
  want[15 - 5] = -1;                                      // 300 ms
  EXPECT_EQ(want, unit.render_status);
  EXPECT_EQ(3, hw_->render_failures());
  // Faults go with the unit that started: a new start is clean.
  TestUnit again(48000, 1);
  ASSERT_EQ(noErr, again.Start());
  hw_->Step(20);
  again.Stop();
  EXPECT_EQ(20, again.renders);
}

// Each injected fault is used up by the calls it fails, after which the same call succeeds on the
// same component or unit. The handle is managed by hand here because TestUnit expects creation to
// succeed.
TEST_F(VirtualAudioHardwareTest, CreateInitializeAndStartFaults) {
  hw_->FailInstanceNew(-108);
  const AudioComponentDescription d = {kAudioUnitType_Output,
                                       kAudioUnitSubType_VoiceProcessingIO,
                                       kAudioUnitManufacturer_Apple, 0, 0};
  AudioComponent c = AudioComponentFindNext(nullptr, &d);
  ASSERT_NE(nullptr, c);
  // Searching on from the first match finds nothing: one component answers this description.
  EXPECT_EQ(nullptr, AudioComponentFindNext(c, &d));
  AudioUnit unit = nullptr;
  EXPECT_EQ(-108, AudioComponentInstanceNew(c, &unit));
  EXPECT_EQ(nullptr, unit);
  ASSERT_EQ(noErr, AudioComponentInstanceNew(c, &unit));

  hw_->FailInitialize(2, -10875);
  EXPECT_EQ(-10875, AudioUnitInitialize(unit));
  EXPECT_EQ(-10875, AudioUnitInitialize(unit));
  EXPECT_EQ(noErr, AudioUnitInitialize(unit));
  hw_->FailStart(-66637);
  EXPECT_EQ(-66637, AudioOutputUnitStart(unit));
  EXPECT_EQ(noErr, AudioOutputUnitStart(unit));
  EXPECT_EQ(noErr, AudioOutputUnitStop(unit));
  // Uninitializing undoes the earlier success, so a start is refused until the unit is initialized
  // again.
  EXPECT_EQ(noErr, AudioUnitUninitialize(unit));
  EXPECT_EQ(kAudioUnitErr_Uninitialized, AudioOutputUnitStart(unit));
  EXPECT_EQ(noErr, AudioComponentInstanceDispose(unit));
  EXPECT_EQ(kAudio_ParamError, AudioComponentInstanceDispose(unit));
}

TEST_F(VirtualAudioHardwareTest, FormatChangeTellsTheListeners) {
  struct Heard {
    // Filled in the order of notification, as pairs of scope and element.
    std::vector<std::pair<UInt32, UInt32>> changes;
    static void Listen(void* ref,
                       AudioUnit,
                       AudioUnitPropertyID id,
                       AudioUnitScope scope,
                       AudioUnitElement element) {
      EXPECT_EQ(kAudioUnitProperty_StreamFormat, id);
      static_cast<Heard*>(ref)->changes.push_back({scope, element});
    }
  } heard, removed;
  hw_->ChangeStreamFormat(60);
  TestUnit unit(48000, 1);
  ASSERT_EQ(noErr, AudioUnitAddPropertyListener(unit.unit(),
                                                kAudioUnitProperty_StreamFormat,
                                                &Heard::Listen, &heard));
  // The same function is registered twice with different user data, so the removal has to match on
  // the user data and leave the first registration in place.
  ASSERT_EQ(noErr, AudioUnitAddPropertyListener(unit.unit(),
                                                kAudioUnitProperty_StreamFormat,
                                                &Heard::Listen, &removed));
  ASSERT_EQ(noErr, AudioUnitRemovePropertyListenerWithUserData(
                       unit.unit(), kAudioUnitProperty_StreamFormat,
                       &Heard::Listen, &removed));
  ASSERT_EQ(noErr, unit.Start());
  // Periods begin at 0, 20 and 40 ms, all before the change at 60 ms. The fourth period is the one
  // that reports it.
  hw_->Step(3);
  EXPECT_TRUE(heard.changes.empty());
  hw_->Step(1);
  unit.Stop();
  // Scope 2 is output and scope 1 is input, so the pairs are the captured format of element 1,
  // then the played format of element 0.
  const std::vector<std::pair<UInt32, UInt32>> want = {{2, 1}, {1, 0}};
  EXPECT_EQ(want, heard.changes);
  EXPECT_TRUE(removed.changes.empty());
}

TEST_F(VirtualAudioHardwareTest, StopReturnsAfterTheLastCallback) {
  hw_->SetClockMode(VirtualAudioHardware::ClockMode::kFast);
  for (int i = 0; i < 50; ++i) {
    TestUnit unit(48000, 2);
    ASSERT_EQ(noErr, unit.Start());
    // Most rounds stop straight after the start, so that Stop meets the clock at varying moments;
    // every fifth lets callbacks get going first.
    if (i % 5 == 0)
      hw_->WaitForPeriods(3);
    unit.Stop();
    // Stop must not return while a callback is running, or a unit could be destroyed under it.
    EXPECT_EQ(0, unit.in_callback);
    const int renders = unit.renders;
    EXPECT_EQ(renders, unit.renders);
  }
}

// Settings, the session and the ring change while a unit's callbacks run;
// the running unit keeps the settings it started with.
TEST_F(VirtualAudioHardwareTest, SettersRaceTheCallbacks) {
  hw_->SetClockMode(VirtualAudioHardware::ClockMode::kFast);
  hw_->SetInputLoopback();
  hw_->SetOutputRing(4096);
  TestUnit unit(48000, 1);
  ASSERT_EQ(noErr, unit.Start());
  std::vector<int16_t> read(1024);
  AVAudioSession* session = AVAudioSession::sharedInstance();
  // None of these changes may reach the running unit. The value read from the ring does not
  // matter; the read only competes with the callbacks.
  for (int i = 0; i < 200; ++i) {
    hw_->SetInputTone(100 + i, -20);
    hw_->SetOutputRing(2048 + i);
    hw_->ReadOutput(read.data(), read.size());
    hw_->FailRender(i, 1, -1);
    session->setPreferredIOBufferDuration(i % 2 ? 0.01 : 0.02, nullptr);
    (void)hw_->periods();
    (void)hw_->now_us();
  }
  hw_->WaitForPeriods(50);
  unit.Stop();
  std::lock_guard<std::mutex> lock(unit.mutex);
  // Loopback stayed the source: the first period heard nothing.
  ASSERT_FALSE(unit.captured.empty());
  // A tone taken up by the running unit would not give this silent first period.
  EXPECT_EQ(0, Peak(unit.captured[0]));
  for (OSStatus s : unit.render_status)
    EXPECT_EQ(noErr, s);
}

TEST_F(VirtualAudioHardwareTest, StopFromACallbackEndsTheClock) {
  TestUnit unit(48000, 1);
  unit.stop_from_callback = true;
  ASSERT_EQ(noErr, unit.Start());
  // Three periods are asked for but the clock ends in the first. The input callback comes before
  // the render callback, so OnRender still runs once after the stop.
  hw_->Step(3);
  // The period that stopped still plays; none follows.
  EXPECT_EQ(1, unit.renders);
  EXPECT_EQ(1u, unit.captured.size());
  // Started again, it runs.
  unit.stop_from_callback = false;
  // The unit is still initialized, so starting it is enough. Two more periods bring the captures
  // to three.
  ASSERT_EQ(noErr, AudioOutputUnitStart(unit.unit()));
  hw_->Step(2);
  unit.Stop();
  EXPECT_EQ(3u, unit.captured.size());
}

// With a clock other than real time, usleep returns at once and only adds to the slept total, or
// hands the time to a receiver if one is set.
TEST_F(VirtualAudioHardwareTest, SleepIsVirtualOutsideRealTime) {
  const int64_t start = NowNs();
  usleep(500000);
  EXPECT_LT(NowNs() - start, 100000000);
  EXPECT_EQ(500000, hw_->slept_us());
  std::vector<int64_t> asked;
  hw_->SetSleep([&](int64_t us) { asked.push_back(us); });
  usleep(100000);
  EXPECT_EQ(std::vector<int64_t>{100000}, asked);
}

}  // namespace
}  // namespace virtual_audio_hardware_test
}  // namespace zy_shim
