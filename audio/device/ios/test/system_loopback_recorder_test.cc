#include "audio/device/ios/system_loopback_recorder.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/device/ios/zyc_ios_system_loopback_recorder.h"
#include "audio/test/recording_dump_sink.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"
#include "video/mac/Capture/zy_replay_kit_app.h"

namespace mavel {
namespace audio {
namespace {

using BroadcastEvent = ZyReplayKitApp::BroadcastEvent;

ZyReplayKitApp* App() {
  return ZyReplayKitApp::sharedInstance();
}

// Waits until the link's output queue has run everything queued so far.
void DrainLink() {
  zy_shim::dispatch_group_t group = zy_shim::dispatch_group_create();
  zy_shim::dispatch_group_async(group, App()->outputQueue(), [] {});
  ASSERT_EQ(
      0, zy_shim::dispatch_group_wait(group, zy_shim::DISPATCH_TIME_FOREVER));
  zy_shim::dispatch_release(group);
}

// A packet whose samples count up from `first`.
replayKit::AudioPacket MakePacket(int sample_rate,
                                  int channels,
                                  size_t bytes,
                                  int16_t first = 1) {
  replayKit::AudioPacket packet;
  packet.type = replayKit::kIPCTunnelPacketTypeAudio;
  packet.length =
      static_cast<uint32_t>(sizeof(replayKit::AudioTypeHeader) + bytes);
  packet.header = std::make_shared<replayKit::AudioTypeHeader>();
  packet.header->sample_rate = sample_rate;
  packet.header->channels = channels;
  packet.payload.resize(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const int16_t sample = static_cast<int16_t>(first + i / 2);
    memcpy(&packet.payload[i], &sample, 2);
  }
  return packet;
}

// Notes "name@tag" per frame, the tag being the frame's first sample.
class NotingObserver : public SystemLoopbackObserver {
 public:
  NotingObserver(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}

  void OnLoopbackDataAvailable(AudioFrame* frame) override {
    int16_t tag = 0;
    if (frame->GetSize() >= 2)
      memcpy(&tag, frame->GetData(), 2);
    mav_base::AutoLock lock(lock_);
    log_->push_back(name_ + "@" + std::to_string(tag));
  }

 private:
  const std::string name_;
  mav_base::Lock lock_;
  std::vector<std::string>* const log_;
};

// Keeps what it saw of each frame and, when asked, overwrites the first
// sample.
class FrameObserver : public SystemLoopbackObserver {
 public:
  struct Seen {
    const AudioFrame* frame;
    int32_t sample_rate;
    int32_t channels;
    uint32_t timestamp_ms;
    bool has_data;
    std::vector<int16_t> samples;
  };

  explicit FrameObserver(int16_t overwrite = 0) : overwrite_(overwrite) {}

  void OnLoopbackDataAvailable(AudioFrame* frame) override {
    Seen seen{frame,
              frame->GetSampleRate(),
              frame->GetChannels(),
              frame->GetTimestampInMs(),
              frame->GetData() != nullptr,
              {}};
    seen.samples.resize(frame->GetSize() / 2);
    if (!seen.samples.empty())
      memcpy(seen.samples.data(), frame->GetData(), seen.samples.size() * 2);
    frames.push_back(std::move(seen));
    if (overwrite_ != 0 && frame->GetSize() >= 2)
      frame->GetMutablePcm()[0] = overwrite_;
  }

  std::vector<Seen> frames;

 private:
  const int16_t overwrite_;
};

TEST(SystemLoopbackRecorderTest, DeliversEachPacketToEachObserverOnceInOrder) {
  enum Op {
    kAdd,
    kRemove,
    kClear,
    kPacket,
    kStarted,
    kPaused,
    kResumed,
    kFinished
  };
  struct Step {
    Op op;
    char observer;  // For kAdd and kRemove; the tag's digit for kPacket.
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  } const kCases[] = {
      {"in the order added",
       {{kAdd, 'a'}, {kAdd, 'b'}, {kAdd, 'c'}, {kPacket, '1'}},
       {"a@1", "b@1", "c@1"}},
      {"added twice, delivered once",
       {{kAdd, 'a'}, {kAdd, 'b'}, {kAdd, 'a'}, {kPacket, '1'}},
       {"a@1", "b@1"}},
      {"removed, no longer delivered",
       {{kAdd, 'a'},
        {kAdd, 'b'},
        {kPacket, '1'},
        {kRemove, 'a'},
        {kRemove, 'c'},
        {kPacket, '2'}},
       {"a@1", "b@1", "b@2"}},
      {"added again after removal, delivered last",
       {{kAdd, 'a'}, {kAdd, 'b'}, {kRemove, 'a'}, {kAdd, 'a'}, {kPacket, '1'}},
       {"b@1", "a@1"}},
      {"cleared", {{kAdd, 'a'}, {kClear, 0}, {kPacket, '1'}}, {}},
      {"no observer yet",
       {{kPacket, '1'}, {kAdd, 'a'}, {kPacket, '2'}},
       {"a@2"}},
      {"started, paused and resumed change nothing",
       {{kAdd, 'a'},
        {kStarted, 0},
        {kPaused, 0},
        {kResumed, 0},
        {kPacket, '1'}},
       {"a@1"}},
      {"a finished broadcast needs its observers added again",
       {{kAdd, 'a'},
        {kAdd, 'b'},
        {kFinished, 0},
        {kPacket, '1'},
        {kAdd, 'b'},
        {kPacket, '2'}},
       {"b@2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    NotingObserver a("a", &log), b("b", &log), cc("c", &log);
    auto observer = [&](char name) -> SystemLoopbackObserver* {
      return name == 'a' ? &a : name == 'b' ? &b : &cc;
    };
    SystemLoopbackRecorder recorder;
    for (const Step& step : c.steps) {
      switch (step.op) {
        case kAdd:
          recorder.AddLoopbackObserver(observer(step.observer));
          break;
        case kRemove:
          recorder.RemoveLoopbackObserver(observer(step.observer));
          break;
        case kClear:
          recorder.Clear();
          break;
        case kPacket:
          App()->DeliverAudioPacketForTesting(
              MakePacket(48000, 1, 960 * 2, step.observer - '0'));
          break;
        case kStarted:
          App()->DeliverBroadcastEventForTesting(BroadcastEvent::kStarted);
          break;
        case kPaused:
          App()->DeliverBroadcastEventForTesting(BroadcastEvent::kPaused);
          break;
        case kResumed:
          App()->DeliverBroadcastEventForTesting(BroadcastEvent::kResumed);
          break;
        case kFinished:
          App()->DeliverBroadcastEventForTesting(BroadcastEvent::kFinished);
          break;
      }
      // Observers change on this thread, packets arrive on the link's
      // queue: let each step land before the next.
      DrainLink();
    }
    EXPECT_EQ(c.expected, log);
  }
}

TEST(SystemLoopbackRecorderTest, ObserversShareOneFrameCopiedFromThePacket) {
  FrameObserver first(/*overwrite=*/-7);
  FrameObserver second;
  SystemLoopbackRecorder recorder;
  recorder.AddLoopbackObserver(&first);
  recorder.AddLoopbackObserver(&second);

  const replayKit::AudioPacket packet = MakePacket(44100, 2, 8, 100);
  App()->DeliverAudioPacketForTesting(packet);
  DrainLink();

  ASSERT_EQ(1u, first.frames.size());
  ASSERT_EQ(1u, second.frames.size());
  EXPECT_EQ(first.frames[0].frame, second.frames[0].frame);
  EXPECT_EQ(44100, first.frames[0].sample_rate);
  EXPECT_EQ(2, first.frames[0].channels);
  EXPECT_EQ(0u, first.frames[0].timestamp_ms);
  EXPECT_EQ((std::vector<int16_t>{100, 101, 102, 103}),
            first.frames[0].samples);
  // The first observer's change reaches the later one.
  EXPECT_EQ((std::vector<int16_t>{-7, 101, 102, 103}),
            second.frames[0].samples);
}

TEST(SystemLoopbackRecorderTest, RegistersUnderItsOwnKeyWhileItLives) {
  std::string key;
  {
    SystemLoopbackRecorder recorder;
    ZyCIOSSystemLoopBackRecorder* receiver = recorder.receiver();
    key = receiver->replaykitObserverKey();
    EXPECT_EQ("iOSAudioSystemLoopback-" +
                  std::to_string(reinterpret_cast<uintptr_t>(receiver)),
              key);
    EXPECT_EQ(&recorder, receiver->recorder());
  }
  // The key is free again: a delegate registered under it now is the one
  // the link keeps.
  class Counting : public ZyReplayKitAppDelegate {
   public:
    void onReceiveAudioPacket(const replayKit::AudioPacket*) override {
      ++packets;
    }
    std::atomic<int> packets{0};
  };
  auto counting = std::make_shared<Counting>();
  App()->addDelegateWithKey(key, counting);
  App()->DeliverAudioPacketForTesting(MakePacket(48000, 1, 2));
  DrainLink();
  App()->removeDelegateWithKey(key);
  EXPECT_EQ(1, counting->packets.load());
}

TEST(SystemLoopbackRecorderTest, DropsPacketsThatAreNotWholePcmFrames) {
  struct Case {
    const char* name;
    bool header;
    int sample_rate;
    int channels;
    size_t bytes;
    bool delivered;
    bool has_data;
  } const kCases[] = {
      {"48 kHz mono", true, 48000, 1, 960 * 2, true, true},
      {"48 kHz stereo", true, 48000, 2, 960 * 4, true, true},
      {"empty payload, a frame without data", true, 48000, 2, 0, true, false},
      {"no header", false, 48000, 1, 960 * 2, false, false},
      {"rate 0", true, 0, 1, 320, false, false},
      {"negative rate", true, -16000, 1, 320, false, false},
      {"no channels", true, 48000, 0, 320, false, false},
      {"negative channels", true, 48000, -2, 320, false, false},
      {"odd byte count", true, 48000, 1, 3, false, false},
      {"half a stereo frame left over", true, 48000, 2, 6, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameObserver observer;
    SystemLoopbackRecorder recorder;
    recorder.AddLoopbackObserver(&observer);
    replayKit::AudioPacket packet =
        MakePacket(c.sample_rate, c.channels, c.bytes);
    if (!c.header)
      packet.header.reset();
    App()->DeliverAudioPacketForTesting(packet);
    DrainLink();
    ASSERT_EQ(c.delivered ? 1u : 0u, observer.frames.size());
    if (c.delivered) {
      EXPECT_EQ(c.has_data, observer.frames[0].has_data);
      EXPECT_EQ(c.bytes / 2, observer.frames[0].samples.size());
      EXPECT_EQ(c.sample_rate, observer.frames[0].sample_rate);
      EXPECT_EQ(c.channels, observer.frames[0].channels);
    }
  }
}

TEST(SystemLoopbackRecorderTest, WarnsAboutDroppedPacketsAtMostEvery5s) {
  const std::string kWarning = "Loopback packet dropped";
  mav_base::SimpleTestTickClock clock;
  mav_testing::ScopedLogRecorder log;
  SystemLoopbackRecorder recorder(&clock);
  auto bad = [&] {
    App()->DeliverAudioPacketForTesting(MakePacket(0, 1, 2));
    DrainLink();
  };

  bad();
  EXPECT_TRUE(log.Has("rate=0 channels=1 bytes=2"));
  bad();
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(5000));
  bad();
  App()->DeliverAudioPacketForTesting(MakePacket(48000, 1, 2));
  DrainLink();
  EXPECT_EQ(1, log.Count(kWarning));
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(1));
  bad();
  EXPECT_EQ(2, log.Count(kWarning));
}

TEST(SystemLoopbackRecorderTest, DumpsEachUsablePacketAfterDelivery) {
  const std::string kPoint = "audio_loopback_raw_capture";
  struct Case {
    const char* name;
    bool observer;
    int sample_rate;
    int channels;
    size_t bytes;
    bool dumped;
  } const kCases[] = {
      {"delivered", true, 48000, 2, 960 * 4, true},
      {"no observer", false, 44100, 1, 441 * 2, true},
      {"dropped", true, 0, 1, 320, false},
      {"empty payload, nothing to write", true, 48000, 1, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingDumpSink sink;
    FrameObserver observer;
    SystemLoopbackRecorder recorder;
    if (c.observer)
      recorder.AddLoopbackObserver(&observer);
    App()->DeliverAudioPacketForTesting(
        MakePacket(c.sample_rate, c.channels, c.bytes));
    DrainLink();
    const std::vector<RecordingDumpSink::Entry> writes = sink.writes();
    ASSERT_EQ(c.dumped ? 1u : 0u, writes.size());
    if (c.dumped) {
      EXPECT_EQ(kPoint, writes[0].point);
      EXPECT_EQ(std::to_string(c.sample_rate) + "-" +
                    std::to_string(c.channels) + ".pcm",
                writes[0].suffix);
      EXPECT_EQ(c.bytes, writes[0].bytes);
    }
  }
}

// Delivers nothing itself: holds the link's queue in its first delivery
// until released, so that a test can act while that delivery is under way.
class GateDelegate : public ZyReplayKitAppDelegate {
 public:
  void onReceiveAudioPacket(const replayKit::AudioPacket*) override {
    if (held_.exchange(true))
      return;
    entered_.Signal();
    release_.Wait();
  }

  void WaitUntilEntered() { entered_.Wait(); }
  void Release() { release_.Signal(); }

 private:
  std::atomic<bool> held_{false};
  mav_base::WaitableEvent entered_;
  mav_base::WaitableEvent release_;
};

TEST(SystemLoopbackRecorderTest, PacketUnderWayWhenTheRecorderGoesIsDropped) {
  // Sorts before the recorder's key, so it gets each packet first.
  const std::string kGateKey = "AAA-loopback-gate";
  std::vector<std::string> log;
  NotingObserver observer("a", &log);
  auto gate = std::make_shared<GateDelegate>();
  App()->addDelegateWithKey(kGateKey, gate);

  RecordingDumpSink sink;
  auto recorder = std::make_unique<SystemLoopbackRecorder>();
  recorder->AddLoopbackObserver(&observer);
  App()->DeliverAudioPacketForTesting(MakePacket(48000, 1, 2));
  gate->WaitUntilEntered();
  // The delivery has taken the recorder's receiver along; it is the next
  // delegate it reaches.
  recorder.reset();
  gate->Release();
  DrainLink();
  App()->removeDelegateWithKey(kGateKey);

  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(sink.writes().empty());
}

TEST(SystemLoopbackRecorderTest, RecordersComeAndGoWhileTheLinkDelivers) {
  std::atomic<bool> done{false};
  std::thread tunnel([&] {
    int n = 0;
    while (!done.load()) {
      App()->DeliverAudioPacketForTesting(MakePacket(48000, 1, 2));
      if (++n % 7 == 0)
        App()->DeliverBroadcastEventForTesting(BroadcastEvent::kFinished);
      if (n % 16 == 0)
        DrainLink();
    }
  });
  std::vector<std::string> log;
  NotingObserver observer("a", &log);
  for (int i = 0; i < 200; ++i) {
    SystemLoopbackRecorder recorder;
    recorder.AddLoopbackObserver(&observer);
    std::this_thread::yield();
    recorder.RemoveLoopbackObserver(&observer);
    recorder.AddLoopbackObserver(&observer);
  }
  done.store(true);
  tunnel.join();
  DrainLink();
  const size_t delivered = log.size();
  // Nothing is left to deliver to the observer.
  App()->DeliverAudioPacketForTesting(MakePacket(48000, 1, 2));
  DrainLink();
  EXPECT_EQ(delivered, log.size());
}

}  // namespace
}  // namespace audio
}  // namespace mavel
