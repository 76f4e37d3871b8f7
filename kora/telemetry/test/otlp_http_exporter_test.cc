#include "kora/telemetry/otlp_http_exporter.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kora/telemetry/test/otlp_test_support.h"

namespace kora {
namespace {

namespace otlp = ::kora_test::otlp;

OtlpExporterOptions Options() {
  OtlpExporterOptions options;
  options.url = "https://127.0.0.1:1/v1/logs";
  options.tenant_id = "t\"1";
  options.resource = {{"ravik.tenant.id", "t\"1"},
                      {"service.name", "native-kora-sdk"}};
  options.scope_name = "scope";
  return options;
}

TEST(OtlpHttpExporterTest, TextsAreEscapedAndReadBackUnchanged) {
  struct Case {
    std::string text;
    std::string read_back;
  };
  const Case kCases[] = {
      {"plain", "plain"},
      {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
      {"lines\nand\ttabs\r", "lines\nand\ttabs\r"},
      {std::string("nul\0bell\x07", 9), std::string("nul\0bell\x07", 9)},
      {"utf-8 \xe4\xb8\x80 \xf0\x9f\x98\x80",
       "utf-8 \xe4\xb8\x80 \xf0\x9f\x98\x80"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"", ""},
  };
  const OtlpHttpExporter exporter(Options());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.read_back);
    LogRecordData record;
    record.time_ns = 18446744073709551615ull;
    record.body = c.text;
    record.attributes = std::make_shared<const TelemetryAttributes>(
        TelemetryAttributes{{"k\n", c.text}});
    const auto data =
        otlp_test::Parse<otlp::LogsData>(exporter.LogsDocument({record}));
    ASSERT_EQ(data.resource_logs_size(), 1);
    const auto& rl = data.resource_logs(0);
    EXPECT_EQ(
        otlp_test::AttributeOf(rl.resource().attributes(), "ravik.tenant.id"),
        "t\"1");
    ASSERT_EQ(rl.scope_logs(0).log_records_size(), 1);
    const auto& lr = rl.scope_logs(0).log_records(0);
    EXPECT_EQ(lr.body().string_value(), c.read_back);
    EXPECT_EQ(otlp_test::AttributeOf(lr.attributes(), "k\n"), c.read_back);
    EXPECT_EQ(lr.time_unix_nano(), 18446744073709551615ull);
    EXPECT_EQ(lr.severity_text(), "INFO");
    EXPECT_TRUE(lr.trace_id().empty());
  }
}

TEST(OtlpHttpExporterTest, EmptyAndManyItemDocumentsParse) {
  const OtlpHttpExporter exporter(Options());
  for (size_t count : {0u, 1u, 3u}) {
    SCOPED_TRACE(count);
    std::vector<SpanData> spans(count);
    for (size_t i = 0; i < count; ++i) {
      spans[i].name = "s" + std::to_string(i);
      spans[i].span_id[7] = static_cast<uint8_t>(i + 1);
      spans[i].events = {{1, "a"}, {2, "b"}};
    }
    const auto data =
        otlp_test::Parse<otlp::TracesData>(exporter.SpansDocument(spans));
    const auto& ss = data.resource_spans(0).scope_spans(0);
    EXPECT_EQ(ss.scope().name(), "scope");
    ASSERT_EQ(ss.spans_size(), static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(ss.spans(i).name(), spans[i].name);
      EXPECT_EQ(ss.spans(i).events_size(), 2);
      EXPECT_TRUE(ss.spans(i).parent_span_id().empty());
    }
  }
  EXPECT_EQ(
      OtlpHttpExporter::Hex(reinterpret_cast<const uint8_t*>("\x0a\xff"), 2),
      "0aff");
}

}  // namespace
}  // namespace kora
