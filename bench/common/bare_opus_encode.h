// The reference loop of the audio benchmarks: libopus alone with the room's
// default encoder settings (CBR 51200 bit/s, complexity 1, VoIP,
// super-wideband, 20-ms mono frames). A benchmark runs it beside the room's
// own path over the same frames.
#ifndef BENCH_COMMON_BARE_OPUS_ENCODE_H_
#define BENCH_COMMON_BARE_OPUS_ENCODE_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <benchmark/benchmark.h>
#include <opus.h>

namespace mav_bench {

// `frame_at(i)` gives the i-th frame of `frame` samples at `rate`.
inline void RunBareOpusEncode(benchmark::State& state,
                              int rate,
                              size_t frame,
                              const int16_t* (*frame_at)(size_t)) {
  int error = OPUS_OK;
  OpusEncoder* encoder =
      opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &error);
  if (error != OPUS_OK) {
    state.SkipWithError("opus_encoder_create failed");
    return;
  }
  opus_encoder_ctl(encoder,
                   OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(51200));
  opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
  opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(1));
  opus_encoder_ctl(encoder, OPUS_SET_FORCE_CHANNELS(1));
  opus_encoder_ctl(encoder,
                   OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_SUPERWIDEBAND));
  std::vector<uint8_t> out(frame * 2);
  size_t i = 0;
  for (auto _ : state) {
    const opus_int32 n =
        opus_encode(encoder, frame_at(i++), static_cast<int>(frame), out.data(),
                    static_cast<opus_int32>(out.size()));
    benchmark::DoNotOptimize(n);
  }
  opus_encoder_destroy(encoder);
}

}  // namespace mav_bench

#endif  // BENCH_COMMON_BARE_OPUS_ENCODE_H_
