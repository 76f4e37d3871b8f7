// BM_FLVDemux: the live player's FLV demuxer over a 60-s 720p FLV of
// 12 Mbit/s (H.264 + AAC, made by ffmpeg in a temporary directory), in
// random pieces of 1 B to 64 KiB as a download delivers them. The anchor,
// BM_FFmpegCopyAnchor, is ffmpeg's own demuxing of the same file to a null
// muxer ("-map 0 -c copy -f null -"), whole process, wall time; the
// target is a whole-process throughput of `kora-probe flv-demux --chunks
// random --quiet` at least that of the anchor.
// MAV_FLV_BENCH_FILE names an existing file to use instead.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "sdk/live/common/demuxer/flv_demuxer.h"

namespace {

class Sink : public mavel::live::FLVDemuxer::Client {
 public:
  void OnVideoFrame(std::unique_ptr<mavel::video::VideoFrame> f) override {
    bytes += f->data.size();
  }
  void OnAudioPacket(std::unique_ptr<mavel::audio::AudioPacket> p) override {
    bytes += p->payload.size();
  }
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>>) override {}
  size_t bytes = 0;
};

const std::string& BenchFile() {
  static const std::string path = [] {
    if (const char* given = getenv("MAV_FLV_BENCH_FILE"))
      return std::string(given);
    const std::string dir =
        (std::filesystem::temp_directory_path() / "mav-flv-bench").string();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/720p_12m.flv";
    if (!std::filesystem::exists(file)) {
      const std::string command =
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
          "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 "
          "-c:v libx264 -preset ultrafast -b:v 12M -minrate 12M -maxrate 12M "
          "-bufsize 2M -x264-params nal-hrd=cbr -g 60 -pix_fmt yuv420p "
          "-c:a aac -b:a 128k -f flv " +
          file + ".part && mv " + file + ".part " + file;
      if (system(command.c_str()) != 0)
        return std::string();
    }
    return file;
  }();
  return path;
}

const std::vector<uint8_t>& BenchBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(BenchFile(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void BM_FLVDemux(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = BenchBytes();
  if (bytes.empty()) {
    state.SkipWithError("no FLV file (is ffmpeg installed?)");
    return;
  }
  std::mt19937 rng(1);
  std::uniform_int_distribution<size_t> piece(1, 64 * 1024);
  for (auto _ : state) {
    Sink sink;
    mavel::live::FLVDemuxer demuxer(&sink);
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min(bytes.size() - at, piece(rng));
      demuxer.DeliverBuffer(
          std::make_unique<mavel::CopyOnWriteBuffer>(bytes.data() + at, n));
      at += n;
    }
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FLVDemux)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FFmpegCopyAnchor(benchmark::State& state) {
  const std::string& file = BenchFile();
  if (file.empty()) {
    state.SkipWithError("no FLV file (is ffmpeg installed?)");
    return;
  }
  const std::string command =
      "ffmpeg -v error -i " + file + " -map 0 -c copy -f null -";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations()) *
      static_cast<int64_t>(std::filesystem::file_size(file)));
}
BENCHMARK(BM_FFmpegCopyAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
