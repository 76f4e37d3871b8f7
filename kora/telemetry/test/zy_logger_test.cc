#include "kora/telemetry/zy_logger.h"

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kora/config/workstation_config.h"
#include "kora/telemetry/test/otlp_test_support.h"
#include "kora/testing/https_fake_peer.h"

namespace kora {
namespace {

namespace otlp = ::kora_test::otlp;
using otlp_test::AttributeOf;
using otlp_test::Parse;
using testing::FakeAnswer;

class ZyLoggerTest : public ::testing::Test {
 protected:
  static constexpr int kExportTimeoutMs = 300;

  void SetUp() override {
    ZyLogger::destroyInstance();
    std::string error;
    if (!sink_.Start(2, &error))
      GTEST_SKIP() << error;
    const nlohmann::json config = {
        {"telemetry",
         {{"default", sink_.base(0)}, {"international", sink_.base(1)}}},
        {"ca_bundle", sink_.ca_path()},
        {"timeout_ms", {{"export", kExportTimeoutMs}}},
    };
    const std::string path = sink_.dir() + "/workstation.json";
    std::ofstream(path) << config.dump();
    setenv(WorkstationConfig::kFileVariable, path.c_str(), 1);
    WorkstationConfig::Reload();
    sink_.SetAnswer("default", FakeAnswer{200, "{}"});
  }

  void TearDown() override {
    ZyLogger::destroyInstance();
    unsetenv(WorkstationConfig::kFileVariable);
    WorkstationConfig::Reload();
  }

  std::vector<otlp::LogRecord> Logs(int port,
                                    std::string* tenant_header = nullptr) {
    std::vector<otlp::LogRecord> records;
    for (const auto& r : sink_.Requests()) {
      if (r.port != sink_.port(port) || r.path != "/v1/logs")
        continue;
      const auto data = Parse<otlp::LogsData>(r.body);
      for (const auto& rl : data.resource_logs()) {
        for (const auto& sl : rl.scope_logs()) {
          EXPECT_EQ(sl.scope().name(), "opentelelemtry_library");
          for (const auto& lr : sl.log_records())
            records.push_back(lr);
        }
      }
      if (tenant_header)
        *tenant_header = r.headers.at("x-ravik-tenantid");
    }
    return records;
  }

  std::vector<otlp::Span> Spans(int port) {
    std::vector<otlp::Span> spans;
    for (const auto& r : sink_.Requests()) {
      if (r.port != sink_.port(port) || r.path != "/v1/traces")
        continue;
      const auto data = Parse<otlp::TracesData>(r.body);
      for (const auto& rs : data.resource_spans()) {
        for (const auto& ss : rs.scope_spans()) {
          EXPECT_EQ(ss.scope().name(), "kora-cpp-tracer");
          for (const auto& s : ss.spans())
            spans.push_back(s);
        }
      }
    }
    return spans;
  }

  testing::HttpsFakePeer sink_;
};

TEST_F(ZyLoggerTest, RecordsAndSpansReachTheSinkInOtlpShape) {
  ZyLogger* logger = ZyLogger::getInstance();
  logger->reportInfo("info text");
  logger->reportWarning("warn text");
  logger->reportError("error text");
  auto root = logger->getTraceSpan("GenTestTokenByUser");
  root->AddEvent("Init");
  root->AddEvent("PostJson");
  const uint8_t trace[16] = {0xab, 1, 2,  3,  4,  5,  6,  7,
                             8,    9, 10, 11, 12, 13, 14, 15};
  const uint8_t parent[8] = {0xcd, 1, 2, 3, 4, 5, 6, 7};
  auto child = logger->getTraceSpan("CheckSDKLoginToken", trace, parent);
  logger->reportSpanLog("span info", child);
  logger->reportSpanError("span error", root);
  logger->reportSpanLog("no span", nullptr);
  logger->reportSpanError("no span", nullptr);
  child->End();
  root->End();
  ZyLogger::destroyInstance();

  for (const auto& r : sink_.Requests()) {
    EXPECT_EQ(r.headers.at("x-ravik-tenantid"), "kora");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    const bool traces = r.path == "/v1/traces";
    EXPECT_TRUE(traces || r.path == "/v1/logs") << r.path;
    const otlp::Resource resource =
        traces ? Parse<otlp::TracesData>(r.body).resource_spans(0).resource()
               : Parse<otlp::LogsData>(r.body).resource_logs(0).resource();
    EXPECT_EQ(AttributeOf(resource.attributes(), "service.name"),
              "native-kora-sdk");
    EXPECT_EQ(AttributeOf(resource.attributes(), "ravik.tenant.id"), "kora");
  }

  const auto logs = Logs(0);
  ASSERT_EQ(logs.size(), 5u);
  struct Want {
    const char* body;
    int severity;
  };
  const Want kWant[] = {{"info text", 9},
                        {"warn text", 13},
                        {"error text", 17},
                        {"span info", 9},
                        {"span error", 17}};
  for (size_t i = 0; i < logs.size(); ++i) {
    SCOPED_TRACE(kWant[i].body);
    EXPECT_EQ(logs[i].body().string_value(), kWant[i].body);
    EXPECT_EQ(static_cast<int>(logs[i].severity_number()), kWant[i].severity);
    EXPECT_GT(logs[i].time_unix_nano(), 0u);
    EXPECT_EQ(AttributeOf(logs[i].attributes(), "client.platform"), "ios");
    EXPECT_EQ(AttributeOf(logs[i].attributes(), "client.sdkversion"),
              "2.12.0527");
    EXPECT_EQ(AttributeOf(logs[i].attributes(), "client.uui"), ZyLogger::Uui());
    EXPECT_EQ(AttributeOf(logs[i].attributes(), "client.loginUserId"), "-");
    EXPECT_EQ(AttributeOf(logs[i].attributes(), "client.loginType"), "-");
    EXPECT_EQ(AttributeOf(logs[i].attributes(), "client.loginSDKAppID"), "-");
  }
  EXPECT_TRUE(logs[0].trace_id().empty());
  EXPECT_EQ(logs[3].trace_id(), std::string(trace, trace + 16));
  EXPECT_EQ(logs[3].span_id(),
            std::string(child->span_id().begin(), child->span_id().end()));
  EXPECT_EQ(logs[3].flags(), 1u);
  EXPECT_EQ(logs[4].span_id(),
            std::string(root->span_id().begin(), root->span_id().end()));

  const auto spans = Spans(0);
  ASSERT_EQ(spans.size(), 2u);
  const otlp::Span& c =
      spans[0].name() == "CheckSDKLoginToken" ? spans[0] : spans[1];
  const otlp::Span& r = &c == &spans[0] ? spans[1] : spans[0];
  EXPECT_EQ(c.trace_id(), std::string(trace, trace + 16));
  EXPECT_EQ(c.parent_span_id(), std::string(parent, parent + 8));
  EXPECT_EQ(c.status().code(), otlp::Status::STATUS_CODE_UNSET);
  EXPECT_EQ(c.status().message(), "Info");
  EXPECT_EQ(r.name(), "GenTestTokenByUser");
  EXPECT_TRUE(r.parent_span_id().empty());
  EXPECT_EQ(r.trace_id().size(), 16u);
  EXPECT_EQ(r.kind(), otlp::Span::SPAN_KIND_INTERNAL);
  EXPECT_EQ(r.status().code(), otlp::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(r.status().message(), "Error");
  ASSERT_EQ(r.events_size(), 2);
  EXPECT_EQ(r.events(0).name(), "Init");
  EXPECT_EQ(r.events(1).name(), "PostJson");
  EXPECT_LE(r.start_time_unix_nano(), r.events(0).time_unix_nano());
  EXPECT_LE(r.events(1).time_unix_nano(), r.end_time_unix_nano());
  EXPECT_EQ(AttributeOf(r.attributes(), "client.uui"), ZyLogger::Uui());
}

TEST_F(ZyLoggerTest, AttributesFollowLoginAndTheirOwners) {
  ZyLogger* logger = ZyLogger::getInstance();
  logger->setLoginInfo("agent7", 1, 1400000001);
  logger->setUserAgentStr("ua/1");
  logger->addLogAttribute("VexaCost", 12);
  logger->reportInfo("with cost");
  auto span = logger->getTraceSpan("withCost");
  logger->removeLogAttribute("VexaCost");
  logger->removeLogAttribute("absent");
  logger->reportInfo("without cost");
  logger->setLoginInfo(nullptr, 0, 0);
  logger->reportInfo("null user");
  span->End();
  ZyLogger::destroyInstance();

  const auto logs = Logs(0);
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(AttributeOf(logs[0].attributes(), "client.VexaCost"), "12");
  EXPECT_EQ(AttributeOf(logs[0].attributes(), "client.loginUserId"), "agent7");
  EXPECT_EQ(AttributeOf(logs[0].attributes(), "client.loginType"), "1");
  EXPECT_EQ(AttributeOf(logs[0].attributes(), "client.loginSDKAppID"),
            "1400000001");
  EXPECT_EQ(AttributeOf(logs[0].attributes(), "client.userAgentStr"), "ua/1");
  EXPECT_EQ(AttributeOf(logs[1].attributes(), "client.VexaCost"), "<absent>");
  EXPECT_EQ(AttributeOf(logs[2].attributes(), "client.loginUserId"), "");
  EXPECT_EQ(AttributeOf(logs[2].attributes(), "client.loginSDKAppID"), "0");
  const auto spans = Spans(0);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(AttributeOf(spans[0].attributes(), "client.VexaCost"), "12");
}

TEST_F(ZyLoggerTest, RegionSwitchFlushesAndResetsTheLogin) {
  ZyLogger* logger = ZyLogger::getInstance();
  logger->updateReportDomain(false);  // Already the default region.
  EXPECT_TRUE(sink_.Requests().empty());
  logger->setLoginInfo("agent7", 1, 20000001);
  logger->reportInfo("before");
  logger->updateReportDomain(true);
  // The default region's records were flushed by the switch.
  std::string tenant;
  const auto before = Logs(0, &tenant);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].body().string_value(), "before");
  EXPECT_EQ(tenant, "kora");
  EXPECT_EQ(logger->currentTenant(), "korasg");

  logger->reportInfo("after");
  logger->updateReportDomain(true);  // Unchanged: nothing happens.
  ZyLogger::destroyInstance();
  const auto after = Logs(1, &tenant);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(tenant, "korasg");
  EXPECT_EQ(after[0].body().string_value(), "set report url to singapore");
  EXPECT_EQ(after[1].body().string_value(), "after");
  for (const char* key :
       {"client.loginUserId", "client.loginType", "client.loginSDKAppID"})
    EXPECT_EQ(AttributeOf(after[1].attributes(), key), "-") << key;
  for (const auto& r : sink_.Requests()) {
    if (r.port != sink_.port(1))
      continue;
    const auto data = Parse<otlp::LogsData>(r.body);
    EXPECT_EQ(AttributeOf(data.resource_logs(0).resource().attributes(),
                          "ravik.tenant.id"),
              "korasg");
  }

  // Back to the default region.
  sink_.ClearRequests();
  logger = ZyLogger::getInstance();
  logger->updateReportDomain(true);
  logger->updateReportDomain(false);
  ZyLogger::destroyInstance();
  const auto back = Logs(0, &tenant);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].body().string_value(), "set report url to china");
  EXPECT_EQ(tenant, "kora");
}

// Reports and spans from other threads while the region switches back and
// forth are delivered or dropped; nothing fails and nothing is delivered
// twice.
TEST_F(ZyLoggerTest, ReportsDuringRegionSwitchesDoNotFail) {
  const ZyLogger::Totals before = ZyLogger::GetTotals();
  ZyLogger* logger = ZyLogger::getInstance();
  constexpr int kThreads = 4;
  constexpr int kReports = 200;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReports; ++i) {
        auto span = logger->getTraceSpan("op");
        logger->reportSpanLog("in span", span);
        logger->addLogAttribute("n", i);
        span->End();
      }
      --running;
    });
  }
  int switches = 0;
  for (; running.load() > 0; ++switches)
    logger->updateReportDomain(switches % 2 == 0);
  for (std::thread& t : threads)
    t.join();
  ZyLogger::destroyInstance();
  const ZyLogger::Totals after = ZyLogger::GetTotals();
  EXPECT_LE(after.spans_exported - before.spans_exported, kThreads * kReports);
  // Each switch adds its own line.
  EXPECT_LE(after.logs_exported - before.logs_exported,
            kThreads * kReports + switches);
  EXPECT_GT(after.spans_exported + after.logs_exported,
            before.spans_exported + before.logs_exported);
}

TEST_F(ZyLoggerTest, UuiStaysForTheProcess) {
  const std::string uui = ZyLogger::Uui();
  EXPECT_EQ(uui.size(), 16u);
  EXPECT_EQ(uui.find_first_not_of("0123456789abcdef"), std::string::npos);
  for (int i = 0; i < 2; ++i) {
    ZyLogger* logger = ZyLogger::getInstance();
    bool found = false;
    for (const auto& [k, v] : logger->attributesForTesting()) {
      if (k == "client.uui") {
        EXPECT_EQ(v, uui);
        found = true;
      }
    }
    EXPECT_TRUE(found);
    ZyLogger::destroyInstance();
  }
}

TEST_F(ZyLoggerTest, BatchesOfAtMost512) {
  ZyLogger* logger = ZyLogger::getInstance();
  for (int i = 0; i < 1200; ++i)
    logger->reportInfo("n" + std::to_string(i));
  const ZyLogger::Totals before = ZyLogger::GetTotals();
  ZyLogger::destroyInstance();
  const ZyLogger::Totals after = ZyLogger::GetTotals();
  size_t total = 0;
  for (const auto& r : sink_.Requests()) {
    if (r.path != "/v1/logs")
      continue;
    const auto data = Parse<otlp::LogsData>(r.body);
    const size_t n = data.resource_logs(0).scope_logs(0).log_records_size();
    EXPECT_LE(n, 512u);
    total += n;
  }
  EXPECT_EQ(total + (after.dropped - before.dropped), 1200u);
  EXPECT_EQ(after.logs_exported - before.logs_exported,
            static_cast<int64_t>(total));
}

TEST_F(ZyLoggerTest, StalledSinkKeepsAtMost1029QueuedAndDropsTheRest) {
  sink_.SetAnswer("/v1/logs", FakeAnswer{200, "{}", "application/json",
                                         kExportTimeoutMs * 4});
  ZyLogger* logger = ZyLogger::getInstance();
  for (int i = 0; i < 4000; ++i)
    logger->reportInfo("flood");
  const ZyLogger::Totals before = ZyLogger::GetTotals();
  ZyLogger::destroyInstance();
  const ZyLogger::Totals after = ZyLogger::GetTotals();
  EXPECT_EQ(after.logs_exported, before.logs_exported);
  EXPECT_EQ(after.dropped - before.dropped, 4000);
  size_t received = 0;
  for (const auto& r : sink_.Requests()) {
    const auto data = Parse<otlp::LogsData>(r.body);
    const size_t n = data.resource_logs(0).scope_logs(0).log_records_size();
    EXPECT_LE(n, 512u);
    received += n;
  }
  // One batch in flight at most beside a full queue.
  EXPECT_LE(received, 1029u + 512u);
}

}  // namespace
}  // namespace kora
