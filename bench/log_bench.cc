// Engine log lines and log files against their floors, one run each over
// the same 200,000 fixed-seed 120-byte lines:
// - BM_CompressedFile (the log-file writer, "C" files) against BM_ZlibFloor,
//   a bare deflate loop with the same settings and an fwrite + fflush per
//   line: target at least 0.85x its lines per second;
// - BM_LogMessageEndToEnd (mavel::LogMessage through the logging thread into
//   a plain file) against BM_SpdlogAsyncEndToEnd (spdlog's async logger,
//   queue 8192, blocking, a file sink flushed per line, the same prefix):
//   target at least 1.0x;
// - BM_LogMessageCall against BM_SpdlogAsyncCall: the caller's cost of one
//   emitted line, target at most 2x; BM_LogMessageRateLimitedCall is a line
//   of a call site that the default rate control holds back.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "benchmark/benchmark.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/log/log_file_writer.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/log/log_uploader_impl.h"
#include "spdlog/async.h"
#include "spdlog/sinks/basic_file_sink.h"
#include "spdlog/spdlog.h"

namespace {

constexpr int kLines = 200000;
constexpr size_t kLineBytes = 120;

const std::vector<std::string>& Lines() {
  static const std::vector<std::string>* lines = [] {
    auto* out = new std::vector<std::string>;
    std::mt19937 rng(20261231);
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < kLines; ++i) {
      std::string line = "line " + std::to_string(i) + " ";
      while (line.size() < kLineBytes - 1)
        line.push_back(static_cast<char>(letter(rng)));
      line.push_back('\n');
      out->push_back(std::move(line));
    }
    return out;
  }();
  return *lines;
}

// A fresh directory per run, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/log-bench-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() { mav_base::DeleteFileRecursively(mav_base::FilePath(path_)); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void SetLinesPerSecond(benchmark::State& state, int64_t lines) {
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsRate);
}

// One timed pass over the lines per iteration, in a fresh directory.
template <typename Pass>
void TimePasses(benchmark::State& state, Pass pass) {
  for (auto _ : state) {
    ScratchDir dir;
    pass(dir.path());
  }
  SetLinesPerSecond(state, static_cast<int64_t>(state.iterations()) * kLines);
}

void OneRun(benchmark::internal::Benchmark* benchmark) {
  benchmark->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ZlibFloor(benchmark::State& state) {
  TimePasses(state, [](const std::string& dir) {
    FILE* file = fopen((dir + "/floor.clog").c_str(), "ab");
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    unsigned char out[4096];
    for (const std::string& line : Lines()) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(line.data()));
      stream.avail_in = static_cast<uInt>(line.size());
      do {
        stream.next_out = out;
        stream.avail_out = sizeof(out);
        deflate(&stream, Z_SYNC_FLUSH);
        fwrite(out, 1, sizeof(out) - stream.avail_out, file);
      } while (stream.avail_out == 0);
      fflush(file);
    }
    deflateEnd(&stream);
    fclose(file);
  });
}
BENCHMARK(BM_ZlibFloor)->Apply(OneRun);

void BM_CompressedFile(benchmark::State& state) {
  TimePasses(state, [](const std::string& dir) {
    mavel::LogFileWriter writer{mav_base::FilePath(dir),
                                mavel::LogFileWriter::Options()};
    for (const std::string& line : Lines())
      writer.Write(line);
    writer.Finish();
  });
}
BENCHMARK(BM_CompressedFile)->Apply(OneRun);

mav_logging::LogConfig Unlimited() {
  mav_logging::LogConfig config = mavel::LogMessage::DefaultConfig();
  config.enabled = false;
  return config;
}

// Engine logging into plain files of `dir`, the console off; the uploader
// is this run's own, so that its termination waits for the last line.
class EngineLogging {
 public:
  explicit EngineLogging(const std::string& dir) {
    static bool started = [] {
      mavel::PersistStorageFactory::Initialize();
      mavel::LogSetting::SetConsoleLogEnabled(false);
      mavel::LogSetting::Initialize();
      return true;
    }();
    (void)started;
    mavel::LogUploaderInterface::SetInstanceForTesting(&uploader_);
    uploader_.Initialize(dir);
    uploader_.SetCompressEnabled(false);
  }
  ~EngineLogging() { Terminate(); }
  void Terminate() {
    if (terminated_)
      return;
    terminated_ = true;
    uploader_.Terminate();
    mavel::LogUploaderInterface::SetInstanceForTesting(nullptr);
  }

 private:
  mavel::LogUploaderImpl uploader_;
  bool terminated_ = false;
};

// The text of a line without its line break, which the logger adds.
std::string_view Text(const std::string& line) {
  return std::string_view(line.data(), line.size() - 1);
}

void EmitEngineLine(const std::string& line,
                    const mav_logging::LogConfig& config) {
  mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo, nullptr,
                    nullptr, false, nullptr, config)
          .stream()
      << Text(line);
}

std::shared_ptr<spdlog::logger> MakeSpdlog(const std::string& dir) {
  spdlog::init_thread_pool(8192, 1);
  auto sink =
      std::make_shared<spdlog::sinks::basic_file_sink_mt>(dir + "/spdlog.log");
  auto logger = std::make_shared<spdlog::async_logger>(
      "bench", sink, spdlog::thread_pool(),
      spdlog::async_overflow_policy::block);
  // The engine's prefix: level letter, local time with milliseconds and
  // offset, process and thread ids, source position.
  logger->set_pattern("[%L][%m-%d/%H:%M:%S.%e%z][%P,%t][%s:%#]%v");
  logger->flush_on(spdlog::level::trace);
  return logger;
}

void BM_LogMessageEndToEnd(benchmark::State& state) {
  const mav_logging::LogConfig config = Unlimited();
  TimePasses(state, [&config](const std::string& dir) {
    EngineLogging logging(dir);
    for (const std::string& line : Lines())
      EmitEngineLine(line, config);
    logging.Terminate();
  });
}
BENCHMARK(BM_LogMessageEndToEnd)->Apply(OneRun);

void BM_SpdlogAsyncEndToEnd(benchmark::State& state) {
  TimePasses(state, [](const std::string& dir) {
    auto logger = MakeSpdlog(dir);
    for (const std::string& line : Lines())
      SPDLOG_LOGGER_INFO(logger, "{}", Text(line));
    logger.reset();
    // Joins the worker after the queue is empty.
    spdlog::shutdown();
  });
}
BENCHMARK(BM_SpdlogAsyncEndToEnd)->Apply(OneRun);

// The caller's side only: the queue drains on its own thread, and the
// drain after the last line is not timed.
void TimeEngineCalls(benchmark::State& state,
                     const mav_logging::LogConfig& config) {
  const auto& lines = Lines();
  ScratchDir dir;
  EngineLogging logging(dir.path());
  size_t i = 0;
  for (auto _ : state) {
    EmitEngineLine(lines[i], config);
    i = (i + 1) % lines.size();
  }
}

void BM_LogMessageCall(benchmark::State& state) {
  TimeEngineCalls(state, Unlimited());
}
BENCHMARK(BM_LogMessageCall)->Iterations(kLines)->Unit(benchmark::kNanosecond);

void BM_SpdlogAsyncCall(benchmark::State& state) {
  const auto& lines = Lines();
  ScratchDir dir;
  auto logger = MakeSpdlog(dir.path());
  size_t i = 0;
  for (auto _ : state) {
    SPDLOG_LOGGER_INFO(logger, "{}", Text(lines[i]));
    i = (i + 1) % lines.size();
  }
  logger.reset();
  spdlog::shutdown();
}
BENCHMARK(BM_SpdlogAsyncCall)->Iterations(kLines)->Unit(benchmark::kNanosecond);

void BM_LogMessageRateLimitedCall(benchmark::State& state) {
  // The default rate control: 5 lines per 5 s, 50 in all.
  TimeEngineCalls(state, mavel::LogMessage::DefaultConfig());
}
BENCHMARK(BM_LogMessageRateLimitedCall)
    ->Iterations(kLines)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
