// BM_Mp4StreamWriter: the local recorder's MP4 writer writing 60 s of
// 640x360 30 fps H.264 (Annex B access units, converted to length-prefixed
// samples on the way) and 48 kHz mono AAC, interleaved by time, from Start
// to the finished file (Stop waits for it). The inputs are made by ffmpeg
// in a temporary directory and read into memory before timing.
// BM_FFmpegCopyAnchor: `ffmpeg -c copy` of the same two streams into an
// MP4 file with its index in front, whole process, wall time. Target: the
// writer at least 0.8 times the anchor's speed.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "sdk/common/local_recording/mp4_stream_writer_base.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using mavel::recording::MediaStreamWriter;

struct Inputs {
  std::string dir;
  std::string h264;
  std::string aac;
  std::vector<std::vector<uint8_t>> video;  // Annex B access units
  std::vector<bool> key;
  std::vector<std::vector<uint8_t>> audio;  // raw AAC access units
  std::vector<uint8_t> sps, pps;
};

bool ReadPackets(const std::string& path,
                 std::vector<std::vector<uint8_t>>* out,
                 std::vector<bool>* key) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) != 0)
    return false;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(in, p) >= 0) {
    out->emplace_back(p->data, p->data + p->size);
    if (key)
      key->push_back(p->flags & AV_PKT_FLAG_KEY);
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&in);
  return !out->empty();
}

const Inputs* BenchInputs() {
  static const Inputs* inputs = []() -> const Inputs* {
    auto* in = new Inputs;
    in->dir =
        (std::filesystem::temp_directory_path() / "mav-mp4-bench").string();
    std::filesystem::create_directories(in->dir);
    in->h264 = in->dir + "/in.h264";
    in->aac = in->dir + "/in.aac";
    if (!std::filesystem::exists(in->h264) ||
        !std::filesystem::exists(in->aac)) {
      const std::string command =
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30 "
          "-t 60 -c:v libx264 -preset ultrafast -bf 0 -g 60 -b:v 2M "
          "-pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 " +
          in->h264 +
          " && ffmpeg -v error -y -f lavfi -i "
          "sine=frequency=440:sample_rate=48000 -t 60 -ac 1 -c:a aac "
          "-b:a 64k -f adts " +
          in->aac;
      if (system(command.c_str()) != 0)
        return nullptr;
    }
    std::vector<std::vector<uint8_t>> adts;
    if (!ReadPackets(in->h264, &in->video, &in->key) ||
        !ReadPackets(in->aac, &adts, nullptr))
      return nullptr;
    for (const std::vector<uint8_t>& frame : adts) {
      // The ADTS header: 7 bytes, 9 with its CRC.
      const size_t header = (frame[1] & 1) ? 7 : 9;
      if (frame.size() > header)
        in->audio.emplace_back(frame.begin() + header, frame.end());
    }
    // The parameter sets lead the first access unit.
    const std::vector<uint8_t>& first = in->video.front();
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < first.size(); ++i) {
      if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1)
        starts.push_back(i + 3);
    }
    for (size_t n = 0; n < starts.size(); ++n) {
      size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : first.size();
      while (end > starts[n] && first[end - 1] == 0)
        --end;
      const int type = first[starts[n]] & 0x1F;
      std::vector<uint8_t> unit(first.begin() + starts[n], first.begin() + end);
      if (type == 7)
        in->sps = unit;
      else if (type == 8)
        in->pps = unit;
    }
    return in;
  }();
  return inputs;
}

void BM_Mp4StreamWriter(benchmark::State& state) {
  const Inputs* in = BenchInputs();
  if (!in || in->sps.empty() || in->pps.empty()) {
    state.SkipWithError("no inputs (is ffmpeg installed?)");
    return;
  }
  const std::string out = in->dir + "/ours.mp4";
  int64_t bytes = 0;
  for (auto _ : state) {
    std::filesystem::remove(out);
    scoped_refptr<MediaStreamWriter> writer =
        mavel::recording::Mp4StreamWriterBase::Create();
    mavel::audio::AudioMetadata audio;
    audio.sample_rate = 48000;
    audio.channels = 1;
    writer->SetAudioMetaData(audio);
    mavel::recording::VideoMetadata video;
    video.sps = mavel::CopyOnWriteBuffer(in->sps.data(), in->sps.size());
    video.pps = mavel::CopyOnWriteBuffer(in->pps.data(), in->pps.size());
    video.width = 640;
    video.height = 360;
    writer->SetVideoMetaData(video);
    if (writer->Start(out) != 0) {
      state.SkipWithError("Start failed");
      return;
    }
    size_t v = 0, a = 0;
    while (v < in->video.size() || a < in->audio.size()) {
      const int64_t v_ms = static_cast<int64_t>(v) * 1000 / 30;
      const int64_t a_ms = static_cast<int64_t>(a) * 1024 / 48;
      if (v < in->video.size() && (a >= in->audio.size() || v_ms <= a_ms)) {
        auto frame = std::make_unique<mavel::video::VideoFrame>();
        frame->data =
            mavel::CopyOnWriteBuffer(in->video[v].data(), in->video[v].size());
        frame->pts = v_ms;
        frame->dts = v_ms;
        frame->frame_type = in->key[v] ? mavel::video::kVideoFrameTypeIDR
                                       : mavel::video::kVideoFrameTypeP;
        writer->WriteVideoPacket(std::move(frame));
        ++v;
      } else {
        auto frame = std::make_unique<mavel::audio::AudioFrame>();
        frame->SetData(in->audio[a].data(), in->audio[a].size());
        frame->SetSampleRate(48000);
        frame->SetChannels(1);
        frame->SetAudioFrameFormat(mavel::audio::kAudioCodecFormatAACAlt);
        frame->SetTimestampInMs(static_cast<uint32_t>(a_ms));
        writer->WriteAudioPacket(std::move(frame));
        ++a;
      }
    }
    bytes = writer->Stop();
    if (bytes <= 0) {
      state.SkipWithError("Stop failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_Mp4StreamWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FFmpegCopyAnchor(benchmark::State& state) {
  const Inputs* in = BenchInputs();
  if (!in) {
    state.SkipWithError("no inputs (is ffmpeg installed?)");
    return;
  }
  const std::string command =
      "ffmpeg -v error -y -r 30 -i " + in->h264 + " -i " + in->aac +
      " -c copy -movflags +faststart " + in->dir + "/anchor.mp4";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  int64_t bytes = 0;
  for (const auto& f : in->video)
    bytes += static_cast<int64_t>(f.size());
  for (const auto& f : in->audio)
    bytes += static_cast<int64_t>(f.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_FFmpegCopyAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
