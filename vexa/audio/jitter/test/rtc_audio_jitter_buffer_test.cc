#include "vexa/audio/jitter/rtc_audio_jitter_buffer.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/allocation_counter.h"
#include "testing/pcm_audio_decoder.h"
#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/audio/jitter/test/slow_pcm_audio_decoder.h"
#include "vexa/audio/jitter/test/sonq_test_stream.h"

namespace vexa {
namespace rtc_audio_jitter_buffer_test {
namespace {

using mavel::audio::AudioPacket;
using mav_base::TimeDelta;
using test::SonqTestStream;

class RecordingClient : public AudioJitterBuffer::Client {
 public:
  void SendNack(const std::vector<uint32_t>& s) override {
    nacks.insert(nacks.end(), s.begin(), s.end());
  }
  void OnOutputStatus(StreamOutputStatus status) override {
    statuses.push_back(status.status);
  }
  void OnPacketRecoveredByFec(uint32_t seq) override {
    recovered.push_back(seq);
  }
  int Count(uint32_t status) const {
    int n = 0;
    for (uint32_t s : statuses)
      n += s == status;
    return n;
  }
  std::vector<uint32_t> nacks;
  std::vector<uint32_t> statuses;
  std::vector<uint32_t> recovered;
};

// Largest step between neighbouring samples.
int MaxStep(const std::vector<int16_t>& s, size_t from = 1) {
  int step = 0;
  for (size_t i = std::max<size_t>(from, 1); i < s.size(); ++i)
    step = std::max(step, std::abs(s[i] - s[i - 1]));
  return step;
}

class RtcAudioJitterBufferTest : public testing::Test {
 protected:
  void Make(bool pcm = true,
            scoped_refptr<AudioChannelSelector> selector = nullptr,
            internal::InnerChannelId id = internal::InnerChannelId(7, 1)) {
    AudioJitterBuffer::Config config;
    config.client = &client_;
    config.selector = selector;
    std::unique_ptr<mavel::audio::AudioDecoderFactory> factory;
    if (pcm)
      factory = std::make_unique<mav_testing::PcmAudioDecoderFactory>();
    jb_ = std::make_unique<RtcAudioJitterBuffer>(config, id, std::move(factory),
                                                 &clock_);
  }

  void Put(const AudioPacket& p,
           mavel::audio::AudioPacketType type =
               mavel::audio::kAudioPacketTypeNormal) {
    auto copy = std::make_unique<AudioPacket>(p);
    if (copy->type != mavel::audio::kAudioPacketTypeFec &&
        copy->type != mavel::audio::kAudioPacketTypeEndOfStream)
      copy->type = type;
    copy->receive_time = clock_.NowTicks();
    jb_->PutPacket(std::move(copy));
  }
  void PutAll(const std::vector<SonqTestStream::Sent>& sent) {
    for (const auto& s : sent)
      Put(s.packet);
  }

  // One GetFrame of `ms` after `ms` of virtual time; the samples played.
  int Pull(int ms, std::vector<int16_t>* out = nullptr) {
    clock_.Advance(TimeDelta::FromMilliseconds(ms));
    AudioPacket frame;
    frame.metadata.frame_length_ms = ms;
    const int bytes = jb_->GetFrame(&frame);
    if (out && bytes > 0) {
      const int16_t* s = reinterpret_cast<const int16_t*>(frame.payload.cdata());
      out->insert(out->end(), s, s + bytes / 2);
    }
    last_frame_ = frame;
    return bytes;
  }

  // Frames 0..n-1 arriving in time, 10 ms pulls; lost frames skipped.
  // `stats`, when given, receives the statistics right after the last
  // frame's pulls (before the tail runs dry).
  std::vector<int16_t> Stream(SonqTestStream* stream,
                              int n,
                              double loss,
                              AudioJitterBufferStats* stats = nullptr,
                              uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<int16_t> out;
    for (int i = 0; i < n; ++i) {
      for (const auto& s : stream->Send(i, static_cast<uint16_t>(i + 1))) {
        if (i > 5 && u(rng) < loss)
          continue;
        Put(s.packet);
      }
      Pull(10, &out);
      Pull(10, &out);
      if (i == 20 && stats)
        jb_->GetStats();
    }
    if (stats)
      *stats = jb_->GetStats();
    for (int i = 0; i < 20; ++i)
      Pull(10, &out);
    return out;
  }

  mav_base::SimpleTestTickClock clock_;
  RecordingClient client_;
  std::unique_ptr<RtcAudioJitterBuffer> jb_;
  AudioPacket last_frame_;
};

TEST_F(RtcAudioJitterBufferTest, FirstPacketsStartTheStream) {
  struct Case {
    mavel::audio::AudioPacketType first_type;
    bool started_after_first;
  } kCases[] = {
      {mavel::audio::kAudioPacketTypeRetransmit, false},
      {mavel::audio::kAudioPacketTypeNormal, true},
  };
  for (const Case& c : kCases) {
    Make();
    SonqTestStream stream({});
    EXPECT_EQ(Pull(10), 0);
    Put(stream.Send(0, 1)[0].packet, c.first_type);
    EXPECT_EQ(jb_->InspectForTesting().started, c.started_after_first);
    Put(stream.Send(1, 2)[0].packet);
    EXPECT_TRUE(jb_->InspectForTesting().started);
    // The constructor reported stopped once.
    EXPECT_GE(client_.Count(StreamOutputStatus::kStatusStopped), 1);
  }
}

TEST_F(RtcAudioJitterBufferTest, FrameSizesAndClose) {
  Make(false);
  SonqTestStream::Options o;
  o.channels = 2;
  o.opus = true;
  SonqTestStream stream(o);
  for (int i = 0; i < 10; ++i)
    PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
  struct Case {
    int ms;
    int bytes;
  } kCases[] = {{20, 3840}, {25, 3840}, {10, 1920}, {0, 0}};
  for (const Case& c : kCases) {
    EXPECT_EQ(Pull(c.ms), c.bytes) << c.ms;
    if (c.bytes > 0) {
      EXPECT_EQ(last_frame_.metadata.codec_format,
                mavel::audio::kAudioCodecFormatPCM);
    }
  }
  jb_->Close();
  EXPECT_EQ(Pull(10), -1);
}

TEST_F(RtcAudioJitterBufferTest, CleanAndLossySinePlaysWithoutClicks) {
  struct Case {
    double loss;
    int max_expand;
  } kCases[] = {{0.0, 0}, {0.05, 1000}};
  for (const Case& c : kCases) {
    Make();
    SonqTestStream::Options o;
    SonqTestStream stream(o);
    const std::vector<int16_t> sent = stream.Frame(0);
    const int own = MaxStep(sent);
    AudioJitterBufferStats stats;
    std::vector<int16_t> out = Stream(&stream, 300, c.loss, &stats);
    ASSERT_GT(out.size(), 48000u * 5);
    // Past the start-up, the played signal steps no more than 3x the sine.
    size_t first = 0;
    while (first < out.size() && out[first] == 0)
      ++first;
    EXPECT_LE(MaxStep(out, first + 4800), 3 * own) << c.loss;
    if (c.loss == 0) {
      EXPECT_EQ(stats.expand_count, 0u);
    } else {
      EXPECT_GT(stats.expand_count, 0u);
    }
  }
}

TEST_F(RtcAudioJitterBufferTest, WrapChecksReset) {
  struct Case {
    int second_index;
    uint16_t second_seq;
    bool fec;
    bool reset;
  } kCases[] = {
      {11, 5, false, true},   // time forward, sequence back
      {5, 30, false, true},   // time back, sequence forward
      {11, 11, false, false},  // both forward
      {11, 5, true, false},   // FEC never triggers it
  };
  for (const Case& c : kCases) {
    Make();
    SonqTestStream::Options o;
    o.fec_k = 2;
    o.fec_m = 1;
    SonqTestStream stream(o);
    Put(stream.Send(10, 10)[0].packet);
    const int stopped = client_.Count(StreamOutputStatus::kStatusStopped);
    std::vector<SonqTestStream::Sent> second =
        stream.Send(c.second_index, c.second_seq);
    if (c.fec) {
      ASSERT_EQ(second.size(), 2u);
      second.erase(second.begin());
    }
    Put(second[0].packet);
    EXPECT_EQ(client_.Count(StreamOutputStatus::kStatusStopped) > stopped,
              c.reset)
        << c.second_index << " " << c.second_seq;
  }
}

TEST_F(RtcAudioJitterBufferTest, EndOfStream) {
  Make();
  SonqTestStream stream({});
  for (int i = 0; i < 5; ++i)
    PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
  EXPECT_GT(Pull(10), 0);
  auto eos = stream.SendEos(5, 6);
  ASSERT_EQ(eos.size(), 1u);
  PutAll(eos);
  PutAll(eos);
  EXPECT_TRUE(jb_->InspectForTesting().eos_mode);
  EXPECT_EQ(Pull(10), 0);
  // Older audio stays out; newer audio leaves the mode with a reset.
  Put(stream.Send(3, 4)[0].packet);
  EXPECT_TRUE(jb_->InspectForTesting().eos_mode);
  const int stopped = client_.Count(StreamOutputStatus::kStatusStopped);
  PutAll(stream.Send(8, 9));
  EXPECT_FALSE(jb_->InspectForTesting().eos_mode);
  EXPECT_GT(client_.Count(StreamOutputStatus::kStatusStopped), stopped);
}

TEST_F(RtcAudioJitterBufferTest, SelectionDropsAndMutes) {
  auto selector = mav_base::MakeRefCounted<AudioChannelSelector>(nullptr,
                                                                 &clock_);
  AudioChannelSelector::Params p;
  p.max_count = 1;
  selector->SetParams(p, false);
  const internal::InnerChannelId a(1, 1), b(2, 1);
  selector->AddChannel(a);
  selector->AddChannel(b);
  EXPECT_TRUE(selector->SetEnergy(a, 1000));
  Make(true, selector, b);
  SonqTestStream stream({});
  // Fewer than five reports: b stays out.
  for (int i = 0; i < 3; ++i)
    PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
  EXPECT_FALSE(jb_->InspectForTesting().started);
  jb_->SetDefaultSelected(true);
  PutAll(stream.Send(3, 4));
  EXPECT_TRUE(jb_->InspectForTesting().started);
  EXPECT_GT(Pull(10), 0);
}

TEST_F(RtcAudioJitterBufferTest, RateChangeResets) {
  Make();
  SonqTestStream::Options o;
  o.rate = 48000;
  SonqTestStream s48(o);
  Put(s48.Send(0, 1)[0].packet);
  EXPECT_EQ(jb_->InspectForTesting().bytes_10ms, 960);
  o.rate = 16000;
  o.channels = 2;
  SonqTestStream s16(o);
  const int stopped = client_.Count(StreamOutputStatus::kStatusStopped);
  Put(s16.Send(1, 2)[0].packet);
  const auto i = jb_->InspectForTesting();
  EXPECT_EQ(i.sample_rate, 16000);
  EXPECT_EQ(i.channels, 2);
  EXPECT_EQ(i.bytes_10ms, 640);
  EXPECT_GT(client_.Count(StreamOutputStatus::kStatusStopped), stopped);
  for (int k = 2; k < 8; ++k)
    PutAll(s16.Send(k, static_cast<uint16_t>(k + 1)));
  EXPECT_EQ(Pull(20), 1280);
}

TEST_F(RtcAudioJitterBufferTest, CacheParams) {
  struct Case {
    int min, max;
    bool chorus;
    int want_min, want_max, want_effective;
    // The delay manager's bounds (from 200 / 1200 before the call).
    int want_delay_min, want_delay_max;
  } kCases[] = {
      {10, 30, false, 20, 40, 40, 20, 40},
      {40, 100, false, 40, 100, 100, 40, 100},
      {100, 600, false, 100, 600, 600, 100, 600},
      // The chorus's 40 ms lies below the minimum: refused.
      {100, 600, true, 100, 600, 40, 100, 1200},
      {0, 600, false, -1, -1, 1200, 200, 1200},
      {700, 600, false, -1, -1, 1200, 200, 1200},
  };
  for (const Case& c : kCases) {
    Make();
    CacheParams p;
    p.min_cache = c.min;
    p.max_cache = c.max;
    p.chorus = c.chorus;
    jb_->SetCacheParams(p);
    const auto i = jb_->InspectForTesting();
    EXPECT_EQ(i.min_cache, c.want_min);
    EXPECT_EQ(i.max_cache, c.want_max);
    EXPECT_EQ(i.effective_max_cache, c.want_effective);
    EXPECT_EQ(i.delay_min_ms, c.want_delay_min);
    EXPECT_EQ(i.delay_max_ms, c.want_delay_max);
  }
  Make();
  SonqTestStream stream({});
  Put(stream.Send(0, 1)[0].packet);
  EXPECT_EQ(jb_->InspectForTesting().nack_list_limit, 60u);
}

TEST_F(RtcAudioJitterBufferTest, ChorusDrainsWithAccelerate) {
  Make();
  CacheParams p;
  p.min_cache = 20;
  p.max_cache = 40;
  p.chorus = true;
  jb_->SetCacheParams(p);
  SonqTestStream stream({});
  for (int i = 0; i < 10; ++i)
    PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
  for (int i = 0; i < 10; ++i)
    Pull(10);
  EXPECT_GT(jb_->GetStats().accelerate_count, 0u);
}

TEST_F(RtcAudioJitterBufferTest, BuffersAfterUnderrun) {
  struct Case {
    int min_cache;
    bool waits;
  } kCases[] = {{400, true}, {100, false}};
  for (const Case& c : kCases) {
    Make();
    CacheParams p;
    p.min_cache = c.min_cache;
    p.max_cache = 1200;
    jb_->SetCacheParams(p);
    SonqTestStream stream({});
    int i = 0;
    for (; i < 100; ++i) {
      PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
      Pull(10);
      Pull(10);
    }
    const int estimate = jb_->GetSyncInfo().estimated_delay_ms;
    // Arrivals stop; the buffer runs down (with a high estimate the last
    // few packets are kept back while playout conceals).
    for (int k = 0; k < 100; ++k)
      Pull(10);
    const size_t left = jb_->InspectForTesting().buffered_packets;
    ASSERT_LE(left, 5u);
    // They resume in time: with a high estimate nothing is taken until the
    // buffer holds it again (at most 500 ms).
    size_t held = 0;
    for (int k = 0; k < 10; ++k, ++i) {
      PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
      Pull(10);
      Pull(10);
      held = jb_->InspectForTesting().buffered_packets;
    }
    if (c.waits) {
      EXPECT_GE(estimate, 301);
      EXPECT_EQ(held, left + 10);
    } else {
      EXPECT_LT(estimate, 301);
      EXPECT_LT(held, left + 5);
    }
  }
}

TEST_F(RtcAudioJitterBufferTest, ZeroEnergyPlaysSilence) {
  Make();
  SonqTestStream stream({});
  std::vector<int16_t> out;
  for (int i = 0; i < 20; ++i) {
    PutAll(stream.Send(i, static_cast<uint16_t>(i + 1), /*energy=*/0));
    Pull(10, &out);
    Pull(10, &out);
  }
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(MaxStep(out), 0);
  EXPECT_EQ(out[out.size() / 2], 0);
}

TEST_F(RtcAudioJitterBufferTest, NackAndFecRecovery) {
  Make();
  SonqTestStream::Options o;
  o.fec_k = 4;
  o.fec_m = 1;
  SonqTestStream stream(o);
  jb_->OnRttUpdated(20);
  // The stream arrives ahead of playout, so that the group's sources are
  // still buffered when its FEC packet comes.
  for (int i = 0; i < 40; ++i) {
    for (const auto& s : stream.Send(i, static_cast<uint16_t>(i + 1))) {
      // Frame 10's packet is lost (FEC rebuilds it); frames 20-23 and
      // their FEC are lost (NACK asks for them).
      if ((!s.fec && i == 10) || (i >= 20 && i <= 23))
        continue;
      Put(s.packet);
    }
  }
  for (int i = 0; i < 100; ++i)
    Pull(10);
  EXPECT_NE(std::find(client_.recovered.begin(), client_.recovered.end(), 11u),
            client_.recovered.end());
  for (uint32_t seq = 21; seq <= 24; ++seq) {
    EXPECT_NE(std::find(client_.nacks.begin(), client_.nacks.end(), seq),
              client_.nacks.end())
        << seq;
  }
}

// Packets reach the buffer 60 ms after they are sent (the first 200 ms
// together), on virtual time, with 10 ms pulls; one source of every FEC group
// (k 4, m 1) or every FEC packet comes later still. A packet that arrives
// before its play-out time is played as it came: FEC rebuilds only what never
// arrives, and a rebuilt copy of a packet already played or still on its way is
// not counted.
TEST_F(RtcAudioJitterBufferTest, LatePacketsPlayThemselvesNotTheirFecCopies) {
  const struct {
    const char* name;
    int late_position;  // group position (0..3) arriving late, -1: none
    int late_ms;
    int fec_late_ms;
    int lost_frame;  // -1: none
    std::vector<uint32_t> recovered;
  } kCases[] = {
      {"a late source in every group", 2, 50, 0, -1, {}},
      {"late sources and a loss", 2, 50, 0, 41, {42}},
      {"FEC 120 ms late", -1, 0, 120, -1, {}},
      {"FEC 140 ms late", -1, 0, 140, -1, {}},
      {"FEC 160 ms late", -1, 0, 160, -1, {}},
      {"FEC 180 ms late", -1, 0, 180, -1, {}},
  };
  constexpr int kFrames = 150;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    client_ = RecordingClient();
    Make();
    SonqTestStream::Options o;
    o.fec_k = 4;
    o.fec_m = 1;
    SonqTestStream stream(o);
    std::multimap<int, AudioPacket> arrivals;
    for (int i = 0; i < kFrames; ++i) {
      for (const auto& sent : stream.Send(i, static_cast<uint16_t>(i + 1))) {
        // The first 200 ms come together, so the buffer starts at its
        // target delay.
        int at = std::max(i * 20 + 60, 240);
        if (sent.fec)
          at += c.fec_late_ms;
        else if (i >= 10 && i % 4 == c.late_position)
          at += c.late_ms;
        if (!sent.fec && i == c.lost_frame)
          continue;
        arrivals.emplace(at, sent.packet);
      }
    }
    AudioJitterBufferStats total;
    auto add = [&total](const AudioJitterBufferStats& s, bool streaming) {
      total.raw_received += s.raw_received;
      total.fec_recovered += s.fec_recovered;
      // The tail after the last packet only conceals.
      if (streaming)
        total.expand_count += s.expand_count;
      total.estimated_delay_ms =
          std::max(total.estimated_delay_ms, s.estimated_delay_ms);
    };
    const mav_base::TimeTicks origin = clock_.NowTicks();
    // The receive counts cover 900 ms windows: read once a second.
    for (int t = 0; t <= kFrames * 20 + 1000; t += 10) {
      clock_.SetNowTicks(origin + TimeDelta::FromMilliseconds(t));
      while (!arrivals.empty() && arrivals.begin()->first <= t) {
        Put(arrivals.begin()->second);
        arrivals.erase(arrivals.begin());
      }
      AudioPacket frame;
      frame.metadata.frame_length_ms = 10;
      jb_->GetFrame(&frame);
      if (t > 0 && t % 1000 == 0)
        add(jb_->GetStats(), t <= kFrames * 20);
    }
    EXPECT_EQ(c.recovered, client_.recovered);
    EXPECT_EQ(c.recovered.size(), total.fec_recovered);
    EXPECT_EQ(static_cast<uint32_t>(kFrames - (c.lost_frame >= 0 ? 1 : 0)),
              total.raw_received);
    // Nothing is missing at its play-out time.
    EXPECT_EQ(0u, total.expand_count);
    // Rebuilt copies did not cross the network: the delay estimate stays
    // at its 200 ms minimum. (A copy of a packet played long ago looked
    // like a very late arrival and raised it, and a raised estimate holds
    // playout back after a short underrun.)
    EXPECT_EQ(200, total.estimated_delay_ms);
  }
}

// The voice-call cache pair (40 / 400 ms) with packets 40 ms on their way
// and the first source of every third FEC group (k 4, m 1) lost from 2 s
// on; statistics and the loss ratio once a second, as the remote channel
// reports them. Once losses are seen the delay makes room for a group, so
// FEC rebuilds the lost sources before they play (a 40 ms buffer had played
// them before their group's FEC packet came), and the delay stays bounded.
// Without FEC nothing could be rebuilt and the delay stays near its
// minimum.
TEST_F(RtcAudioJitterBufferTest, FecLossesMakeRoomForTheGroupInAShortBuffer) {
  const struct {
    const char* name;
    int fec_k;
    double least_recovered;  // of the lost packets
    uint32_t most_delay_ms;  // at the end
  } kCases[] = {
      {"FEC 4:1", 4, 0.8, 160},
      {"no FEC", 0, 0, 100},
  };
  constexpr int kFrames = 1000;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    client_ = RecordingClient();
    Make();
    CacheParams p;
    p.min_cache = 40;
    p.max_cache = 400;
    jb_->SetCacheParams(p);
    SonqTestStream::Options o;
    o.fec_k = c.fec_k;
    o.fec_m = c.fec_k > 0 ? 1 : 0;
    SonqTestStream stream(o);
    std::multimap<int, AudioPacket> arrivals;
    int lost = 0;
    for (int i = 0; i < kFrames; ++i) {
      for (const auto& sent : stream.Send(i, static_cast<uint16_t>(i + 1))) {
        if (!sent.fec && i >= 100 && i % 12 == 0) {
          ++lost;
          continue;
        }
        arrivals.emplace(i * 20 + 40, sent.packet);
      }
    }
    uint32_t delay = 0;
    const mav_base::TimeTicks origin = clock_.NowTicks();
    for (int t = 0; t <= kFrames * 20; t += 10) {
      clock_.SetNowTicks(origin + TimeDelta::FromMilliseconds(t));
      while (!arrivals.empty() && arrivals.begin()->first <= t) {
        Put(arrivals.begin()->second);
        arrivals.erase(arrivals.begin());
      }
      AudioPacket frame;
      frame.metadata.frame_length_ms = 10;
      jb_->GetFrame(&frame);
      if (t > 0 && t % 1000 == 0) {
        delay = jb_->GetStats().current_delay_ms;
        jb_->OnLossRatioUpdated(0);
      }
    }
    EXPECT_GE(static_cast<double>(client_.recovered.size()),
              c.least_recovered * lost);
    EXPECT_LE(delay, c.most_delay_ms);
  }
}

// The playout thread's pulls allocate nothing once the stream has run for
// a second, whatever the buffer does: decoding, concealing lost packets,
// merging after a loss, stretching when the delay moves, FEC rebuilds,
// NACK requests and status changes. Opus at 48 kHz, 20 ms frames, 10 ms
// pulls; the packets arrive (on this thread, uncounted) with jitter and
// loss, NACK on.
class NackSink : public AudioJitterBuffer::Client {
 public:
  NackSink() { nacks.reserve(4096); }
  void SendNack(const std::vector<uint32_t>& s) override {
    for (uint32_t seq : s) {
      if (nacks.size() < nacks.capacity())
        nacks.push_back(seq);
    }
  }
  void OnOutputStatus(StreamOutputStatus) override {}
  void OnPacketRecoveredByFec(uint32_t) override { ++recovered; }
  std::vector<uint32_t> nacks;
  int recovered = 0;
};

TEST_F(RtcAudioJitterBufferTest, PullsAllocateNothingAfterTheFirstSecond) {
  const struct {
    const char* name;
    double loss;
    int jitter_ms;
    int fec_k;
    bool voice_cache;  // 40 / 400 ms, else the default pair
  } kCases[] = {
      {"clean", 0, 0, 0, true},
      {"5 % loss, FEC 4:1", 0.05, 0, 4, true},
      {"5 % loss, 10 ms jitter", 0.05, 10, 0, false},
      {"20 % loss, 20 ms jitter, FEC 4:1", 0.2, 20, 4, false},
      {"20 % loss, 20 ms jitter, FEC 4:1, voice", 0.2, 20, 4, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NackSink sink;
    AudioJitterBuffer::Config config;
    config.client = &sink;
    jb_ = std::make_unique<RtcAudioJitterBuffer>(
        config, internal::InnerChannelId(7, 1), nullptr, &clock_);
    if (c.voice_cache) {
      CacheParams p;
      p.min_cache = 40;
      p.max_cache = 400;
      jb_->SetCacheParams(p);
    }
    jb_->OnRttUpdated(40);
    SonqTestStream::Options o;
    o.opus = true;
    o.fec_k = c.fec_k;
    o.fec_m = c.fec_k > 0 ? 1 : 0;
    SonqTestStream stream(o);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> jitter(0, c.jitter_ms);
    std::multimap<int, AudioPacket> arrivals;
    constexpr int kFrames = 500;
    for (int i = 0; i < kFrames; ++i) {
      for (const auto& sent : stream.Send(i, static_cast<uint16_t>(i + 1))) {
        if (unit(rng) < c.loss)
          continue;
        const int extra =
            c.jitter_ms > 0 ? static_cast<int>(std::fabs(jitter(rng))) : 0;
        arrivals.emplace(i * 20 + 40 + extra, sent.packet);
      }
    }
    const mav_base::TimeTicks origin = clock_.NowTicks();
    int allocations = 0;
    AudioPacket frame;
    frame.payload.EnsureCapacity(1920 * 2);
    for (int t = 10; t <= kFrames * 20; t += 10) {
      clock_.SetNowTicks(origin + TimeDelta::FromMilliseconds(t));
      while (!arrivals.empty() && arrivals.begin()->first <= t) {
        Put(arrivals.begin()->second);
        arrivals.erase(arrivals.begin());
      }
      frame.metadata.frame_length_ms = 10;
      if (t <= 1000) {
        jb_->GetFrame(&frame);
      } else {
        mav_testing::ScopedAllocationCounter counter;
        jb_->GetFrame(&frame);
        allocations += counter.total();
      }
      if (t % 1000 == 0) {
        const AudioJitterBufferStats s = jb_->GetStats();
        jb_->OnLossRatioUpdated(s.expected > s.raw_received
                                    ? (s.expected - s.raw_received) * 100 /
                                          s.expected
                                    : 0);
      }
    }
    EXPECT_EQ(0, allocations);
    // The default pair leaves time for requests.
    if (c.loss > 0 && !c.voice_cache) {
      EXPECT_FALSE(sink.nacks.empty());
    }
  }
}

// The sender holds up to 500 ms of capture until its channel is there and
// then sends it at once. The receiver does not keep that as standing
// delay: 2 s after the first packet it plays at its target again.
TEST_F(RtcAudioJitterBufferTest, AttachBurstDoesNotStayAsDelay) {
  const struct {
    const char* name;
    int min_cache, max_cache;
    int burst;               // packets arriving at once
    uint32_t most_delay_ms;  // current delay 2 s after the first packet
  } kCases[] = {
      {"voice cache pair, 500 ms burst", 40, 400, 25, 100},
      {"voice cache pair, no burst", 40, 400, 1, 100},
      {"default cache pair, 500 ms burst", 300, 1600, 25, 360},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Make();
    CacheParams p;
    p.min_cache = c.min_cache;
    p.max_cache = c.max_cache;
    jb_->SetCacheParams(p);
    SonqTestStream stream({});
    int next = 0;
    for (; next < c.burst; ++next)
      Put(stream.Send(next, static_cast<uint16_t>(next + 1))[0].packet);
    uint32_t delay = 0;
    for (int t = 10; t <= 3000; t += 10) {
      if (t % 20 == 0) {
        Put(stream.Send(next, static_cast<uint16_t>(next + 1))[0].packet);
        ++next;
      }
      Pull(10);
      if (t == 2000)
        delay = jb_->GetStats().current_delay_ms;
    }
    EXPECT_LE(delay, c.most_delay_ms);
  }
}

// Remembers the sequence numbers that reach the decoder.
class RecordingPcmDecoderFactory : public mav_testing::PcmAudioDecoderFactory {
 public:
  explicit RecordingPcmDecoderFactory(std::set<uint16_t>* decoded)
      : decoded_(decoded) {}
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat) override {
    return std::make_unique<Decoder>(decoded_);
  }
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat,
      mavel::audio::AudioCodecType) override {
    return std::make_unique<Decoder>(decoded_);
  }

 private:
  class Decoder : public mav_testing::PcmAudioDecoder {
   public:
    explicit Decoder(std::set<uint16_t>* decoded) : decoded_(decoded) {}
    bool Decode(const AudioPacket& in, AudioPacket* out) override {
      decoded_->insert(in.metadata.sequence_number);
      return PcmAudioDecoder::Decode(in, out);
    }

   private:
    std::set<uint16_t>* decoded_;
  };
  std::set<uint16_t>* decoded_;
};

// The sender's held capture (520 ms) comes in one burst when the channel
// attaches, then the stream goes on in real time: 1500 packets of 20 ms,
// packet i sent at 20 i ms and arriving at max(20 i, 520) + 40 ms plus
// Gaussian jitter (10 ms) on the burst and/or on the stream after it, on
// virtual time with 10 ms pulls. Whatever the burst and its order, the
// delay is back at what the stream's jitter needs within 2 s of the first
// packet, every packet is decoded and the jitter-only stream does not
// conceal.
TEST_F(RtcAudioJitterBufferTest, StartBurstLeavesNoDelayOrLoss) {
  constexpr int kPackets = 1500;
  constexpr int kBurstEndMs = 520;
  const struct Case {
    const char* name;
    bool burst;
    bool burst_jitter;   // jitter per packet of the burst (reordering it)
    bool stream_jitter;  // jitter on the stream after the burst
  } kCases[] = {
      {"no burst, 40 ms + Gaussian 10 ms jitter", false, false, true},
      {"520 ms start burst, no jitter", true, false, false},
      {"same burst in order, jittered stream after", true, false, true},
      {"same burst jittered per packet (reordered)", true, true, true},
  };
  // The mean delay of the jitter-only stream, which the others come back
  // to: within the 20 ms a packet spans.
  double reference_ms = -1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::set<uint16_t> decoded;
    AudioJitterBuffer::Config config;
    config.client = &client_;
    jb_ = std::make_unique<RtcAudioJitterBuffer>(
        config, internal::InnerChannelId(7, 1),
        std::make_unique<RecordingPcmDecoderFactory>(&decoded), &clock_);
    CacheParams p;
    p.min_cache = 40;
    p.max_cache = 400;
    jb_->SetCacheParams(p);

    std::mt19937 rng(7);
    std::normal_distribution<double> jitter(0, 10);
    // Made in send order, as a sender does.
    SonqTestStream stream({});
    std::vector<AudioPacket> packets;
    for (int i = 0; i < kPackets; ++i)
      packets.push_back(stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
    std::multimap<int, int> arrivals;  // arrival ms -> index
    for (int i = 0; i < kPackets; ++i) {
      const int send = i * 20;
      const bool in_burst = c.burst && send <= kBurstEndMs;
      const double g = jitter(rng);
      const bool jittered = in_burst ? c.burst_jitter : c.stream_jitter;
      const int at = (c.burst ? std::max(send, kBurstEndMs) : send) + 40 +
                     (jittered ? static_cast<int>(std::lround(g)) : 0);
      arrivals.emplace(std::max(at, 0), i);
    }
    const int first_ms = arrivals.begin()->first;
    const int last_ms = arrivals.rbegin()->first;
    uint32_t delay_at_2s = 0;
    double delay_sum = 0;
    int delay_count = 0;
    uint32_t expand = 0;
    int pulls = 0;
    for (int t = 0; t <= last_ms + 1000; ++t) {
      clock_.Advance(TimeDelta::FromMilliseconds(1));
      while (!arrivals.empty() && arrivals.begin()->first <= t) {
        const int i = arrivals.begin()->second;
        arrivals.erase(arrivals.begin());
        Put(packets[static_cast<size_t>(i)]);
      }
      if (t % 10 != 0)
        continue;
      AudioPacket frame;
      frame.metadata.frame_length_ms = 10;
      jb_->GetFrame(&frame);
      // The tail after the last arrival only drains.
      if (t > last_ms)
        continue;
      ++pulls;
      if (t % 100 == 0 && t >= first_ms + 2000) {
        const AudioJitterBufferStats s = jb_->GetStats();
        expand += s.expand_count;
        if (delay_count == 0)
          delay_at_2s = s.current_delay_ms;
        delay_sum += s.current_delay_ms;
        ++delay_count;
      } else if (t % 100 == 0) {
        expand += jb_->GetStats().expand_count;
      }
    }
    const double mean_ms = delay_sum / delay_count;
    int never_decoded = 0;
    for (int i = 0; i < kPackets; ++i)
      never_decoded += !decoded.count(static_cast<uint16_t>(i + 1));
    EXPECT_EQ(0, never_decoded);
    if (reference_ms < 0) {
      reference_ms = mean_ms;
      EXPECT_LE(expand * 100.0 / pulls, 1.0);
      continue;
    }
    EXPECT_LE(delay_at_2s, reference_ms + 40);
    EXPECT_LE(mean_ms, reference_ms + 20);
  }
}

// Every pull of a slow decoder takes over 10 ms: the warning says so once
// per interval, not once per pull (the playout thread must not log on
// every 10 ms block).
TEST_F(RtcAudioJitterBufferTest, SlowPullWarningIsRateLimited) {
  AudioJitterBuffer::Config config;
  config.client = &client_;
  jb_ = std::make_unique<RtcAudioJitterBuffer>(
      config, internal::InnerChannelId(7, 1),
      std::make_unique<test::SlowPcmAudioDecoderFactory>(
          std::chrono::milliseconds(11)),
      &clock_);
  SonqTestStream stream({});
  for (int i = 0; i < 40; ++i)
    PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
  mav_testing::ScopedLogRecorder log;
  // 8 pulls of 20 ms (each decodes) over 160 ms of the buffer's clock,
  // then the same after 6 s.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i)
      Pull(20);
    clock_.Advance(TimeDelta::FromSeconds(6));
  }
  EXPECT_EQ(2, log.Count("GetFrame() took(us): "));
}

// A lost packet is asked for again on the buffer's clock: at a steady
// spacing of whole 20 ms NACK intervals of virtual time (more than 0.6 x
// the round trip the buffer assumes), however fast the pulls run in real
// time.
TEST_F(RtcAudioJitterBufferTest, NackRepeatsFollowTheBuffersClock) {
  Make();
  jb_->OnRttUpdated(20);
  SonqTestStream stream({});
  for (int i = 0; i < 60; ++i) {
    if (i != 30)
      PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
  }
  const mav_base::TimeTicks origin = clock_.NowTicks();
  std::vector<int64_t> asked_at;
  for (int i = 0; i < 20; ++i) {
    const size_t before = client_.nacks.size();
    Pull(10);
    for (size_t n = before; n < client_.nacks.size(); ++n) {
      if (client_.nacks[n] == 31)
        asked_at.push_back((clock_.NowTicks() - origin).InMilliseconds());
    }
  }
  ASSERT_GE(asked_at.size(), 4u);
  const int64_t spacing = asked_at[1] - asked_at[0];
  EXPECT_GE(spacing, 20);
  EXPECT_LE(spacing, 60);
  EXPECT_EQ(0, spacing % 20);
  for (size_t i = 2; i < asked_at.size(); ++i)
    EXPECT_EQ(spacing, asked_at[i] - asked_at[i - 1]) << i;
}

// Playout stalls while the stream keeps arriving with a gap; the first pull
// after it spans many NACK intervals (a decode takes 13 ms), each of which
// may list the missing numbers. The owner gets each number once, not once
// per interval.
TEST_F(RtcAudioJitterBufferTest, PullAcrossManyNackIntervalsAsksForEachOnce) {
  AudioJitterBuffer::Config config;
  config.client = &client_;
  jb_ = std::make_unique<RtcAudioJitterBuffer>(
      config, internal::InnerChannelId(7, 1),
      std::make_unique<test::SlowPcmAudioDecoderFactory>(
          std::chrono::milliseconds(13)),
      &clock_);
  jb_->OnRttUpdated(20);
  SonqTestStream stream({});
  for (int i = 0; i < 60; ++i) {
    if (i < 20 || i > 23)
      PutAll(stream.Send(i, static_cast<uint16_t>(i + 1)));
  }
  Pull(200);
  std::vector<uint32_t> asked = client_.nacks;
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<uint32_t>{21, 22, 23, 24}));
  EXPECT_LE(client_.nacks.size(), jb_->InspectForTesting().nack_list_limit);
}

// Losses recovered by retransmission: each resend comes a round trip
// after the gap was seen, behind newer packets, which is the recovery's
// timing, not the network's jitter. The delay stays what the stream's own
// timing needs (as without the losses) instead of growing with every
// recovered burst.
// A steady stream with a large minimum delay and one packet lost early:
// playout starts with the minimum buffered, so the loss is concealed for
// its own length, not for the whole climb from a near-empty buffer to the
// minimum (heard as a gap), and the delay sits at the minimum after it.
TEST_F(RtcAudioJitterBufferTest, PlayoutStartsAtTheMinimumDelay) {
  struct Case {
    int min_cache, max_cache;
    int lost;  // the packet lost, -1: none
  } kCases[] = {{300, 1200, 30}, {300, 1200, 45}, {300, 1200, -1},
                {40, 400, 30}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.min_cache << "/" << c.max_cache
                                    << " lost " << c.lost);
    Make();
    CacheParams p;
    p.min_cache = c.min_cache;
    p.max_cache = c.max_cache;
    jb_->SetCacheParams(p);
    SonqTestStream stream({});
    bool playing = false;
    int run = 0, longest_run = 0;
    int delay_at_2s = -1;
    for (int i = 0; i < 150; ++i) {
      const AudioPacket packet =
          stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet;
      if (i != c.lost)
        Put(packet);
      for (int half = 0; half < 2; ++half) {
        std::vector<int16_t> out;
        Pull(10, &out);
        const AudioJitterBufferStats stats = jb_->GetStats();
        playing = playing || std::any_of(out.begin(), out.end(),
                                         [](int16_t v) { return v != 0; });
        if (!playing)
          continue;
        run = stats.expand_count > 0 ? run + 1 : 0;
        longest_run = std::max(longest_run, run);
      }
      if (i == 99)
        delay_at_2s = static_cast<int>(jb_->GetStats().current_delay_ms);
    }
    EXPECT_TRUE(playing);
    EXPECT_LE(longest_run * 10, 60);
    EXPECT_GE(delay_at_2s, c.min_cache - 20);
    EXPECT_LE(delay_at_2s, std::max(c.min_cache, 60) + 60);
  }
}

TEST_F(RtcAudioJitterBufferTest, RetransmissionsDoNotRaiseTheDelay) {
  struct Case {
    int min_cache, max_cache;
    int resend_after_ms;  // from the lost packet's own arrival time
  } kCases[] = {{40, 400, 80}, {40, 400, 140}, {300, 1200, 140}};
  // Mean current delay over the last 10 s of 40 s; a burst of 4 lost every
  // second, each packet resent `resend_after_ms` later when `lossy`.
  auto run = [this](const Case& c, bool lossy) {
    Make();
    CacheParams p;
    p.min_cache = c.min_cache;
    p.max_cache = c.max_cache;
    jb_->SetCacheParams(p);
    SonqTestStream stream({});
    std::multimap<int, AudioPacket> resends;  // due (ms) -> packet
    double delay_sum = 0;
    int delay_count = 0;
    for (int i = 0; i < 2000; ++i) {
      const int now = i * 20;
      const AudioPacket packet =
          stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet;
      if (lossy && i > 50 && i % 50 < 4)
        resends.emplace(now + c.resend_after_ms, packet);
      else
        Put(packet);
      for (int half = 0; half < 2; ++half) {
        while (!resends.empty() && resends.begin()->first <= now + half * 10) {
          Put(resends.begin()->second,
              mavel::audio::kAudioPacketTypeRetransmit);
          resends.erase(resends.begin());
        }
        Pull(10);
      }
      if (i % 100 == 99) {
        const AudioJitterBufferStats stats = jb_->GetStats();
        if (i >= 1500) {
          delay_sum += stats.current_delay_ms;
          ++delay_count;
        }
      }
    }
    return delay_sum / delay_count;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.min_cache << "/" << c.max_cache
                                    << " resent after " << c.resend_after_ms);
    const double clean = run(c, false);
    const double recovered = run(c, true);
    EXPECT_LE(recovered, clean + 30) << clean;
  }
}

TEST_F(RtcAudioJitterBufferTest, StatsAndContinuousLoss) {
  Make();
  AudioJitterBufferStats s = jb_->GetStats();
  EXPECT_EQ(s.non_normal_percent, 0u);
  EXPECT_EQ(s.mean_operation_x100, 500u);
  SonqTestStream stream({});
  for (int seq : {1, 2, 3, 7, 8})
    Put(stream.Send(seq, static_cast<uint16_t>(seq))[0].packet);
  EXPECT_EQ(jb_->GetStats().continuous_loss, 375u);
  for (int seq : {9, 10, 12, 13})
    Put(stream.Send(seq, static_cast<uint16_t>(seq))[0].packet);
  EXPECT_EQ(jb_->GetStats().continuous_loss, 0u);
  // Older sequence numbers than the evaluated ones are not added again.
  Put(stream.Send(5, 5)[0].packet);
  EXPECT_EQ(jb_->GetStats().continuous_loss, 0u);
}

// PutPacket, GetFrame and the statistics and id calls on three threads.
TEST_F(RtcAudioJitterBufferTest, ThreeThreads) {
  Make();
  SonqTestStream stream({});
  std::vector<AudioPacket> packets;
  for (int i = 0; i < 200; ++i)
    packets.push_back(stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
  std::atomic<bool> done{false};
  std::thread network([&] {
    for (auto& p : packets)
      jb_->PutPacket(std::make_unique<AudioPacket>(p));
    done = true;
  });
  std::thread playout([&] {
    for (int i = 0; i < 300; ++i) {
      AudioPacket frame;
      frame.metadata.frame_length_ms = 10;
      jb_->GetFrame(&frame);
    }
  });
  std::thread stats([&] {
    for (int i = 0; i < 100; ++i) {
      jb_->GetStats();
      jb_->GetSyncInfo();
      jb_->SetDefaultSelected(i % 2);
      jb_->UpdateId(internal::InnerChannelId(7, 1, "u" + std::to_string(i)));
      jb_->OnRttUpdated(50 + i);
      jb_->OnLossRatioUpdated(static_cast<uint32_t>(i % 10));
    }
  });
  network.join();
  playout.join();
  stats.join();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace rtc_audio_jitter_buffer_test
}  // namespace vexa
