/*
 * Holds an output block whose silence is a flag: readers of a muted frame get shared zeros, and
 * asking for writable samples clears the flag.
 */
#include "common_audio/neteq/audio_frame.h"

#include <string.h>

namespace mav_webrtc {

namespace {
// Read through data() while a frame is muted.
const int16_t kZeroData[AudioFrame::kMaxDataSizeSamples] = {0};
}  // namespace

AudioFrame::AudioFrame() = default;

void AudioFrame::Reset() {
  ResetWithoutMuting();
  muted_ = true;
}

void AudioFrame::ResetWithoutMuting() {
  timestamp_ = 0;
  elapsed_time_ms_ = -1;
  ntp_time_ms_ = -1;
  samples_per_channel_ = 0;
  sample_rate_hz_ = 0;
  num_channels_ = 0;
  speech_type_ = kUndefined;
  vad_activity_ = kVadUnknown;
  profile_timestamp_ms_ = 0;
}

const int16_t* AudioFrame::data() const {
  return muted_ ? kZeroData : data_;
}

int16_t* AudioFrame::mutable_data() {
  if (muted_) {
    // A reset leaves old samples in data_, so they are cleared before a writer that fills only
    // part of it can expose them.
    memset(data_, 0, sizeof(data_));
    muted_ = false;
  }
  return data_;
}

}  // namespace mav_webrtc
