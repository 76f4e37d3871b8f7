// reportInfo on the calling thread beside a bare floor in the same run: the
// record's seven attributes copied under a mutex into a bounded deque.
// Target: at most 1.5x the floor. Both queues are emptied outside the timing
// every 1000 reports, so every timed report is queued, not dropped.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench/common/loopback_http_sink.h"
#include "benchmark/benchmark.h"
#include "kora/config/workstation_config.h"
#include "kora/telemetry/telemetry_records.h"
#include "kora/telemetry/zy_logger.h"

namespace {

constexpr int kDrainEvery = 1000;
const char kText[] = "<== onLoginResult,code=0,userId=agent7";

void SetUpAttributes(kora::ZyLogger* logger) {
  logger->setLoginInfo("agent7", 1, 1400000001);
  logger->setUserAgentStr("koraResip/2.12.0527/ios/app");
}

// What the floor queues: the record with its own copy of the attributes.
struct FloorRecord {
  uint64_t time_ns = 0;
  std::string body;
  kora::TelemetryAttributes attributes;
};

void BM_ReportInfoFloor(benchmark::State& state) {
  std::mutex mutex;
  const kora::TelemetryAttributes attributes = {
      {"client.loginSDKAppID", "1400000001"},
      {"client.loginType", "1"},
      {"client.loginUserId", "agent7"},
      {"client.platform", "ios"},
      {"client.sdkversion", "2.12.0527"},
      {"client.uui", "0123456789abcdef"},
      {"client.userAgentStr", "koraResip/2.12.0527/ios/app"}};
  std::deque<FloorRecord> queue;
  int n = 0;
  for (auto _ : state) {
    FloorRecord record;
    record.time_ns = kora::WallClockNowNs();
    record.body = kText;
    {
      std::lock_guard<std::mutex> hold(mutex);
      record.attributes = attributes;
      if (queue.size() < 1029)
        queue.push_back(std::move(record));
    }
    if (++n == kDrainEvery) {
      state.PauseTiming();
      queue.clear();
      n = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ReportInfoFloor);

void BM_ReportInfo(benchmark::State& state) {
  // Exports go to an in-process sink.
  mav_bench::LoopbackHttpSink sink;
  char path[] = "/tmp/kora_bench_configXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no configuration file");
    return;
  }
  const std::string config =
      "{\"telemetry\":{\"default\":\"" + sink.base() + "\"}}";
  if (write(fd, config.data(), config.size()) !=
      static_cast<ssize_t>(config.size())) {
    state.SkipWithError("no configuration file");
  }
  close(fd);
  setenv(kora::WorkstationConfig::kFileVariable, path, 1);
  kora::WorkstationConfig::Reload();

  kora::ZyLogger::destroyInstance();
  kora::ZyLogger* logger = kora::ZyLogger::getInstance();
  SetUpAttributes(logger);
  const std::string text = kText;
  int n = 0;
  for (auto _ : state) {
    logger->reportInfo(text);
    if (++n == kDrainEvery) {
      state.PauseTiming();
      kora::ZyLogger::destroyInstance();
      logger = kora::ZyLogger::getInstance();
      SetUpAttributes(logger);
      n = 0;
      state.ResumeTiming();
    }
  }
  kora::ZyLogger::destroyInstance();
  unsetenv(kora::WorkstationConfig::kFileVariable);
  kora::WorkstationConfig::Reload();
  unlink(path);
}
BENCHMARK(BM_ReportInfo);

}  // namespace

BENCHMARK_MAIN();
