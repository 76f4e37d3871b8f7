#include "vexa/channel/local_channel_manager.h"

#include <stdint.h>

#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vexa/internal/stream_type.h"

namespace vexa {
namespace {

TEST(LocalChannelManagerTest, CountsSequencesPerStreamFromOne) {
  LocalChannelManager manager(nullptr);
  for (StreamType type :
       {kStreamTypeAudio, kStreamTypeBigVideo, kStreamTypeSmallVideo,
        kStreamTypeCustomData, kStreamTypeSubVideo}) {
    SCOPED_TRACE(StreamTypeToString(type));
    EXPECT_EQ(manager.NextRawSequence(type), 1u);
    EXPECT_EQ(manager.NextRawSequence(type), 2u);
    EXPECT_EQ(manager.NextFecSequence(type), 1u);
    EXPECT_EQ(manager.NextMixedSequence(type), 1u);
    manager.AdvanceSequence(type);
    EXPECT_EQ(manager.NextRawSequence(type), 53u);
    EXPECT_EQ(manager.NextFecSequence(type), 52u);
    EXPECT_EQ(manager.NextMixedSequence(type), 52u);
  }
  // Types without counters answer 0 and leave the others alone.
  for (uint32_t type : {0u, 5u, 6u, 8u, 255u}) {
    SCOPED_TRACE(type);
    const auto t = static_cast<StreamType>(type);
    EXPECT_EQ(manager.NextRawSequence(t), 0u);
    EXPECT_EQ(manager.NextFecSequence(t), 0u);
    EXPECT_EQ(manager.NextMixedSequence(t), 0u);
    manager.AdvanceSequence(t);
  }
  EXPECT_EQ(manager.NextRawSequence(kStreamTypeAudio), 54u);
}

TEST(LocalChannelManagerTest, NumbersVideoFramesByGroupAndIndex) {
  using Id = std::pair<uint8_t, uint8_t>;
  struct Step {
    int32_t frame_type;
    Id want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } const kCases[] = {
      {"key frame starts a group",
       {{0, {1, 0}}, {1, {1, 1}}, {1, {1, 2}}, {0, {2, 0}}, {7, {2, 1}}}},
      {"delta before any key frame never uses group 0",
       {{1, {1, 1}}, {1, {1, 2}}, {0, {2, 0}}}},
      {"IDR resets the index", {{0, {1, 0}}, {1, {1, 1}}, {0, {2, 0}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LocalChannelManager manager(nullptr);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(
          manager.NextVideoFrameId(kStreamTypeBigVideo, c.steps[i].frame_type),
          c.steps[i].want)
          << i;
    }
  }
}

TEST(LocalChannelManagerTest, StartsANewGroupAfter255DeltasAndWrapsTo1) {
  LocalChannelManager manager(nullptr);
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 0),
            (std::pair<uint8_t, uint8_t>(1, 0)));
  for (int i = 1; i <= 255; ++i) {
    EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 1),
              (std::pair<uint8_t, uint8_t>(1, static_cast<uint8_t>(i))));
  }
  // The 256th delta frame after the key frame.
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 1),
            (std::pair<uint8_t, uint8_t>(2, 0)));
  // Groups 3 to 255, then 255 wraps to 1.
  for (int g = 3; g <= 255; ++g)
    EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 0).first, g);
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 0),
            (std::pair<uint8_t, uint8_t>(1, 0)));
  // Each video stream has its own ids; others have none.
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSmallVideo, 0),
            (std::pair<uint8_t, uint8_t>(1, 0)));
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeCustomData, 1),
            (std::pair<uint8_t, uint8_t>(1, 1)));
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeBigVideo, 0),
            (std::pair<uint8_t, uint8_t>(1, 0)));
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeAudio, 0),
            (std::pair<uint8_t, uint8_t>(0, 0)));
  EXPECT_EQ(manager.NextVideoFrameId(static_cast<StreamType>(5), 0),
            (std::pair<uint8_t, uint8_t>(0, 0)));
}

TEST(LocalChannelManagerTest, SendsNothingWithoutTransport) {
  LocalChannelManager manager(nullptr);
  manager.SendPacket(std::make_unique<udt::UdtPacket>());
  manager.SendPacket(nullptr);
}

}  // namespace
}  // namespace vexa
