/*
 * Resolves the client's format against an incoming frame and picks one of three routes: hand-over
 * without conversion, one-way conversion, or conversion with a way back into the frame. Setting a
 * format only stores it; the converters are built by the next frame that needs them and replaced
 * when the resolved format differs from the one they were built for. Both converters read into
 * block_, so a block must be used up before the next read.
 */
#include "common_audio/data_callback/audio_callback_data_processing.h"

#include <string.h>

#include "base/logging.h"

namespace mavel {
namespace audio {

AudioCallbackDataProcessing::AudioCallbackDataProcessing(Client* client)
    : client_(client) {}

AudioCallbackDataProcessing::~AudioCallbackDataProcessing() = default;

bool AudioCallbackDataProcessing::SetCallbackFormat(
    const DataCallbackFormat& format) {
  if (IsCallbackFormatEqual(format, format_))
    return true;
  if (!IsSupportedCallbackFormat(format)) {
    LOG(INFO) << "SetCallbackFormat invalid format. "
              << ConverterToPcmFormat(format).ToString();
    return false;
  }
  format_ = format;
  return true;
}

void AudioCallbackDataProcessing::RequestProcessing(AudioFrame* frame) {
  if (!frame || frame->GetSize() == 0 ||
      frame->GetAudioFrameFormat() != kAudioCodecFormatPCM ||
      frame->GetSampleRate() <= 0 || frame->GetChannels() <= 0) {
    return;
  }
  const PcmFormat input = GetPcmFormat(*frame);
  // Zero fields are filled in from this frame, so a change in the engine's stream moves the target
  // without a new SetCallbackFormat.
  const PcmFormat target = GetPcmFormat(format_, input);

  if (target == input) {
    if (format_.read_only) {
      // The engine's frame stays as it is; the client sees a copy.
      scratch_.CopyDescription(*frame);
      scratch_.SetData(frame->GetData(), frame->GetSize());
      scratch_.SetExtraData(std::move(frame->MoveExtraData()));
      client_->OnAudioFrame(&scratch_);
      scratch_.Clear();
    } else {
      client_->OnAudioFrame(frame);
    }
    return;
  }

  if (!client_converter_ || target != client_format_) {
    client_converter_ = std::make_unique<PcmFormatConverter>(target);
    client_format_ = target;
  }
  if (format_.read_only) {
    client_converter_->Write(*frame);
    // A frame may yield no block or several: at equal rates, 480-sample frames for a 1024-sample
    // client give nothing twice (960 buffered), then one block with 416 samples left over.
    while (client_converter_->Read(&block_))
      client_->OnAudioFrame(&block_);
    return;
  }

  if (!return_converter_ || input != return_format_) {
    return_converter_ = std::make_unique<PcmFormatConverter>(input);
    return_format_ = input;
  }
  client_converter_->Write(*frame);
  while (client_converter_->Read(&block_)) {
    client_->OnAudioFrame(&block_);
    return_converter_->Write(block_);
  }
  uint8_t* data = frame->GetMutableData();
  // At most one block is taken per frame. With 480-sample frames and 960-sample client blocks at
  // one rate, the first frame is silenced, the second gets the first half of the returned block
  // and the third the other half.
  if (return_converter_->Read(&block_) && block_.GetSize() == frame->GetSize())
    memcpy(data, block_.GetData(), frame->GetSize());
  else
    memset(data, 0, frame->GetSize());
}

void AudioCallbackDataProcessing::Clear() {
  if (client_converter_)
    client_converter_->Clear();
  if (return_converter_)
    return_converter_->Clear();
}

void AudioCallbackDataProcessing::ZeroBuffer() {
  if (client_converter_)
    client_converter_->ZeroBuffer();
  if (return_converter_)
    return_converter_->ZeroBuffer();
}

}  // namespace audio
}  // namespace mavel
