#include "vexa/internal/stream_output_state.h"

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vexa/internal/user_info.h"

namespace vexa {
namespace {

// One step on one stream: an update (status, reason) or, with status -1, an
// availability change (reason 0 or 1); and what is reported ("none", or
// status and reason).
struct Step {
  int status;
  uint32_t reason;
  int reported_status;  // -1: none
  uint32_t reported_reason;
};

void RunSteps(const std::vector<Step>& steps) {
  UserStreamOutputState state;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    StreamOutputStatus status;
    status.stream_type = kStreamTypeBigVideo;
    bool reported = false;
    if (step.status < 0) {
      reported = state.SetAvailable(kStreamTypeBigVideo, step.reason != 0,
                                    &status);
    } else {
      status.status = static_cast<uint32_t>(step.status);
      status.reason = step.reason;
      reported = state.UpdateIfNeed(&status);
    }
    EXPECT_EQ(reported, step.reported_status >= 0);
    if (reported && step.reported_status >= 0) {
      EXPECT_EQ(status.status, static_cast<uint32_t>(step.reported_status));
      EXPECT_EQ(status.reason, step.reported_reason);
    }
  }
}

TEST(UserStreamOutputStateTest, ReportsPlayingOnlyWhenAllThreeHold) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case kCases[] = {
      {"remote on alone is not reported", {{2, 3, -1, 0}}},
      {"local, remote, then data: playing with the remote reason",
       {{2, 2, -1, 0}, {2, 3, -1, 0}, {-1, 1, 2, 3}, {-1, 1, -1, 0}}},
      {"data first, then local completes it",
       {{-1, 0, -1, 0}, {2, 3, -1, 0}, {-1, 1, -1, 0}, {2, 2, 2, 2}}},
      {"a stall while playing, then data again",
       {{2, 2, -1, 0}, {2, 3, -1, 0}, {-1, 1, 2, 3},
        {1, 1, 1, 1}, {1, 1, -1, 0}, {2, 1, 2, 1}}},
      {"a stall not from the data flow is ignored",
       {{2, 2, -1, 0}, {2, 3, -1, 0}, {-1, 1, 2, 3}, {1, 2, -1, 0}}},
      {"resuming from loading needs the data flow and all three",
       {{2, 2, -1, 0}, {2, 3, -1, 0}, {-1, 1, 2, 3}, {1, 1, 1, 1},
        {2, 3, -1, 0}, {3, 2, 3, 2}, {2, 1, -1, 0}}},
      {"a stopped stream ignores loading and none",
       {{1, 1, -1, 0}, {1, 3, -1, 0}, {0, 2, -1, 0}, {3, 3, -1, 0}}},
      {"a data-flow stop counts only from loading, as local",
       {{2, 2, -1, 0}, {2, 3, -1, 0}, {-1, 1, 2, 3}, {3, 1, -1, 0},
        {1, 1, 1, 1}, {3, 1, 3, 2}}},
      {"a data-flow start from stopped is reported as local",
       {{2, 2, -1, 0}, {2, 3, -1, 0}, {-1, 1, 2, 3}, {1, 1, 1, 1},
        {3, 1, 3, 2}, {2, 1, 2, 2}}},
      {"a data-flow loading from stopped is not reported",
       {{1, 1, -1, 0}}},
      {"remote stop while playing",
       {{2, 2, -1, 0}, {2, 3, -1, 0}, {-1, 1, 2, 3}, {3, 3, 3, 3},
        {-1, 1, -1, 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RunSteps(c.steps);
  }
}

TEST(UserStreamOutputStateTest, StreamsAreKeptApart) {
  UserStreamOutputState state;
  StreamOutputStatus out;
  EXPECT_FALSE(state.SetAvailable(kStreamTypeAudio, true, &out));
  StreamOutputStatus s;
  s.stream_type = kStreamTypeAudio;
  s.status = 2;
  for (uint32_t reason : {2u, 3u}) {
    s.reason = reason;
    EXPECT_FALSE(state.UpdateIfNeed(&s));
  }
  EXPECT_FALSE(state.SetAvailable(kStreamTypeBigVideo, true, &out));
  EXPECT_TRUE(state.SetAvailable(kStreamTypeAudio, true, &out));
  EXPECT_EQ(out.status, 2u);
  EXPECT_EQ(out.reason, 3u);
}

TEST(UserInfoTest, OneTinyidIsOneUser) {
  std::set<UserInfo> users;
  UserInfo a;
  a.tinyid = 0x8000000000000001ull;
  a.user_id = "a";
  UserInfo b = a;
  b.user_id = "b";
  UserInfo c;
  c.tinyid = 1;
  EXPECT_TRUE(users.insert(a).second);
  EXPECT_FALSE(users.insert(b).second);
  EXPECT_TRUE(users.insert(c).second);
  EXPECT_EQ(users.begin()->tinyid, 1u);
  EXPECT_EQ(UserInfo().subscription.video_stream_type, 2u);
}

}  // namespace
}  // namespace vexa
