/*
 * Drives the 3A processor manager through its public calls and judges it by global counters that
 * the test processor keeps: how often it was created, destroyed, configured and fed. Most tests
 * walk a table and build a new manager per case, so nothing carries over between cases except
 * those counters, which are reset each time. Timing tests put a scripted processor and a manual
 * clock in place of the app's pair. The last tests run the manager from several threads, with a
 * gate of global flags that holds a creator open while audio is processed.
 */
#include "audio/dsp_processing/audio_3a_processor_manager.h"

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/dsp_processing/audio_custom_3a_processor_impl.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "gtest/gtest.h"
#include "testing/allocation_counter.h"
#include "testing/audio_3a_test_processor.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace audio {
namespace audio_3a_processor_manager_test {
namespace {

using mav_testing::Audio3aTestCounts;
using mav_testing::GetAudio3aTestCounts;

// Function addresses as plain integers, the form SetCustomImplement takes; 0 stands for a missing
// half of the pair.
const int64_t kCreator = mav_testing::Audio3aTestCreatorAddress();
const int64_t kDestroyer = mav_testing::Audio3aTestDestroyerAddress();

// A frame of `ms` of 16-bit PCM whose samples are 1000, 1001, ...
AudioFrame MakeFrame(int sample_rate, int channels, int ms) {
  // Multiplying before dividing keeps rates that are no multiple of 1000 exact: 44100 * 20 / 1000
  // is 882 samples per channel, while 44100 / 1000 first would give 44 * 20 = 880.
  const size_t samples = static_cast<size_t>(sample_rate * ms / 1000) *
                         static_cast<size_t>(channels);
  std::vector<int16_t> pcm(samples);
  // The ramp fits 16 bits for the frames used here: the longest, 100 ms of 44100 Hz stereo, has
  // 8820 samples and ends at 9819.
  for (size_t i = 0; i < samples; ++i)
    pcm[i] = static_cast<int16_t>(1000 + i);
  AudioFrame frame;
  frame.SetSampleRate(sample_rate);
  frame.SetChannels(channels);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()),
                pcm.size() * sizeof(int16_t));
  return frame;
}

// Copies the samples out, so a snapshot taken before a call can be compared with the frame after
// it was processed in place.
std::vector<int16_t> Samples(const AudioFrame& frame) {
  std::vector<int16_t> samples(frame.GetSize() / 2);
  // An empty vector may have a null data pointer, which memcpy must not get even for 0 bytes.
  if (!samples.empty())
    memcpy(samples.data(), frame.GetData(), samples.size() * 2);
  return samples;
}

// Tells the app's processor from the built-in one by the type of the wrapper around it. A null
// processor also gives false, so a caller that must tell "built-in" from "none" checks
// GetProcessor first.
bool RunsAppProcessor(Audio3aProcessorManager& manager) {
  return dynamic_cast<AudioCustom3aProcessorImpl*>(manager.GetProcessor()) !=
         nullptr;
}

// A creator that fails: the pair is complete, but no processor comes out of it.
mavel::audio::Audio3aProcessorInterface* CreateNothing() {
  return nullptr;
}

// Not among the counters that the fixture resets, so the test that uses it sets it to 0 itself.
std::atomic<int> g_nothing_destroyed{0};
void DestroyNothing(mavel::audio::Audio3aProcessorInterface*) {
  g_nothing_destroyed.fetch_add(1);
}

// A creator that waits until the test lets it finish (giving up after 2 s).
std::mutex g_gate_mutex;
// Signals changes of the flags below. While the threads of the gate test run, the flags are read
// and written under the mutex.
std::condition_variable g_gate_changed;
bool g_creator_entered = false;
bool g_creator_may_finish = false;
// The result of the creator's wait: true when the test opened the gate, false when the 2 s ran out
// first.
bool g_creator_let_through = false;
mavel::audio::Audio3aProcessorInterface* CreateAfterTheGate() {
  std::unique_lock<std::mutex> lock(g_gate_mutex);
  // Announced before waiting, so the test knows that Start is inside the creator and not merely
  // about to call it.
  g_creator_entered = true;
  g_gate_changed.notify_all();
  g_creator_let_through = g_gate_changed.wait_for(
      lock, std::chrono::seconds(2), [] { return g_creator_may_finish; });
  // Also reached after a timeout, so Start always ends and the test fails on the flag instead of
  // hanging.
  return mav_testing::CreateAudio3aTestProcessor();
}

// Goes through intptr_t because a function pointer converts only to an integer wide enough for it;
// the second cast then widens the value where pointers have 32 bits.
int64_t AddressOf(Audio3aProcessorCreator function) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(function));
}
int64_t AddressOf(Audio3aProcessorDestroyer function) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(function));
}

// A processor that takes a set time per recorded frame (on the test clock)
// and reports a set echo delay.
class TimedProcessor : public Audio3aBaseProcessor {
 public:
  explicit TimedProcessor(mav_base::SimpleTestTickClock* clock)
      : clock_(clock) {}

  using Audio3aBaseProcessor::ProcessPlayoutData;
  using Audio3aBaseProcessor::ProcessRecordedData;
  // The using declarations above keep the base's other overloads of these names callable, which
  // the overrides would otherwise hide.
  void ProcessRecordedData(AudioFrame*) override {
    // Moves the clock instead of sleeping, so the manager, reading the same clock around this
    // call, measures exactly frame_ms.
    clock_->Advance(mav_base::TimeDelta::FromMilliseconds(frame_ms));
  }
  void ProcessPlayoutData(const AudioFrame*) override {}
  int GetEchoDelayInMS() const override { return delay_ms; }

  // Set by the test between calls; both may change while the manager holds the processor.
  int frame_ms = 0;
  int delay_ms = 0;

 private:
  // Not owned. The clock must outlive the processor, so the test declares it before the manager
  // that owns the processor.
  mav_base::SimpleTestTickClock* const clock_;
};

class Audio3aProcessorManagerTest : public ::testing::Test {
 protected:
  // The counters are global to the process: clearing them on both sides keeps earlier tests out of
  // these results and these results out of later tests.
  void SetUp() override { mav_testing::ResetAudio3aTestCounts(); }
  void TearDown() override { mav_testing::ResetAudio3aTestCounts(); }

  // The managers get this as a raw pointer. As a fixture member it outlives the managers, which
  // are locals of the test bodies.
  std::unique_ptr<AudioDspConfigManager> dsp_config_ =
      AudioDspConfigManager::Create();
};

// A pair counts only as a whole. Half a pair neither installs a processor nor disturbs a pair set
// earlier, while two zeros remove it; the table runs each of these from an empty manager.
TEST_F(Audio3aProcessorManagerTest, RunsAppProcessorOnlyForACompletePair) {
  struct Pair {
    int64_t creator;
    int64_t destroyer;
  };
  struct Case {
    const char* name;
    std::vector<Pair> calls;
    bool app_processor;
  };
  const Case kCases[] = {
      {"none", {}, false},
      {"both", {{kCreator, kDestroyer}}, true},
      {"creator alone", {{kCreator, 0}}, false},
      {"destroyer alone", {{0, kDestroyer}}, false},
      {"creator alone keeps the pair",
       {{kCreator, kDestroyer}, {kCreator, 0}},
       true},
      {"destroyer alone keeps the pair",
       {{kCreator, kDestroyer}, {0, kDestroyer}},
       true},
      {"zeros clear the pair", {{kCreator, kDestroyer}, {0, 0}}, false},
      {"a new pair after zeros", {{0, 0}, {kCreator, kDestroyer}}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per table row, so each row clears the counters for itself.
    mav_testing::ResetAudio3aTestCounts();
    {
      // The inner scope ends the manager before the destroyed count is read below it.
      Audio3aProcessorManager manager(dsp_config_.get());
      for (const Pair& pair : c.calls)
        manager.SetCustomImplement(pair.creator, pair.destroyer);
      // Installing a pair only stores it; the processor is made by Start.
      EXPECT_EQ(manager.GetProcessor(), nullptr);
      manager.Start();
      ASSERT_NE(manager.GetProcessor(), nullptr);
      EXPECT_EQ(RunsAppProcessor(manager), c.app_processor);
      EXPECT_EQ(GetAudio3aTestCounts().created, c.app_processor ? 1 : 0);
    }
    // The manager's end frees a running app processor too.
    EXPECT_EQ(GetAudio3aTestCounts().destroyed, c.app_processor ? 1 : 0);
  }
}

// Follows each app processor from creator to destroyer over sequences of starts and stops. Three
// starts, for example, create three: the second and third start each destroy the one before,
// giving 2 while the manager lives, and its end destroys the last.
TEST_F(Audio3aProcessorManagerTest, DestroysEachAppProcessorOnce) {
  enum Step { kStart, kStop, kClearPair };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int created;
    // Counted while the manager still exists; the difference to `created` is what its destructor
    // must free.
    int destroyed_before_end;
  };
  const Case kCases[] = {
      {"start then stop", {kStart, kStop}, 1, 1},
      {"stop twice", {kStart, kStop, kStop}, 1, 1},
      {"stop without start", {kStop}, 0, 0},
      {"each start replaces", {kStart, kStart, kStart}, 3, 2},
      {"replaced then stopped", {kStart, kStart, kStop}, 2, 2},
      {"built-in replaces the app's", {kStart, kClearPair, kStart}, 1, 1},
      {"restart after stop", {kStart, kStop, kStart, kStop}, 2, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ResetAudio3aTestCounts();
    {
      Audio3aProcessorManager manager(dsp_config_.get());
      manager.SetCustomImplement(kCreator, kDestroyer);
      for (Step step : c.steps) {
        const Audio3aTestCounts before = GetAudio3aTestCounts();
        switch (step) {
          case kStart:
            manager.Start();
            EXPECT_NE(manager.GetProcessor(), nullptr);
            break;
          case kStop:
            manager.Stop();
            EXPECT_EQ(manager.GetProcessor(), nullptr);
            break;
          case kClearPair:
            // The running processor came from the old pair, so it must still reach that pair's
            // destroyer later, although the manager no longer offers the pair for new starts.
            manager.SetCustomImplement(0, 0);
            // Takes effect at the next start only.
            EXPECT_EQ(GetAudio3aTestCounts().destroyed, before.destroyed);
            break;
        }
        const Audio3aTestCounts after = GetAudio3aTestCounts();
        // At most one app processor may be alive after a step, so a replaced one cannot linger
        // until the manager ends.
        EXPECT_LE(after.created - after.destroyed, 1);
      }
      EXPECT_EQ(GetAudio3aTestCounts().created, c.created);
      EXPECT_EQ(GetAudio3aTestCounts().destroyed, c.destroyed_before_end);
    }
    // With the manager gone the two counts must match: fewer would be a leak, more a double
    // destroy.
    EXPECT_EQ(GetAudio3aTestCounts().destroyed, c.created);
  }
}

// A creator that returns null still leaves the wrapper installed. Without a processor inside, it
// must pass frames through, report no delay and skip the destroyer.
TEST_F(Audio3aProcessorManagerTest, CreatorWithoutProcessorPassesFrames) {
  g_nothing_destroyed = 0;
  {
    Audio3aProcessorManager manager(dsp_config_.get());
    manager.SetCustomImplement(AddressOf(&CreateNothing),
                               AddressOf(&DestroyNothing));
    manager.Start();
    // The wrapper, not the built-in processor, is in place: a failed creator does not make the
    // manager fall back.
    EXPECT_TRUE(RunsAppProcessor(manager));
    AudioFrame frame = MakeFrame(48000, 2, 20);
    const std::vector<int16_t> before = Samples(frame);
    manager.ProcessRecordedData(&frame);
    manager.ProcessPlayoutData(&frame);
    EXPECT_EQ(Samples(frame), before);
    EXPECT_EQ(manager.GetEchoDelayInMS(), 0);
    manager.Stop();
  }
  // Nothing was made, so nothing goes to the destroyer.
  EXPECT_EQ(g_nothing_destroyed.load(), 0);
}

// Recorded samples change only when an app processor is installed and started. The same gain is
// set in the rows without one, so unchanged samples there show that the app's code was not
// reached.
TEST_F(Audio3aProcessorManagerTest, OnlyTheAppProcessorChangesCapture) {
  struct Case {
    const char* name;
    bool install_app;
    bool start;
    bool with_dsp_config;
    float gain;
    // Of the samples 1000 and 1002.
    int expected_first;
    int expected_third;
    // One configuration per recorded frame, so 3 for the three frames below, but only when both an
    // app processor and a DSP configuration exist.
    int expected_configs;
  };
  const Case kCases[] = {
      {"app processor halves", true, true, true, 0.5f, 500, 501, 3},
      {"app processor without a DSP configuration", true, true, false, 0.5f,
       500, 501, 0},
      {"app processor at unity", true, true, true, 1.0f, 1000, 1002, 3},
      {"built-in processor", false, true, true, 0.5f, 1000, 1002, 0},
      {"no processor", true, false, true, 0.5f, 1000, 1002, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ResetAudio3aTestCounts();
    mav_testing::SetAudio3aTestGain(c.gain);
    Audio3aProcessorManager manager(c.with_dsp_config ? dsp_config_.get()
                                                      : nullptr);
    if (c.install_app)
      manager.SetCustomImplement(kCreator, kDestroyer);
    if (c.start)
      manager.Start();
    for (int i = 0; i < 3; ++i) {
      // A new frame each round, because processing is in place: the same frame would go from 1000
      // to 500 and then to 250.
      AudioFrame frame = MakeFrame(48000, 2, 20);
      manager.ProcessRecordedData(&frame);
      const std::vector<int16_t> samples = Samples(frame);
      // 48000 * 20 / 1000 = 960 samples per channel, times 2 channels.
      ASSERT_EQ(samples.size(), 1920u);
      // Both checked values are even, so halving is exact: 1000 gives 500 and 1002 gives 501, with
      // no rounding to allow for.
      EXPECT_EQ(samples[0], c.expected_first);
      EXPECT_EQ(samples[2], c.expected_third);
    }
    EXPECT_EQ(GetAudio3aTestCounts().configs, c.expected_configs);
  }
}

// Switching to the external reference cuts off played frames at once, even though no external PCM
// has arrived yet.
TEST_F(Audio3aProcessorManagerTest, PlayedFramesAreTheReferenceUnlessExternal) {
  struct Case {
    const char* name;
    bool start;
    bool external_enabled;
    int expected_frames;
  };
  const Case kCases[] = {
      {"played frames", true, false, 2},
      {"external reference enabled", true, true, 0},
      {"no processor", false, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ResetAudio3aTestCounts();
    Audio3aProcessorManager manager(dsp_config_.get());
    manager.SetCustomImplement(kCreator, kDestroyer);
    if (c.start)
      manager.Start();
    manager.SetExternalAudioReferenceEnabled(c.external_enabled);
    AudioFrame frame = MakeFrame(32000, 1, 20);
    const std::vector<int16_t> before = Samples(frame);
    manager.ProcessPlayoutData(&frame);
    manager.ProcessPlayoutData(&frame);
    EXPECT_EQ(Samples(frame), before);
    const Audio3aTestCounts counts = GetAudio3aTestCounts();
    EXPECT_EQ(counts.playout_frames, c.expected_frames);
    // 20 ms of 32000 Hz mono are 640 samples, or 1280 bytes, so two frames make 2560.
    EXPECT_EQ(counts.playout_bytes, c.expected_frames * 1280);
    if (c.expected_frames > 0) {
      EXPECT_EQ(counts.last_playout_rate, 32000);
      EXPECT_EQ(counts.last_playout_channels, 1);
    }
  }
}

// External PCM arrives in pieces of any length and reaches the processor in whole 20 ms frames;
// the rest waits for the next append. 30 ms give one frame and leave 10 ms, which the following 10
// ms complete to a second. A change of rate or channels drops the waiting rest, since it cannot be
// joined to PCM of another format.
TEST_F(Audio3aProcessorManagerTest, CutsExternalReferenceInto20MsFrames) {
  struct Append {
    int ms;
    int sample_rate;
    int channels;
    // Reference frames the processor has received after this append.
    int frames_after;
  };
  struct Case {
    const char* name;
    bool start;
    bool enabled;
    std::vector<Append> appends;
    // Bytes in one 20 ms frame, such as 44100 * 20 / 1000 * 2 channels * 2 bytes = 3528; 0 where
    // no frame is expected.
    int frame_bytes;
  };
  const Case kCases[] = {
      {"30 ms then 10 ms",
       true,
       true,
       {{30, 48000, 1, 1}, {10, 48000, 1, 2}},
       1920},
      {"stereo 30 ms then 10 ms",
       true,
       true,
       {{30, 48000, 2, 1}, {10, 48000, 2, 2}},
       3840},
      {"10 ms pieces",
       true,
       true,
       {{10, 16000, 1, 0},
        {10, 16000, 1, 1},
        {10, 16000, 1, 1},
        {10, 16000, 1, 2}},
       640},
      {"100 ms at once", true, true, {{100, 44100, 2, 5}}, 3528},
      {"a new format drops the rest",
       true,
       true,
       {{10, 48000, 1, 0}, {10, 16000, 1, 0}, {10, 16000, 1, 1}},
       640},
      {"not enabled", true, false, {{30, 48000, 1, 0}, {10, 48000, 1, 0}}, 0},
      {"no processor: discarded",
       false,
       true,
       {{30, 48000, 1, 0}, {10, 48000, 1, 0}},
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ResetAudio3aTestCounts();
    Audio3aProcessorManager manager(dsp_config_.get());
    manager.SetCustomImplement(kCreator, kDestroyer);
    if (c.start)
      manager.Start();
    manager.SetExternalAudioReferenceEnabled(c.enabled);
    for (const Append& append : c.appends) {
      const AudioFrame pcm =
          MakeFrame(append.sample_rate, append.channels, append.ms);
      manager.AppendExternalAudioReferencePCM(
          pcm.GetData(), static_cast<int>(pcm.GetSize()), append.sample_rate,
          append.channels);
      // The count is a running total, checked after each append, so a frame delivered too early or
      // too late shows at the step where it happens.
      EXPECT_EQ(GetAudio3aTestCounts().playout_frames, append.frames_after);
    }
    const Audio3aTestCounts counts = GetAudio3aTestCounts();
    // Matching the total catches short or overlong frames that the frame count alone would miss.
    EXPECT_EQ(counts.playout_bytes,
              static_cast<int64_t>(counts.playout_frames) * c.frame_bytes);
  }
}

TEST_F(Audio3aProcessorManagerTest, IgnoresInvalidExternalReference) {
  const AudioFrame pcm = MakeFrame(48000, 1, 40);
  const int size = static_cast<int>(pcm.GetSize());
  struct Case {
    const char* name;
    const void* data;
    int size;
    int sample_rate;
    int channels;
  };
  const Case kCases[] = {
      {"no data", nullptr, size, 48000, 1},
      {"no bytes", pcm.GetData(), 0, 48000, 1},
      {"negative size", pcm.GetData(), -size, 48000, 1},
      {"no rate", pcm.GetData(), size, 0, 1},
      {"negative rate", pcm.GetData(), size, -48000, 1},
      {"no channels", pcm.GetData(), size, 48000, 0},
      {"negative channels", pcm.GetData(), size, 48000, -1},
  };
  // One manager takes all the invalid calls in turn, so a call that left PCM behind could show up
  // in a later row as well.
  Audio3aProcessorManager manager(dsp_config_.get());
  manager.SetCustomImplement(kCreator, kDestroyer);
  manager.Start();
  manager.SetExternalAudioReferenceEnabled(true);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    manager.AppendExternalAudioReferencePCM(c.data, c.size, c.sample_rate,
                                            c.channels);
    EXPECT_EQ(GetAudio3aTestCounts().playout_frames, 0);
  }
  // The valid form of the same call is taken.
  manager.AppendExternalAudioReferencePCM(pcm.GetData(), size, 48000, 1);
  // 40 ms make exactly two frames, which shows that the zeros above come from the arguments and
  // not from a manager that takes nothing.
  EXPECT_EQ(GetAudio3aTestCounts().playout_frames, 2);
}

// Reference PCM that no processor takes is not kept for a later one.
TEST_F(Audio3aProcessorManagerTest, DropsExternalReferenceWithoutProcessor) {
  Audio3aProcessorManager manager(dsp_config_.get());
  manager.SetCustomImplement(kCreator, kDestroyer);
  manager.SetExternalAudioReferenceEnabled(true);
  const AudioFrame thirty_ms = MakeFrame(48000, 1, 30);
  const AudioFrame ten_ms = MakeFrame(48000, 1, 10);
  auto append = [&](const AudioFrame& pcm) {
    manager.AppendExternalAudioReferencePCM(
        pcm.GetData(), static_cast<int>(pcm.GetSize()), 48000, 1);
  };
  // Nothing is running yet. Had these 30 ms been kept, the 10 ms after Start would bring them to
  // 40 and two frames would come out.
  append(thirty_ms);
  manager.Start();
  append(ten_ms);
  EXPECT_EQ(GetAudio3aTestCounts().playout_frames, 0);
  // Stop drops the 10 ms still waiting.
  manager.Stop();
  manager.Start();
  // Would complete a 20 ms frame if the 10 ms from before Stop had survived; only the next append
  // may do so.
  append(ten_ms);
  EXPECT_EQ(GetAudio3aTestCounts().playout_frames, 0);
  append(ten_ms);
  EXPECT_EQ(GetAudio3aTestCounts().playout_frames, 1);
}

// The reported delay is the processor's own delay plus the time one recorded frame took. Reading
// it uses that measurement up, and the first frame afterwards is measured anew: delay 40 and a 3
// ms frame give 43, a second read 40, then frames of 7 and 9 ms give 47. Without a positive delay
// the answer is 0 and the measurement stays for a later read.
TEST_F(Audio3aProcessorManagerTest, EchoDelayAddsTheMeasuredProcessingTime) {
  enum Action { kFrame, kSetDelay, kExpectDelay };
  struct Step {
    Action action;
    int value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case kCases[] = {
      {"delay plus the first frame's time, then measured again",
       {{kSetDelay, 40},
        {kFrame, 3},
        {kExpectDelay, 43},
        {kExpectDelay, 40},
        {kFrame, 7},
        {kFrame, 9},
        {kExpectDelay, 47}}},
      {"no delay keeps the first measurement",
       {{kFrame, 3},
        {kExpectDelay, 0},
        {kFrame, 5},
        {kSetDelay, 40},
        {kExpectDelay, 43}}},
      {"a negative delay counts as none",
       {{kSetDelay, -5}, {kFrame, 3}, {kExpectDelay, 0}}},
      {"no frame yet", {{kSetDelay, 40}, {kExpectDelay, 40}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_base::SimpleTestTickClock clock;
    // The manager and the processor share one clock; otherwise the time that the processor adds
    // would not be measured.
    Audio3aProcessorManager manager(dsp_config_.get(), &clock);
    auto owned = std::make_unique<TimedProcessor>(&clock);
    // Kept to script the processor after ownership has moved; valid as long as the manager holds
    // it.
    TimedProcessor* processor = owned.get();
    manager.StartWithProcessorForTesting(std::move(owned));
    AudioFrame frame = MakeFrame(48000, 1, 20);
    for (const Step& step : c.steps) {
      switch (step.action) {
        case kFrame:
          processor->frame_ms = step.value;
          manager.ProcessRecordedData(&frame);
          break;
        case kSetDelay:
          processor->delay_ms = step.value;
          break;
        // Reading is a step with an effect, not a mere check, which is why two reads in a row can
        // expect different values.
        case kExpectDelay:
          EXPECT_EQ(manager.GetEchoDelayInMS(), step.value);
          break;
      }
    }
  }
}

// Nothing advances the clock here, so a delay other than 0 could come only from the processor
// itself.
TEST_F(Audio3aProcessorManagerTest, ProcessorsOfTheEngineReportNoDelay) {
  struct Case {
    const char* name;
    bool install_app;
    bool start;
  };
  const Case kCases[] = {
      {"no processor", false, false},
      {"built-in processor", false, true},
      {"app processor", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_base::SimpleTestTickClock clock;
    Audio3aProcessorManager manager(dsp_config_.get(), &clock);
    if (c.install_app)
      manager.SetCustomImplement(kCreator, kDestroyer);
    if (c.start)
      manager.Start();
    AudioFrame frame = MakeFrame(48000, 1, 20);
    manager.ProcessRecordedData(&frame);
    EXPECT_EQ(manager.GetEchoDelayInMS(), 0);
    EXPECT_EQ(manager.GetResetCountAndClean(), 0);
  }
}

// The per-block calls of the audio threads (and of the app's reference
// thread) reuse their buffers once the first block has set them up.
TEST_F(Audio3aProcessorManagerTest, BlockProcessingAllocatesNothing) {
  Audio3aProcessorManager manager(dsp_config_.get());
  manager.SetCustomImplement(kCreator, kDestroyer);
  manager.Start();
  AudioFrame recorded = MakeFrame(48000, 2, 20);
  const AudioFrame played = MakeFrame(48000, 2, 20);
  // Half a reference frame, so appends alternate between leaving a rest and completing a frame,
  // and both paths are counted.
  const AudioFrame reference = MakeFrame(48000, 2, 10);
  auto run_blocks = [&](int blocks, bool external) {
    manager.SetExternalAudioReferenceEnabled(external);
    for (int i = 0; i < blocks; ++i) {
      manager.ProcessRecordedData(&recorded);
      manager.ProcessPlayoutData(&played);
      if (external) {
        manager.AppendExternalAudioReferencePCM(
            reference.GetData(), static_cast<int>(reference.GetSize()), 48000,
            2);
      }
      manager.GetEchoDelayInMS();
      manager.GetResetCountAndClean();
    }
  };
  // Warms up both modes, since external PCM goes through buffers that played frames do not need.
  // Two blocks with external PCM append 20 ms, enough to deliver a whole frame before counting
  // starts.
  run_blocks(2, false);
  run_blocks(2, true);
  const int frames_before = GetAudio3aTestCounts().recorded_frames;
  {
    mav_testing::ScopedAllocationCounter counter;
    run_blocks(50, false);
    run_blocks(50, true);
    EXPECT_EQ(counter.total(), 0);
  }
  // 50 blocks in each mode. The check rules out a pass without allocations merely because no frame
  // reached the processor.
  EXPECT_EQ(GetAudio3aTestCounts().recorded_frames, frames_before + 100);
}

// The pair is written while Start may read it on another thread.
TEST_F(Audio3aProcessorManagerTest, SetCustomImplementWhileStarting) {
  Audio3aProcessorManager manager(dsp_config_.get());
  std::atomic<bool> done{false};
  std::thread installer([&] {
    for (int i = 0; i < 500; ++i) {
      manager.SetCustomImplement(kCreator, kDestroyer);
      manager.SetCustomImplement(0, 0);
    }
    // Leaves the pair set before `done` is raised, so the outcome after the race is known.
    manager.SetCustomImplement(kCreator, kDestroyer);
    done = true;
  });
  int starts = 0;
  // Runs until the installer ends, and at least 10 times even when it finishes first.
  while (!done.load() || starts < 10) {
    manager.Start();
    ++starts;
  }
  installer.join();
  // The join makes the last pair visible here, so this start must give the app's processor
  // whatever the loop ended with.
  manager.Start();
  EXPECT_TRUE(RunsAppProcessor(manager));
  manager.Stop();
  const Audio3aTestCounts counts = GetAudio3aTestCounts();
  EXPECT_GE(counts.created, 1);
  // How many starts met a set pair depends on timing, but each processor made must have been
  // destroyed once Stop returns.
  EXPECT_EQ(counts.destroyed, counts.created);
}

// Capture, playout and the app's reference at once: the app's processor
// sees one call at a time.
TEST_F(Audio3aProcessorManagerTest, SerialisesTheAppProcessor) {
  Audio3aProcessorManager manager(dsp_config_.get());
  manager.SetCustomImplement(kCreator, kDestroyer);
  manager.Start();
  manager.SetExternalAudioReferenceEnabled(false);
  constexpr int kBlocks = 300;
  std::thread capture([&] {
    AudioFrame frame = MakeFrame(48000, 2, 20);
    for (int i = 0; i < kBlocks; ++i)
      manager.ProcessRecordedData(&frame);
  });
  std::thread playout([&] {
    const AudioFrame frame = MakeFrame(48000, 2, 20);
    for (int i = 0; i < kBlocks; ++i)
      manager.ProcessPlayoutData(&frame);
  });
  std::thread app([&] {
    const AudioFrame frame = MakeFrame(48000, 2, 10);
    for (int i = 0; i < kBlocks; ++i) {
      // Alternates the reference source, so both the playout thread and this one get to call the
      // processor while capture does.
      manager.SetExternalAudioReferenceEnabled(i % 2 == 0);
      manager.AppendExternalAudioReferencePCM(
          frame.GetData(), static_cast<int>(frame.GetSize()), 48000, 2);
      manager.GetEchoDelayInMS();
    }
  });
  capture.join();
  playout.join();
  app.join();
  const Audio3aTestCounts counts = GetAudio3aTestCounts();
  // Recorded frames are not subject to the switch, so all 300 must arrive. The number of playout
  // frames depends on timing and is left unchecked.
  EXPECT_EQ(counts.recorded_frames, kBlocks);
  EXPECT_EQ(counts.overlapping_calls, 0);
}

// An app's creator may take its time (loading models); the audio threads
// keep running the current processor meanwhile.
TEST_F(Audio3aProcessorManagerTest, AudioKeepsFlowingWhileTheAppCreates) {
  Audio3aProcessorManager manager(dsp_config_.get());
  // Puts the built-in processor in place first, so capture has something to run while the second
  // start is still creating.
  manager.Start();
  manager.SetCustomImplement(
      AddressOf(&CreateAfterTheGate),
      AddressOf(&mav_testing::DestroyAudio3aTestProcessor));
  // No lock needed yet: the threads that share these flags start below.
  g_creator_entered = false;
  g_creator_may_finish = false;
  g_creator_let_through = false;
  std::thread starter([&] { manager.Start(); });
  {
    std::unique_lock<std::mutex> lock(g_gate_mutex);
    // Capture must not begin before the creator is entered, or the frame could pass before the
    // slow creation and prove nothing.
    ASSERT_TRUE(g_gate_changed.wait_for(lock, std::chrono::seconds(5),
                                        [] { return g_creator_entered; }));
  }
  std::thread capture([&] {
    AudioFrame frame = MakeFrame(48000, 1, 20);
    // The gate opens only after this call returns. If Start held a lock that it needs, the
    // creator's 2 s would run out and its wait would report false.
    manager.ProcessRecordedData(&frame);
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    g_creator_may_finish = true;
    g_gate_changed.notify_all();
  });
  capture.join();
  // With both threads joined, the flag can be read without the mutex.
  starter.join();
  // The frame went through (to the built-in processor) while the creator
  // still waited.
  EXPECT_TRUE(g_creator_let_through);
  // The app's processor saw no frame, so the one above went to the processor running before the
  // swap.
  EXPECT_EQ(GetAudio3aTestCounts().recorded_frames, 0);
  EXPECT_TRUE(RunsAppProcessor(manager));
}

// Remembers the last flags set, which the base class would drop; without that the forwarding could
// not be seen.
class CountingDspConfigManager : public AudioDspConfigManagerDummy {
 public:
  void SetAudioAbnormalStats(uint32_t flags) override { flags_ = flags; }
  uint32_t GetAudioAbnormalStats() const override { return flags_; }

 private:
  uint32_t flags_ = 0;
};

TEST_F(Audio3aProcessorManagerTest, PassesAbnormalFlagsToTheDspConfiguration) {
  CountingDspConfigManager dsp_config;
  Audio3aProcessorManager manager(&dsp_config);
  // 5 sets bits 0 and 2, long silence and sample lost; the value must arrive unchanged.
  manager.SetAudioAbnormalStats(5);
  EXPECT_EQ(dsp_config.GetAudioAbnormalStats(), 5u);
  Audio3aProcessorManager without_config(nullptr);
  // With no configuration to forward to, the call must simply return; there is no result to
  // compare.
  without_config.SetAudioAbnormalStats(5);
}

}  // namespace
}  // namespace audio_3a_processor_manager_test
}  // namespace audio
}  // namespace mavel
