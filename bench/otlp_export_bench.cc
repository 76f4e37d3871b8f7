// A 512-record log export to an in-process loopback sink, beside the same
// document built as a JSON tree and dumped (nlohmann-json) and POSTed with a
// bare reused libcurl handle. Targets: the export at most 0.5x the tree
// build, dump and bare POST together; the exporter's POST step (CurlPoster)
// at most 1.2x the bare POST of the same bytes.
#include <curl/curl.h>

#include <string>
#include <vector>

#include "bench/common/loopback_http_sink.h"
#include "benchmark/benchmark.h"
#include "kora/http/curl_poster.h"
#include "kora/telemetry/otlp_http_exporter.h"
#include "nlohmann/json.hpp"

namespace {

constexpr int kRecords = 512;

std::vector<kora::LogRecordData> MakeRecords() {
  std::vector<kora::LogRecordData> records(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    kora::LogRecordData& r = records[i];
    r.time_ns = 1767225600000000000ull + static_cast<uint64_t>(i) * 1000;
    r.severity = kora::LogSeverity::kInfo;
    r.body = "<== onLoginResult,code=0,userId=agent" + std::to_string(i) +
             ",text=the agent has logged in and registered with the "
             "contact-centre SIP proxy; registration expires in 150 s, "
             "retry after 30 s, outbound proxy sip:127.0.0.1:35090 tcp, "
             "user agent koraResip/2.12.0527/ios, session timers on, room "
             "mode on, result reached the caller's callback once";
    r.attributes = std::make_shared<const kora::TelemetryAttributes>(
        kora::TelemetryAttributes{
            {"client.loginSDKAppID", "1400000001"},
            {"client.loginType", "1"},
            {"client.loginUserId", "agent" + std::to_string(i)},
            {"client.platform", "ios"},
            {"client.sdkversion", "2.12.0527"},
            {"client.uui", "0123456789abcdef"},
            {"client.userAgentStr", "koraResip/2.12.0527/ios/app"}});
  }
  return records;
}

kora::OtlpExporterOptions Options(const std::string& base) {
  kora::OtlpExporterOptions options;
  options.url = base + "/v1/logs";
  options.tenant_id = "kora";
  options.resource = {{"ravik.tenant.id", "kora"},
                      {"service.name", "native-kora-sdk"}};
  options.scope_name = "opentelelemtry_library";
  return options;
}

// The same document as the exporter writes, as a tree.
std::string TreeDocument(const std::vector<kora::LogRecordData>& records) {
  using Json = nlohmann::json;
  auto attributes = [](const kora::TelemetryAttributes& list) {
    Json out = Json::array();
    for (const auto& [k, v] : list)
      out.push_back({{"key", k}, {"value", {{"string_value", v}}}});
    return out;
  };
  Json items = Json::array();
  for (const auto& r : records) {
    items.push_back({{"time_unix_nano", std::to_string(r.time_ns)},
                     {"observed_time_unix_nano", std::to_string(r.time_ns)},
                     {"severity_number", 9},
                     {"severity_text", "INFO"},
                     {"body", {{"string_value", r.body}}},
                     {"attributes", attributes(*r.attributes)}});
  }
  const Json document = {
      {"resource_logs",
       {{{"resource",
          {{"attributes", attributes({{"ravik.tenant.id", "kora"},
                                      {"service.name", "native-kora-sdk"}})}}},
         {"scope_logs",
          {{{"scope", {{"name", "opentelelemtry_library"}}},
            {"log_records", std::move(items)}}}}}}}};
  return document.dump();
}

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// A POST of `body` over a handle set up once.
class BarePost {
 public:
  BarePost(const std::string& url) : url_(url) {
    curl_global_init(CURL_GLOBAL_ALL);
    curl_ = curl_easy_init();
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "X-Ravik-Tenantid: kora");
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  }
  ~BarePost() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
    curl_global_cleanup();
  }
  bool Post(const std::string& body) {
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    return curl_easy_perform(curl_) == CURLE_OK;
  }

 private:
  std::string url_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
};

void BM_ExportLogs(benchmark::State& state) {
  mav_bench::LoopbackHttpSink sink;
  const auto records = MakeRecords();
  kora::OtlpHttpExporter exporter(Options(sink.base()));
  state.counters["bytes"] =
      static_cast<double>(exporter.LogsDocument(records).size());
  for (auto _ : state) {
    if (!exporter.ExportLogs(records))
      state.SkipWithError("export failed");
  }
}
BENCHMARK(BM_ExportLogs)->Unit(benchmark::kMillisecond);

void BM_TreeBuildDumpAndBarePost(benchmark::State& state) {
  mav_bench::LoopbackHttpSink sink;
  const auto records = MakeRecords();
  BarePost post(sink.base() + "/v1/logs");
  for (auto _ : state) {
    const std::string body = TreeDocument(records);
    if (!post.Post(body))
      state.SkipWithError("post failed");
  }
}
BENCHMARK(BM_TreeBuildDumpAndBarePost)->Unit(benchmark::kMillisecond);

void BM_ExporterDocumentOnly(benchmark::State& state) {
  const auto records = MakeRecords();
  kora::OtlpHttpExporter exporter(Options("http://127.0.0.1:1"));
  for (auto _ : state)
    benchmark::DoNotOptimize(exporter.LogsDocument(records));
}
BENCHMARK(BM_ExporterDocumentOnly)->Unit(benchmark::kMillisecond);

void BM_TreeBuildDumpOnly(benchmark::State& state) {
  const auto records = MakeRecords();
  for (auto _ : state)
    benchmark::DoNotOptimize(TreeDocument(records));
}
BENCHMARK(BM_TreeBuildDumpOnly)->Unit(benchmark::kMillisecond);

void BM_CurlPosterPost(benchmark::State& state) {
  mav_bench::LoopbackHttpSink sink;
  const auto records = MakeRecords();
  const kora::OtlpHttpExporter exporter(Options(sink.base()));
  const std::string body = exporter.LogsDocument(records);
  kora::CurlPoster poster;
  const kora::CurlPostOptions options;
  const std::vector<std::string> headers = {"Content-Type: application/json",
                                            "X-Ravik-Tenantid: kora"};
  const std::string url = sink.base() + "/v1/logs";
  for (auto _ : state) {
    if (!poster.Post(url, headers, body, options).ok)
      state.SkipWithError("post failed");
  }
}
BENCHMARK(BM_CurlPosterPost)->Unit(benchmark::kMicrosecond);

void BM_BarePost(benchmark::State& state) {
  mav_bench::LoopbackHttpSink sink;
  const auto records = MakeRecords();
  const kora::OtlpHttpExporter exporter(Options(sink.base()));
  const std::string body = exporter.LogsDocument(records);
  BarePost post(sink.base() + "/v1/logs");
  for (auto _ : state) {
    if (!post.Post(body))
      state.SkipWithError("post failed");
  }
}
BENCHMARK(BM_BarePost)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
