/*
 * Guards one processing object and one callback pointer with a single lock, and acts as the client
 * that the processing calls. A forwarded frame goes through processing_ and comes back to
 * OnAudioFrame on the same thread, with lock_ still held. OnAudioFrame must therefore not take the
 * lock itself.
 */
#include "common_audio/data_callback/local_audio_stream_callback_holder.h"

namespace mavel {
namespace audio {

LocalAudioStreamCallbackHolder::LocalAudioStreamCallbackHolder()
    : processing_(this) {
  // The numeric fields stay zero, so the callback gets the stream's own rate, channels and length
  // until a format is set.
  DataCallbackFormat writable;
  writable.read_only = false;
  processing_.SetCallbackFormat(writable);
}

LocalAudioStreamCallbackHolder::~LocalAudioStreamCallbackHolder() = default;

void LocalAudioStreamCallbackHolder::SetDataCallback(
    LocalAudioStreamDataCallback* callback) {
  mav_base::AutoLock lock(lock_);
  callback_ = callback;
}

bool LocalAudioStreamCallbackHolder::SetDataCallbackFormat(
    const DataCallbackFormat& format) {
  mav_base::AutoLock lock(lock_);
  return processing_.SetCallbackFormat(format);
}

DataCallbackFormat LocalAudioStreamCallbackHolder::GetDataCallbackFormat() {
  mav_base::AutoLock lock(lock_);
  return processing_.callback_format();
}

void LocalAudioStreamCallbackHolder::ForwardAudioFrameToProcess(
    AudioFrame* frame) {
  mav_base::AutoLock lock(lock_);
  if (!callback_)
    return;
  processing_.RequestProcessing(frame);
}

void LocalAudioStreamCallbackHolder::ZeroBuffer() {
  mav_base::AutoLock lock(lock_);
  processing_.ZeroBuffer();
}

void LocalAudioStreamCallbackHolder::OnAudioFrame(AudioFrame* frame) {
  if (callback_)
    callback_->OnLocalAudioStreamData(frame);
}

}  // namespace audio
}  // namespace mavel
