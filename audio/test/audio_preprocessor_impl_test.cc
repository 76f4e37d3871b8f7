/*
 * Drives AudioPreprocessorImpl through its capture and playout entry points, with fake statistics
 * collectors, constant tracks and a counting 3A processor around it. Frames go in through
 * RecordedFrameIsAvailable and NeedMoreDataToPlay; results are read from the output buffers,
 * callbacks, observers and the fakes' counters. The abnormal checks run later on the preprocess
 * queue and post their events to the main queue, so the tests flush those queues in that order
 * before they look. The fixture owns the stages, which the preprocessor reaches through plain
 * pointers, and ends the preprocessor before them. Several tests count heap allocations after a
 * warm-up or hold the preprocess queue to fill the check ring.
 */
#include "audio/audio_preprocessor_impl.h"

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/dsp_processing/audio_3a_processor_manager.h"
#include "audio/dsp_processing/audio_effects_manager.h"
#include "audio/dsp_processing/audio_howling_processor.h"
#include "audio/statistics/audio_abnormal_stats_collector_interface.h"
#include "audio/statistics/stats_collector_interface.h"
#include "base/location.h"
#include "common_audio/mixer/audio_mixer_impl.h"
#include "gtest/gtest.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/core/thread_manager.h"
#include "testing/allocation_counter.h"
#include "testing/audio_3a_test_processor.h"

namespace mavel {
namespace audio {
namespace audio_preprocessor_impl_test {
namespace {

using AbnormalEventCallback =
    std::function<void(ZyAbnormalEvent, const std::string&)>;

// Runs everything posted to `queue` before it.
void Flush(DispatchQueue* queue) {
  // A marker task sets the promise, so on a queue that runs tasks in order the wait ends when the
  // earlier ones are done. The 10 second limit turns a stuck queue into a test failure instead of
  // a hang. ASSERT_EQ leaves just this helper, so the calling test carries on after such a
  // failure.
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  queue->ForceAsync(FROM_HERE,
                    std::function<void()>([&done] { done.set_value(); }));
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

void FlushPreprocessQueue() {
  Flush(core::ZyThreadManager::GetAudioPreprocessTaskQueue().get());
}

// The checks run on the preprocess queue, the broadcasts they post on the
// main queue.
void FlushReports() {
  // Swapping these two flushes could miss events, since a check still waiting on the preprocess
  // queue would post its broadcast after the main queue had been flushed.
  FlushPreprocessQueue();
  Flush(core::GetMainQueue());
}

std::thread::id PreprocessQueueThread() {
  std::promise<std::thread::id> id;
  std::future<std::thread::id> got = id.get_future();
  core::ZyThreadManager::GetAudioPreprocessTaskQueue()->ForceAsync(
      FROM_HERE, std::function<void()>(
                     [&id] { id.set_value(std::this_thread::get_id()); }));
  return got.get();
}

// `ms` of 16-bit PCM, every sample `value`.
AudioFrame MakeFrame(int sample_rate, int channels, int ms, int16_t value) {
  // Samples are counted over all channels: 48000 Hz, 20 ms and 2 channels give 960 * 2 = 1920
  // samples, or 3840 bytes.
  const size_t samples =
      static_cast<size_t>(sample_rate * ms / 1000) * channels;
  std::vector<int16_t> pcm(samples, value);
  AudioFrame frame;
  frame.SetSampleRate(sample_rate);
  frame.SetChannels(channels);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), samples * 2);
  return frame;
}

std::vector<int16_t> Samples(const void* data, size_t bytes) {
  // An odd last byte is dropped by the division. The empty case skips memcpy because data() of an
  // empty vector may be null, which memcpy does not allow even for zero bytes.
  std::vector<int16_t> samples(bytes / 2);
  if (!samples.empty())
    memcpy(samples.data(), data, samples.size() * 2);
  return samples;
}

// Answers each checked frame with the preset flags and counts the calls. The counters are atomic
// because the preprocess queue writes them while the test thread reads them.
class FakeAbnormalCollector : public AudioAbnormalStatsCollectorInterface {
 public:
  void DisableSampleLostCheck() override {
    disables.fetch_add(1);
    {
      // The lock covers the thread id alone and is let go before on_disable runs, so a hook that
      // blocks does not keep a reader of disable_thread waiting.
      std::lock_guard<std::mutex> lock(mutex);
      disable_thread = std::this_thread::get_id();
    }
    // The hook is taken out of the member before it is called, so a later DisableSampleLostCheck
    // finds it empty and does not run it again.
    if (on_disable)
      std::exchange(on_disable, nullptr)();
  }
  uint32_t UpdateStats(const AudioFrame*) override {
    updates.fetch_add(1);
    return flags.load();
  }

  std::atomic<uint32_t> flags{0};
  std::atomic<int> updates{0};
  std::atomic<int> disables{0};
  std::mutex mutex;
  std::thread::id disable_thread;
  std::function<void()> on_disable;  // once, on the check's thread
};

class FakeStatsCollector : public StatsCollectorInterface {
 public:
  // A source other than the player counts as capture.
  void UpdateHealthyStats(IOSource source) override {
    (source == kIOSourcePlayer ? playout_ticks : capture_ticks).fetch_add(1);
  }
  void UpdateEnergy(int16_t energy, DataType kind) override {
    if (kind == kCaptureData)
      capture_energies.fetch_add(1);
  }
  void IncreaseEchoLeakCount(int) override {}
  void IncreaseDspResetCount(int) override {}

  std::atomic<int> capture_ticks{0};
  std::atomic<int> playout_ticks{0};
  std::atomic<int> capture_energies{0};
};

// A track of constant samples; `ms` of audio per pull (the asked duration
// when 0).
class ConstantTrack : public AudioMixer::Source {
 public:
  explicit ConstantTrack(int16_t value, int ms = 0) : value_(value), ms_(ms) {}

  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate_hz,
                                       int duration_ms,
                                       AudioFrame* frame) override {
    // A fixed ms_ makes the track answer with less audio than was asked for: with ms_ at 5, a 20
    // ms pull at 48 kHz stereo gets 240 * 2 = 480 samples rather than 1920.
    const int ms = ms_.load() ? ms_.load() : duration_ms;
    // The channel count comes from the frame, so the caller has to set it before the pull.
    const size_t samples =
        static_cast<size_t>(sample_rate_hz * ms / 1000) * frame->GetChannels();
    frame->EnsureCapacity(samples * 2);
    frame->SetSize(samples * 2);
    int16_t* pcm = frame->GetMutablePcm();
    for (size_t i = 0; i < samples; ++i)
      pcm[i] = value_;
    return AudioFrameInfo::kNormal;
  }

  void set_ms(int ms) { ms_.store(ms); }

 private:
  const int16_t value_;
  std::atomic<int> ms_;
};

// Keeps the frames it is given and writes its id to a list shared with other observers, which
// shows the order of delivery between them. Neither list is locked, so delivery and reading must
// happen on one thread.
class CountingObserver : public AudioPreprocessor::Observer {
 public:
  CountingObserver(int id, std::vector<int>* order) : id_(id), order_(order) {}

  void OnPreprocessedFrame(std::unique_ptr<AudioFrame> frame) override {
    order_->push_back(id_);
    frames.push_back(std::move(frame));
  }

  std::vector<std::unique_ptr<AudioFrame>> frames;

 private:
  // Private, so that an observer ends through its reference count and cannot be put on the stack
  // or deleted directly.
  ~CountingObserver() override = default;

  const int id_;
  std::vector<int>* const order_;
};

// Notes the size of each delivered frame for either kind of callback. The list has no lock: read
// it from the delivering thread or after that thread has been joined.
class SampleCountingCallback : public AudioCaptureProcessedDataCallback,
                               public AudioMixedAllDataCallback {
 public:
  void OnCaptureProcessedData(AudioFrame* frame) override {
    sizes.push_back(static_cast<int>(frame->GetFrameSizeInSample()));
  }
  void OnMixedAllData(AudioFrame* frame) override {
    sizes.push_back(static_cast<int>(frame->GetFrameSizeInSample()));
  }

  std::vector<int> sizes;
};

// Receives the abnormal events on the main queue.
class EventRecorder {
 public:
  // Subscribes on the main queue, where the events arrive, and waits until that is done, so an
  // event posted after construction is not missed. The wait also keeps the local promise alive
  // while the task refers to it.
  EventRecorder() : owner_(std::make_shared<int>(0)) {
    std::weak_ptr<void> owner = owner_;
    std::promise<void> done;
    core::GetMainQueue()->ForceAsync(
        FROM_HERE, std::function<void()>([this, owner, &done] {
          core::SubscribeEvent(
              core::NotificationId::kAudioAbnormalEvent, std::string(),
              core::Location(__FILE__, __LINE__), owner,
              AbnormalEventCallback(
                  [this](ZyAbnormalEvent event, const std::string& text) {
                    // The maps have no lock. They are written on the main queue, and a flush of
                    // that queue has to come before a read on the test thread.
                    counts_[event]++;
                    texts_[event] = text;
                  }));
          done.set_value();
        }));
    done.get_future().wait();
  }
  // Waits for the unsubscription to run on the main queue before the maps go away, because the
  // subscribed callback holds a plain pointer to this object. The owner token names the
  // subscription to remove.
  ~EventRecorder() {
    std::weak_ptr<void> owner = owner_;
    std::promise<void> done;
    core::GetMainQueue()->ForceAsync(
        FROM_HERE, std::function<void()>([owner, &done] {
          core::NotificationCenter::GetInstance()->UnsubscribeEvent(
              core::NotificationId::kAudioAbnormalEvent, std::string(), owner);
          done.set_value();
        }));
    done.get_future().wait();
  }

  // Read after FlushReports.
  int count(ZyAbnormalEvent event) { return counts_[event]; }
  // Looking up an event that did not occur adds an empty entry, so its text reads as an empty
  // string and its count as 0.
  std::string text(ZyAbnormalEvent event) { return texts_[event]; }

 private:
  std::shared_ptr<int> owner_;
  std::map<int, int> counts_;
  std::map<int, std::string> texts_;
};

// Owns the stages and makes the preprocessor on first use. A test that wants different stages has
// to change stages_ before its first call to preprocessor(), since they are passed to the
// constructor there.
class AudioPreprocessorImplTest : public ::testing::Test {
 protected:
  AudioPreprocessorImplTest()
      : processor_manager_(nullptr), effects_(AudioEffectsManager::Create()) {
    mav_testing::ResetAudio3aTestCounts();
    stages_.processor_manager = &processor_manager_;
    stages_.effects_manager = effects_.get();
    stages_.mixer = &mixer_;
    stages_.stats_collector = &stats_;
    stages_.abnormal_stats_collector = &abnormal_;
    stages_.howling_processor = &howling_;
  }

  ~AudioPreprocessorImplTest() override {
    // The order matters: the preprocessor ends first, then tasks already posted run while the
    // fakes they use still exist, and the processor manager stops last.
    preprocessor_.reset();
    FlushReports();
    processor_manager_.Stop();
  }

  // The lazy creation has no lock, so a test that uses several threads must call this once before
  // it starts them. After preprocessor_.reset() the next call makes a fresh one with no state from
  // the case before.
  AudioPreprocessorImpl* preprocessor() {
    if (!preprocessor_)
      preprocessor_ = std::make_unique<AudioPreprocessorImpl>(stages_);
    return preprocessor_.get();
  }

  // Puts the counting test processor in place of a real 3A implementation; tests read what it
  // received through GetAudio3aTestCounts.
  void StartTestProcessor() {
    processor_manager_.SetCustomImplement(
        mav_testing::Audio3aTestCreatorAddress(),
        mav_testing::Audio3aTestDestroyerAddress());
    processor_manager_.Start();
  }

  // Real capture runs at 20 ms a frame; here the check is let catch up
  // well before its ring is full, so that every frame is checked.
  void Capture(int frames, int sample_rate = 16000, int channels = 1) {
    // One frame object is reused for the whole run, so a timestamp set on it by the first delivery
    // is still there for the next.
    AudioFrame frame = MakeFrame(sample_rate, channels, 20, 100);
    for (int i = 0; i < frames; ++i) {
      preprocessor()->RecordedFrameIsAvailable(&frame);
      // A call can return with up to half a ring less one frame unchecked. The next call adds at
      // most half a ring before it flushes, so calls in a row stay below the ring's size.
      if ((i + 1) % (AudioPreprocessorImpl::kCheckRingSlots / 2) == 0)
        FlushPreprocessQueue();
    }
  }

  Audio3aProcessorManager processor_manager_;
  std::unique_ptr<AudioEffectsManager> effects_;
  AudioMixerImpl mixer_;
  FakeStatsCollector stats_;
  FakeAbnormalCollector abnormal_;
  AudioHowlingProcessor howling_;
  AudioPreprocessorImpl::Stages stages_;
  // Declared last, so it is also destroyed before the stages it points to.
  std::unique_ptr<AudioPreprocessorImpl> preprocessor_;
};

TEST_F(AudioPreprocessorImplTest, StampsFramesThatComeWithoutATimestamp) {
  struct Case {
    uint32_t timestamp;
    bool stamped;
  } const kCases[] = {{0, true}, {1234, false}};
  // A frame with timestamp 0 must get the current time, while 1234 must stay as it is. The local
  // delay timestamp is set to the current time in both cases.
  for (const Case& c : kCases) {
    AudioFrame frame = MakeFrame(48000, 1, 20, 100);
    frame.SetTimestampInMs(c.timestamp);
    // The clock is read on both sides of the call, so the stamp can be checked as a range without
    // depending on how long the call takes.
    const uint32_t before = PTS::NowMs();
    preprocessor()->RecordedFrameIsAvailable(&frame);
    const uint32_t after = PTS::NowMs();
    SCOPED_TRACE(c.timestamp);
    EXPECT_GE(frame.GetTimestampForLocalDelay(), before);
    EXPECT_LE(frame.GetTimestampForLocalDelay(), after);
    if (c.stamped) {
      EXPECT_EQ(frame.GetTimestampInMs(), frame.GetTimestampForLocalDelay());
    } else {
      EXPECT_EQ(frame.GetTimestampInMs(), c.timestamp);
    }
    EXPECT_EQ(frame.GetEnergy(), 100);
  }
}

TEST_F(AudioPreprocessorImplTest, ReportsAbnormalCaptureOncePerKind) {
  using Collector = AudioAbnormalStatsCollectorInterface;
  // The cases expect one check point per 100 frames: 99 silent frames report nothing and 100 are
  // enough. Silence and boom are reported once until Reset. Sample loss needs six hits for a
  // report and then counts afresh, so 600 frames give one and 1200 give two. With Reset between
  // two runs of 500 there are five hits on either side and no report.
  struct Case {
    const char* name;
    uint32_t flags;
    int frames;
    // Then Reset and this many frames more (none when 0).
    int frames_after_reset;
    int silence;
    int boom;
    int lost;
  } const kCases[] = {
      {"nothing abnormal", 0, 300, 0, 0, 0, 0},
      {"silence before the first check point", Collector::kLongSilence, 99, 0,
       0, 0, 0},
      {"long silence", Collector::kLongSilence, 300, 0, 1, 0, 0},
      {"silence again after Reset", Collector::kLongSilence, 200, 100, 2, 0, 0},
      {"boom", Collector::kBoom, 300, 0, 0, 1, 0},
      {"boom again after Reset", Collector::kBoom, 100, 100, 0, 2, 0},
      {"five sample-lost hits", Collector::kSampleLost, 500, 0, 0, 0, 0},
      {"six sample-lost hits", Collector::kSampleLost, 600, 0, 0, 0, 1},
      {"twelve sample-lost hits", Collector::kSampleLost, 1200, 0, 0, 0, 2},
      {"sample-lost hits start over at Reset", Collector::kSampleLost, 500, 500,
       0, 0, 0},
      {"all at once",
       Collector::kLongSilence | Collector::kBoom | Collector::kSampleLost, 600,
       0, 1, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The last case's preprocessor is ended and both queues are emptied before the new recorder
    // subscribes, so late events of one case are not counted in the next.
    preprocessor_.reset();
    FlushReports();
    EventRecorder events;
    abnormal_.flags = c.flags;
    Capture(c.frames);
    if (c.frames_after_reset) {
      preprocessor()->Reset();
      Capture(c.frames_after_reset);
    }
    FlushReports();
    EXPECT_EQ(events.count(kZyAbnormalEventLongSilence), c.silence);
    EXPECT_EQ(events.count(kZyAbnormalEventBoom), c.boom);
    EXPECT_EQ(events.count(kZyAbnormalEventSampleLost), c.lost);
    if (c.silence) {
      EXPECT_EQ(events.text(kZyAbnormalEventLongSilence),
                "audio capture long-time silent happens");
    }
    if (c.boom) {
      EXPECT_EQ(events.text(kZyAbnormalEventBoom),
                "audio capture boom happens");
    }
    if (c.lost) {
      EXPECT_EQ(events.text(kZyAbnormalEventSampleLost),
                "audio capture sample lost happens");
    }
  }
}

TEST_F(AudioPreprocessorImplTest, StopsTheSampleLostCheckAfterSixtySeconds) {
  // At 20 ms a frame, 3000 frames make exactly 60 seconds, which is still inside the limit. Frame
  // 3001 goes past it and switches the check off, and 100 more frames must not switch it off
  // again.
  Capture(3000);
  FlushReports();
  EXPECT_EQ(abnormal_.updates.load(), 3000);
  EXPECT_EQ(abnormal_.disables.load(), 0);
  Capture(1);
  FlushReports();
  EXPECT_EQ(abnormal_.disables.load(), 1);
  Capture(100);
  FlushReports();
  EXPECT_EQ(abnormal_.disables.load(), 1);
}

TEST_F(AudioPreprocessorImplTest,
       ResetChangesTheReportStateOnThePreprocessQueue) {
  Capture(10);
  // Reset is called on the test thread, yet the collector must be called on the preprocess queue,
  // where the checks use the same state. The recorded thread id shows which thread made the call.
  preprocessor()->Reset();
  FlushReports();
  ASSERT_EQ(abnormal_.disables.load(), 1);
  std::lock_guard<std::mutex> lock(abnormal_.mutex);
  EXPECT_EQ(abnormal_.disable_thread, PreprocessQueueThread());
}

TEST_F(AudioPreprocessorImplTest, FeedsTheFarEndInTwentyMsFrames) {
  // Playout is gathered into 20 ms frames before it goes to the processor. Five 10 ms pulls make
  // 50 ms, which is two frames with 10 ms left waiting; a sixth pull completes the third.
  struct Case {
    int duration_ms;
    int pulls;
    int reference_frames;
  } const kCases[] = {
      {20, 1, 1}, {20, 3, 3}, {10, 1, 0}, {10, 2, 1}, {10, 5, 2}, {10, 6, 3},
  };
  ConstantTrack track(1000);
  mixer_.AddSource(&track);
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.duration_ms << " ms x " << c.pulls);
    // A fresh preprocessor drops the half frame that an odd number of 10 ms pulls leaves behind,
    // which would otherwise shift the next case's count.
    preprocessor_.reset();
    stats_.playout_ticks = 0;
    mav_testing::ResetAudio3aTestCounts();
    StartTestProcessor();
    std::vector<uint8_t> out(48000 / 1000 * c.duration_ms * 2 * 2);
    for (int i = 0; i < c.pulls; ++i) {
      EXPECT_EQ(preprocessor()->NeedMoreDataToPlay(2, 48000, c.duration_ms,
                                                   out.data()),
                static_cast<int>(out.size()));
    }
    EXPECT_EQ(Samples(out.data(), out.size()),
              std::vector<int16_t>(out.size() / 2, 1000));
    const mav_testing::Audio3aTestCounts counts =
        mav_testing::GetAudio3aTestCounts();
    EXPECT_EQ(counts.playout_frames, c.reference_frames);
    // One reference frame is 48000 Hz * 20 ms * 2 channels * 2 bytes = 3840 bytes, whatever the
    // length of the pulls that filled it.
    EXPECT_EQ(counts.playout_bytes, int64_t{3840} * c.reference_frames);
    if (c.reference_frames) {
      EXPECT_EQ(counts.last_playout_rate, 48000);
      EXPECT_EQ(counts.last_playout_channels, 2);
    }
    EXPECT_EQ(stats_.playout_ticks.load(), c.reference_frames);
  }
  mixer_.RemoveSource(&track);
}

TEST_F(AudioPreprocessorImplTest, PadsAShortTrackFrameWithSilence) {
  struct Case {
    int duration_ms;
    int track_ms;
  } const kCases[] = {{20, 5}, {20, 19}, {10, 3}};
  // The call must report the full block size even when the track is short. For {20, 5} the buffer
  // has 1920 samples, of which the first 480 are 700 and the other 1440 must be zero.
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.duration_ms << " " << c.track_ms);
    ConstantTrack track(700);
    mixer_.AddSource(&track);
    const size_t bytes = 48000 / 1000 * c.duration_ms * 2 * 2;
    std::vector<uint8_t> out(bytes, 0x55);
    // A full block first, so that stale audio sits behind a short one.
    preprocessor()->NeedMoreDataToPlay(2, 48000, c.duration_ms, out.data());
    track.set_ms(c.track_ms);
    // The filler reads as 0x5555, which is neither 700 nor 0, so a sample that playout leaves
    // unwritten fails the comparison below.
    memset(out.data(), 0x55, bytes);
    EXPECT_EQ(
        preprocessor()->NeedMoreDataToPlay(2, 48000, c.duration_ms, out.data()),
        static_cast<int>(bytes));
    const std::vector<int16_t> samples = Samples(out.data(), bytes);
    const size_t held = 48000 / 1000 * c.track_ms * 2;
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(samples[i], i < held ? 700 : 0) << "sample " << i;
    }
    // The mixer was given a pointer to a track that lives for one pass of the loop, so it must be
    // taken out before the pass ends.
    mixer_.RemoveSource(&track);
  }
}

TEST_F(AudioPreprocessorImplTest, PlayoutVolumeScalesUntilReset) {
  ConstantTrack track(10000);
  mixer_.AddSource(&track);
  std::vector<uint8_t> out(3840);
  // The volume curve is not linear: 50 turns 10000 into 889, not 5000. The last case sets 50 and
  // then resets, which must bring back full volume. The cases share one preprocessor, so the
  // volume of 0 is still in force when it begins.
  struct Case {
    int volume;
    bool reset;
    int16_t sample;
  } const kCases[] = {
      {100, false, 10000}, {50, false, 889}, {0, false, 0}, {50, true, 10000}};
  for (const Case& c : kCases) {
    preprocessor()->SetPlayoutVolume(c.volume);
    if (c.reset)
      preprocessor()->Reset();
    preprocessor()->NeedMoreDataToPlay(2, 48000, 20, out.data());
    EXPECT_EQ(Samples(out.data(), out.size())[0], c.sample) << c.volume;
  }
  EXPECT_EQ(preprocessor()->GetPlayoutVolume(), 100);
  mixer_.RemoveSource(&track);
}

TEST_F(AudioPreprocessorImplTest,
       AppCaptureFormatWinsOverTheDefaultUntilReset) {
  enum Step { kApp, kDefault, kReset };
  struct Offer {
    Step step;
    int num_samples;
  };
  // An app format beats a default in whichever order they come. Reset does not clear the app
  // format at once but lets the next default replace it. The sizes add up to 960 in each case, as
  // in 3 * 320 or 2 * 480, so one captured frame is delivered in full.
  struct Case {
    const char* name;
    std::vector<Offer> offers;
    // Samples per callback for one 20 ms frame of 48 kHz mono.
    std::vector<int> sizes;
  } const kCases[] = {
      {"frames pass in their own format", {}, {960}},
      {"default alone", {{kDefault, 480}}, {480, 480}},
      {"app format", {{kApp, 320}}, {320, 320, 320}},
      {"default after the app's",
       {{kApp, 320}, {kDefault, 480}},
       {320, 320, 320}},
      {"app after the default",
       {{kDefault, 480}, {kApp, 320}},
       {320, 320, 320}},
      {"Reset keeps the format until the next offer",
       {{kApp, 320}, {kReset, 0}},
       {320, 320, 320}},
      {"default after Reset",
       {{kApp, 320}, {kReset, 0}, {kDefault, 480}},
       {480, 480}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    preprocessor_.reset();
    SampleCountingCallback callback;
    preprocessor()->AddCapture3AProcessedDataCallback(&callback);
    for (const Offer& offer : c.offers) {
      const DataCallbackFormat format{0, 0, offer.num_samples, true};
      if (offer.step == kApp)
        preprocessor()->SetCapture3AProcessedDataCallbackFormat(format);
      else if (offer.step == kDefault)
        preprocessor()->SetCapture3AProcessedDataCallbackDefaultFormat(format);
      else
        preprocessor()->Reset();
    }
    Capture(1, 48000, 1);
    EXPECT_EQ(callback.sizes, c.sizes);
    // The callback is local to this pass while the preprocessor lives on, so it must be
    // unregistered here.
    preprocessor()->RemoveCapture3AProcessedDataCallback(&callback);
  }
}

TEST_F(AudioPreprocessorImplTest, ObserversGetTheirOwnCopyInOrder) {
  // Two frames are sent, so an order of {1, 2, 1, 2} means both observers got the first frame
  // before either got the second. Adding the same observer twice must not deliver twice.
  struct Case {
    const char* name;
    bool add_first;
    bool add_second_twice;
    bool remove_first;
    std::vector<int> order;
  } const kCases[] = {
      {"second alone", false, false, false, {2, 2}},
      {"in the order added", true, false, false, {1, 2, 1, 2}},
      {"no duplicates", true, true, false, {1, 2, 1, 2}},
      {"removed", true, false, true, {2, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    preprocessor_.reset();
    std::vector<int> order;
    auto first = mav_base::MakeRefCounted<CountingObserver>(1, &order);
    auto second = mav_base::MakeRefCounted<CountingObserver>(2, &order);
    if (c.add_first)
      preprocessor()->AddObserver(first);
    preprocessor()->AddObserver(second);
    if (c.add_second_twice)
      preprocessor()->AddObserver(second);
    if (c.remove_first)
      preprocessor()->RemoveObserver(first.get());
    AudioFrame frame = MakeFrame(48000, 1, 20, 300);
    preprocessor()->RecordedFrameIsAvailable(&frame);
    preprocessor()->RecordedFrameIsAvailable(&frame);
    EXPECT_EQ(order, c.order);
    ASSERT_EQ(second->frames.size(), 2u);
    for (const auto& copy : second->frames) {
      // Different addresses with equal contents show that an observer gets storage of its own. The
      // energy has to travel with the copy as well.
      EXPECT_NE(copy->GetData(), frame.GetData());
      EXPECT_EQ(Samples(copy->GetData(), copy->GetSize()),
                Samples(frame.GetData(), frame.GetSize()));
      EXPECT_EQ(copy->GetEnergy(), 300);
    }
    preprocessor()->RemoveObserver(second.get());
    // In two of the cases this observer is not registered at this point, so RemoveObserver is also
    // called for one it does not hold.
    preprocessor()->RemoveObserver(first.get());
  }
}

TEST_F(AudioPreprocessorImplTest,
       CaptureReachesTheMixedCallbackWithoutObservers) {
  SampleCountingCallback mixed;
  ASSERT_TRUE(preprocessor()->SetMixAllDataCallbackFormat(
      DataCallbackFormat{48000, 2, 960, true}));
  preprocessor()->AddMixAllDataCallback(&mixed);
  // Capture alone is delivered once it runs more than 140 ms ahead.
  Capture(7, 48000, 2);
  EXPECT_TRUE(mixed.sizes.empty());
  Capture(1, 48000, 2);
  EXPECT_FALSE(mixed.sizes.empty());
  EXPECT_EQ(mixed.sizes[0], 960);
  preprocessor()->RemoveMixAllDataCallback(&mixed);
  // One tick per captured frame, 7 + 1. No queue is flushed before this read, so the ticks have to
  // be counted within RecordedFrameIsAvailable itself.
  EXPECT_EQ(stats_.capture_ticks.load(), 8);
}

TEST_F(AudioPreprocessorImplTest, PlayoutAllocatesNothingOnceWarm) {
  ConstantTrack tracks[] = {ConstantTrack(100), ConstantTrack(200),
                            ConstantTrack(300), ConstantTrack(400)};
  for (ConstantTrack& track : tracks)
    mixer_.AddSource(&track);
  StartTestProcessor();
  preprocessor()->SetPlayoutVolume(80);
  struct Case {
    int channels;
    int duration_ms;
  } const kCases[] = {{2, 20}, {2, 10}, {1, 20}, {1, 10}};
  // Sized for the largest case: 48000 Hz, 20 ms, 2 channels and 2 bytes a sample make 3840 bytes.
  // The smaller cases fill just the front of it.
  std::vector<uint8_t> out(3840);
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " " << c.duration_ms);
    // Four uncounted pulls after each change of format let the buffers grow to it. At 10 ms they
    // also complete two 20 ms reference frames, so that path is warm too.
    for (int i = 0; i < 4; ++i)
      preprocessor()->NeedMoreDataToPlay(c.channels, 48000, c.duration_ms,
                                         out.data());
    mav_testing::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
      preprocessor()->NeedMoreDataToPlay(c.channels, 48000, c.duration_ms,
                                         out.data());
    EXPECT_EQ(counter.total(), 0);
  }
  for (ConstantTrack& track : tracks)
    mixer_.RemoveSource(&track);
}

TEST_F(AudioPreprocessorImplTest, CaptureAllocatesOnlyWhatItHandsOn) {
  // Must come before the first call to preprocessor(), which hands the stages over. Without this
  // collector and with no observers, the capture path has no check to post and no copy to make.
  stages_.abnormal_stats_collector = nullptr;
  StartTestProcessor();
  AudioFrame frame = MakeFrame(48000, 1, 20, 100);
  for (int i = 0; i < 4; ++i)
    preprocessor()->RecordedFrameIsAvailable(&frame);
  mav_testing::ScopedAllocationCounter counter;
  for (int i = 0; i < 50; ++i)
    preprocessor()->RecordedFrameIsAvailable(&frame);
  EXPECT_EQ(counter.total(), 0);
}

// Hands each copy to a thread of its own (as the room's send thread takes
// the packets made of them), which checks the samples and lets go of the
// copy there. The hand-over is a fixed ring: it allocates nothing.
class SendThreadObserver : public AudioPreprocessor::Observer {
 public:
  explicit SendThreadObserver(int16_t value)
      : value_(value), sender_([this] { Send(); }) {}

  void OnPreprocessedFrame(std::unique_ptr<AudioFrame> frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The indices only grow and are reduced modulo kSlots on access, so tail_ - head_ is the
    // number waiting: head 6 and tail 9 mean slots 6, 7 and 0. When the ring is full the frame is
    // dropped without moving tail_, so WaitSent does not wait for it.
    if (tail_ - head_ < kSlots)
      ring_[tail_++ % kSlots] = std::move(frame);
    changed_.notify_all();
  }
  // Until every copy handed over has been let go of.
  void WaitSent() {
    // Compares with sent_ rather than head_, because head_ moves when a copy is taken out and
    // sent_ after it has been destroyed. Its storage is therefore released by the time this
    // returns.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return sent_ == tail_; });
  }
  // Has to be called before the last reference goes, because destroying a std::thread that is
  // still joinable ends the program. Copies already in the ring are still checked before the
  // thread ends.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    sender_.join();
  }
  int wrong() const { return wrong_.load(); }

 private:
  ~SendThreadObserver() override = default;

  void Send() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stop_ || head_ != tail_; });
      // Leaves on an empty ring, not on stop_ alone, so a stop request does not abandon copies
      // that are still queued.
      if (head_ == tail_)
        return;
      // Moving the copy out empties its slot. The lock is then released for the check and the
      // destruction, so the capture thread can hand over the next copy meanwhile.
      std::unique_ptr<AudioFrame> frame = std::move(ring_[head_++ % kSlots]);
      lock.unlock();
      const int16_t* pcm = reinterpret_cast<const int16_t*>(frame->GetData());
      // 20 ms of 48 kHz mono is 960 samples, or 1920 bytes, so 959 is the last index. The size is
      // compared first, which keeps a shorter frame from being read past its end.
      if (!pcm || frame->GetSize() != 1920 || pcm[0] != value_ ||
          pcm[959] != value_) {
        wrong_.fetch_add(1);
      }
      frame.reset();
      lock.lock();
      ++sent_;
      changed_.notify_all();
    }
  }

  static constexpr size_t kSlots = 8;
  const int16_t value_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<AudioFrame> ring_[kSlots];
  size_t head_ = 0;
  size_t tail_ = 0;
  size_t sent_ = 0;
  bool stop_ = false;
  std::atomic<int> wrong_{0};
  // Declared last because members are initialised in this order: the thread starts running Send at
  // once and uses the mutex, the ring and the counters.
  std::thread sender_;
};

// Each observer's deep copy and the posted abnormal check, frame after
// frame, with the copies let go of on another thread: once warm the
// capture thread takes no heap block.
TEST_F(AudioPreprocessorImplTest, CaptureAllocatesNothingOnceWarm) {
  StartTestProcessor();
  auto first = mav_base::MakeRefCounted<SendThreadObserver>(100);
  auto second = mav_base::MakeRefCounted<SendThreadObserver>(100);
  preprocessor()->AddObserver(first);
  preprocessor()->AddObserver(second);
  AudioFrame frame = MakeFrame(48000, 1, 20, 100);
  // Returns the allocations counted during one delivery. The counter's scope closes before the
  // waits, so the work of the other threads and the growth of per_frame stay outside it.
  auto capture = [&] {
    int made = 0;
    {
      mav_testing::ScopedAllocationCounter counter;
      preprocessor()->RecordedFrameIsAvailable(&frame);
      made = counter.total();
    }
    // The next frame posts a drain of its own, and finds its copies'
    // storage back in the pool.
    first->WaitSent();
    second->WaitSent();
    FlushPreprocessQueue();
    return made;
  };
  // The first second: the check ring's slots and the pools grow.
  for (int i = 0; i < 50; ++i)
    capture();
  // Taken after the warm-up so that the later comparison covers the 50 measured frames. It shows
  // that their checks did run and that the zero counts do not come from skipped work.
  const int checked = abnormal_.updates.load();
  std::vector<int> per_frame;
  for (int i = 0; i < 50; ++i)
    per_frame.push_back(capture());
  EXPECT_EQ(per_frame, std::vector<int>(50, 0));
  EXPECT_EQ(abnormal_.updates.load(), checked + 50);
  // Removal comes before Stop so that no further copy is handed to a thread that has ended. The
  // joins in Stop come before the wrong counts are read, so late mismatches are included.
  preprocessor()->RemoveObserver(first.get());
  preprocessor()->RemoveObserver(second.get());
  first->Stop();
  second->Stop();
  EXPECT_EQ(first->wrong(), 0);
  EXPECT_EQ(second->wrong(), 0);
}

// Holds the preprocess queue in a task of its own until released.
class BlockedPreprocessQueue {
 public:
  BlockedPreprocessQueue() {
    // The constructor returns once the blocking task is running, so tasks posted afterwards have
    // to queue behind it. The shared future is captured by value because std::function needs a
    // copyable callable.
    std::promise<void> entered;
    std::future<void> in = entered.get_future();
    std::shared_future<void> go = release_.get_future().share();
    core::ZyThreadManager::GetAudioPreprocessTaskQueue()->ForceAsync(
        FROM_HERE, std::function<void()>([&entered, go] {
          entered.set_value();
          go.wait();
        }));
    in.wait();
  }
  // Lets the queue go even if a test leaves its scope early. It does not wait for the queued
  // tasks, so a caller that needs their results has to flush afterwards.
  ~BlockedPreprocessQueue() { Release(); }
  void Release() {
    // Setting a promise twice throws, so the flag makes a second Release, such as the one from the
    // destructor, do nothing.
    if (!released_) {
      released_ = true;
      release_.set_value();
    }
  }

 private:
  std::promise<void> release_;
  bool released_ = false;
};

// The engine frees the stages right after the preprocessor: a check still
// running on the preprocess queue ends before the preprocessor does.
TEST_F(AudioPreprocessorImplTest, EndWaitsForTheCheckRunningWithTheStages) {
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  // Set before Reset, whose task on the preprocess queue runs the hook. The task then stays inside
  // the collector until release is set.
  abnormal_.on_disable = [&entered, go] {
    entered.set_value();
    go.wait();
  };
  preprocessor()->Reset();
  entered.get_future().wait();
  std::atomic<bool> ended{false};
  std::thread end([&] {
    preprocessor_.reset();
    ended = true;
  });
  // Gives the other thread time to return too early, which the next check would catch. If that
  // thread is slow to start, the check still passes, so a busy machine cannot make this fail
  // wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ended.load());
  release.set_value();
  end.join();
  EXPECT_TRUE(ended.load());
}

TEST_F(AudioPreprocessorImplTest, AbnormalCheckAllocatesNothingOnceWarm) {
  StartTestProcessor();
  const int slots = static_cast<int>(AudioPreprocessorImpl::kCheckRingSlots);
  AudioFrame frame = MakeFrame(48000, 1, 20, 100);
  // As many frames as the ring has slots, in the format measured below, so that the slots have
  // grown to hold it before the counting starts.
  Capture(slots, 48000, 1);
  FlushPreprocessQueue();
  const int warm = abnormal_.updates.load();
  // Two fewer than the ring holds, so no check is dropped while the queue is blocked. The first of
  // them is sent before the counter starts because posting the drain may allocate.
  const int frames = slots - 2;
  {
    // The first frame while the queue is busy posts the drain; the rest
    // only fill the ring.
    BlockedPreprocessQueue blocked;
    preprocessor()->RecordedFrameIsAvailable(&frame);
    mav_testing::ScopedAllocationCounter counter;
    for (int i = 1; i < frames; ++i)
      preprocessor()->RecordedFrameIsAvailable(&frame);
    EXPECT_EQ(counter.total(), 0);
  }
  FlushPreprocessQueue();
  EXPECT_EQ(abnormal_.updates.load(), warm + frames);
  EXPECT_EQ(preprocessor()->GetDroppedAbnormalChecks(), 0u);
}

TEST_F(AudioPreprocessorImplTest, AFullCheckRingDropsChecksAndCountsThem) {
  StartTestProcessor();
  AudioFrame frame = MakeFrame(16000, 1, 20, 100);
  const int over = 5;
  {
    BlockedPreprocessQueue blocked;
    // The queue is held, so no slot is freed while these frames arrive: the ring takes
    // kCheckRingSlots of them and the remaining 5 must be counted as dropped. The block ends with
    // the scope, before the flush below.
    for (size_t i = 0; i < AudioPreprocessorImpl::kCheckRingSlots + over; ++i)
      preprocessor()->RecordedFrameIsAvailable(&frame);
  }
  FlushPreprocessQueue();
  EXPECT_EQ(abnormal_.updates.load(),
            static_cast<int>(AudioPreprocessorImpl::kCheckRingSlots));
  EXPECT_EQ(preprocessor()->GetDroppedAbnormalChecks(),
            static_cast<uint64_t>(over));
  // Once the check has caught up, frames are checked again.
  Capture(3);
  FlushPreprocessQueue();
  EXPECT_EQ(abnormal_.updates.load(),
            static_cast<int>(AudioPreprocessorImpl::kCheckRingSlots) + 3);
}

// Overwrites the frame it is given, so the concurrent test includes a callback that changes
// playout data in place.
class WritingPlayoutCallback : public AudioPlayoutDataCallback {
 public:
  void OnPlayoutData(AudioFrame* frame) override {
    calls.fetch_add(1);
    memset(frame->GetMutableData(), 0, frame->GetSize());
  }
  std::atomic<int> calls{0};
};

class NullMixedCallback : public AudioMixedAllDataCallback {
 public:
  void OnMixedAllData(AudioFrame*) override { calls.fetch_add(1); }
  std::atomic<int> calls{0};
};

class QuietObserver : public AudioPreprocessor::Observer {
 public:
  void OnPreprocessedFrame(std::unique_ptr<AudioFrame>) override {
    frames.fetch_add(1);
  }
  std::atomic<int> frames{0};

 private:
  ~QuietObserver() override = default;
};

TEST_F(AudioPreprocessorImplTest, CaptureAndPlayoutRunAtOnce) {
  ConstantTrack track(500);
  mixer_.AddSource(&track);
  StartTestProcessor();
  WritingPlayoutCallback playout;
  NullMixedCallback mixed;
  SampleCountingCallback processed;
  auto observer = mav_base::MakeRefCounted<QuietObserver>();
  // These registrations also create the preprocessor, before three threads start calling the
  // unlocked preprocessor() helper.
  preprocessor()->AddPlayoutDataCallback(&playout);
  preprocessor()->AddMixAllDataCallback(&mixed);
  preprocessor()->AddCapture3AProcessedDataCallback(&processed);
  preprocessor()->AddObserver(observer);
  constexpr int kBlocks = 300;
  std::thread capture([this] { Capture(kBlocks, 48000, 2); });
  std::thread play([this] {
    std::vector<uint8_t> out(3840);
    for (int i = 0; i < kBlocks; ++i)
      preprocessor()->NeedMoreDataToPlay(2, 48000, i % 2 ? 10 : 20, out.data());
  });
  // Changes volume and callback format and calls Reset five times, at i = 0, 10, 20, 30 and 40,
  // while both audio threads are running.
  std::thread control([this] {
    for (int i = 0; i < 50; ++i) {
      preprocessor()->SetPlayoutVolume(50 + i);
      preprocessor()->SetCapture3AProcessedDataCallbackDefaultFormat(
          DataCallbackFormat{0, 0, i % 2 ? 480 : 960, true});
      if (i % 10 == 0)
        preprocessor()->Reset();
    }
  });
  // The threads are joined before the totals are read and before the callbacks and the track are
  // removed, so nothing is still using them.
  capture.join();
  play.join();
  control.join();
  FlushReports();
  EXPECT_EQ(observer->frames.load(), kBlocks);
  // 20 ms callbacks: one per 20 ms pull, one per two 10 ms pulls.
  EXPECT_EQ(playout.calls.load(), kBlocks / 2 + kBlocks / 4);
  // Just more than zero, because the number of mixed frames depends on how the capture and playout
  // threads happen to interleave.
  EXPECT_GT(mixed.calls.load(), 0);
  // Capture flushes the queue every half ring, so no check is dropped and the total matches the
  // frames sent.
  EXPECT_EQ(abnormal_.updates.load(), kBlocks);
  preprocessor()->RemoveObserver(observer.get());
  preprocessor()->RemovePlayoutDataCallback(&playout);
  preprocessor()->RemoveMixAllDataCallback(&mixed);
  preprocessor()->RemoveCapture3AProcessedDataCallback(&processed);
  mixer_.RemoveSource(&track);
}

}  // namespace
}  // namespace audio_preprocessor_impl_test
}  // namespace audio
}  // namespace mavel
