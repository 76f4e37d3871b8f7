// The zip writer against Info-ZIP's `zip -r -6` on the same log tree: 60 MB
// of text logs and a few incompressible media files, generated once with a
// fixed seed. Reports each side's wall time and their ratio (target: the
// writer within 1.1x of zip).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/files/file_path.h"
#include "zip/zip.h"

namespace {

constexpr int64_t kTextBytes = 52 << 20;
constexpr int64_t kMediaBytes = 8 << 20;

const char* const kModules[] = {"AudioEngine", "VideoEncoder", "Signal",
                                "RoomClient",  "NetQuality",   "Jitter",
                                "Capture",     "Render"};
const char* const kMessages[] = {
    "send packet seq=%u ts=%u size=%u",
    "rtt=%ums loss=%u%% bitrate=%ukbps",
    "frame decoded w=%u h=%u pts=%u",
    "state changed from %u to %u (reason %u)",
    "queue length %u exceeds threshold %u at %u",
    "reconnect attempt %u after %ums, server %u",
};

struct Tree {
  std::filesystem::path root;
  std::filesystem::path src;
  int64_t bytes = 0;
};

void WriteTextLog(const std::filesystem::path& path,
                  int64_t size,
                  std::mt19937* rng) {
  auto next = [rng](unsigned bound) {
    return static_cast<unsigned>((*rng)() % bound);
  };
  std::ofstream out(path, std::ios::binary);
  std::string line;
  char buffer[256];
  int64_t written = 0;
  unsigned ms = next(86400000);
  while (written < size) {
    ms += next(50);
    const char level = "IIIIIIWWE"[next(9)];
    snprintf(buffer, sizeof(buffer),
             "[%c][06-15/%02u:%02u:%02u.%03u+8.0][%u,%u][%s.cc:%u] ", level,
             ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000,
             4242u, 4242u + next(12), kModules[next(std::size(kModules))],
             next(900) + 10);
    line = buffer;
    snprintf(buffer, sizeof(buffer), kMessages[next(std::size(kMessages))],
             next(100000), next(1000), next(5000));
    line += buffer;
    line += '\n';
    out << line;
    written += static_cast<int64_t>(line.size());
  }
}

void WriteMedia(const std::filesystem::path& path,
                int64_t size,
                std::mt19937* rng) {
  std::vector<uint32_t> words(static_cast<size_t>(size / 4));
  for (uint32_t& word : words)
    word = (*rng)();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()),
            static_cast<std::streamsize>(words.size() * 4));
}

const Tree& GetTree() {
  static const Tree* tree = [] {
    auto* t = new Tree;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zip-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      abort();
    t->root = pattern;
    t->src = t->root / "log";
    std::mt19937 rng(20240615);
    // Text logs: 4 days of rotated files of unequal sizes.
    int64_t text = 0;
    for (int day = 0; day < 4 && text < kTextBytes; ++day) {
      const auto dir = t->src / ("2024061" + std::to_string(day));
      std::filesystem::create_directories(dir);
      for (int part = 0; part < 12 && text < kTextBytes; ++part) {
        const int64_t size = std::min<int64_t>(
            kTextBytes - text, (256 << 10) + rng() % (1900 << 10));
        WriteTextLog(dir / ("mavel_" + std::to_string(part) + ".log"), size,
                     &rng);
        text += size;
      }
    }
    std::filesystem::create_directories(t->src / "dump");
    const char* const kMedia[] = {"record.mp4", "snapshot.jpg", "voice.aac"};
    for (const char* name : kMedia)
      WriteMedia(t->src / "dump" / name, kMediaBytes / 3, &rng);
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(t->src)) {
      if (entry.is_regular_file())
        t->bytes += static_cast<int64_t>(entry.file_size());
    }
    return t;
  }();
  return *tree;
}

// Best wall time of each side, for the ratio at the end.
double g_best_writer = 0;
double g_best_info_zip = 0;

void Record(double seconds, double* best) {
  if (*best == 0 || seconds < *best)
    *best = seconds;
}

void BM_ZipWriter(benchmark::State& state) {
  const Tree& tree = GetTree();
  const mav_base::FilePath src(tree.src.string());
  const mav_base::FilePath dest((tree.root / "writer.zip").string());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!mav_zip::Zip(src, dest, /*include_hidden_files=*/false))
      state.SkipWithError("zip failed");
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    Record(elapsed.count(), &g_best_writer);
    state.SetIterationTime(elapsed.count());
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
  state.counters["archive_MB"] =
      static_cast<double>(std::filesystem::file_size(dest.value())) / 1e6;
}

void BM_InfoZip(benchmark::State& state) {
  const Tree& tree = GetTree();
  const std::filesystem::path dest = tree.root / "infozip.zip";
  const std::string command = "cd '" + tree.src.string() +
                              "' && zip -q -r -6 '" + dest.string() + "' .";
  for (auto _ : state) {
    std::filesystem::remove(dest);
    const auto start = std::chrono::steady_clock::now();
    if (system(command.c_str()) != 0)
      state.SkipWithError("zip -r -6 failed");
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    Record(elapsed.count(), &g_best_info_zip);
    state.SetIterationTime(elapsed.count());
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
  state.counters["archive_MB"] =
      static_cast<double>(std::filesystem::file_size(dest)) / 1e6;
}

BENCHMARK(BM_ZipWriter)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_InfoZip)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best_writer > 0 && g_best_info_zip > 0) {
    printf(
        "zip tree: %.1f MB; best writer %.0f ms, best zip -r -6 %.0f ms, "
        "ratio %.2f (target <= 1.10)\n",
        static_cast<double>(GetTree().bytes) / 1e6, g_best_writer * 1e3,
        g_best_info_zip * 1e3, g_best_writer / g_best_info_zip);
  }
  std::error_code ignored;
  std::filesystem::remove_all(GetTree().root, ignored);
  return 0;
}
