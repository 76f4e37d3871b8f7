/*
 * Drives a LocalAudioPacer by hand against a fake video side, a recording channel and a clock that
 * moves only when a test advances it. Packets go in through AppendCachedAudioPacket, and
 * SendCachedAudioPacketIfNeeded hands those that are due to the delegate, which notes their
 * timestamps and reports media packets back to the pacer. That report restarts the wait the next
 * admission is judged by, so the order of sends, reports and clock steps decides the results. A
 * changed bitrate or video delay shows in the pacing state after UpdateAudioPacingSendStatus. The
 * last test adds a second thread that reads while the first one writes.
 */
#include "vexa/channel/local_audio_pacer.h"

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace local_audio_pacer_test {
namespace {

using mav_base::TimeDelta;
using mavel::audio::AudioPacket;

// The video side as the pacing bridge shows it.
class FakeVideoSide : public PacingSyncInterface {
 public:
  void NotifyVideoPacketSent(int64_t) override {}
  void NotifyAudioPacketSent(int64_t) override {}
  int GetVideoMaxPacingDelayMs() override { return max_delay_ms.load(); }
  int GetAudioPacingBitrate() override { return 0; }
  int64_t GetAudioCacheBytes() override { return 0; }
  bool IsVideoBitrateAdjustByClient() override { return by_client.load(); }
  bool IsAudioPacingSend() override { return false; }

  // 1000 ms lies above the 600 ms limit and by_client starts true, so a test that only sets a
  // bitrate gets pacing send switched on.
  std::atomic<int> max_delay_ms{1000};
  std::atomic<bool> by_client{true};
};

// The audio channel's side: a released media packet counts as sent.
class RecordingChannel : public LocalAudioPacer::Delegate {
 public:
  std::string ToString() const override { return "[local-vexa] Audio"; }
  int RequestedFrameLengthMs() override { return frame_length_ms; }
  bool IsFecGroupCollectionComplete() override { return fec_group_complete; }
  void SendEncodedPacket(std::unique_ptr<AudioPacket> packet) override {
    sent.push_back(packet->timestamp);
    // Runs inside the pacer's own release call, so the packet just handed over already counts when
    // the pacer judges the next one in the queue.
    if (pacer)
      pacer->OnMediaPacketSent();
  }
  // Does not report back to the pacer: an end-of-stream packet is no media packet and leaves the
  // running wait alone.
  void PacketizeAndSendEos(std::unique_ptr<AudioPacket> packet,
                           uint32_t sequence) override {
    eos.push_back({packet->timestamp, sequence});
  }

  LocalAudioPacer* pacer = nullptr;
  int frame_length_ms = 20;
  bool fec_group_complete = true;
  std::vector<uint32_t> sent;
  std::vector<std::pair<uint32_t, uint32_t>> eos;
};

// The frame length feeds cached_duration_ms and the payload size feeds cached_bytes. The payload
// content is not set, as the tests look only at its size.
std::unique_ptr<AudioPacket> Packet(uint32_t ts,
                                    int frame_length_ms = 20,
                                    size_t size = 100) {
  auto packet = std::make_unique<AudioPacket>();
  packet->timestamp = ts;
  packet->metadata.frame_length_ms = frame_length_ms;
  packet->payload = mavel::CopyOnWriteBuffer(size);
  return packet;
}

class LocalAudioPacerTest : public testing::Test {
 protected:
  LocalAudioPacerTest() {
    // Moves off the clock's starting value, so that a time taken from it differs from a null
    // TimeTicks.
    clock_.Advance(TimeDelta::FromSeconds(100));
    // Sends through channel_ are reported to pacer_ even when a test builds another
    // LocalAudioPacer on the same channel.
    channel_.pacer = &pacer_;
  }

  // Pacing send on, with a first media packet sent now.
  void StartPacing() {
    pacer_.SetAudioPacingBitrate(32000);
    pacer_.UpdateAudioPacingSendStatus();
    // A failed ASSERT returns from this helper only. The test body goes on, without the media
    // packet below.
    ASSERT_TRUE(pacer_.IsAudioPacingSend());
    // Until a media packet is on record the pacer admits everything, so the waiting rules can be
    // tested only after this call.
    pacer_.OnMediaPacketSent();
  }

  void Advance(int64_t ms) { clock_.Advance(TimeDelta::FromMilliseconds(ms)); }

  mav_base::SimpleTestTickClock clock_;
  FakeVideoSide video_;
  RecordingChannel channel_;
  // Stays the last member: it is built from the addresses of the three above and is destroyed
  // before them.
  LocalAudioPacer pacer_{&channel_, &video_, &clock_};
};

TEST_F(LocalAudioPacerTest, PacesOnlyBehindAClientAdjustedLongVideoDelay) {
  struct Case {
    bool by_client;
    int max_delay_ms;
    int audio_pacing_bitrate;
    bool pacing_send;
  };
  // The first row meets all three conditions and the others break one each. 601 against 600 shows
  // that the delay must be strictly above 600 ms. The rows share one pacer_, so the second also
  // shows pacing being switched off again.
  const Case kCases[] = {
      {true, 601, 32000, true},
      {true, 600, 32000, false},
      {false, 2000, 32000, false},
      {true, 2000, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.by_client << " " << c.max_delay_ms
                                    << " " << c.audio_pacing_bitrate);
    video_.by_client = c.by_client;
    video_.max_delay_ms = c.max_delay_ms;
    pacer_.SetAudioPacingBitrate(c.audio_pacing_bitrate);
    pacer_.UpdateAudioPacingSendStatus();
    EXPECT_EQ(c.pacing_send, pacer_.IsAudioPacingSend());
    // The bitrate reads back as it was set even when pacing stays off.
    EXPECT_EQ(c.audio_pacing_bitrate, pacer_.GetAudioPacingBitrate());
  }

  // Without a bridge nothing is paced.
  LocalAudioPacer alone(&channel_, nullptr, &clock_);
  alone.SetAudioPacingBitrate(32000);
  alone.UpdateAudioPacingSendStatus();
  EXPECT_FALSE(alone.IsAudioPacingSend());
}

TEST_F(LocalAudioPacerTest, TakesANewVideoReferenceOnlyWhilePacing) {
  EXPECT_FALSE(pacer_.NotifyVideoPacketSent(1000)) << "pacing send is off";
  EXPECT_FALSE(pacer_.video_reference());

  StartPacing();
  // The result tells whether the reference changed: 1000 is taken, 1000 again is refused, 1040 is
  // taken.
  EXPECT_TRUE(pacer_.NotifyVideoPacketSent(1000));
  EXPECT_EQ(1000u, pacer_.video_reference());
  EXPECT_FALSE(pacer_.NotifyVideoPacketSent(1000)) << "the same reference";
  EXPECT_TRUE(pacer_.NotifyVideoPacketSent(1040));
  EXPECT_EQ(1040u, pacer_.video_reference());
}

TEST_F(LocalAudioPacerTest, AdmitsByLeadAndTheTimeSinceTheLastMediaPacket) {
  // lead: ts − reference (ms); wait: time since the last media packet.
  struct Case {
    int64_t lead_ms;
    int64_t wait_ms;
    int frame_length_ms;
    bool allowed;
  };
  // The lead picks the margin that is added to the requested frame length, and the wait must be
  // strictly longer than the sum. With a lead of 1500 ms and 20-ms frames that is 20 + 15 = 35, so
  // 35 is refused and 36 admitted. Below a lead of 300 ms no wait is needed.
  const Case kCases[] = {
      {-500, 0, 20, true},   // behind the video
      {0, 0, 20, true},      // level with it
      {299, 0, 20, true},    // close enough
      {300, 25, 20, false},  // frame length + 5 must have passed
      {300, 26, 20, true},  {499, 25, 20, false},
      {300, 45, 40, false},  // the requested frame length counts
      {300, 46, 40, true},  {500, 30, 20, false},   // + 10
      {500, 31, 20, true},  {1500, 35, 20, false},  // + 15
      {1500, 36, 20, true}, {2500, 45, 20, false},  // + 25
      {2500, 46, 20, true}, {3500, 60, 20, false},  // + 40
      {4000, 61, 20, true},
  };
  // Large enough for the negative lead to give an ordinary timestamp: 50000 - 500 = 49500.
  const uint32_t reference = 50000;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "lead " << c.lead_ms << " wait " << c.wait_ms << " frame "
                 << c.frame_length_ms);
    channel_.frame_length_ms = c.frame_length_ms;
    // Sets the wait back to zero, so that wait_ms alone is what the case measures. All waits in
    // the table add up to 511 ms, far from the 60 s after which a hold gives up and admits
    // everything.
    pacer_.OnMediaPacketSent();
    Advance(c.wait_ms);
    EXPECT_EQ(c.allowed,
              pacer_.AllowSendAudioPacketInPacingMode(
                  reference, static_cast<uint32_t>(reference + c.lead_ms)));
  }
}

TEST_F(LocalAudioPacerTest, AdmitsFreelyWithoutReferenceFirstPacketOrOpenFec) {
  // A lead of 4000 ms falls in the widest band, where 20-ms frames need more than 60 ms of
  // waiting. The clock stands still in this test, so an admission must come from one of the
  // exceptions.
  const uint32_t ahead = 1000 + 4000;
  // No media packet sent yet.
  EXPECT_TRUE(pacer_.AllowSendAudioPacketInPacingMode(1000, ahead));
  pacer_.OnMediaPacketSent();
  EXPECT_FALSE(pacer_.AllowSendAudioPacketInPacingMode(1000, ahead));
  EXPECT_TRUE(pacer_.AllowSendAudioPacketInPacingMode(std::nullopt, ahead));
  channel_.fec_group_complete = false;
  EXPECT_TRUE(pacer_.AllowSendAudioPacketInPacingMode(1000, ahead))
      << "a FEC group is never split";
}

TEST_F(LocalAudioPacerTest, Releases300MsAheadAfterFrameLengthPlus5) {
  StartPacing();
  const uint32_t reference = 8000;
  // A lead of 300 ms asks for more than 20 + 5 = 25 ms since the packet StartPacing reported. The
  // release is tried after 0, 25 and 26 ms, and only the last one sends.
  pacer_.AppendCachedAudioPacket(Packet(reference + 300));
  pacer_.SendCachedAudioPacketIfNeeded(reference);
  Advance(25);
  pacer_.SendCachedAudioPacketIfNeeded(reference);
  EXPECT_TRUE(channel_.sent.empty());
  // A packet that is held back stays counted in both figures until it really leaves.
  EXPECT_EQ(20u, pacer_.cached_duration_ms());
  EXPECT_EQ(100u, pacer_.cached_bytes());

  Advance(1);
  pacer_.SendCachedAudioPacketIfNeeded(reference);
  EXPECT_EQ(std::vector<uint32_t>{reference + 300}, channel_.sent);
  EXPECT_EQ(0u, pacer_.cached_duration_ms());
  EXPECT_EQ(0u, pacer_.cached_bytes());
}

TEST_F(LocalAudioPacerTest, Holds4000MsAheadAtFrameLengthPlus40For60s) {
  StartPacing();
  const uint32_t reference = 1000;
  // Enough to outlast the paced part: 60 s at one packet per 61 ms releases 983, which leaves 217
  // queued. The leads run from 4000 ms upwards, so the whole queue falls in the widest band.
  constexpr int kQueued = 1200;
  for (int i = 0; i < kQueued; ++i)
    pacer_.AppendCachedAudioPacket(Packet(reference + 4000 + 20 * i));

  // The release runs every millisecond; the hold starts with the first
  // refusal, now.
  std::vector<int64_t> release_times;
  int64_t elapsed_ms = 0;
  // Index of the first release not yet given a time, so that each pass records only the packets it
  // has just sent.
  size_t seen = 0;
  while (elapsed_ms <= 60000) {
    pacer_.SendCachedAudioPacketIfNeeded(reference);
    for (; seen < channel_.sent.size(); ++seen)
      release_times.push_back(elapsed_ms);
    Advance(1);
    ++elapsed_ms;
  }
  // With fewer releases the interval check below would have little or nothing to compare.
  ASSERT_GT(release_times.size(), 2u);
  // The wait must exceed 20 + 40 = 60 ms, and with passes 1 ms apart the first one to see that
  // comes at 61.
  for (size_t i = 1; i < release_times.size(); ++i)
    ASSERT_EQ(61, release_times[i] - release_times[i - 1]) << "packet " << i;
  // Releases fall at 61, 122 and so on. The 983rd comes at 59963 ms and the next would be due
  // after the loop ends.
  EXPECT_EQ(60000 / 61, static_cast<int>(release_times.size()));
  EXPECT_GT(pacer_.queued_count(), 0u);

  // 60 s and a little more after the hold began everything leaves.
  pacer_.SendCachedAudioPacketIfNeeded(reference);
  // The loop left the clock at 60001 ms, so a single call empties the queue without any spacing.
  EXPECT_EQ(static_cast<size_t>(kQueued), channel_.sent.size());
  EXPECT_EQ(0u, pacer_.queued_count());
  EXPECT_EQ(0u, pacer_.cached_duration_ms());
  // In order.
  for (size_t i = 1; i < channel_.sent.size(); ++i)
    ASSERT_EQ(channel_.sent[i - 1] + 20, channel_.sent[i]);
}

TEST_F(LocalAudioPacerTest, AShorterLeadEndsTheHoldAMissingReferenceNot) {
  const uint32_t reference = 1000;
  const uint32_t far = reference + 4000;
  struct Case {
    std::optional<uint32_t> between_reference;
    uint32_t between_ts;
    bool released_after_61s;
  };
  // The first refusal starts a hold at 0 s, a query in between comes at 59 s and the last one at
  // 61 s. If the query at 59 s ended the hold, the last one starts a new hold and is refused. If
  // the hold went on, it is past 60 s and the packet is admitted.
  const Case kCases[] = {
      {reference, reference + 100, false},  // a new hold starts
      {reference, reference - 20, false},   // behind the video: likewise
      {std::nullopt, far, true},            // the old hold goes on
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.between_ts);
    // A pacer for each case, so that no hold carries over from the one before.
    LocalAudioPacer pacer(&channel_, &video_, &clock_);
    pacer.OnMediaPacketSent();
    ASSERT_FALSE(pacer.AllowSendAudioPacketInPacingMode(reference, far));
    Advance(59000);
    EXPECT_TRUE(pacer.AllowSendAudioPacketInPacingMode(c.between_reference,
                                                       c.between_ts));
    Advance(2000);
    // Brings the wait back to zero, which leaves an expired hold as the only ground for admission.
    pacer.OnMediaPacketSent();
    EXPECT_EQ(c.released_after_61s,
              pacer.AllowSendAudioPacketInPacingMode(reference, far));
  }
}

TEST_F(LocalAudioPacerTest, ReleasesAllInOrderWhenNotPacing) {
  pacer_.AppendCachedAudioPacket(Packet(100));
  auto eos = Packet(120, 20, 4);
  eos->type = mavel::audio::kAudioPacketTypeEndOfStream;
  // The sequence travels through the queue with its packet and comes back in PacketizeAndSendEos.
  pacer_.AppendCachedAudioPacket(std::move(eos), 777);
  pacer_.AppendCachedAudioPacket(Packet(140));
  // Three frames of 20 ms give 60 ms, and the payloads add up to 100 + 4 + 100 = 204 bytes. The
  // end-of-stream packet counts in both.
  EXPECT_EQ(60u, pacer_.cached_duration_ms());
  EXPECT_EQ(204u, pacer_.cached_bytes());

  pacer_.SendCachedAudioPacketIfNeeded(100);
  EXPECT_EQ((std::vector<uint32_t>{100, 140}), channel_.sent);
  ASSERT_EQ(1u, channel_.eos.size());
  EXPECT_EQ(120u, channel_.eos[0].first);
  EXPECT_EQ(777u, channel_.eos[0].second) << "the sequence drawn for it";
  EXPECT_EQ(0u, pacer_.cached_duration_ms());
  EXPECT_EQ(0u, pacer_.cached_bytes());
}

TEST_F(LocalAudioPacerTest, TrimsTheNewestDownToTheVideoDelay) {
  // 20-ms packets, then one of `last_ms`.
  struct Case {
    int max_delay_ms;
    int full_packets;
    int last_ms;
    uint32_t kept_ms;
  };
  // Trimming starts above the larger of 5000 ms and 1.5 times the video delay, but then goes down
  // to the delay itself. With 4000 ms, a queue of 6000 ms is left alone, while 6001 ms loses the
  // 1-ms packet and 100 full ones to reach 4000.
  const Case kCases[] = {
      {0, 250, 0, 5000},     // 5000 ms: not above max(900, 5000)
      {0, 250, 1, 600},      // 5001 ms: down to 600 (0 reads as 600)
      {4000, 300, 0, 6000},  // not above 1.5 × 4000
      {4000, 300, 1, 4000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.max_delay_ms << " " << c.full_packets
                                    << " " << c.last_ms);
    // The channel reports its sends to pacer_, so this pacer hears of no media packet from it.
    LocalAudioPacer pacer(&channel_, &video_, &clock_);
    video_.max_delay_ms = c.max_delay_ms;
    for (int i = 0; i < c.full_packets; ++i)
      pacer.AppendCachedAudioPacket(Packet(20 * i));
    if (c.last_ms)
      pacer.AppendCachedAudioPacket(Packet(20 * c.full_packets, c.last_ms));
    pacer.DropSomeCachedAudioPacketIfFull();
    EXPECT_EQ(c.kept_ms, pacer.cached_duration_ms());
    // Packet() gives each packet 100 bytes whatever its length, so the bytes follow the packet
    // count: 600 ms is 30 packets and 3000 bytes. A remainder below 20 ms would stand for one more
    // packet.
    EXPECT_EQ(c.kept_ms / 20 * 100 + (c.kept_ms % 20 ? 100 : 0),
              pacer.cached_bytes());

    // The oldest stay: releasing shows them from timestamp 0 on.
    channel_.sent.clear();
    // Without a reference nothing is held back, so one call shows all that the trimming kept.
    pacer.SendCachedAudioPacketIfNeeded(std::nullopt);
    ASSERT_FALSE(channel_.sent.empty());
    EXPECT_EQ(0u, channel_.sent.front());
    EXPECT_EQ(c.kept_ms / 20, channel_.sent.size());
  }
}

TEST_F(LocalAudioPacerTest, CacheBytesAddOverheadRedundancyAndLoss) {
  struct Case {
    int payload_bytes;
    uint32_t redundancy_rate;
    double resend_ratio;
    int server_loss;
    int64_t expected;
  };
  // Payload bytes count 1.4 times, cut to a whole number. The redundancy rate is added on top as a
  // percentage, then the larger of the resend ratio and the server loss: 1000 gives 1400, and with
  // losses of 2 and 7 it gives 1400 × 107 / 100 = 1498.
  const Case kCases[] = {
      {1000, 0, 0, 0, 1400},    {1000, 100, 0, 0, 2800},
      {1000, 0, 10.5, 3, 1547},  // trunc(1400 × 110.5 / 100)
      {1000, 0, 2.0, 7, 1498},   // the larger of the two losses
      {3, 0, 0, 0, 4},           // trunc(4.2) first
      {0, 200, 50, 50, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.payload_bytes << " R " << c.redundancy_rate << " resend "
                 << c.resend_ratio << " loss " << c.server_loss);
    LocalAudioPacer pacer(&channel_, &video_, &clock_);
    // Zero stands for an empty queue here, not for a packet without payload.
    if (c.payload_bytes)
      pacer.AppendCachedAudioPacket(Packet(0, 20, c.payload_bytes));
    pacer.SetResendRatio(c.resend_ratio);
    pacer.SetServerLoss(c.server_loss);
    EXPECT_EQ(c.expected, pacer.GetAudioCacheBytes(c.redundancy_rate));
  }
}

TEST_F(LocalAudioPacerTest, ResetForgetsEverything) {
  StartPacing();
  pacer_.NotifyVideoPacketSent(3000);
  pacer_.SetResendRatio(5);
  pacer_.SetServerLoss(9);
  pacer_.AppendCachedAudioPacket(Packet(9000));

  // By now the pacer has state to lose: a bitrate of 32000, a reference of 3000, a server loss of
  // 9, a queued packet and a media packet on record.
  pacer_.Reset();
  EXPECT_FALSE(pacer_.IsAudioPacingSend());
  EXPECT_EQ(0, pacer_.GetAudioPacingBitrate());
  EXPECT_FALSE(pacer_.video_reference());
  EXPECT_EQ(0, pacer_.server_loss());
  EXPECT_EQ(0u, pacer_.queued_count());
  EXPECT_EQ(0u, pacer_.cached_duration_ms());
  EXPECT_EQ(0, pacer_.GetAudioCacheBytes(0));
  // No media packet counts as sent any more: admission is free again.
  EXPECT_TRUE(pacer_.AllowSendAudioPacketInPacingMode(1000, 1000 + 4000));
}

// The video side reads the figures from its own thread while the channel
// thread changes them. Every packet queued leaves in order once pacing
// stops, and the cached figures come back to nothing.
TEST_F(LocalAudioPacerTest, VideoSideReadsFromItsOwnThread) {
  StartPacing();
  std::atomic<bool> done{false};
  std::thread video([&] {
    uint32_t ts = 1;
    while (!done.load()) {
      pacer_.NotifyVideoPacketSent(ts++);
      pacer_.IsAudioPacingSend();
      pacer_.GetAudioPacingBitrate();
      pacer_.GetAudioCacheBytes(100);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Flips pacing off on even rounds and on again on odd ones, so the other thread reads the
    // state while it keeps changing.
    pacer_.SetAudioPacingBitrate(i % 2 ? 32000 : 0);
    pacer_.UpdateAudioPacingSendStatus();
    pacer_.SetResendRatio(i / 10.0);
    pacer_.SetServerLoss(i % 50);
    pacer_.AppendCachedAudioPacket(Packet(static_cast<uint32_t>(i)));
    // The reference read here is being written by the video thread at the same time.
    pacer_.SendCachedAudioPacketIfNeeded(pacer_.video_reference());
  }
  done.store(true);
  // From here on a single thread is left, so the figures checked below can no longer move.
  video.join();
  pacer_.SetAudioPacingBitrate(0);
  pacer_.UpdateAudioPacingSendStatus();
  // With the bitrate at zero pacing is off, so whatever the rounds above held back leaves in this
  // one call.
  pacer_.SendCachedAudioPacketIfNeeded(pacer_.video_reference());
  ASSERT_EQ(channel_.sent.size(), 2000u);
  for (uint32_t i = 0; i < 2000; ++i)
    ASSERT_EQ(channel_.sent[i], i);
  EXPECT_EQ(pacer_.queued_count(), 0u);
  EXPECT_EQ(pacer_.cached_duration_ms(), 0u);
  EXPECT_EQ(pacer_.cached_bytes(), 0u);
  EXPECT_EQ(pacer_.GetAudioCacheBytes(100), 0);
}

}  // namespace
}  // namespace local_audio_pacer_test
}  // namespace vexa
