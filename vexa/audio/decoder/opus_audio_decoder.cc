/*
 * Turns Opus packets into 16-bit interleaved PCM, with a libopus decoder that lives across packets
 * because each frame builds on the state left by the ones before. Decode has EnsureDecoder match
 * the decoder to the packet's rate and channel count, decodes into pcm_ and fills the output only
 * when every check has passed.
 */
#include "vexa/audio/decoder/opus_audio_decoder.h"

#include <opus.h>

namespace mavel {
namespace audio {

namespace {

bool IsOpusRate(int rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 ||
         rate == 48000;
}

}  // namespace

std::unique_ptr<AudioDecoderInterface>
DefaultAudioDecoderFactory::CreateAudioDecoder(AudioCodecFormat format) {
  if (format == kAudioCodecFormatOpus)
    return std::make_unique<OpusAudioDecoder>();
  return nullptr;
}

OpusAudioDecoder::OpusAudioDecoder() : pcm_(5760 * 2) {}

OpusAudioDecoder::~OpusAudioDecoder() {
  if (decoder_)
    opus_decoder_destroy(decoder_);
}

bool OpusAudioDecoder::EnsureDecoder(int sample_rate, int channels) {
  if (decoder_ && sample_rate == sample_rate_ && channels == channels_)
    return true;
  // Checked before the old decoder is destroyed, so a packet with a bad rate, such as 44100, does
  // not cost the stream its state.
  if (!IsOpusRate(sample_rate) || (channels != 1 && channels != 2))
    return false;
  if (decoder_) {
    opus_decoder_destroy(decoder_);
    decoder_ = nullptr;
  }
  int error = OPUS_OK;
  decoder_ = opus_decoder_create(sample_rate, channels, &error);
  if (error != OPUS_OK || !decoder_) {
    decoder_ = nullptr;
    return false;
  }
  sample_rate_ = sample_rate;
  channels_ = channels;
  return true;
}

bool OpusAudioDecoder::Decode(const AudioPacket& in, AudioPacket* out) {
  const AudioPacketMetadata& m = in.metadata;
  // libopus takes an empty payload for a lost packet and would conceal it instead of failing.
  if (in.payload.size() == 0 || !EnsureDecoder(m.sample_rate, m.channels))
    return false;
  // Both this and the result count samples per channel: 11520 for mono, 5760 for stereo.
  const int max_frame = static_cast<int>(pcm_.size()) / channels_;
  const int samples =
      opus_decode(decoder_, in.payload.cdata(),
                  static_cast<opus_int32>(in.payload.size()), pcm_.data(),
                  max_frame, 0);
  if (samples <= 0)
    return false;
  const int64_t expected =
      static_cast<int64_t>(m.frame_length_ms) * m.sample_rate / 1000;
  // A 20 ms packet at 48000 Hz must give 960 samples, which in stereo makes 3840 bytes below. On a
  // mismatch `out` stays untouched, though the decoder has already moved on.
  if (samples != expected)
    return false;
  out->CopyDescription(in);
  out->metadata.codec_format = kAudioCodecFormatPCM;
  out->payload.SetData(reinterpret_cast<const uint8_t*>(pcm_.data()),
                       static_cast<size_t>(samples) * channels_ * 2);
  return true;
}

}  // namespace audio
}  // namespace mavel
