/*
 * Checks forwarding first on one thread, then under contention. The first test walks the bridge
 * through no source, a source and no source again; the second lets two threads query while the
 * test thread installs and destroys 2000 sources.
 */
#include "vexa/sync/audio_sync_time_source_bridge.h"

#include <stdint.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace {

// Each query adds its own offset, so a call forwarded to the wrong method shows: base 100 answers
// 101, 102 and 103.
class FakeSource : public AudioSyncTimeSourceInterface {
 public:
  explicit FakeSource(uint32_t base) : base_(base) {}
  uint32_t GetPlayingTimestamp() override { return base_ + 1; }
  uint32_t GetReceivedTimestamp() override { return base_ + 2; }
  uint32_t GetEstimatedDelay() override { return base_ + 3; }
  void AdjustJitterBufferCache(int value) override {
    adjusted_.fetch_add(value);
  }
  bool IsAudioMixedByServer() override { return true; }
  int adjusted() const { return adjusted_.load(); }

 private:
  const uint32_t base_;
  // Atomic because both reader threads may adjust the same source.
  std::atomic<int> adjusted_{0};
};

TEST(AudioSyncTimeSourceBridgeTest, ForwardsToTheSourceWhenThereIsOne) {
  AudioSyncTimeSourceBridge bridge;
  FakeSource source(100);
  // No source: zeros, adjustments dropped, the bridge's own flag.
  EXPECT_EQ(bridge.GetPlayingTimestamp(), 0u);
  EXPECT_EQ(bridge.GetReceivedTimestamp(), 0u);
  EXPECT_EQ(bridge.GetEstimatedDelay(), 0u);
  bridge.AdjustJitterBufferCache(5);
  EXPECT_FALSE(bridge.IsAudioMixedByServer());
  bridge.SetAudioMixedByServer(true);
  EXPECT_TRUE(bridge.IsAudioMixedByServer());

  bridge.SetSyncTimeSource(&source);
  EXPECT_EQ(bridge.GetPlayingTimestamp(), 101u);
  EXPECT_EQ(bridge.GetReceivedTimestamp(), 102u);
  EXPECT_EQ(bridge.GetEstimatedDelay(), 103u);
  bridge.AdjustJitterBufferCache(7);
  EXPECT_EQ(source.adjusted(), 7);
  // The flag is not the source's.
  bridge.SetAudioMixedByServer(false);
  EXPECT_FALSE(bridge.IsAudioMixedByServer());

  bridge.SetSyncTimeSource(nullptr);
  EXPECT_EQ(bridge.GetPlayingTimestamp(), 0u);
  bridge.AdjustJitterBufferCache(9);
  EXPECT_EQ(source.adjusted(), 7);
}

// Video threads query while the network thread swaps the source in and
// out; a source may be destroyed as soon as it has been replaced.
TEST(AudioSyncTimeSourceBridgeTest, SourceSwapsWhileOtherThreadsRead) {
  AudioSyncTimeSourceBridge bridge;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const uint32_t t = bridge.GetPlayingTimestamp();
        // Bases are multiples of 1000, so a live source i answers i * 1000 + 1, which leaves 1;
        // zero means no source at that moment.
        if (t != 0 && t % 1000 != 1)
          bad.fetch_add(1);
        bridge.AdjustJitterBufferCache(1);
        bridge.IsAudioMixedByServer();
      }
    });
  }
  for (uint32_t i = 1; i <= 2000; ++i) {
    // The source dies at the end of this pass, so it has to be taken out of the bridge before
    // then.
    auto source = std::make_unique<FakeSource>(i * 1000);
    bridge.SetSyncTimeSource(source.get());
    bridge.SetAudioMixedByServer(i % 2 == 0);
    bridge.SetSyncTimeSource(nullptr);
  }
  // The readers loop until they see this, so joining first would hang.
  stop.store(true);
  for (auto& t : readers)
    t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vexa
