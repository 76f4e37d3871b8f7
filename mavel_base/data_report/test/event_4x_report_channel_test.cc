#include "mavel_base/data_report/event_4x_report_channel.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/data_report/test/recording_report_channel.h"

namespace mavel {
namespace {

TEST(Event4XReportChannelImplTest, AnswersTuneTheChannelOnlyWhenAccepted) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> calls;
    uint32_t interval_ms;
  } const kCases[] = {
      {"all three",
       R"({"bytes_errinfo":"success","uint32_send_interval":500,)"
       R"("uint32_max_resend_count":3,"uint32_report_duration":30})",
       {"interval=500", "count=3"},
       30000},
      {"zero and negative keep",
       R"({"bytes_errinfo":"success",)"
       R"("uint32_send_interval":0,)"
       R"("uint32_max_resend_count":-2})",
       {},
       10000},
      {"wrong types keep",
       R"({"bytes_errinfo":"success",)"
       R"("uint32_send_interval":"9"})",
       {},
       10000},
      {"not success",
       R"({"bytes_errinfo":"busy","uint32_send_interval":9,)"
       R"("uint32_report_duration":30})",
       {},
       10000},
      {"no errinfo", R"({"uint32_report_duration":30})", {}, 10000},
      {"not JSON", "<html>", {}, 10000},
      {"a JSON list", "[1,2]", {}, 10000},
      {"bytes", std::string("\0\xff\x01", 3), {}, 10000},
      {"empty", "", {}, 10000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    test::ScopedRecordingEventChannel scope;
    scope.impl()->HandleResponse(c.body.data(),
                                 static_cast<unsigned>(c.body.size()), nullptr);
    EXPECT_EQ(c.calls, scope.channel()->calls);
    EXPECT_EQ(c.interval_ms, Event4XReportChannel::GetReportInterval());
  }
}

TEST(Event4XReportChannelTest, ForwardsToTheChannel) {
  test::ScopedRecordingEventChannel scope;
  Event4XReportChannel::SendPacket("abc", 3, true, false);
  Event4XReportChannel::SetServerDomain("https://127.0.0.1:9/mavel");
  ASSERT_EQ(1u, scope.channel()->Packets().size());
  EXPECT_EQ("abc", scope.channel()->Packets()[0].data);
  EXPECT_EQ(std::vector<std::string>{"domain=https://127.0.0.1:9/mavel"},
            scope.channel()->calls);
}

}  // namespace
}  // namespace mavel
