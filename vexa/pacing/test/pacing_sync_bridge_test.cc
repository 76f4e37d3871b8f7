/*
 * Checks the bridge's routing with two fake channels, its neutral answers without sources, and its
 * locking while sources come and go under running callers. The fakes answer from different base
 * figures, so a value tells which channel gave it.
 */
#include "vexa/pacing/pacing_sync_bridge.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace {

// Answers with its own figures and counts what it is told.
class FakeSyncSource : public PacingSyncInterface {
 public:
  explicit FakeSyncSource(int base) : base_(base) {}
  void NotifyVideoPacketSent(int64_t bytes) override { video_sent_ += bytes; }
  void NotifyAudioPacketSent(int64_t bytes) override { audio_sent_ += bytes; }
  int GetVideoMaxPacingDelayMs() override { return base_ + 1; }
  int GetAudioPacingBitrate() override { return base_ + 2; }
  int64_t GetAudioCacheBytes() override { return base_ + 3; }
  bool IsVideoBitrateAdjustByClient() override { return true; }
  bool IsAudioPacingSend() override { return true; }

  std::atomic<int64_t> video_sent_{0};
  std::atomic<int64_t> audio_sent_{0};

 private:
  const int base_;
};

// Covers the state before any source is set and the state after a clear. The two notifications
// have no receiver here and must simply return.
void ExpectNoSource(PacingSyncBridge& bridge) {
  bridge.NotifyVideoPacketSent(5);
  bridge.NotifyAudioPacketSent(5);
  EXPECT_EQ(bridge.GetVideoMaxPacingDelayMs(), 0);
  EXPECT_EQ(bridge.GetAudioPacingBitrate(), 0);
  EXPECT_EQ(bridge.GetAudioCacheBytes(), 0);
  EXPECT_FALSE(bridge.IsVideoBitrateAdjustByClient());
  EXPECT_FALSE(bridge.IsAudioPacingSend());
}

TEST(PacingSyncBridgeTest, ForwardsEachCallToTheChannelItConcerns) {
  PacingSyncBridge bridge;
  FakeSyncSource audio(100);
  FakeSyncSource video(200);
  ExpectNoSource(bridge);

  bridge.SetSyncSource(&audio, &video);
  bridge.NotifyVideoPacketSent(7);  // news for the audio channel
  bridge.NotifyAudioPacketSent(9);  // news for the video channel
  EXPECT_EQ(audio.video_sent_.load(), 7);
  EXPECT_EQ(video.audio_sent_.load(), 9);
  // These zeros rule out a bridge that also hands the news back to the channel it came from.
  EXPECT_EQ(audio.audio_sent_.load(), 0);
  EXPECT_EQ(video.video_sent_.load(), 0);
  // 201 is the video's base 200 + 1; 102 and 103 are the audio's base 100 + 2 and + 3.
  EXPECT_EQ(bridge.GetVideoMaxPacingDelayMs(), 201);
  EXPECT_EQ(bridge.GetAudioPacingBitrate(), 102);
  EXPECT_EQ(bridge.GetAudioCacheBytes(), 103);
  EXPECT_TRUE(bridge.IsVideoBitrateAdjustByClient());
  EXPECT_TRUE(bridge.IsAudioPacingSend());

  bridge.ClearSyncSource();
  ExpectNoSource(bridge);
  // Still 7: the 5 bytes that ExpectNoSource reported after the clear did not reach the old
  // source.
  EXPECT_EQ(audio.video_sent_.load(), 7);
}

// Two threads keep calling through the bridge while this one swaps sources. The counts depend on
// timing and are not checked; a broken lock would show as a crash or a sanitizer report.
TEST(PacingSyncBridgeTest, SourcesComeAndGoWhileBothChannelsCall) {
  PacingSyncBridge bridge;
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&bridge, &stop, i] {
      while (!stop.load()) {
        if (i == 0) {
          bridge.NotifyAudioPacketSent(1);
          bridge.GetVideoMaxPacingDelayMs();
        } else {
          bridge.NotifyVideoPacketSent(1);
          bridge.GetAudioCacheBytes();
        }
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    // The sources live for one round only, so a call still inside one after the clear would touch
    // a destroyed object.
    FakeSyncSource audio(0);
    FakeSyncSource video(0);
    bridge.SetSyncSource(&audio, &video);
    std::this_thread::yield();
    // Once this returns, no caller is inside a source.
    bridge.ClearSyncSource();
  }
  // The callers hold references to `stop` and `bridge`, so they have to be joined before either
  // goes out of scope.
  stop.store(true);
  for (auto& t : callers)
    t.join();
  ExpectNoSource(bridge);
}

}  // namespace
}  // namespace vexa
