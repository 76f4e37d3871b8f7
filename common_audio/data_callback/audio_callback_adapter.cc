/*
 * Forwards frames to whichever of three callback pointers is set: each constructor fills one and
 * leaves the others null, so the order of the tests makes no difference.
 */
#include "common_audio/data_callback/audio_callback_adapter.h"

namespace mavel {
namespace audio {

AudioCallbackAdapter::AudioCallbackAdapter(
    AudioCaptureProcessedDataCallback* callback)
    : capture_(callback) {}

AudioCallbackAdapter::AudioCallbackAdapter(AudioPlayoutDataCallback* callback)
    : playout_(callback) {}

AudioCallbackAdapter::AudioCallbackAdapter(AudioMixedAllDataCallback* callback)
    : mixed_(callback) {}

void AudioCallbackAdapter::OnAudioFrame(AudioFrame* frame) const {
  if (capture_)
    capture_->OnCaptureProcessedData(frame);
  else if (playout_)
    playout_->OnPlayoutData(frame);
  else if (mixed_)
    mixed_->OnMixedAllData(frame);
}

const void* AudioCallbackAdapter::callback() const {
  if (capture_)
    return capture_;
  if (playout_)
    return playout_;
  // Also reached when the wrapped callback is null, and then returns null.
  return mixed_;
}

}  // namespace audio
}  // namespace mavel
