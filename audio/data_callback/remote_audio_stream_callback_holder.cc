/*
 * Passes a remote stream's frames to the app's callback: ForwardAudioFrameToProcess gives the
 * frame to `processing_`, which hands its result back through OnAudioFrame while the same lock is
 * still held.
 */
#include "audio/data_callback/remote_audio_stream_callback_holder.h"

namespace mavel {
namespace audio {

RemoteAudioStreamCallbackHolder::RemoteAudioStreamCallbackHolder(
    const std::string& id)
    : id_(id), processing_(this) {}

RemoteAudioStreamCallbackHolder::~RemoteAudioStreamCallbackHolder() = default;

void RemoteAudioStreamCallbackHolder::SetDataCallback(
    RemoteAudioStreamDataCallback* callback) {
  mav_base::AutoLock lock(lock_);
  callback_ = callback;
}

bool RemoteAudioStreamCallbackHolder::SetDataCallbackFormat(
    const DataCallbackFormat& format) {
  // The flag is set before the format is handed over, so GetDataCallbackFormat reports read-only
  // too.
  DataCallbackFormat read_only = format;
  read_only.read_only = true;
  mav_base::AutoLock lock(lock_);
  return processing_.SetCallbackFormat(read_only);
}

DataCallbackFormat RemoteAudioStreamCallbackHolder::GetDataCallbackFormat() {
  mav_base::AutoLock lock(lock_);
  return processing_.callback_format();
}

void RemoteAudioStreamCallbackHolder::ForwardAudioFrameToProcess(
    AudioFrame* frame) {
  mav_base::AutoLock lock(lock_);
  // Checked before the processing, so a stream without a callback costs no conversion.
  if (!callback_)
    return;
  processing_.RequestProcessing(frame);
}

void RemoteAudioStreamCallbackHolder::OnAudioFrame(AudioFrame* frame) {
  // Takes no lock, because ForwardAudioFrameToProcess already holds it.
  if (callback_)
    callback_->OnRemoteAudioStreamData(frame, id_);
}

}  // namespace audio
}  // namespace mavel
