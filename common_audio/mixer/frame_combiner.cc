/*
 * Adds frames into one output block, first bringing them to a common channel count so that samples
 * line up. No frame and a single frame take short cuts; the general path starts from silence and
 * adds frame after frame. Each addition saturates on its own, so the order of the frames can
 * change the result.
 */
#include "common_audio/mixer/frame_combiner.h"

#include <string.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common_audio/base/audio_util.h"

namespace mavel {
namespace audio {

namespace {

// A zeroed block of `bytes`; the frame's storage only ever grows.
uint8_t* ZeroedBlock(AudioFrame* out, size_t bytes) {
  out->EnsureCapacity(bytes);
  out->SetSize(bytes);
  uint8_t* data = out->GetMutableData();
  if (data)
    memset(data, 0, bytes);
  return data;
}

}  // namespace

// static
void FrameCombiner::AddSaturating(const uint8_t* src,
                                  size_t bytes,
                                  uint8_t* dst) {
  if (!src || !dst)
    return;
  size_t done = 0;
#if defined(__SSE2__)
  // Sixteen bytes are eight samples, and the unaligned loads put no demand on the pointers. A
  // block of 882 bytes takes 55 rounds and leaves one sample for the call below; without SSE2 that
  // call does the whole block.
  for (; done + 16 <= bytes; done += 16) {
    const __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + done));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done),
                     _mm_adds_epi16(a, b));
  }
#endif
  util::MixAudioData(src + done, bytes - done, dst + done);
}

size_t FrameCombiner::BlockBytes(size_t channels,
                                 int sample_rate_hz,
                                 int duration_ms) {
  // A negative value would turn into a huge size in the casts below.
  if (sample_rate_hz <= 0 || duration_ms <= 0)
    return 0;
  // Rounded down to whole samples per channel before the channels are applied: 10 ms at 22050 Hz
  // is 220, not 220.5.
  const size_t samples = static_cast<size_t>(duration_ms) *
                         static_cast<size_t>(sample_rate_hz) / 1000;
  return 2 * channels * samples;
}

void FrameCombiner::Combine(std::span<AudioFrame* const> frames,
                            size_t channels,
                            int sample_rate_hz,
                            int duration_ms,
                            AudioFrame* out) const {
  const size_t bytes = BlockBytes(channels, sample_rate_hz, duration_ms);
  if (frames.empty()) {
    ZeroedBlock(out, bytes);
    return;
  }
  for (AudioFrame* frame : frames)
    util::RemixFrame(static_cast<int>(channels), frame, nullptr);
  // Nothing can clip with one frame, so zeroing and adding are skipped.
  if (frames.size() == 1) {
    out->SetData(frames[0]->GetData(), frames[0]->GetSize());
    return;
  }
  uint8_t* dst = ZeroedBlock(out, bytes);
  for (AudioFrame* frame : frames) {
    // A source may fill more or less than asked: the block keeps its
    // length, so a longer frame is cut at its end.
    AddSaturating(frame->GetData(), std::min(frame->GetSize(), bytes), dst);
  }
}

}  // namespace audio
}  // namespace mavel
