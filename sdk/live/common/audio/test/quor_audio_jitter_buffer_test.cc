#include "sdk/live/common/audio/quor_audio_jitter_buffer.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "sdk/live/common/audio/static_config_service.h"
#include "sdk/live/common/audio/test/fake_audio_decoder.h"
#include "testing/allocation_counter.h"
#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace live {
namespace {

using testing_support::FakeAudioDecoderFactory;
using testing_support::FakePlayoutDevice;
using testing_support::MakeCoded;
using testing_support::MakeConfig;

class Events : public AudioJitterBuffer::Client {
 public:
  void OnBlockBegin() override {
    ++begins;
    Probe();
  }
  void OnBlockEnd() override {
    ++ends;
    Probe();
  }
  // With `buffer` set: whether another thread takes the buffer's lock
  // (through packet_count) during the call within 5 s; it is waited for
  // later, in `others`, once the caller let go of the lock.
  void Probe() {
    if (!buffer)
      return;
    ++probes;
    others.push_back(std::async(std::launch::async, [this] {
      return static_cast<int>(buffer->packet_count());
    }));
    if (others.back().wait_for(std::chrono::seconds(5)) !=
        std::future_status::ready) {
      ++blocked;
    }
  }
  QuorAudioJitterBuffer* buffer = nullptr;
  std::vector<std::future<int>> others;
  int probes = 0;
  int blocked = 0;
  void OnDecoderTypeChanged(audio::AudioCodecType) override {
    ++types;
    if (probe_types)
      Probe();
  }
  bool probe_types = false;
  void OnAudioJitterBufferError(AudioJitterBuffer::Error) override {}
  std::atomic<int> begins{0};
  std::atomic<int> ends{0};
  std::atomic<int> types{0};
};

class QuorAudioJitterBufferTest : public ::testing::Test {
 protected:
  QuorAudioJitterBufferTest() { Make(QuorAudioJitterBuffer::kModeChecked); }

  void Make(QuorAudioJitterBuffer::Mode mode) {
    buffer_.reset();
    LiveAudioEnvironment env;
    env.clock = &clock_;
    env.config = &config_;
    env.decoder_factory = &factory_;
    env.device = &device_;
    buffer_ = std::make_unique<QuorAudioJitterBuffer>(mode, &events_, env);
    index_ = 1;
    ts_ = 1000;
  }

  void Advance(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  void Put(int count) {
    for (int i = 0; i < count; ++i) {
      auto p = MakeCoded(ts_);
      p->position = index_++;
      buffer_->PutPacket(std::move(p));
      ts_ += 21;
    }
  }

  int32_t Pull(int ms = 10,
               int rate = 48000,
               int channels = 2,
               bool* heard = nullptr) {
    audio::AudioPacket out;
    out.metadata.sample_rate = rate;
    out.metadata.channels = channels;
    out.metadata.frame_length_ms = ms;
    const int32_t n = buffer_->GetFrame(&out);
    if (heard) {
      const int16_t* s = reinterpret_cast<const int16_t*>(out.payload.cdata());
      for (size_t i = 0; i < out.payload.size() / 2; ++i)
        *heard |= s[i] != 0;
    }
    return n;
  }

  mav_base::SimpleTestTickClock clock_;
  StaticConfigService config_;
  FakeAudioDecoderFactory factory_;
  FakePlayoutDevice device_;
  Events events_;
  std::unique_ptr<QuorAudioJitterBuffer> buffer_;
  int64_t index_ = 1;
  uint32_t ts_ = 1000;
};

TEST_F(QuorAudioJitterBufferTest, PullsWholeBlocksOnceStarted) {
  EXPECT_EQ(0, Pull());
  buffer_->PutPacket(MakeConfig("A"));
  EXPECT_EQ(0, Pull());  // A configuration is no packet of the playout.
  Put(20);
  struct Case {
    int ms;
    int32_t bytes;
  };
  // 25 ms gives two blocks; the last 5 ms stay unread.
  const Case kCases[] = {{10, 1920}, {25, 3840}, {0, 0}, {-5, 0}, {5, 0}};
  for (const Case& c : kCases)
    EXPECT_EQ(c.bytes, Pull(c.ms)) << c.ms;
  bool heard = false;
  for (int i = 0; i < 20; ++i) {
    Advance(10);
    Pull(10, 48000, 2, &heard);
  }
  EXPECT_TRUE(heard);
  // Another format is resampled from the 10 ms blocks.
  EXPECT_EQ(882, Pull(10, 44100, 1));
}

TEST_F(QuorAudioJitterBufferTest, BlockBeginsAfter50MsWithoutData) {
  buffer_->PutPacket(MakeConfig("A"));
  Put(1);
  Pull();
  struct Step {
    int64_t at_ms;
    bool put;
    int begins;
    int ends;
  };
  const Step kSteps[] = {
      {49, false, 0, 0},
      {50, false, 1, 0},
      {60, false, 1, 0},
      {100, true, 1, 1},
  };
  int64_t now = 0;
  for (const Step& s : kSteps) {
    Advance(s.at_ms - now);
    now = s.at_ms;
    if (s.put)
      Put(1);
    else
      Pull();
    EXPECT_EQ(s.begins, events_.begins) << s.at_ms;
    EXPECT_EQ(s.ends, events_.ends) << s.at_ms;
  }
  const AudioJitterBuffer::Stats stats = buffer_->GetStats();
  EXPECT_EQ(1, stats.block_count);
  EXPECT_EQ(100, stats.max_block_ms);
  EXPECT_EQ(1, stats.block_interval_counts[1]);  // 60-199 ms.
  EXPECT_EQ(500, stats.target_cache_ms);
}

// The block callbacks come with the lock released, and a pull writes no
// line: a stall's lines come with the next packet.
TEST_F(QuorAudioJitterBufferTest, BlockEventsComeOutsideTheLock) {
  events_.buffer = buffer_.get();
  buffer_->PutPacket(MakeConfig("A"));
  Put(1);
  mav_testing::ScopedLogRecorder log;
  Pull();
  Advance(50);
  // But for the warning of a pull slower than 10 ms of real time, which a
  // loaded machine gives any pull.
  auto lines = [&] { return log.Count("") - log.Count("GetFrame() took"); };
  const int before = lines();
  Pull();
  EXPECT_EQ(before, lines());
  EXPECT_EQ(1, events_.begins);
  EXPECT_EQ(0, log.Count("block begin"));
  Advance(50);
  Put(1);
  EXPECT_EQ(1, events_.ends);
  EXPECT_EQ(1, log.Count("block begin"));
  EXPECT_EQ(1, log.Count("block end"));
  EXPECT_EQ(2, events_.probes);
  EXPECT_EQ(0, events_.blocked);
  events_.buffer = nullptr;
  events_.others.clear();
}

TEST_F(QuorAudioJitterBufferTest, CacheParams) {
  struct Case {
    int32_t min, max;
    int32_t want_min, want_max;
  };
  const Case kCases[] = {
      {20, 60, 50, 100},
      {300, 2000, 300, 2000},
      {0, 100, 300, 2000},  // Refused: the last values stay.
      {900, 800, 300, 2000},
  };
  for (const Case& c : kCases) {
    AudioJitterBuffer::CacheParams p;
    p.min_cache_ms = c.min;
    p.max_cache_ms = c.max;
    buffer_->SetCacheParams(p);
    EXPECT_EQ(c.want_min, buffer_->min_cache_ms()) << c.min;
    EXPECT_EQ(c.want_max, buffer_->max_cache_ms()) << c.min;
  }
}

TEST_F(QuorAudioJitterBufferTest, RemoteConfigurationOnlyInCheckedMode) {
  config_.SetFromText("quor.audio.jitterbuffer.min_cache_time=200");
  config_.SetFromText("quor.audio.jitterbuffer.max_cache_time=900");
  Make(QuorAudioJitterBuffer::kModeChecked);
  EXPECT_EQ(200, buffer_->min_cache_ms());
  EXPECT_EQ(900, buffer_->max_cache_ms());
  Make(QuorAudioJitterBuffer::kModePlain);
  EXPECT_EQ(500, buffer_->min_cache_ms());
  EXPECT_EQ(1500, buffer_->max_cache_ms());
}

TEST_F(QuorAudioJitterBufferTest, FormatChangeReinitialisesThePlayout) {
  buffer_->PutPacket(MakeConfig("A", 44100));
  EXPECT_EQ(48000, buffer_->playout_sample_rate());
  Put(20);
  for (int i = 0; i < 5; ++i) {
    Advance(10);
    EXPECT_EQ(1920, Pull());
  }
  // The stream turns to 48 kHz: the pull that meets it gives 0.
  buffer_->PutPacket(MakeConfig("B", 48000));
  int zero_pulls = 0;
  for (int i = 0; i < 40; ++i) {
    Advance(10);
    if (Pull() == 0)
      ++zero_pulls;
  }
  EXPECT_EQ(1, zero_pulls);
  EXPECT_EQ(48000, buffer_->GetStats().input_sample_rate);
}

// A pull that meets a new format or switches to the software decoder
// writes no line and calls the client with the lock released; the lines
// come with the next packet.
TEST_F(QuorAudioJitterBufferTest, FormatChangeAndDecoderSwitchLogOutsideThePull) {
  buffer_->PutPacket(MakeConfig("A", 44100));
  Put(10);
  for (int i = 0; i < 5; ++i) {
    Advance(10);
    Pull();
  }
  ASSERT_EQ(1, events_.types);  // The first decoder.
  mav_testing::ScopedLogRecorder log;
  events_.buffer = buffer_.get();
  events_.probe_types = true;
  // Lines this thread writes (other threads of the process may log
  // meanwhile: the line's "[pid,tid]" field), but for the warning of a pull
  // slower than 10 ms of real time, which a loaded machine gives any pull.
  const std::string mine =
      "," +
      std::to_string(
          static_cast<unsigned>(mav_base::PlatformThread::CurrentId())) +
      "][";
  auto lines = [&] { return log.Count(mine) - log.Count("GetFrame() took"); };
  int pull_lines = 0;
  auto pull = [&] {
    Advance(10);
    const int before = lines();
    Pull();
    pull_lines += lines() - before;
  };
  buffer_->PutPacket(MakeConfig("B", 48000));
  for (int i = 0; i < 10; ++i)
    pull();
  EXPECT_EQ(0, log.Count("sample rate was changed"));
  Put(1);
  EXPECT_EQ(1, log.Count("sample rate was changed, old: 44100 new: 48000"));
  // Decoding keeps failing: the pulls switch to the software decoder. Two
  // configurations are tried first, five failures each.
  for (int i = 0; i < 20; ++i) {
    auto p = MakeCoded(ts_, 0xFF);
    p->position = index_++;
    ts_ += 21;
    buffer_->PutPacket(std::move(p));
  }
  for (int i = 0; i < 40 && events_.types < 2; ++i)
    pull();
  EXPECT_EQ(2, events_.types);
  EXPECT_EQ(0, pull_lines);
  EXPECT_EQ(0, log.Count("Audio decoder type change"));
  EXPECT_EQ(0, log.Count("reinitialize decoder with header"));
  Put(1);
  EXPECT_GE(log.Count("reinitialize decoder with header: "), 1);
  EXPECT_EQ(1, log.Count("Audio decoder type change from Hardware to Software"));
  EXPECT_EQ(1, events_.probes);
  EXPECT_EQ(0, events_.blocked);
  events_.buffer = nullptr;
  events_.others.clear();
}

TEST_F(QuorAudioJitterBufferTest, WrapCheckRestartsOnlyInCheckedMode) {
  struct Case {
    QuorAudioJitterBuffer::Mode mode;
    int32_t received;
  };
  // The sixth packet's timestamp goes back while its index goes on.
  const Case kCases[] = {{QuorAudioJitterBuffer::kModeChecked, 1},
                         {QuorAudioJitterBuffer::kModePlain, 6}};
  for (const Case& c : kCases) {
    Make(c.mode);
    buffer_->PutPacket(MakeConfig("A"));
    Put(5);
    ts_ = 10;
    Put(1);
    EXPECT_EQ(c.received, buffer_->GetStats().received_packet_count) << c.mode;
  }
}

TEST_F(QuorAudioJitterBufferTest, ResetWaitsForTheNextPacket) {
  buffer_->PutPacket(MakeConfig("A"));
  Put(10);
  EXPECT_EQ(1920, Pull());
  buffer_->Reset();
  EXPECT_EQ(0, Pull());
  buffer_->PutPacket(MakeConfig("A"));
  Put(10);
  Advance(10);
  EXPECT_EQ(1920, Pull());
  EXPECT_EQ(2, factory_.log.created);
}

TEST_F(QuorAudioJitterBufferTest, SteadyPullAllocatesNothing) {
  // The playout format, and two the resampler makes.
  struct Case {
    int rate;
    int channels;
  } const kCases[] = {{48000, 2}, {44100, 2}, {16000, 1}};
  for (const Case& c : kCases) {
    Make(QuorAudioJitterBuffer::kModeChecked);
    buffer_->PutPacket(MakeConfig("A"));
    // Packets come at the stream's pace, two 21 ms packets every 40 ms:
    // normal playout with the odd stretch.
    Put(40);
    audio::AudioPacket out;
    out.metadata.sample_rate = c.rate;
    out.metadata.channels = c.channels;
    out.metadata.frame_length_ms = 10;
    auto run = [&](int pulls) {
      for (int i = 0; i < pulls; ++i) {
        Advance(10);
        if (i % 4 == 0)
          Put(2);
        buffer_->GetFrame(&out);
      }
    };
    run(200);
    buffer_->GetStats();  // Starts the interval.
    int allocations = 0;
    {
      mav_testing::ScopedAllocationCounter counter;
      for (int i = 0; i < 50; ++i) {
        Advance(10);
        buffer_->GetFrame(&out);
      }
      allocations = counter.total();
    }
    EXPECT_EQ(0, allocations) << c.rate << "/" << c.channels;
    // The window played faster than real time to come down to its target.
    EXPECT_GT(buffer_->GetStats().speed_change_count, 0);
  }
}

TEST(QuorAudioJitterBufferThreadTest, PushAgainstPullAndStats) {
  FakeAudioDecoderFactory factory;
  FakePlayoutDevice device;
  StaticConfigService config;
  Events events;
  LiveAudioEnvironment env;
  env.config = &config;
  env.decoder_factory = &factory;
  env.device = &device;
  QuorAudioJitterBuffer buffer(QuorAudioJitterBuffer::kModePlain, &events, env);
  std::atomic<bool> done{false};
  std::thread pusher([&] {
    buffer.PutPacket(MakeConfig("A"));
    for (int64_t i = 1; i <= 2000; ++i) {
      auto p = MakeCoded(static_cast<uint32_t>(i * 21));
      p->position = i;
      buffer.PutPacket(std::move(p));
    }
    done = true;
  });
  std::thread stats([&] {
    while (!done) {
      buffer.GetStats();
      buffer.GetSyncInfo();
    }
  });
  audio::AudioPacket out;
  out.metadata.sample_rate = 48000;
  out.metadata.channels = 2;
  out.metadata.frame_length_ms = 10;
  int pulls = 0;
  while (!done || pulls < 100) {
    buffer.GetFrame(&out);
    ++pulls;
  }
  pusher.join();
  stats.join();
  EXPECT_GT(pulls, 0);
}

}  // namespace
}  // namespace live
}  // namespace mavel
