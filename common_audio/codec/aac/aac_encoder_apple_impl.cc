/*
 * Encodes PCM to AAC by driving the platform's pull-style converter from a push-style call. Encode
 * wraps the caller's block in an Input on its stack and asks for one packet; the converter then
 * calls FeedPcm to fetch the block. The packet lands in output_, which is reused from call to
 * call, and the two typed wrappers hand it on as a frame or a packet. The parameters have to be
 * stored first, since buffer size, length check and bitrate are all derived from them.
 */
#include "common_audio/codec/aac/aac_encoder_apple_impl.h"

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

// The input procedure's answer once this call's PCM is given.
constexpr zy_shim::OSStatus kNoMoreData = -2222;

// A row with 0 still counts as a match in BitrateFor, so 96000 Hz gives 0 and not the requested
// bitrate.
struct BitrateRow {
  int sample_rate;
  int bps_per_channel;
};

constexpr BitrateRow kBitrates[] = {
    {96000, 0},     {88200, 0},     {64000, 0},     {48000, 64000},
    {44100, 64000}, {32000, 54000}, {24000, 48000}, {22050, 32000},
    {16000, 32000}, {12000, 32000}, {11025, 0},     {8000, 24000},
    {7350, 0},
};

}  // namespace

AACEncoderAppleImpl::AACEncoderAppleImpl() = default;

AACEncoderAppleImpl::~AACEncoderAppleImpl() {
  DisposeConverter();
}

bool AACEncoderAppleImpl::CreateAudioConverterWithParams(
    const AudioEncodeParams& params) {
  // AudioConverterNew overwrites converter_, so an earlier converter has to be released first or
  // its handle would be lost.
  DisposeConverter();
  params_ = params;

  zy_shim::AudioStreamBasicDescription input;
  input.mFormatID = zy_shim::kAudioFormatLinearPCM;
  input.mFormatFlags = zy_shim::kAudioFormatFlagIsSignedInteger;
  input.mSampleRate = params.sample_rate;
  input.mChannelsPerFrame = static_cast<zy_shim::UInt32>(params.num_channels);
  input.mBitsPerChannel = static_cast<zy_shim::UInt32>(params.bits_per_channel);
  input.mFramesPerPacket = 1;
  // Linear PCM has one frame per packet, so both byte sizes are equal: 16-bit stereo gives 2 * 16
  // / 8 = 4.
  input.mBytesPerFrame = input.mChannelsPerFrame * input.mBitsPerChannel / 8;
  input.mBytesPerPacket = input.mBytesPerFrame;

  zy_shim::AudioStreamBasicDescription output;
  output.mFormatID = zy_shim::kAudioFormatMPEG4AAC;
  // For AAC the format flags carry the MPEG-4 object type. The byte sizes are not filled in,
  // because AAC packets vary in length.
  output.mFormatFlags = zy_shim::kMPEG4Object_AAC_LC;
  output.mSampleRate = params.sample_rate;
  output.mChannelsPerFrame = static_cast<zy_shim::UInt32>(params.num_channels);
  output.mFramesPerPacket = kFramesPerPacket;

  output_ = CopyOnWriteBuffer(0, FrameLengthInBytes());
  // One AAC encoder on this platform: no choice between a software and a
  // hardware one.
  const zy_shim::OSStatus status =
      zy_shim::AudioConverterNew(&input, &output, &converter_);
  if (status != zy_shim::noErr) {
    LOG(ERROR) << "AudioConverter create failed, result: " << status;
    converter_ = nullptr;
    return false;
  }
  return SetBitrateInBPS(params.bitrate_bps);
}

// The table wins over the request: 44100 Hz stereo gives 64000 * 2 = 128000 whatever `bps` says.
int AACEncoderAppleImpl::BitrateFor(const AudioEncodeParams& params, int bps) {
  for (const BitrateRow& row : kBitrates) {
    if (row.sample_rate == params.sample_rate)
      return row.bps_per_channel * params.num_channels;
  }
  return bps;
}

bool AACEncoderAppleImpl::SetBitrateInBPS(int bps) {
  if (!converter_) {
    LOG(WARNING) << "AudioConverter should not be nil when setting bitrate";
    return false;
  }
  const int set = BitrateFor(params_, bps);
  if (set != bps) {
    LOG(WARNING) << "Configurated aac encode bitrate [" << set
                 << "] instead of [" << bps << "].";
  }
  // The property is unsigned; without the clamp a negative request such as -1 would become
  // 4294967295.
  const zy_shim::UInt32 value = static_cast<zy_shim::UInt32>(set > 0 ? set : 0);
  const zy_shim::OSStatus status = zy_shim::AudioConverterSetProperty(
      converter_, zy_shim::kAudioConverterEncodeBitRate, sizeof(value), &value);
  if (status != zy_shim::noErr) {
    LOG(ERROR) << "AudioConverter failed to set bitrate" << status;
    return false;
  }
  return true;
}

// Called by the converter from inside AudioConverterFillComplexBuffer, possibly more than once per
// Encode. `user_data` is the Input on Encode's stack, so it must not be kept beyond that call.
zy_shim::OSStatus AACEncoderAppleImpl::FeedPcm(
    zy_shim::AudioConverterRef,
    zy_shim::UInt32* io_packets,
    zy_shim::AudioBufferList* io_data,
    zy_shim::AudioStreamPacketDescription**,
    void* user_data) {
  Input* input = static_cast<Input*>(user_data);
  // The block of this call goes in once: offered again, the converter
  // (which looks one frame ahead) would encode it twice.
  if (input->offered) {
    *io_packets = 0;
    // An error code with zero packets means "nothing for now". Zero packets with noErr would tell
    // the converter that the stream has ended, and later blocks could not follow.
    return kNoMoreData;
  }
  input->offered = true;
  io_data->mNumberBuffers = 1;
  io_data->mBuffers[0].mNumberChannels = input->channels;
  io_data->mBuffers[0].mDataByteSize =
      static_cast<zy_shim::UInt32>(input->length);
  // The buffer field is not const, hence the cast; the block itself is input. The packet count set
  // next is a count of PCM frames: 4096 bytes of 16-bit stereo are 4096 / (2 * 2) = 1024.
  io_data->mBuffers[0].mData = const_cast<uint8_t*>(input->data);
  *io_packets = static_cast<zy_shim::UInt32>(
      input->length / (input->channels * sizeof(int16_t)));
  return zy_shim::noErr;
}

int AACEncoderAppleImpl::Encode(const uint8_t* pcm, size_t length) {
  // Emptied before any check, so a failed call leaves no earlier packet in the buffer.
  output_.SetSize(0);
  if (!converter_)
    return -1;
  // Exactly one AAC frame is taken, neither less nor more: 4096 bytes for 16-bit stereo.
  // Accumulating or splitting is up to the caller.
  if (!pcm || length != FrameLengthInBytes()) {
    LOG(ERROR) << "Encode audio frame failed, code:"
               << zy_shim::kAudio_ParamError;
    return -1;
  }
  Input input;
  input.data = pcm;
  input.length = length;
  input.channels = static_cast<uint32_t>(params_.num_channels);
  output_.EnsureCapacity(FrameLengthInBytes());
  zy_shim::AudioBufferList list;
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = input.channels;
  // On entry this is the room the converter may write to, on return the bytes it wrote. The
  // capacity is therefore ensured before it and the pointer are read.
  list.mBuffers[0].mDataByteSize =
      static_cast<zy_shim::UInt32>(output_.capacity());
  list.mBuffers[0].mData = output_.data();
  zy_shim::AudioStreamPacketDescription description;
  // Also works both ways: room for one packet going in, the number produced coming out.
  zy_shim::UInt32 packets = 1;
  const zy_shim::OSStatus status = zy_shim::AudioConverterFillComplexBuffer(
      converter_, &AACEncoderAppleImpl::FeedPcm, &input, &packets, &list,
      &description);
  // Running out of this call's input is not a failure: the converter keeps
  // the block for the next packet.
  if (status != zy_shim::noErr && status != kNoMoreData) {
    LOG(ERROR) << "Encode audio frame failed, code:" << status;
    return -1;
  }
  // Without a packet the size field may still hold the capacity set above, so it counts only when
  // a packet came out.
  const size_t written = packets > 0 ? list.mBuffers[0].mDataByteSize : 0;
  output_.SetSize(written);
  return static_cast<int>(written);
}

mav_base::Optional<AudioFrame> AACEncoderAppleImpl::EncodeAudioFrame(
    const AudioFrame& frame) {
  const int size = Encode(frame.GetData(), frame.GetSize());
  // Failure (-1) and look-ahead (0) both end as nullopt; only Encode's own result tells them
  // apart.
  if (size <= 0)
    return mav_base::nullopt;
  AudioFrame encoded;
  encoded.CopyDescription(frame);
  encoded.SetAudioFrameFormat(kAudioCodecFormatAACAlt);
  encoded.SetData(output_.cdata(), output_.size());
  return encoded;
}

mav_base::Optional<AudioPacket> AACEncoderAppleImpl::EncodeAudioPacket(
    const AudioPacket& packet) {
  const int size = Encode(packet.payload.cdata(), packet.payload.size());
  if (size <= 0)
    return mav_base::nullopt;
  // Starts from a copy of the input packet so that its other fields carry over, then replaces
  // format and payload.
  AudioPacket encoded(packet);
  encoded.metadata.codec_format = kAudioCodecFormatAACAlt;
  encoded.payload.SetData(output_.cdata(), output_.size());
  return encoded;
}

// Bytes of PCM that make up one AAC frame: 2 channels * 1024 * 16 / 8 = 4096. Unset or negative
// parameters give 0, which also keeps negative values out of the unsigned casts.
size_t AACEncoderAppleImpl::FrameLengthInBytes() const {
  if (params_.num_channels <= 0 || params_.bits_per_channel <= 0)
    return 0;
  return static_cast<size_t>(params_.num_channels) * kFramesPerPacket *
         static_cast<size_t>(params_.bits_per_channel) / 8;
}

// Clearing the handle makes repeated calls harmless, which matters because a new set-up, the
// owner's Reset and the destructor all come through here.
void AACEncoderAppleImpl::DisposeConverter() {
  if (converter_) {
    zy_shim::AudioConverterDispose(converter_);
    converter_ = nullptr;
  }
}

}  // namespace audio
}  // namespace mavel
