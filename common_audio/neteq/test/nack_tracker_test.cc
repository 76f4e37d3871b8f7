#include "common_audio/neteq/nack_tracker.h"

#include <stdint.h>

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common_audio/neteq/test/fake_now.h"

namespace mav_webrtc {
namespace {

constexpr uint32_t kSamples = 960;  // 20 ms at 48 kHz

// Receives `seqs` (10 ms of clock apart), decoding nothing.
void Receive(NackTracker* nack, const std::vector<uint16_t>& seqs) {
  for (uint16_t s : seqs)
    nack->UpdateLastReceivedPacket(s, kSamples * s);
}

TEST(NackTrackerTest, GapsBecomeMissingBehindTheThreshold) {
  test::ScopedFakeNow now(1000);
  std::unique_ptr<NackTracker> nack(NackTracker::Create(2));
  nack->UpdateSampleRate(48000);
  Receive(nack.get(), {0, 1, 3});
  // 2 is listed but only late: 3 - 2 is not ahead of 2.
  ASSERT_EQ(1u, nack->nack_list().size());
  EXPECT_FALSE(nack->nack_list().at(2).is_missing);
  EXPECT_TRUE(nack->GetNackList(20).empty());
  // Missing once it lies more than the threshold behind the newest.
  Receive(nack.get(), {4});
  EXPECT_FALSE(nack->nack_list().at(2).is_missing);
  Receive(nack.get(), {5});
  EXPECT_TRUE(nack->nack_list().at(2).is_missing);
  EXPECT_EQ((std::vector<uint32_t>{2}), nack->GetNackList(20));
  // It arrives: gone.
  nack->UpdateLastReceivedPacket(2, kSamples * 2);
  EXPECT_TRUE(nack->nack_list().empty());

  // A wider gap: those at least the threshold behind are missing at once.
  Receive(nack.get(), {10});
  EXPECT_TRUE(nack->nack_list().at(6).is_missing);
  EXPECT_TRUE(nack->nack_list().at(7).is_missing);
  EXPECT_FALSE(nack->nack_list().at(8).is_missing);
  EXPECT_FALSE(nack->nack_list().at(9).is_missing);
  // Time to play: 20 ms per number from the last received (nothing decoded
  // yet, so from the first packet).
  EXPECT_EQ(120, nack->nack_list().at(6).time_to_play_ms);

  // Decoding past them removes them.
  nack->UpdateLastDecodedPacket(7, kSamples * 7);
  EXPECT_EQ(2u, nack->nack_list().size());
  EXPECT_EQ(20, nack->nack_list().at(8).time_to_play_ms);
}

TEST(NackTrackerTest, RequestSpacingAndTheRoundTripFloor) {
  test::ScopedFakeNow now(1000);
  std::unique_ptr<NackTracker> nack(NackTracker::Create(0));
  nack->UpdateSampleRate(48000);
  nack->UpdateLastDecodedPacket(0, 0);
  Receive(nack.get(), {0, 100});  // 1 .. 99 missing, 20 ms apart
  // Time to play must exceed the round trip: 0 means 50 ms, 5 means 20 ms.
  const auto with_50 = nack->GetNackList(0);
  ASSERT_FALSE(with_50.empty());
  EXPECT_EQ(3u, with_50.front());  // 60 ms > 50
  std::unique_ptr<NackTracker> other(NackTracker::Create(0));
  other->UpdateSampleRate(48000);
  other->UpdateLastDecodedPacket(0, 0);
  Receive(other.get(), {0, 100});
  EXPECT_EQ(2u, other->GetNackList(5).front());  // 40 ms > 20

  // One number's requests: six at least 0.6 x RTT apart, then every RTT, at
  // most 11 in all.
  std::unique_ptr<NackTracker> one(NackTracker::Create(0));
  one->UpdateSampleRate(48000);
  one->UpdateLastDecodedPacket(0, 0);
  Receive(one.get(), {0, 200, 201});
  // Keep only 1 .. 199; ask for 199 (3980 ms ahead) with RTT 100.
  int requests = 0;
  std::vector<int64_t> times;
  for (int64_t t = 0; t < 3000; t += 10) {
    now.SetMs(1000 + t);
    for (uint32_t s : one->GetNackList(100)) {
      if (s == 199) {
        ++requests;
        times.push_back(t);
      }
    }
  }
  EXPECT_EQ(11, requests);
  ASSERT_EQ(11u, times.size());
  for (size_t i = 1; i < 6; ++i)
    EXPECT_EQ(70, times[i] - times[i - 1]) << i;  // first > 60 ms later
  for (size_t i = 6; i < 11; ++i)
    EXPECT_EQ(110, times[i] - times[i - 1]) << i;  // first > 100 ms later
}

TEST(NackTrackerTest, TrimsToTheLimitAndHandlesWraps) {
  test::ScopedFakeNow now(1000);
  std::unique_ptr<NackTracker> nack(NackTracker::Create(2));
  nack->UpdateSampleRate(48000);
  nack->SetMaxNackListSize(60);
  nack->UpdateLastReceivedPacket(1000, 0);
  // A jump of 32767 numbers adds at most what the trim leaves.
  nack->UpdateLastReceivedPacket(static_cast<uint16_t>(1000 + 32767), 960);
  EXPECT_LE(nack->nack_list().size(), 60u);
  EXPECT_FALSE(nack->nack_list().empty());

  // Random peer numbers: the list never outgrows its limit.
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> any(0, 65535);
  for (int i = 0; i < 2000; ++i) {
    const uint16_t seq = static_cast<uint16_t>(any(gen));
    nack->UpdateLastReceivedPacket(seq, static_cast<uint32_t>(any(gen)) * 97);
    if (i % 7 == 0)
      nack->UpdateLastDecodedPacket(static_cast<uint16_t>(seq - 3), 0);
    ASSERT_LE(nack->nack_list().size(), 60u);
    nack->GetNackList(any(gen) % 300);
  }

  // Across 65535.
  std::unique_ptr<NackTracker> wrap(NackTracker::Create(2));
  wrap->UpdateSampleRate(48000);
  wrap->UpdateLastReceivedPacket(65533, 0);
  wrap->UpdateLastReceivedPacket(2, 5 * kSamples);  // 65534 .. 1 missing
  ASSERT_EQ(4u, wrap->nack_list().size());
  EXPECT_EQ(65534, wrap->nack_list().begin()->first);
  EXPECT_TRUE(wrap->nack_list().at(65535).is_missing);
  EXPECT_FALSE(wrap->nack_list().at(1).is_missing);
  EXPECT_EQ(kSamples * 4, wrap->nack_list().at(1).estimated_timestamp);
  // An old number only leaves the list.
  wrap->UpdateLastReceivedPacket(65535, kSamples * 2);
  EXPECT_EQ(3u, wrap->nack_list().size());
  // Shrinking the limit trims at once: keeps last - 2 .. last - 1.
  wrap->SetMaxNackListSize(2);
  EXPECT_EQ(2u, wrap->nack_list().size());
  EXPECT_EQ(0, wrap->nack_list().begin()->first);
}

}  // namespace
}  // namespace mav_webrtc
