// A thin layer of plain functions between the Opus decoder and libopus: one
// decoder instance with the frame size of its last decode (for concealment)
// and whether the stream is in discontinuous transmission. An instance is
// used by one thread at a time.
#ifndef COMMON_AUDIO_CODEC_OPUS_OPUS_DECODER_GLUE_H_
#define COMMON_AUDIO_CODEC_OPUS_OPUS_DECODER_GLUE_H_

#include <stddef.h>
#include <stdint.h>

namespace mavel {
namespace audio {

struct WebRtcOpusDecInst;

// The largest frame a decode gives: 120 ms at 48 kHz, per channel.
constexpr int kWebRtcOpusMaxFrameSamples = 5760;

// 0, or -7 without `instance`, -1 when no instance can be allocated, or the
// library's error when it cannot make a decoder (nothing is kept).
int16_t WebRtcOpus_DecoderCreate(WebRtcOpusDecInst** instance,
                                 int sample_rate,
                                 size_t channels);
// 0, or -1 for none.
int16_t WebRtcOpus_DecoderFree(WebRtcOpusDecInst* instance);
// Resets the library decoder and leaves discontinuous transmission.
void WebRtcOpus_DecoderInit(WebRtcOpusDecInst* instance);
// Samples per channel written to `output` (room for
// kWebRtcOpusMaxFrameSamples per channel), or -1. An empty payload conceals
// one lost frame. `speech_type`: 2 for discontinuous transmission, else 0.
int WebRtcOpus_Decode(WebRtcOpusDecInst* instance,
                      const uint8_t* encoded,
                      size_t encoded_bytes,
                      int16_t* output,
                      int16_t* speech_type);
// Conceals `frames` lost frames of the last frame size; samples per channel
// or -1.
int WebRtcOpus_DecodePlc(WebRtcOpusDecInst* instance,
                         int16_t* output,
                         int frames);

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_OPUS_OPUS_DECODER_GLUE_H_
