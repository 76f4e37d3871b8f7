/*
 * Exercises the online logger end to end: lines go in through Log or LogMessage, and the packets
 * caught by a recording channel are parsed back from JSON and compared. Time comes from two
 * independent sources, a tick clock that the tests advance by hand and a fixed wall-clock
 * function, so throttling and timestamps are deterministic. Lines logged before SetAccountInfo are
 * held back and sent once it is called, so most tests set the account first. The last tests drive
 * the throttling controller and the factory directly, without the fixture.
 */
#include "mavel_base/log/online_logger_impl.h"

#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"
#include "mavel_base/data_report/event_4x_reporter.h"
#include "mavel_base/data_report/test/recording_report_channel.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/system/system_info.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace {

// 2026-03-14 12:00:00.250 UTC.
constexpr int64_t kNowMs = 1773489600250;
// Passed to the logger as a function pointer. Step() moves only the tick clock, so this wall time
// stays the same throughout a test.
mav_base::Time FixedNow() {
  return mav_base::Time::FromJavaTime(kNowMs);
}

struct Report {
  mav_base::Value top;
  mav_base::Value data;
};

class OnlineLoggerImplTest : public ::testing::Test {
 protected:
  OnlineLoggerImplTest()
      : logger_(
            mav_base::MakeRefCounted<OnlineLoggerImpl>(&clock_, &FixedNow)) {}

  // Parses the recorded packets afresh on each call without draining the channel, so it can be
  // called repeatedly and mixed with direct Packets() access. Each packet must hold a non-empty
  // "data" list, of which only the first element is kept.
  std::vector<Report> Reports() {
    std::vector<Report> reports;
    for (const auto& packet : scope_.channel()->Packets()) {
      mav_base::Optional<mav_base::Value> top =
          mav_base::JSONReader::Read(packet.data);
      // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void; the
      // check below then skips the bad packet.
      EXPECT_TRUE(top && top->is_dict());
      if (!top || !top->is_dict())
        continue;
      // Cloned because GetList() refers into the tree owned by top, which is moved away on the
      // next line.
      mav_base::Value data = top->FindListKey("data")->GetList()[0].Clone();
      reports.push_back({std::move(*top), std::move(data)});
    }
    return reports;
  }

  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const Report& r : Reports())
      texts.push_back(*r.data.FindStringKey("str_error_msg"));
    return texts;
  }

  void Step(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  // Declaration order matters: the channel scope and the clock are built before logger_, which
  // holds a pointer to the clock, and are destroyed after the fixture drops its reference.
  test::ScopedRecordingEventChannel scope_;
  mav_base::SimpleTestTickClock clock_;
  scoped_refptr<OnlineLoggerImpl> logger_;
  const OnlineLogger::AccountInfo account_{1400000001, "room 9", "user-7"};
};

TEST_F(OnlineLoggerImplTest, ReportFieldsOneByOne) {
  logger_->SetAccountInfo(account_);
  logger_->Log(kLogMessageLevelWarning, "[WARNING]|text", "[address:@1|<:1>",
               true);
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_TRUE(scope_.channel()->Packets()[0].send_now);
  const mav_base::Value& top = reports[0].top;
  EXPECT_EQ(40003, top.FindIntKey("command"));
  EXPECT_EQ(1004, top.FindIntKey("module_id"));
  EXPECT_EQ("user-7", *top.FindStringKey("stream_id"));
  const mav_base::Value& data = reports[0].data;
  struct Field {
    const char* key;
    std::string value;
  } const kStrings[] = {
      {"u32_error_code", "4"},
      {"str_error_msg", "[WARNING]|text"},
      {"str_msg_more", "[address:@1|<:1>"},
      {"str_roomid", "room 9"},
      {"datatime", GetFormattedTime(FixedNow())},
      {"str_userid", "user-7"},
      {"u32_sdkappid", "1400000001"},
      {"dev_id", SystemInfo::GetDeviceUuid()},
      {"str_stream_url", "user-7"},
  };
  for (const auto& f : kStrings) {
    // FindStringKey also returns null for a value of another type, so this proves that the error
    // code and app id travel as strings, unlike the integers checked below.
    ASSERT_TRUE(data.FindStringKey(f.key)) << f.key;
    EXPECT_EQ(f.value, *data.FindStringKey(f.key)) << f.key;
  }
  // Whole seconds: 1773489600250 / 1000 gives 1773489600, dropping the 250 ms. The result still
  // fits the 32-bit int that FindIntKey returns.
  EXPECT_EQ(kNowMs / 1000, data.FindIntKey("uint64_data_time"));
  EXPECT_EQ(0, data.FindIntKey("u32_subcode"));
  EXPECT_EQ(nullptr, data.FindKey("dev_type"));
}

TEST_F(OnlineLoggerImplTest, RepeatsWithin100MsAreThrottled) {
  logger_->SetAccountInfo(account_);
  logger_->Log(kLogMessageLevelInfo, "same", "", false);
  Step(60);
  logger_->Log(kLogMessageLevelInfo, "same", "", false);
  logger_->Log(kLogMessageLevelInfo, "other", "", false);
  // Only 90 ms after the rejected repeat, so acceptance here shows that a throttled attempt does
  // not restart the window.
  Step(90);  // 150 ms after the first.
  logger_->Log(kLogMessageLevelInfo, "same", "", false);
  // Empty texts are never reported.
  logger_->Log(kLogMessageLevelInfo, "", "more", false);
  EXPECT_EQ((std::vector<std::string>{"same", "other", "same"}), Messages());
}

TEST_F(OnlineLoggerImplTest, PreCacheKeepsThe300NewestUntilTheAccount) {
  // The texts are distinct, so throttling drops none although the clock stands still. Of t0 to
  // t349 the oldest 50 are discarded, leaving t50 to t349 in order.
  for (int i = 0; i < 350; ++i)
    logger_->Log(kLogMessageLevelInfo, "t" + std::to_string(i), "", true);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(300u, logger_->PreCachedCountForTesting());
  logger_->SetAccountInfo(account_);
  EXPECT_EQ(0u, logger_->PreCachedCountForTesting());
  const std::vector<std::string> sent = Messages();
  ASSERT_EQ(300u, sent.size());
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ("t" + std::to_string(i + 50), sent[i]);
  // Pre-cached lines go without the send-now flag.
  EXPECT_FALSE(scope_.channel()->Packets()[0].send_now);
  EXPECT_EQ("room 9", logger_->GetAccountInfo().room_id);
}

TEST_F(OnlineLoggerImplTest, ResetForgetsAccountAndThrottleNotThePreCache) {
  logger_->Log(kLogMessageLevelInfo, "waiting", "", false);
  logger_->SetAccountInfo(account_);
  logger_->Log(kLogMessageLevelInfo, "once", "", false);
  logger_->Reset();
  EXPECT_EQ(0u, logger_->GetAccountInfo().sdk_app_id);
  EXPECT_EQ("", logger_->GetAccountInfo().user_id);
  // Accepted at once although it went out just now; it waits for an account.
  logger_->Log(kLogMessageLevelInfo, "once", "", false);
  EXPECT_EQ(1u, logger_->PreCachedCountForTesting());
  logger_->SetAccountInfo({5, "r", "u"});
  EXPECT_EQ((std::vector<std::string>{"waiting", "once", "once"}), Messages());
}

TEST_F(OnlineLoggerImplTest, SwitchesAndTag) {
  EXPECT_EQ(kLogMessageLevelApi, logger_->GetLevel());
  EXPECT_TRUE(logger_->GetEnabled());
  EXPECT_TRUE(logger_->IsModuleApiLogEnabled());
  logger_->SetLevel(kLogMessageLevelError);
  logger_->SetEnabled(false);
  logger_->SetModuleApiLogEnabled(false);
  EXPECT_EQ(kLogMessageLevelError, logger_->GetLevel());
  EXPECT_FALSE(logger_->GetEnabled());
  EXPECT_FALSE(logger_->IsModuleApiLogEnabled());
  // The tag is the low 16 bits of the object's address in unpadded hex plus a space; an address
  // ending in 00a4 gives "@a4 ".
  EXPECT_EQ(
      mav_base::StringPrintf(
          "@%x ", static_cast<unsigned>(
                      reinterpret_cast<uintptr_t>(logger_.get()) & 0xffff)),
      logger_->ToString());
}

TEST_F(OnlineLoggerImplTest, EngineLinesArriveAsReports) {
  logger_->SetAccountInfo(account_);
  mav_logging::LogConfig config = LogMessage::DefaultConfig();
  config.enabled = false;
  // The temporary dies at the end of this statement, which hands the finished line to the logger
  // before the checks run. The text keeps its trailing newline.
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, "enterRoom",
             true, nullptr, config)
          .stream()
      << "room=" << 9;
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ("[API]|[enterRoom]|room=9\n", Messages()[0]);
}

TEST(ReportControllerTest, The1001stTextEvictsThe500LeastAccepted) {
  mav_base::SimpleTestTickClock clock;
  ReportController controller(&clock);
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(controller.ShouldReport("t" + std::to_string(i)));
  // The upper half is accepted a second time.
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(200));
  // Without the 200 ms step these repeats would be throttled. Afterwards t0 to t499 have one
  // acceptance each and t500 to t999 have two.
  for (int i = 500; i < 1000; ++i)
    ASSERT_TRUE(controller.ShouldReport("t" + std::to_string(i)));
  EXPECT_EQ(1000u, controller.known_texts());
  EXPECT_TRUE(controller.ShouldReport("new"));
  // 1000 known texts minus the 500 accepted once, plus "new", makes 501. Accepting the evicted t0
  // again below makes 502.
  EXPECT_EQ(501u, controller.known_texts());
  // Known ones are still throttled; evicted ones count as new.
  EXPECT_FALSE(controller.ShouldReport("t999"));
  EXPECT_TRUE(controller.ShouldReport("t0"));
  EXPECT_EQ(502u, controller.known_texts());
}

TEST(OnlineLoggerTest, CreatesTheImplementationForAnyProduct) {
  for (int product : {0, 1, 7}) {
    scoped_refptr<OnlineLogger> logger =
        OnlineLogger::CreateOnlineLogger(product);
    ASSERT_TRUE(logger);
    EXPECT_EQ(kLogMessageLevelApi, logger->GetLevel());
  }
}

}  // namespace
}  // namespace mavel
