/*
 * Turns AAC packets into PCM through one converter object. Configuration packets go to
 * HandleConfig, which has Start build the converter; other packets are decoded by it. Two sets of
 * input values are kept: the ones the configuration stated, for spotting a change, and the ones
 * given to the converter, which Start may double. The output setters swap the converter but keep
 * the input side.
 */
#include "common_audio/codec/aac/aac_decoder_apple.h"

#include "base/logging.h"
#include "common_audio/codec/aac/aac_audio_specific_config_codec.h"

namespace mavel {
namespace audio {

namespace {

constexpr int kBits = 16;

}  // namespace

AACDecoderApple::AACDecoderApple() = default;

AACDecoderApple::~AACDecoderApple() = default;

void AACDecoderApple::SetOutputSampleRate(int rate) {
  if (rate == out_sample_rate_)
    return;
  out_sample_rate_ = rate;
  RebuildConverter();
}

void AACDecoderApple::SetOutputChannels(int channels) {
  if (channels == out_channels_)
    return;
  out_channels_ = channels;
  RebuildConverter();
}

// Before the start there is nothing to replace: the setter has stored the new value and Start will
// use it. The in_ values already include the doubling done by Start, so they are passed on
// unchanged.
void AACDecoderApple::RebuildConverter() {
  if (!initialized_ || !has_converter())
    return;
  decoder_ = std::make_unique<ZyCHWAACCoreDecoder>();
  decoder_->SetupAudioConverter(in_channels_, in_sample_rate_, out_channels_,
                                out_sample_rate_, kBits, profile_);
  // Callers size their buffers by the frame length; it follows the output
  // rate as at the start.
  ComputeFrameLength();
}

// Converts the length of one access unit to output samples, rounded up so that a buffer of this
// size holds a fractional last sample. From 44100 to 48000 Hz, 1024 * 48000 / 44100 = 1114.6 gives
// 1115. The product is widened to 64 bits before the multiplication, and a zero rate leaves the
// old length.
void AACDecoderApple::ComputeFrameLength() {
  if (in_sample_rate_ == 0 || out_sample_rate_ == 0)
    return;
  const int64_t n = static_cast<int64_t>(frames_per_unit_) * out_sample_rate_;
  frame_len_samples_ =
      static_cast<int>((n + in_sample_rate_ - 1) / in_sample_rate_);
}

bool AACDecoderApple::Decode(const AudioPacket& in, AudioPacket* out) {
  if (in.payload.empty() || !out)
    return false;
  if (in.payload.size() > kMaxPayloadBytes) {
    LOG(WARNING) << "hardware decode failed, invalid length: "
                 << in.payload.size();
    return false;
  }
  // A configuration gives false even when it was accepted, so callers cannot read false as an
  // error.
  if (in.payload_kind == kAudioPayloadKindAacConfig) {
    HandleConfig(in);
    return false;
  }
  if (!initialized_ || !has_converter())
    return false;
  const std::vector<uint8_t>* pcm =
      decoder_->DecodeAudioFrame(in.payload.cdata(), in.payload.size(), 0);
  if (!pcm)
    return false;
  out->payload.SetData(pcm->data(), pcm->size());
  out->metadata.sample_rate = out_sample_rate_;
  out->metadata.channels = out_channels_;
  return true;
}

void AACDecoderApple::HandleConfig(const AudioPacket& in) {
  AACAudioSpecificConfigCodec config;
  // Decode leaves the channels alone for configurations 14 and 15. Starting from 0 makes Start
  // refuse those instead of using a made-up count.
  config.channels = 0;
  config.sample_rate = 0;
  config.profile = 0;
  if (!config.Decode(in.payload.cdata(), in.payload.size())) {
    LOG(WARNING) << "decode audio specific config failed";
    return;
  }
  // Compares with the stated values, not the in_ ones: a 24000 Hz HE-AAC stream has
  // in_sample_rate_ 48000, and comparing with that would restart the decoder at each repeated
  // header. An identical configuration leaves the running converter alone.
  if (initialized_ &&
      (config.profile != profile_ || config.sample_rate != sample_rate_ ||
       config.channels != channels_)) {
    LOG(INFO) << "recv aac seq header, need restart decoder,"
              << " profile: old[" << profile_ << "] new[" << config.profile
              << "]"
              << " sample_rate: old[" << sample_rate_ << "] new["
              << config.sample_rate << "]"
              << " channels: old[" << channels_ << "] new[" << config.channels
              << "]";
    // Dropped before Start runs, so if Start refuses the new configuration, later packets give
    // nothing rather than going through a converter set up for the old stream.
    decoder_.reset();
    initialized_ = false;
  }
  if (!initialized_)
    Start(config.profile, config.sample_rate, config.channels);
}

void AACDecoderApple::Start(int profile, int sample_rate, int channels) {
  // A configuration without a rate (an explicit frequency, which is not
  // read) cannot make a converter.
  if (sample_rate == 0 || channels == 0) {
    LOG(WARNING) << "aac hardware decoder not started, sample_rate:"
                 << sample_rate << " channels:" << channels;
    return;
  }
  in_sample_rate_ = sample_rate;
  in_channels_ = channels;
  frames_per_unit_ = 1024;
  // For HE-AAC the stated rate is that of the core, and the decoded output has twice the rate and
  // twice the frames. The duration of a unit stays the same: 1024 / 24000 s equals 2048 / 48000 s.
  // ComputeFrameLength has to come after this.
  if (profile == 2 || profile == 3) {
    in_sample_rate_ *= 2;
    in_channels_ = 2;
    frames_per_unit_ = 2048;
  }
  ComputeFrameLength();
  LOG(INFO) << "start aac hardware decoder,"
            << " profile: " << profile << " input: " << in_sample_rate_ << ","
            << in_channels_ << " output: " << out_sample_rate_ << ","
            << out_channels_;
  decoder_ = std::make_unique<ZyCHWAACCoreDecoder>();
  decoder_->SetupAudioConverter(in_channels_, in_sample_rate_, out_channels_,
                                out_sample_rate_, kBits, profile);
  // Records that a configuration was taken, not that a converter exists; Decode therefore asks
  // has_converter() as well.
  initialized_ = true;
  profile_ = profile;
  sample_rate_ = sample_rate;
  channels_ = channels;
}

}  // namespace audio
}  // namespace mavel
