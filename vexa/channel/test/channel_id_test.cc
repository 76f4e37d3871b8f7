/*
 * Checks the text form of a channel id against a table of expected strings, then that equality
 * needs both the uid and the stream type to match.
 */
#include "vexa/channel/channel_id.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(ChannelIdTest, TextFormAndEquality) {
  // The uid "u%s" must come out unchanged, which fails if ToString uses it as a format string;
  // type 5 must give "Unknown".
  struct Case {
    ChannelId id;
    const char* want;
  } const kCases[] = {
      {{"agent-7", kStreamTypeBigVideo}, "[uid:agent-7][type:BigStream]"},
      {{"", kStreamTypeAudio}, "[uid:][type:Audio]"},
      {{"u%s", kStreamTypeSubVideo}, "[uid:u%s][type:SubStream]"},
      {{"x", static_cast<StreamType>(5)}, "[uid:x][type:Unknown]"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.id.ToString(), c.want);
  // Both fields count, unlike the engine's inner channel key.
  EXPECT_EQ(ChannelId("a", kStreamTypeSmallVideo),
            ChannelId("a", kStreamTypeSmallVideo));
  EXPECT_FALSE(ChannelId("a", kStreamTypeSmallVideo) ==
               ChannelId("b", kStreamTypeSmallVideo));
  EXPECT_FALSE(ChannelId("a", kStreamTypeSmallVideo) ==
               ChannelId("a", kStreamTypeBigVideo));
}

}  // namespace
}  // namespace vexa
