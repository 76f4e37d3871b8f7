/*
 * Checks when a custom-data stream switches publishing on its network channel, and how it turns
 * data into frames. Both tests hand the stream a weak pointer to a `ChannelEngine`, which owns the
 * channel double, then read back the events and frames noted there. The engine is declared before
 * the stream and so outlives it.
 */
#include "sdk/vexa/media/local_custom_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "sdk/vexa/media/test/local_video_test_doubles.h"

namespace mavel {
namespace vexa {
namespace {

TEST(LocalCustomStreamTest, PublishesOnlyWhenEnabledAndUnmuted) {
  ChannelEngine engine;
  auto stream = LocalCustomStream::Create(nullptr, nullptr, nullptr);
  stream->SetNetworkEngine(engine.GetWeakPtr());
  VideoChannelDouble* channel =
      engine.channels.at(::vexa::kStreamTypeCustomData).get();
  stream->EnablePublish(true);  // still muted: nothing
  EXPECT_TRUE(engine.EventValues(4006, ::vexa::kStreamTypeCustomData).empty());
  stream->Mute(false);
  stream->Mute(false);  // unchanged: nothing more
  stream->EnablePublish(true);
  stream->Mute(true);
  // Unmuting raised 0 and muting raised 1, the reverse of the enable flags below. The repeated
  // unmute and the repeated enable added nothing.
  EXPECT_EQ((std::vector<uint32_t>{0, 1}),
            engine.EventValues(4006, ::vexa::kStreamTypeCustomData));
  EXPECT_EQ((std::vector<bool>{true, false}), channel->enables);

  // With the engine gone the switches are only stored.
  engine.Invalidate();
  stream->Mute(false);
  // Still the two events from before `Invalidate`.
  EXPECT_EQ(2u, engine.EventValues(4006, ::vexa::kStreamTypeCustomData).size());
  EXPECT_EQ(2u, channel->enables.size());
}

TEST(LocalCustomStreamTest, EachPieceOfDataIsOneNumberedFrame) {
  ChannelEngine engine;
  auto stream = LocalCustomStream::Create(nullptr, nullptr, nullptr);
  const uint8_t bytes[] = {1, 2, 3};
  stream->SendCustomData(CopyOnWriteBuffer(bytes, sizeof(bytes)));  // dropped
  stream->SetNetworkEngine(engine.GetWeakPtr());
  for (int i = 0; i < 3; ++i)
    stream->SendCustomData(CopyOnWriteBuffer(bytes, sizeof(bytes)));
  VideoChannelDouble* channel =
      engine.channels.at(::vexa::kStreamTypeCustomData).get();
  ASSERT_EQ(3u, channel->frames.size());
  for (uint64_t i = 0; i < 3; ++i) {
    const video::VideoFrame& frame = *channel->frames[i];
    // Numbering starts at 0 with the first frame sent, so the piece dropped earlier used up no
    // index.
    EXPECT_EQ(i, frame.frame_index);
    EXPECT_EQ(0, frame.frame_type);
    EXPECT_EQ(3, frame.profile);  // the custom-data frame kind
    EXPECT_EQ(3u, frame.data.size());
  }
  EXPECT_FALSE(stream->GetEncodeParams(::vexa::kStreamTypeCustomData)
                   ->bitrate.has_value());
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
