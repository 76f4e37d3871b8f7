/*
 * Passes the channel's calls on to one Opus encoder under a single lock. The constructor creates
 * the encoder, Init stores the parameters and sets it up, and Encode then feeds it one packet at a
 * time.
 */
#include "vexa/audio/default_audio_encoder.h"

#include <utility>

namespace vexa {

DefaultAudioEncoder::DefaultAudioEncoder(
    std::unique_ptr<mavel::audio::AudioEncoderFactory> factory) {
  mav_base::AutoLock hold(lock_);
  if (factory)
    encoder_ = factory->CreateEncoder(mavel::audio::kAudioCodecFormatOpus);
}

DefaultAudioEncoder::~DefaultAudioEncoder() = default;

mavel::audio::AudioEncodeParams DefaultAudioEncoder::GetEncodeParams() const {
  // The copy is made under the lock, so a reader cannot see parameters that Init has half written.
  mav_base::AutoLock hold(lock_);
  return params_;
}

void DefaultAudioEncoder::SetEncodeBitrate(int bps) {
  mav_base::AutoLock hold(lock_);
  if (encoder_)
    encoder_->SetBitrate(bps);
}

void DefaultAudioEncoder::SetFrameLength(int ms) {
  mav_base::AutoLock hold(lock_);
  if (encoder_)
    encoder_->SetFrameLength(ms);
}

AudioSourceStats DefaultAudioEncoder::GetStats() const {
  mav_base::AutoLock hold(lock_);
  return AudioSourceStats();
}

bool DefaultAudioEncoder::Init(const mavel::audio::AudioEncodeParams& params) {
  mav_base::AutoLock hold(lock_);
  // Stored before the encoder is tried, so GetEncodeParams answers with them even when Init
  // returns false.
  params_ = params;
  return encoder_ && encoder_->Init(params);
}

void DefaultAudioEncoder::Reset() {
  mav_base::AutoLock hold(lock_);
  if (encoder_)
    encoder_->Reset();
}

mav_base::Optional<mavel::audio::AudioPacket> DefaultAudioEncoder::Encode(
    std::unique_ptr<mavel::audio::AudioPacket> packet) {
  mav_base::AutoLock hold(lock_);
  if (!encoder_ || !packet)
    return mav_base::nullopt;
  // The encoder gets a reference only; the packet is freed when this call returns.
  return encoder_->Encode(*packet);
}

}  // namespace vexa
