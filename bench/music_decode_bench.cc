// Music decoding through the platform reader beside a bare libavformat,
// libavcodec and libswresample loop, in the same run, on the same 120 s
// 44.1 kHz stereo MP3 (made by ffmpeg in a temp folder at start): both
// decode the whole file to 48 kHz stereo s16. BM_AudioFileReaderApple goes
// through AudioFileReaderApple (demux, decode, 16-bit interleave, the SILK
// resampler); BM_BareLibavLoop decodes and resamples with libswresample in
// one step. Target: the reader (arg 48000) at least 0.9x the bare loop's
// speed (time per file at most 1.11x). The audio_ms_per_s counter gives
// decoded audio per second of CPU.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "audio/bgm/audio_file_reader_apple.h"
#include "bench/common/fixed_iterations.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kSeconds = 120;

const std::string& MusicFile() {
  static const std::string* const path = [] {
    char dir[] = "/tmp/music-bench-XXXXXX";
    if (!mkdtemp(dir))
      abort();
    auto* p = new std::string(std::string(dir) + "/m.mp3");
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
        "\"aevalsrc=0.4*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)|"
        "0.3*sin(2*PI*660*t+1):s=44100:d=" +
        std::to_string(kSeconds) + "\" -c:a libmp3lame -b:a 192k " + *p;
    if (system(cmd.c_str()) != 0) {
      fprintf(stderr, "music_decode_bench: ffmpeg failed\n");
      abort();
    }
    return p;
  }();
  return *path;
}

class Counter : public mavel::audio::AudioDecodeCallback {
 public:
  void OnDecodeData(const mavel::audio::AudioFrame* frame) override {
    bytes += frame->GetSize();
  }
  void OnDecodeError(int, const std::string&) override { done = true; }
  void OnDecodeEndOfFile() override { done = true; }
  size_t bytes = 0;
  bool done = false;
};

void BM_AudioFileReaderApple(benchmark::State& state) {
  const std::string& path = MusicFile();
  size_t bytes = 0;
  for (auto _ : state) {
    mavel::audio::AudioFileReaderApple reader;
    if (!reader.Open(path)) {
      state.SkipWithError("open failed");
      return;
    }
    reader.SetOutputAudioParameters(static_cast<int>(state.range(0)), 2);
    Counter counter;
    reader.SetDecodeDataCallback(&counter);
    while (!counter.done)
      reader.Decode();
    bytes = counter.bytes;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["audio_ms_per_s"] =
      benchmark::Counter(static_cast<double>(bytes / 192) * state.iterations(),
                         benchmark::Counter::kIsRate);
}
// Arg 48000: the target case. Arg 44100: the source's own rate, so the
// SILK resampler only copies; the difference is the resampler's share.
BENCHMARK(BM_AudioFileReaderApple)
    ->Arg(48000)
    ->Arg(44100)
    ->Unit(benchmark::kMillisecond)
    ->Apply(mav_bench::FixedIterations);

void BM_BareLibavLoop(benchmark::State& state) {
  const std::string& path = MusicFile();
  size_t bytes = 0;
  for (auto _ : state) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(fmt, nullptr) < 0) {
      state.SkipWithError("open failed");
      return;
    }
    const int index =
        av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec =
        avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000,
                        &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate, 0,
                        nullptr);
    swr_init(swr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    uint8_t* out = nullptr;
    int out_capacity = 0;
    bytes = 0;
    auto drain = [&] {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        const int max_out = swr_get_out_samples(swr, frame->nb_samples);
        if (max_out > out_capacity) {
          av_freep(&out);
          out = static_cast<uint8_t*>(av_malloc(max_out * 4));
          out_capacity = max_out;
        }
        const int n =
            swr_convert(swr, &out, max_out,
                        const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
        bytes += static_cast<size_t>(n) * 4;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(fmt, packet) >= 0) {
      if (packet->stream_index == index &&
          avcodec_send_packet(ctx, packet) >= 0)
        drain();
      av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    benchmark::DoNotOptimize(bytes);
    av_freep(&out);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
  }
  state.counters["audio_ms_per_s"] =
      benchmark::Counter(static_cast<double>(bytes / 192) * state.iterations(),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareLibavLoop)
    ->Unit(benchmark::kMillisecond)
    ->Apply(mav_bench::FixedIterations);

}  // namespace

BENCHMARK_MAIN();
