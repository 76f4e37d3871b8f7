/*
 * Wraps a libopus decoder in an instance that also remembers the last decoded frame size and the
 * DTX state. Decode handles both real payloads and, for an empty one, concealment, which asks the
 * library for as many samples as the last frame had. Create comes first and Free last; Init may
 * reset the stream in between.
 */
#include "common_audio/codec/opus/opus_decoder_glue.h"

#include <opus.h>

#include <algorithm>
#include <new>

namespace mavel {
namespace audio {

struct WebRtcOpusDecInst {
  ::OpusDecoder* decoder = nullptr;
  int sample_rate = 0;
  size_t channels = 0;
  // Samples per channel; 960 is 20 ms at 48 kHz, used for a loss before the first decoded packet.
  int prev_decoded_samples = 960;
  bool in_dtx_mode = false;
};

namespace {

// Payloads of one or two bytes are the encoder's DTX frames.
int16_t SpeechType(WebRtcOpusDecInst* inst, size_t encoded_bytes) {
  // A lost frame says nothing about the mode, so it reports the state left by the last payload.
  if (encoded_bytes == 0)
    return inst->in_dtx_mode ? 2 : 0;
  if (encoded_bytes <= 2) {
    inst->in_dtx_mode = true;
    return 2;
  }
  inst->in_dtx_mode = false;
  return 0;
}

}  // namespace

int16_t WebRtcOpus_DecoderCreate(WebRtcOpusDecInst** instance,
                                 int sample_rate,
                                 size_t channels) {
  if (!instance)
    return -7;
  auto* inst = new (std::nothrow) WebRtcOpusDecInst;
  if (!inst)
    return -1;
  int error = OPUS_OK;
  inst->decoder =
      opus_decoder_create(sample_rate, static_cast<int>(channels), &error);
  if (error != OPUS_OK || !inst->decoder) {
    delete inst;
    return static_cast<int16_t>(error != OPUS_OK ? error : OPUS_ALLOC_FAIL);
  }
  inst->sample_rate = sample_rate;
  // The caller's pointer is written only on success; after a failure it keeps its old value.
  inst->channels = channels;
  *instance = inst;
  return 0;
}

int16_t WebRtcOpus_DecoderFree(WebRtcOpusDecInst* instance) {
  if (!instance)
    return -1;
  opus_decoder_destroy(instance->decoder);
  delete instance;
  return 0;
}

void WebRtcOpus_DecoderInit(WebRtcOpusDecInst* instance) {
  opus_decoder_ctl(instance->decoder, OPUS_RESET_STATE);
  instance->in_dtx_mode = false;
}

int WebRtcOpus_Decode(WebRtcOpusDecInst* instance,
                      const uint8_t* encoded,
                      size_t encoded_bytes,
                      int16_t* output,
                      int16_t* speech_type) {
  int decoded;
  if (encoded_bytes == 0) {
    *speech_type = SpeechType(instance, encoded_bytes);
    // The remembered frame size is still the previous one here; it is updated only after the
    // decode succeeds.
    decoded = WebRtcOpus_DecodePlc(instance, output, 1);
  } else {
    decoded = opus_decode(instance->decoder, encoded,
                          static_cast<opus_int32>(encoded_bytes), output,
                          kWebRtcOpusMaxFrameSamples, 0);
    *speech_type = SpeechType(instance, encoded_bytes);
  }
  // Zero samples count as failure too, and the remembered frame size then stays as it was.
  if (decoded <= 0)
    return -1;
  instance->prev_decoded_samples = decoded;
  return decoded;
}

int WebRtcOpus_DecodePlc(WebRtcOpusDecInst* instance,
                         int16_t* output,
                         int frames) {
  // After a 40 ms frame at 48 kHz, two lost frames ask for 2 * 1920 = 3840 samples; four would be
  // 7680 and are cut to 5760, the room the output is required to have.
  const int samples = std::min(frames * instance->prev_decoded_samples,
                               kWebRtcOpusMaxFrameSamples);
  const int decoded =
      opus_decode(instance->decoder, nullptr, 0, output, samples, 0);
  return decoded > 0 ? decoded : -1;
}

}  // namespace audio
}  // namespace mavel
