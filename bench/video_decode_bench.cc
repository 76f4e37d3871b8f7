// The software video decoder on 300 frames of 720p H.264 (libx264 through
// libavcodec, veryfast, no B frames, a key frame every 25), decoded by
// FFMpegVideoDecoder::DecodeFrame and, beside it on the same frames, by a
// bare avcodec_send_packet / avcodec_receive_frame loop with the same codec
// settings (one thread, low delay). Target: the decoder at least 0.95x the
// bare loop's frame rate.
#include <stdint.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "video/decoder/ffmpeg_video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 300;

// A moving gradient with some texture, encoded once per process.
const std::vector<std::vector<uint8_t>>& Frames() {
  static const std::vector<std::vector<uint8_t>>* frames = [] {
    auto* out = new std::vector<std::vector<uint8_t>>();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
      return out;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, 25};
    context->gop_size = 25;
    context->max_b_frames = 0;
    context->bit_rate = 2500000;
    av_opt_set(context->priv_data, "preset", "veryfast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(context, codec, nullptr) < 0) {
      avcodec_free_context(&context);
      return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    uint32_t noise = 1;
    for (int i = 0; i < kFrames; ++i) {
      av_frame_make_writable(frame);
      for (int p = 0; p < 3; ++p) {
        const int h = p ? kHeight / 2 : kHeight;
        const int w = p ? kWidth / 2 : kWidth;
        for (int y = 0; y < h; ++y) {
          uint8_t* row = frame->data[p] + y * frame->linesize[p];
          for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            row[x] = static_cast<uint8_t>(((x + 3 * i) ^ (y + i)) +
                                          ((noise >> 28) & 7) + p * 50);
          }
        }
      }
      frame->pts = i;
      avcodec_send_frame(context, frame);
      while (avcodec_receive_packet(context, packet) == 0) {
        out->emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
      }
    }
    avcodec_send_frame(context, nullptr);
    while (avcodec_receive_packet(context, packet) == 0) {
      out->emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
  }();
  return *frames;
}

void BM_FFMpegVideoDecoder(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>>& frames = Frames();
  if (frames.empty()) {
    state.SkipWithError("libavcodec has no libx264 encoder");
    return;
  }
  std::vector<mavel::video::VideoFrame> input(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    input[i].data =
        mavel::CopyOnWriteBuffer(frames[i].data(), frames[i].size());
    input[i].pts = static_cast<int64_t>(i);
  }
  mavel::video::FFMpegVideoDecoder decoder;
  if (decoder.Initialize(mavel::video::kVideoCodecH264) != 0) {
    state.SkipWithError("decoder did not start");
    return;
  }
  int64_t pictures = 0;
  for (auto _ : state) {
    for (const mavel::video::VideoFrame& frame : input) {
      std::pair<std::unique_ptr<mavel::video::YUVFrame>, int> result =
          decoder.DecodeFrame(&frame);
      if (result.first)
        ++pictures;
      benchmark::DoNotOptimize(result.first);
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures),
                                             benchmark::Counter::kIsRate);
}

void BM_BareSendReceive(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>>& frames = Frames();
  if (frames.empty()) {
    state.SkipWithError("libavcodec has no libx264 encoder");
    return;
  }
  // The packets' own padded copies, made once, as a caller that owns its
  // buffers would.
  std::vector<std::vector<uint8_t>> padded(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    padded[i] = frames[i];
    padded[i].resize(frames[i].size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  int64_t pictures = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < padded.size(); ++i) {
      packet->data = padded[i].data();
      packet->size = static_cast<int>(frames[i].size());
      packet->pts = static_cast<int64_t>(i);
      avcodec_send_packet(context, packet);
      while (avcodec_receive_frame(context, picture) == 0) {
        ++pictures;
        benchmark::DoNotOptimize(picture->data[0]);
      }
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures),
                                             benchmark::Counter::kIsRate);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}

BENCHMARK(BM_FFMpegVideoDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSendReceive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
