/*
 * Feeds 20 ms PCM blocks to libopus and hands back Opus frames or packets. The public Encode
 * overloads check the format and pass the bytes to a shared Encode, which applies a waiting frame
 * length change, collects two blocks when frames are 40 ms, and leaves the result in output_. Init
 * must succeed first; it builds the library encoder from the options manager's choices and sizes
 * the buffers. SetBitrate acts at once and may rebuild the encoder, while SetFrameLength only
 * records a request.
 */
#include "common_audio/codec/opus/opus_encoder.h"

#include <opus.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

// Handed to the gate that SetBitrate asks before it re-creates the library encoder.
constexpr int kRecreateIntervalMs = 2000;
// Leaving this bitrate upwards starts a fresh library encoder.
constexpr int kFloorBitrateBps = 4096;

bool IsValidFrameLength(int ms) {
  return ms == 20 || ms == 40;
}

// The divisor 8000 is 8 bits per byte times 1000 ms per second. For 20 ms of 48 kHz stereo at 16
// bits: 20 * 48000 * 2 * 16 / 8000 = 3840 bytes.
size_t PcmBytes(const AudioEncodeParams& params, int ms) {
  return static_cast<size_t>(static_cast<int64_t>(ms) * params.sample_rate *
                             params.num_channels * params.bits_per_channel /
                             8000);
}

}  // namespace

OpusEncoder::OpusEncoder(const mav_base::TickClock* clock)
    : recreate_gate_(kRecreateIntervalMs, clock) {}

OpusEncoder::~OpusEncoder() {
  Close();
}

bool OpusEncoder::Init(const AudioEncodeParams& params) {
  // Every failure leaves no library encoder, also a refusal of the
  // settings: the old one would go on encoding what its owner no longer
  // asks for.
  if (params.bits_per_channel != 16) {
    LOG(ERROR) << "OpusEncoder only support 16bits per channel";
    Close();
    return false;
  }
  if (!IsValidFrameLength(params.frame_length_ms)) {
    LOG(ERROR) << "OpusEncoder doesn't support frame length: "
               << params.frame_length_ms;
    Close();
    return false;
  }
  // Stored before the steps below because Forbids40ms and ApplyFrameLength read options_, not the
  // argument.
  options_ = OpusOptionsManager::ConfigEncodeOptions(params);
  Close();

  int error = OPUS_OK;
  encoder_ = opus_encoder_create(params.sample_rate, params.num_channels,
                                 options_.application, &error);
  if (error != OPUS_OK || !encoder_) {
    LOG(ERROR) << "opus_encoder_create failed: " << opus_strerror(error);
    // The library leaves nothing behind on failure.
    encoder_ = nullptr;
    Close();
    return false;
  }

  if (Forbids40ms()) {
    if (params.frame_length_ms == 40) {
      Close();
      return false;
    }
    // A pending request outlives Init, so one for 40 ms made under the earlier settings has to be
    // dropped when the new ones forbid it.
    if (pending_frame_length_ms_.has_value() && *pending_frame_length_ms_ == 40)
      pending_frame_length_ms_.reset();
  }

  if (!ApplyFrameLength(params.frame_length_ms) ||
      !SetBitrateInternal(params.bitrate_bps)) {
    Close();
    return false;
  }
  // The application is absent here since it was already given at creation.
  const std::pair<int, int32_t> requests[] = {
      {OPUS_SET_SIGNAL_REQUEST, options_.signal},
      {OPUS_SET_VBR_REQUEST, options_.vbr},
      {OPUS_SET_VBR_CONSTRAINT_REQUEST, options_.vbr_constraint},
      {OPUS_SET_COMPLEXITY_REQUEST, options_.complexity},
      {OPUS_SET_FORCE_CHANNELS_REQUEST, options_.force_channels},
      {OPUS_SET_MAX_BANDWIDTH_REQUEST, options_.max_bandwidth},
  };
  for (const auto& [request, value] : requests) {
    // An unset option keeps the library's default. The marker is -1, distinct from OPUS_AUTO,
    // which is -1000.
    if (value == OpusOptionsManager::kUnset)
      continue;
    // The value travels as a variadic argument, so it must have exactly the type libopus reads,
    // opus_int32.
    if (opus_encoder_ctl(encoder_, request, static_cast<opus_int32>(value)) !=
        OPUS_OK) {
      Close();
      return false;
    }
  }

  // Both buffers are sized for 40 ms whatever the current length, so a later switch from 20 ms
  // needs no new Init. The half buffer needs the full 40 ms because the second block is appended
  // to it.
  output_.assign(PcmBytes(params, 40), 0);
  cached_half_.reserve(PcmBytes(params, 40));
  return true;
}

AudioEncodeParams OpusEncoder::GetEncodeParams() const {
  return options_.params;
}

void OpusEncoder::SetBitrate(int bps) {
  // Without a library encoder the new bitrate is dropped, not kept for a later Init.
  if (!encoder_)
    return;
  // Going from 4096 to 32000 rebuilds the encoder if the gate agrees; going from 8000 to 32000
  // only changes the setting.
  if (options_.params.bitrate_bps == kFloorBitrateBps &&
      bps > kFloorBitrateBps && recreate_gate_.ShouldGo()) {
    // Init overwrites options_, so it gets a copy. It applies the old bitrate again, and the new
    // one is set after it.
    const AudioEncodeParams params = options_.params;
    if (!Init(params))
      return;
  }
  SetBitrateInternal(bps);
  // A value of 0 or less is kept as given, although the library receives OPUS_AUTO for it.
  options_.params.bitrate_bps = bps;
}

void OpusEncoder::SetFrameLength(int ms) {
  if (!IsValidFrameLength(ms)) {
    LOG(ERROR) << "OpusEncoder doesn't support frame length: " << ms;
    return;
  }
  if (ms == 40 && Forbids40ms())
    return;
  // The latest request wins. At 20 ms with 40 pending, asking for 20 cancels the 40 and records
  // nothing, since 20 is already the current length.
  if (pending_frame_length_ms_.has_value() && *pending_frame_length_ms_ != ms)
    pending_frame_length_ms_.reset();
  if (ms != frame_length_ms_)
    pending_frame_length_ms_ = ms;
}

mav_base::Optional<AudioFrame> OpusEncoder::Encode(const AudioFrame& frame) {
  if (frame.GetChannels() != options_.params.num_channels ||
      frame.GetSampleRate() != options_.params.sample_rate) {
    LOG(ERROR) << "OpusEncoder::Encode() frame channels/sample_rate invalid";
    return mav_base::nullopt;
  }
  if (frame.GetFrameSizeInMs() != 20.0f) {
    LOG(ERROR) << "OpenEncoder::Encode() frame length must be 20ms";
    return mav_base::nullopt;
  }
  const int size =
      Encode(mav_base::span<const uint8_t>(frame.GetData(), frame.GetSize()));
  // Zero is also the normal answer for the first block of a 40 ms frame, not only for a failure.
  if (size <= 0)
    return mav_base::nullopt;
  AudioFrame encoded;
  // For a 40 ms frame the description comes from the second block, the one that completed it.
  encoded.CopyDescription(frame);
  encoded.SetAudioFrameFormat(kAudioCodecFormatOpus);
  // Read after the encode, which may just have switched the length.
  encoded.SetEncodedFrameDurationInMs(frame_length_ms_);
  encoded.SetData(output_.data(), static_cast<size_t>(size));
  return encoded;
}

mav_base::Optional<AudioPacket> OpusEncoder::Encode(const AudioPacket& packet) {
  const AudioPacketMetadata& m = packet.metadata;
  if (m.channels != options_.params.num_channels ||
      m.sample_rate != options_.params.sample_rate) {
    LOG(ERROR) << "OpusEncoder::Encode() frame channels/sample_rate invalid";
    return mav_base::nullopt;
  }
  // The payload must hold the 20 ms the packet announces: the library would
  // take a shorter or longer block as a frame of another duration.
  if (m.frame_length_ms != 20 || packet.payload.size() != InputBlockBytes()) {
    LOG(ERROR) << "OpenEncoder::Encode() frame length must be 20ms";
    return mav_base::nullopt;
  }
  const int size = Encode(mav_base::span<const uint8_t>(packet.payload.cdata(),
                                                        packet.payload.size()));
  if (size <= 0)
    return mav_base::nullopt;
  AudioPacket encoded(packet);
  encoded.metadata.codec_format = kAudioCodecFormatOpus;
  encoded.metadata.frame_length_ms = frame_length_ms_;
  encoded.payload.SetData(output_.data(), static_cast<size_t>(size));
  return encoded;
}

// Drops a waiting half and any pending request and returns to 20 ms. The library encoder is kept.
void OpusEncoder::Reset() {
  has_cached_half_ = false;
  pending_frame_length_ms_.reset();
  ApplyFrameLength(20);
}

void OpusEncoder::Close() {
  if (encoder_) {
    opus_encoder_destroy(encoder_);
    encoder_ = nullptr;
  }
}

bool OpusEncoder::ApplyFrameLength(int ms) {
  frame_length_ms_ = ms;
  frame_length_bytes_ = PcmBytes(options_.params, ms);
  if (!encoder_)
    return false;
  // The library must be told the duration before it gets a block of that size: with 20 ms set, it
  // would encode only the first half of a 40 ms block.
  const opus_int32 duration =
      ms == 40 ? OPUS_FRAMESIZE_40_MS : OPUS_FRAMESIZE_20_MS;
  return opus_encoder_ctl(encoder_, OPUS_SET_EXPERT_FRAME_DURATION(duration)) ==
         OPUS_OK;
}

bool OpusEncoder::SetBitrateInternal(int bps) {
  if (!encoder_)
    return false;
  const opus_int32 value = bps > 0 ? bps : OPUS_AUTO;
  return opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(value)) == OPUS_OK;
}

int OpusEncoder::Encode(mav_base::span<const uint8_t> pcm) {
  if (!encoder_)
    return 0;
  // The switch to 40 ms happens on the block in hand, which becomes the first half. This call
  // gives nothing and the next one gives the 40 ms packet.
  if (pending_frame_length_ms_.has_value() && *pending_frame_length_ms_ == 40) {
    CacheHalf(pcm);
    ApplyFrameLength(40);
    pending_frame_length_ms_.reset();
    return 0;
  }
  // With a half waiting, the switch to 20 ms is put off: this block completes the 40 ms frame
  // below, and the next call switches before it encodes.
  if (pending_frame_length_ms_.has_value() && *pending_frame_length_ms_ == 20 &&
      !has_cached_half_) {
    ApplyFrameLength(20);
    pending_frame_length_ms_.reset();
  }
  if (frame_length_ms_ == 20)
    return EncodeOneFrame(pcm);
  if (!has_cached_half_) {
    CacheHalf(pcm);
    return 0;
  }
  cached_half_.insert(cached_half_.end(), pcm.begin(), pcm.end());
  // Cleared before encoding, so even when that fails the next block starts a new frame.
  has_cached_half_ = false;
  return EncodeOneFrame(
      mav_base::span<const uint8_t>(cached_half_.data(), cached_half_.size()));
}

int OpusEncoder::EncodeOneFrame(mav_base::span<const uint8_t> pcm) {
  if (!encoder_)
    return 0;
  const int bytes_per_sample = options_.params.bits_per_channel / 8;
  // The library counts samples per channel: 3840 bytes of 16-bit stereo make 960, and a 40 ms
  // frame makes 1920.
  const int frame_size = static_cast<int>(
      pcm.size() / static_cast<size_t>(options_.params.num_channels) /
      static_cast<size_t>(bytes_per_sample));
  // Caps the packet at the PCM size of the frame and at the room in output_.
  const size_t limit = std::min(frame_length_bytes_, output_.size());
  const opus_int32 result =
      opus_encode(encoder_, reinterpret_cast<const opus_int16*>(pcm.data()),
                  frame_size, output_.data(), static_cast<opus_int32>(limit));
  if (result <= 0) {
    LOG(ERROR) << "opus_encode() failed: " << opus_strerror(result)
               << " current frame_length: " << frame_length_ms_
               << " pending frame_length: "
               << pending_frame_length_ms_.value_or(0)
               << " frame_length_bytes: " << frame_length_bytes_;
    return 0;
  }
  return result;
}

void OpusEncoder::CacheHalf(mav_base::span<const uint8_t> pcm) {
  cached_half_.assign(pcm.begin(), pcm.end());
  has_cached_half_ = true;
}

// True, for example, for 48 kHz stereo with bitrate mode 2 and encode mode 0 or 1. The same stereo
// in encode mode 2 passes, because its bandwidth is limited to super-wideband.
bool OpusEncoder::Forbids40ms() const {
  return options_.params.bitrate_mode == 2 &&
         options_.application == OPUS_APPLICATION_AUDIO &&
         options_.max_bandwidth == OPUS_BANDWIDTH_FULLBAND;
}

// Input blocks are 20 ms even while frames are 40 ms, so frame_length_bytes_ would be the wrong
// size to compare with.
size_t OpusEncoder::InputBlockBytes() const {
  return PcmBytes(options_.params, 20);
}

}  // namespace audio
}  // namespace mavel
