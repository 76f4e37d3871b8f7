#include "vexa/internal/stream_type.h"

#include <string>

#include "gtest/gtest.h"

namespace vexa {
namespace {

TEST(MediaStateTest, StateToStringNamesThePublishedStreams) {
  struct Case {
    MediaState state;
    const char* text;
  };
  const Case kCases[] = {
      {0x0B, " [Video:Big+Small] [Audio:Has]"},
      {0x80, " PK[None]"},
      {0x00, "[None]"},
      {0x10, "[None]"},  // mute flags alone publish nothing
      {0x04, " [Video:Aux]"},
      {0x16, " [Video:MuteAll|Small+Aux]"},
      {0x25, " [Video:MuteAll|Big+Aux]"},
      {0x48, " [Audio:Mute]"},
      {0x108, " [Audio:Has] [Custom:Has]"},
      {0x385, " PK [Video:Big+Aux] [Custom:Mute]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(c.text, StateToString(c.state));
  }
}

}  // namespace
}  // namespace vexa
