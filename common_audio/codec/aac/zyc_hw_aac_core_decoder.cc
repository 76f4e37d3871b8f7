/*
 * Turns one AAC access unit at a time into PCM through a converter that pulls its input by
 * callback. SetupAudioConverter must succeed first, or DecodeAudioFrame returns null.
 * DecodeAudioFrame asks for output in small requests, while FeedUnit hands the unit over once and
 * then answers with a private status that ends the loop.
 */
#include "common_audio/codec/aac/zyc_hw_aac_core_decoder.h"

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

// The input procedure's answer once the one access unit is given.
constexpr zy_shim::OSStatus kNoMoreData = -2222;
constexpr zy_shim::UInt32 kFramesPerRequest = 128;

}  // namespace

ZyCHWAACCoreDecoder::ZyCHWAACCoreDecoder() = default;

ZyCHWAACCoreDecoder::~ZyCHWAACCoreDecoder() {
  if (converter_)
    zy_shim::AudioConverterDispose(converter_);
}

void ZyCHWAACCoreDecoder::SetupAudioConverter(int in_channels,
                                              int in_sample_rate,
                                              int out_channels,
                                              int out_sample_rate,
                                              int bits,
                                              int profile) {
  if (converter_) {
    zy_shim::AudioConverterDispose(converter_);
    converter_ = nullptr;
  }
  const bool he = profile == 2 || profile == 3;
  zy_shim::AudioStreamBasicDescription input;
  input.mFormatID = profile == 3   ? zy_shim::kAudioFormatMPEG4AAC_HE_V2
                    : profile == 2 ? zy_shim::kAudioFormatMPEG4AAC_HE
                                   : zy_shim::kAudioFormatMPEG4AAC;
  input.mSampleRate = in_sample_rate;
  // An HE packet covers 2048 frames at the doubled rate: a 24000 Hz core goes with an
  // in_sample_rate of 48000.
  input.mFramesPerPacket = he ? 2048 : 1024;
  input.mChannelsPerFrame = static_cast<zy_shim::UInt32>(in_channels);

  zy_shim::AudioStreamBasicDescription output;
  output.mFormatID = zy_shim::kAudioFormatLinearPCM;
  output.mFormatFlags = zy_shim::kAudioFormatFlagIsSignedInteger;
  output.mSampleRate = out_sample_rate;
  output.mChannelsPerFrame = static_cast<zy_shim::UInt32>(out_channels);
  output.mBitsPerChannel = static_cast<zy_shim::UInt32>(bits);
  output.mFramesPerPacket = 1;
  output.mBytesPerFrame = output.mChannelsPerFrame * output.mBitsPerChannel / 8;
  output.mBytesPerPacket = output.mBytesPerFrame;
  output_format_ = output;

  const zy_shim::OSStatus status =
      zy_shim::AudioConverterNew(&input, &output, &converter_);
  if (status != zy_shim::noErr) {
    LOG(ERROR) << "setup converter error, status: " << status;
    // DecodeAudioFrame checks this pointer before it touches chunk_, which is not resized on this
    // path.
    converter_ = nullptr;
    return;
  }
  // Room for one request of 16-bit samples: stereo takes 2 * 128 * 2 = 512 bytes. A negative count
  // becomes 0 here, as the cast to size_t would make it huge.
  chunk_.resize(static_cast<size_t>(out_channels > 0 ? out_channels : 0) *
                kFramesPerRequest * 2);
}

zy_shim::OSStatus ZyCHWAACCoreDecoder::FeedUnit(
    zy_shim::AudioConverterRef,
    zy_shim::UInt32* io_packets,
    zy_shim::AudioBufferList* io_data,
    zy_shim::AudioStreamPacketDescription** out_descriptions,
    void* user_data) {
  Input* input = static_cast<Input*>(user_data);
  // Zero packets with noErr would tell the converter that the stream has ended, and later units
  // would then need a reset.
  if (input->offered) {
    *io_packets = 0;
    return kNoMoreData;
  }
  input->offered = true;
  input->description.mStartOffset = 0;
  input->description.mVariableFramesInPacket = 0;
  input->description.mDataByteSize =
      static_cast<zy_shim::UInt32>(input->length);
  io_data->mNumberBuffers = 1;
  io_data->mBuffers[0].mNumberChannels = 0;
  io_data->mBuffers[0].mDataByteSize =
      static_cast<zy_shim::UInt32>(input->length);
  io_data->mBuffers[0].mData = const_cast<uint8_t*>(input->data);
  // The description lives in Input and not on this function's stack, because the converter reads
  // it after the return.
  if (out_descriptions)
    *out_descriptions = &input->description;
  *io_packets = 1;
  return zy_shim::noErr;
}

const std::vector<uint8_t>* ZyCHWAACCoreDecoder::DecodeAudioFrame(
    const uint8_t* data,
    size_t length,
    int64_t) {
  if (!converter_)
    return nullptr;
  Input input;
  input.data = data;
  input.length = length;
  pcm_.clear();
  for (;;) {
    zy_shim::UInt32 frames = kFramesPerRequest;
    zy_shim::AudioBufferList output;
    output.mNumberBuffers = 1;
    output.mBuffers[0].mNumberChannels = output_format_.mChannelsPerFrame;
    // Set again on each pass, because the converter replaces it with the number of bytes written.
    output.mBuffers[0].mDataByteSize =
        static_cast<zy_shim::UInt32>(chunk_.size());
    output.mBuffers[0].mData = chunk_.data();
    const zy_shim::OSStatus status = zy_shim::AudioConverterFillComplexBuffer(
        converter_, &ZyCHWAACCoreDecoder::FeedUnit, &input, &frames, &output,
        nullptr);
    // kNoMoreData is FeedUnit's own answer handed back and means the unit is used up. Another
    // status drops the PCM gathered so far for this unit.
    if (status != zy_shim::noErr && status != kNoMoreData) {
      LOG(ERROR) << "Error decoding audio stream: " << status;
      return nullptr;
    }
    // Comes before the end check, since the last request can return frames together with
    // kNoMoreData.
    if (frames > 0) {
      pcm_.insert(pcm_.end(), chunk_.begin(),
                  chunk_.begin() + output.mBuffers[0].mDataByteSize);
    }
    // A converter that gives nothing without ending the input would
    // otherwise be asked forever.
    if (status == kNoMoreData || frames == 0)
      break;
  }
  return &pcm_;
}

}  // namespace audio
}  // namespace mavel
