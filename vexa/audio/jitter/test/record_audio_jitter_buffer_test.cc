#include "vexa/audio/jitter/record_audio_jitter_buffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/pcm_audio_decoder.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/audio/jitter/test/slow_pcm_audio_decoder.h"
#include "vexa/audio/jitter/test/sonq_test_stream.h"

namespace vexa {
namespace {

using mavel::audio::AudioPacket;
using mav_base::TimeDelta;
using test::SonqTestStream;

class RecordAudioJitterBufferTest : public testing::Test {
 protected:
  void Make(
      bool pcm = true,
      std::unique_ptr<mavel::audio::AudioDecoderFactory> factory = nullptr) {
    AudioJitterBuffer::Config config;
    config.client = &client_;
    if (pcm && !factory)
      factory = std::make_unique<mav_testing::PcmAudioDecoderFactory>();
    jb_ = std::make_unique<RecordAudioJitterBuffer>(
        config, internal::InnerChannelId(3, 1), std::move(factory), &clock_);
  }
  void Put(const AudioPacket& p) {
    auto copy = std::make_unique<AudioPacket>(p);
    copy->receive_time = clock_.NowTicks();
    jb_->PutPacket(std::move(copy));
  }
  int Pull(int ms, std::vector<int16_t>* out = nullptr, uint32_t* ts = nullptr) {
    AudioPacket frame;
    frame.metadata.frame_length_ms = ms;
    const int bytes = jb_->GetFrame(&frame);
    if (out && bytes > 0) {
      const int16_t* s = reinterpret_cast<const int16_t*>(frame.payload.cdata());
      out->insert(out->end(), s, s + bytes / 2);
    }
    if (ts)
      *ts = frame.timestamp;
    return bytes;
  }
  class NackClient : public AudioJitterBuffer::Client {
   public:
    void SendNack(const std::vector<uint32_t>& s) override {
      nacks.insert(nacks.end(), s.begin(), s.end());
    }
    void OnOutputStatus(StreamOutputStatus) override {}
    void OnPacketRecoveredByFec(uint32_t seq) override {
      recovered.push_back(seq);
    }
    std::vector<uint32_t> nacks;
    std::vector<uint32_t> recovered;
  };

  NackClient client_;
  mav_base::SimpleTestTickClock clock_;
  std::unique_ptr<RecordAudioJitterBuffer> jb_;
};

TEST_F(RecordAudioJitterBufferTest, JitteredStreamPlaysUnchanged) {
  Make();
  SonqTestStream stream({});
  constexpr int kFrames = 150;
  // A signal that never repeats, so any slip shows.
  std::vector<int16_t> signal(kFrames * 960);
  for (size_t t = 0; t < signal.size(); ++t)
    signal[t] = static_cast<int16_t>((t * 7919) % 20000) - 10000;
  stream.SetSignal(signal);
  // Arrival = send time + 0..60 ms, so packets come out of order; the
  // first one is on time.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> jitter(0, 60);
  std::multimap<int, AudioPacket> arrivals;
  std::vector<int16_t> sent;
  for (int i = 0; i < kFrames; ++i) {
    arrivals.emplace(i * 20 + (i ? jitter(rng) : 0),
                     stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
    auto f = stream.Frame(i);
    sent.insert(sent.end(), f.begin(), f.end());
  }
  std::vector<int16_t> out;
  int pauses_after_start = 0;
  for (int now = 0; now < kFrames * 20 + 2000; now += 20) {
    while (!arrivals.empty() && arrivals.begin()->first <= now) {
      Put(arrivals.begin()->second);
      arrivals.erase(arrivals.begin());
    }
    clock_.Advance(TimeDelta::FromMilliseconds(20));
    const size_t before = out.size();
    Pull(20, &out);
    if (!out.empty() && out.size() == before && now < kFrames * 20)
      ++pauses_after_start;
  }
  // The last estimated delay's worth stays buffered once arrivals stop.
  const size_t tail =
      static_cast<size_t>(jb_->GetSyncInfo().estimated_delay_ms / 20 + 1) * 960;
  ASSERT_GE(out.size() + tail, sent.size());
  ASSERT_LE(out.size(), sent.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), sent.begin()));
  EXPECT_LE(pauses_after_start, 5);
}

TEST_F(RecordAudioJitterBufferTest, FortyMsOpusFrameServedInTwoPieces) {
  Make(false);
  SonqTestStream::Options o;
  o.channels = 2;
  o.frame_ms = 40;
  o.opus = true;
  SonqTestStream stream(o);
  for (int i = 0; i < 8; ++i)
    Put(stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
  uint32_t ts1 = 0, ts2 = 0;
  EXPECT_EQ(Pull(20, nullptr, &ts1), 3840);
  EXPECT_EQ(Pull(20, nullptr, &ts2), 3840);
  EXPECT_EQ(ts2, ts1 + 20);
}

TEST_F(RecordAudioJitterBufferTest, WaitsForTheEstimatedDelay) {
  Make();
  SonqTestStream stream({});
  int i = 0;
  for (; i < 60; ++i) {
    Put(stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
    clock_.Advance(TimeDelta::FromMilliseconds(20));
    Pull(20);
  }
  const int estimate = jb_->GetSyncInfo().estimated_delay_ms;
  ASSERT_GE(estimate, 200);
  // Arrivals stop: with nothing held and less than the estimate buffered,
  // playout pauses at once.
  EXPECT_EQ(Pull(20), 0);
  EXPECT_EQ(Pull(20), 0);
  // One more frame reaches the estimate again.
  Put(stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
  EXPECT_EQ(Pull(20), 1920);
}

TEST_F(RecordAudioJitterBufferTest, SettingsStatsAndClose) {
  Make();
  struct Case {
    int min, max, want_min, want_max;
  } kCases[] = {{100, 150, 200, 200}, {300, 2000, 300, 2000},
                {0, 100, 300, 2000}, {500, 400, 300, 2000}};
  for (const Case& c : kCases) {
    CacheParams p;
    p.min_cache = c.min;
    p.max_cache = c.max;
    jb_->SetCacheParams(p);
    EXPECT_EQ(jb_->InspectForTesting().min_cache, c.want_min);
    EXPECT_EQ(jb_->InspectForTesting().max_cache, c.want_max);
  }
  const AudioJitterBufferStats s = jb_->GetStats();
  EXPECT_EQ(s.non_normal_percent, 0u);
  EXPECT_EQ(s.mean_operation_x100, 500u);
  jb_->Close();
  EXPECT_EQ(Pull(20), -1);
}

TEST_F(RecordAudioJitterBufferTest, EndOfStreamAndFirstPacket) {
  Make();
  SonqTestStream stream({});
  AudioPacket first = stream.Send(0, 1)[0].packet;
  first.type = mavel::audio::kAudioPacketTypeRetransmit;
  Put(first);
  EXPECT_FALSE(jb_->InspectForTesting().started);
  for (int i = 1; i < 6; ++i)
    Put(stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
  EXPECT_TRUE(jb_->InspectForTesting().started);
  auto eos = stream.SendEos(6, 7);
  ASSERT_EQ(eos.size(), 1u);
  Put(eos[0].packet);
  EXPECT_TRUE(jb_->InspectForTesting().eos_mode);
  EXPECT_EQ(Pull(20), 0);
  Put(stream.Send(9, 10)[0].packet);
  EXPECT_FALSE(jb_->InspectForTesting().eos_mode);
}

// Playout stalls while the stream keeps arriving with a gap; the first pull
// after it spans many NACK intervals with wall time passing between them,
// so the tracker lists the missing numbers again and again. The owner gets
// each number once, not once per interval.
TEST_F(RecordAudioJitterBufferTest,
       PullAcrossManyNackIntervalsAsksForEachOnce) {
  Make(true, std::make_unique<test::SlowPcmAudioDecoderFactory>(
                 std::chrono::milliseconds(7)));
  jb_->OnRttUpdated(20);
  SonqTestStream stream({});
  for (int i = 0; i < 60; ++i) {
    if (i < 20 || i > 23)
      Put(stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
  }
  ASSERT_GT(Pull(400), 0);
  std::vector<uint32_t> asked = client_.nacks;
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<uint32_t>{21, 22, 23, 24}));
}

// PutPacket, GetFrame and the statistics calls on three threads. The cache
// holds the whole stream, so no packet is dropped: what was played is the
// stream's start, unchanged, and the rest is still buffered.
TEST_F(RecordAudioJitterBufferTest, ThreeThreads) {
  Make();
  CacheParams cache;
  cache.min_cache = 200;
  cache.max_cache = 5000;
  jb_->SetCacheParams(cache);
  constexpr int kFrames = 200;
  SonqTestStream stream({});
  std::vector<int16_t> signal(kFrames * 960);
  for (size_t t = 0; t < signal.size(); ++t)
    signal[t] = static_cast<int16_t>((t * 7919) % 20000) - 10000;
  stream.SetSignal(signal);
  std::vector<AudioPacket> packets;
  for (int i = 0; i < kFrames; ++i)
    packets.push_back(stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet);
  std::atomic<bool> all_put{false};
  std::thread network([&] {
    for (auto& p : packets)
      jb_->PutPacket(std::make_unique<AudioPacket>(p));
    all_put = true;
  });
  std::vector<int16_t> played;
  std::thread playout([&] {
    for (int i = 0; i < 300 || !all_put; ++i)
      Pull(20, &played);
  });
  std::thread stats([&] {
    for (int i = 0; i < 100; ++i) {
      jb_->GetStats();
      jb_->GetSyncInfo();
      jb_->OnRttUpdated(50 + i);
      jb_->UpdateId(internal::InnerChannelId(3, 1, "u" + std::to_string(i)));
    }
  });
  network.join();
  playout.join();
  stats.join();
  ASSERT_EQ(played.size() % 960, 0u);
  ASSERT_LE(played.size(), signal.size());
  EXPECT_TRUE(std::equal(played.begin(), played.end(), signal.begin()));
  EXPECT_EQ(played.size() / 960 + jb_->InspectForTesting().buffered_packets,
            static_cast<size_t>(kFrames));
}

// The FEC packets of every group (k 4, m 1) come late: after part of the
// group has played, or only after its sources. Nothing is lost, so FEC
// rebuilds nothing that is reported or played, and every packet plays
// itself.
TEST_F(RecordAudioJitterBufferTest, LateFecRebuildsNothingThatArrived) {
  for (int fec_late_ms : {30, 130, 150, 170, 190, 210, 400}) {
    SCOPED_TRACE(fec_late_ms);
    client_ = NackClient();
    Make();
    SonqTestStream::Options o;
    o.fec_k = 4;
    o.fec_m = 1;
    SonqTestStream stream(o);
    constexpr int kFrames = 100;
    std::multimap<int, AudioPacket> arrivals;
    for (int i = 0; i < kFrames; ++i) {
      for (const auto& sent : stream.Send(i, static_cast<uint16_t>(i + 1)))
        arrivals.emplace(i * 20 + 40 + (sent.fec ? fec_late_ms : 0),
                         sent.packet);
    }
    uint32_t raw = 0, fec = 0;
    const mav_base::TimeTicks origin = clock_.NowTicks();
    for (int t = 0; t <= kFrames * 20 + 1500; t += 20) {
      clock_.SetNowTicks(origin + TimeDelta::FromMilliseconds(t));
      while (!arrivals.empty() && arrivals.begin()->first <= t) {
        Put(arrivals.begin()->second);
        arrivals.erase(arrivals.begin());
      }
      Pull(20);
      if (t > 0 && t % 1000 == 0) {
        const AudioJitterBufferStats st = jb_->GetStats();
        raw += st.raw_received;
        fec += st.fec_recovered;
      }
    }
    EXPECT_EQ(std::vector<uint32_t>(), client_.recovered);
    EXPECT_EQ(0u, fec);
    // The last estimated delay's worth waits for more audio.
    EXPECT_GE(raw, static_cast<uint32_t>(kFrames - 15));
  }
}

}  // namespace
}  // namespace vexa
