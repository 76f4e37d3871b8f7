// The engine's encoders beside the bare libraries in the same run, over the
// same frames:
// - OpusEncoder per 20 ms at 48 kHz, complexity 1: mono 51200 bit/s (VoIP,
//   super-wideband, one forced channel) and stereo 128000 bit/s (audio,
//   music, fullband), CBR, against opus_encode with the same requests.
//   Target: at most 1.1x.
// - AACEncoderApple::Encode per 1024 frames, 48 kHz stereo 128000 bit/s,
//   against avcodec_send_frame/avcodec_receive_packet of the native "aac"
//   encoder fed planar float. Target: at most 1.2x.
#include <math.h>
#include <opus.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <vector>

#include <benchmark/benchmark.h>

#include "common_audio/codec/aac/aac_encoder_apple.h"
#include "common_audio/codec/opus/opus_encoder.h"
#include "mavel_base/core/audio_packet.h"

namespace {

// Times the engine's Opus and AAC encoders and the bare libraries on the same synthetic PCM, so
// that dividing a pair of results gives the wrapper's overhead. Signal builds the blocks before
// timing starts, and Packets wraps them for the engine's encoders. Each benchmark sets up one
// encoder, then encodes one block per iteration, cycling through the set while the encoder keeps
// its state. A failed setup ends the benchmark before its loop.
constexpr int kRate = 48000;
// At 960 frames a block, 50 blocks last exactly one second, so the whole-number tone frequencies
// wrap from the last block to the first without a phase jump. With 1024 frames a block, the 2300
// Hz tone wraps in mid-cycle.
constexpr size_t kBlocks = 50;

// `blocks` blocks of `frames` interleaved frames of a tone mix with a
// little noise, the channels a little apart.
std::vector<std::vector<int16_t>> Signal(int channels, size_t frames) {
  std::vector<std::vector<int16_t>> blocks(kBlocks);
  uint32_t seed = 7;
  size_t t = 0;
  for (auto& block : blocks) {
    block.resize(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i, ++t) {
      for (int c = 0; c < channels; ++c) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte less 128 gives noise of -128..127, so the sum stays within 6000 + 2500 +
        // 900 + 128 = 9528 and the cast can't overflow. t runs on across blocks, which keeps the
        // tones continuous.
        const double v = 6000 * sin(2 * M_PI * (180 + 40 * c) * t / kRate) +
                         2500 * sin(2 * M_PI * 720 * t / kRate) +
                         900 * sin(2 * M_PI * 2300 * t / kRate) +
                         static_cast<int>(seed >> 24) - 128;
        block[i * channels + c] = static_cast<int16_t>(v);
      }
    }
  }
  return blocks;
}

std::vector<mavel::audio::AudioPacket> Packets(
    const std::vector<std::vector<int16_t>>& blocks,
    int channels) {
  std::vector<mavel::audio::AudioPacket> packets(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    packets[i].metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
    packets[i].metadata.sample_rate = kRate;
    packets[i].metadata.channels = channels;
    packets[i].metadata.frame_length_ms = 20;
    packets[i].payload.SetData(
        reinterpret_cast<const uint8_t*>(blocks[i].data()),
        blocks[i].size() * sizeof(int16_t));
  }
  return packets;
}

// Both Opus benchmarks take their rate from here, so their requests can't drift apart. In CBR at
// 20 ms, 51200 bit/s makes 128 bytes a packet and 128000 makes 320.
int Bitrate(int channels) {
  return channels == 1 ? 51200 : 128000;
}

void BM_BareOpusEncode(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const auto blocks = Signal(channels, kRate / 50);
  const bool stereo = channels == 2;
  int error = OPUS_OK;
  ::OpusEncoder* encoder = opus_encoder_create(
      kRate, channels, stereo ? OPUS_APPLICATION_AUDIO : OPUS_APPLICATION_VOIP,
      &error);
  if (error != OPUS_OK) {
    state.SkipWithError("opus_encoder_create failed");
    return;
  }
  opus_encoder_ctl(encoder,
                   OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(Bitrate(channels)));
  if (stereo)
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
  opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
  opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(1));
  if (!stereo)
    opus_encoder_ctl(encoder, OPUS_SET_FORCE_CHANNELS(1));
  opus_encoder_ctl(
      encoder, OPUS_SET_MAX_BANDWIDTH(stereo ? OPUS_BANDWIDTH_FULLBAND
                                             : OPUS_BANDWIDTH_SUPERWIDEBAND));
  std::vector<uint8_t> out(blocks[0].size() * 2);
  size_t i = 0;
  for (auto _ : state) {
    // opus_encode wants the frame count per channel, so 960 serves mono and stereo alike.
    const opus_int32 n =
        opus_encode(encoder, blocks[i++ % kBlocks].data(), kRate / 50,
                    out.data(), static_cast<opus_int32>(out.size()));
    benchmark::DoNotOptimize(n);
  }
  opus_encoder_destroy(encoder);
}
BENCHMARK(BM_BareOpusEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_OpusEncoder(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const auto packets = Packets(Signal(channels, kRate / 50), channels);
  mavel::audio::OpusEncoder encoder;
  mavel::audio::AudioEncodeParams params;
  params.num_channels = channels;
  params.bitrate_bps = Bitrate(channels);
  if (!encoder.Init(params)) {
    state.SkipWithError("Init failed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    // The result is destroyed at the end of each iteration, so its release is timed too.
    auto out = encoder.Encode(packets[i++ % kBlocks]);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OpusEncoder)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BareAacEncode(benchmark::State& state) {
  const auto blocks = Signal(2, 1024);
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) {
    state.SkipWithError("no aac encoder");
    return;
  }
  // The encoder reads these fields when it is opened, so they must be set before avcodec_open2.
  ctx->sample_rate = kRate;
  av_channel_layout_default(&ctx->ch_layout, 2);
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->bit_rate = 128000;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    state.SkipWithError("avcodec_open2 failed");
    return;
  }
  // Planar float frames made ahead: the bare loop does no conversion.
  std::vector<AVFrame*> frames;
  for (const auto& block : blocks) {
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = 1024;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kRate;
    av_channel_layout_default(&frame->ch_layout, 2);
    // The buffer is sized from the sample count, format and layout, so those come first. Planar
    // data gets one plane per channel.
    av_frame_get_buffer(frame, 0);
    for (int i = 0; i < 1024; ++i) {
      for (int c = 0; c < 2; ++c) {
        // Splits the interleaved samples by channel and scales them to [-1, 1): 8192 becomes 0.25
        // and -32768 becomes -1.
        reinterpret_cast<float*>(frame->data[c])[i] =
            block[static_cast<size_t>(i) * 2 + c] / 32768.0f;
      }
    }
    frames.push_back(frame);
  }
  AVPacket* packet = av_packet_alloc();
  size_t i = 0;
  int64_t pts = 0;
  for (auto _ : state) {
    AVFrame* frame = frames[i++ % kBlocks];
    // The frames are reused, so each gets a fresh pts to keep time rising: frame 0 returns after
    // 50 sends with 51200.
    frame->pts = pts;
    pts += 1024;
    avcodec_send_frame(ctx, frame);
    // One send may yield no packet, as the encoder holds input back at the start. Draining until
    // receive fails keeps the next send from being refused.
    while (avcodec_receive_packet(ctx, packet) == 0) {
      benchmark::DoNotOptimize(packet->data);
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  for (AVFrame* frame : frames)
    av_frame_free(&frame);
  avcodec_free_context(&ctx);
}
BENCHMARK(BM_BareAacEncode)->Unit(benchmark::kMicrosecond);

void BM_AACEncoderApple(benchmark::State& state) {
  const auto packets = Packets(Signal(2, 1024), 2);
  mavel::audio::AACEncoderApple encoder;
  mavel::audio::AudioEncodeParams params;
  params.num_channels = 2;
  params.bitrate_bps = 128000;
  if (!encoder.Init(params)) {
    state.SkipWithError("Init failed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    auto out = encoder.Encode(packets[i++ % kBlocks]);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_AACEncoderApple)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
