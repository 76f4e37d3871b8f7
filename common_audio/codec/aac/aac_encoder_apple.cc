/*
 * Guards the lifetime of one AACEncoderAppleImpl and forwards to it. Init replaces the
 * implementation, Reset drops it, and without one the frame length is 0 and Encode gives nullopt.
 */
#include "common_audio/codec/aac/aac_encoder_apple.h"

namespace mavel {
namespace audio {

AACEncoderApple::AACEncoderApple() = default;

AACEncoderApple::~AACEncoderApple() {
  Reset();
}

// The implementation stays in place even when this returns false, so GetFrameLengthInBytes still
// answers from the parameters given; a converter that could not be made is caught by the
// HasConverter checks in Encode.
bool AACEncoderApple::Init(const AudioEncodeParams& params) {
  Reset();
  params_ = params;
  impl_ = std::make_unique<AACEncoderAppleImpl>();
  return impl_->CreateAudioConverterWithParams(params);
}

void AACEncoderApple::SetBitrate(int bps) {
  if (impl_)
    impl_->SetBitrateInBPS(bps);
}

size_t AACEncoderApple::GetFrameLengthInBytes() const {
  return impl_ ? impl_->FrameLengthInBytes() : 0;
}

mav_base::Optional<AudioFrame> AACEncoderApple::Encode(
    const AudioFrame& frame) {
  if (!impl_ || !impl_->HasConverter())
    return mav_base::nullopt;
  return impl_->EncodeAudioFrame(frame);
}

mav_base::Optional<AudioPacket> AACEncoderApple::Encode(
    const AudioPacket& packet) {
  if (!impl_ || !impl_->HasConverter())
    return mav_base::nullopt;
  return impl_->EncodeAudioPacket(packet);
}

void AACEncoderApple::Reset() {
  if (impl_)
    impl_->DisposeConverter();
  impl_.reset();
}

}  // namespace audio
}  // namespace mavel
