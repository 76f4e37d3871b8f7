// BM_FLVDemux: the live player's FLV demuxer over a 60-s 720p FLV of
// 12 Mbit/s (H.264 + AAC, made by ffmpeg in a temporary directory), in
// random pieces of 1 B to 64 KiB as a download delivers them. The anchor,
// BM_FFmpegCopyAnchor, is ffmpeg's own demuxing of the same file to a null
// muxer ("-map 0 -c copy -f null -"), whole process, wall time; the
// target is a whole-process throughput of `kora-probe flv-demux --chunks
// random --quiet` at least that of the anchor.
// MAV_FLV_BENCH_FILE names an existing file to use instead.
//
// BM_FLVDeliverBuffer: FLVDemuxer::DeliverBuffer over a 10-s 640x360 FLV
// of 4 Mbit/s video alone (made by ffmpeg beside the other), in the same
// random pieces, with what it costs besides time: heap blocks (operator
// new) per delivered buffer and per frame, and copies of each video byte
// taken out of the ring (bytes memcpy and memmove move inside
// DeliverBuffer, less the delivered bytes' one copy into the ring, over the
// bytes of the frames handed out). The copies are counted by wrapping the
// two calls at link time (flv_demux_bench.cmake); copies the compiler
// makes inline (a few bytes of known size) are not seen.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/allocation_counter.h"
#include "benchmark/benchmark.h"
#include "sdk/live/common/demuxer/flv_demuxer.h"

namespace {
// Bytes moved by memcpy and memmove on this thread while counting.
thread_local bool g_count_copies = false;
thread_local uint64_t g_copied = 0;
}  // namespace

extern "C" {
void* __real_memcpy(void* to, const void* from, size_t n);
void* __real_memmove(void* to, const void* from, size_t n);

void* __wrap_memcpy(void* to, const void* from, size_t n) {
  if (g_count_copies)
    g_copied += n;
  return __real_memcpy(to, from, n);
}

void* __wrap_memmove(void* to, const void* from, size_t n) {
  if (g_count_copies)
    g_copied += n;
  return __real_memmove(to, from, n);
}
}  // extern "C"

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

// The file `name` in the bench's temporary directory, made by ffmpeg with
// `arguments` the first time; empty when ffmpeg fails.
std::string MadeFile(const std::string& name, const std::string& arguments) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / "mav-flv-bench").string();
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/" + name;
  if (!std::filesystem::exists(file)) {
    const std::string command = "ffmpeg -v error -y " + arguments + " -f flv " +
                                file + ".part && mv " + file + ".part " + file;
    if (system(command.c_str()) != 0)
      return std::string();
  }
  return file;
}

std::vector<uint8_t> ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                              std::istreambuf_iterator<char>());
}

const std::string& BenchFile() {
  static const std::string path = [] {
    if (const char* given = getenv("MAV_FLV_BENCH_FILE"))
      return std::string(given);
    return MadeFile(
        "720p_12m.flv",
        "-f lavfi -i testsrc2=size=1280x720:rate=30 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 "
        "-c:v libx264 -preset ultrafast -b:v 12M -minrate 12M -maxrate 12M "
        "-bufsize 2M -x264-params nal-hrd=cbr -g 60 -pix_fmt yuv420p "
        "-c:a aac -b:a 128k");
  }();
  return path;
}

const std::vector<uint8_t>& BenchBytes() {
  static const std::vector<uint8_t> bytes = ReadAll(BenchFile());
  return bytes;
}

const std::vector<uint8_t>& VideoOnlyBytes() {
  static const std::vector<uint8_t> bytes = ReadAll(MadeFile(
      "360p_4m_video.flv",
      "-f lavfi -i testsrc2=size=640x360:rate=30 -t 10 -an "
      "-c:v libx264 -preset ultrafast -b:v 4M -minrate 4M -maxrate 4M "
      "-bufsize 1M -x264-params nal-hrd=cbr -g 60 -pix_fmt yuv420p"));
  return bytes;
}

class CountingSink : public mavel::live::FLVDemuxer::Client {
 public:
  void OnVideoFrame(std::unique_ptr<mavel::video::VideoFrame> f) override {
    video_bytes += f->data.size();
    ++frames;
  }
  void OnAudioPacket(std::unique_ptr<mavel::audio::AudioPacket>) override {}
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>>) override {}
  uint64_t video_bytes = 0;
  uint64_t frames = 0;
};

void BM_FLVDeliverBuffer(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = VideoOnlyBytes();
  if (bytes.empty()) {
    state.SkipWithError("no FLV file (is ffmpeg installed?)");
    return;
  }
  std::mt19937 rng(1);
  std::uniform_int_distribution<size_t> piece(1, 64 * 1024);
  uint64_t buffers = 0, allocations = 0, copied = 0, delivered = 0;
  uint64_t video_bytes = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<mavel::CopyOnWriteBuffer>> pieces;
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min(bytes.size() - at, piece(rng));
      pieces.push_back(
          std::make_unique<mavel::CopyOnWriteBuffer>(bytes.data() + at, n));
      at += n;
    }
    CountingSink sink;
    mavel::live::FLVDemuxer demuxer(&sink);
    state.ResumeTiming();
    for (auto& p : pieces) {
      delivered += p->size();
      const uint64_t before = mav_bench::AllocationCount();
      g_count_copies = true;
      demuxer.DeliverBuffer(std::move(p));
      g_count_copies = false;
      allocations += mav_bench::AllocationCount() - before;
    }
    buffers += pieces.size();
    video_bytes += sink.video_bytes;
    frames += sink.frames;
    state.PauseTiming();
    pieces.clear();
    state.ResumeTiming();
  }
  copied += g_copied;
  g_copied = 0;
  state.SetBytesProcessed(static_cast<int64_t>(delivered));
  const double out_of_ring = static_cast<double>(copied - delivered);
  state.counters["copies_per_video_byte"] =
      video_bytes ? out_of_ring / static_cast<double>(video_bytes) : 0;
  state.counters["copies_per_byte_with_ring"] =
      video_bytes ? static_cast<double>(copied) /
                        static_cast<double>(video_bytes)
                  : 0;
  state.counters["allocs_per_buffer"] =
      buffers ? static_cast<double>(allocations) / buffers : 0;
  state.counters["allocs_per_frame"] =
      frames ? static_cast<double>(allocations) / frames : 0;
}
BENCHMARK(BM_FLVDeliverBuffer)->Unit(benchmark::kMillisecond);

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
