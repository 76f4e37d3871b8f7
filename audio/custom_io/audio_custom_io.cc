/*
 * Connects an app's own audio source and output to the engine through one fine audio buffer.
 * Pushed frames are checked, then processed in place by the buffer; pulled frames are filled from
 * its playout side if the caller's id matches the one in use. The two directions have separate
 * warning gates, so drops on one side do not silence warnings on the other.
 */
#include "audio/custom_io/audio_custom_io.h"

#include <string.h>

#include "base/logging.h"
#include "common_audio/data_callback/pcm_format.h"

namespace mavel {
namespace audio {

namespace {

constexpr int kMinCustomSampleRate = 8000;
constexpr int kMaxCustomSampleRate = 192000;

// Why a pushed frame cannot go into the capture chain, or null.
const char* BadCustomFrame(const AudioFrame& frame) {
  if (frame.GetAudioFrameFormat() != kAudioCodecFormatPCM)
    return "not PCM";
  if (frame.GetSampleRate() <= 0 || frame.GetChannels() <= 0)
    return "no sample rate or channels";
  // The channel check has to come before the size check below, which divides by a value made from
  // the channel count.
  if (frame.GetSampleRate() < kMinCustomSampleRate ||
      frame.GetSampleRate() > kMaxCustomSampleRate ||
      !IsSupportedSampleChannel(frame.GetChannels())) {
    return "unsupported format";
  }
  // Two bytes per 16-bit sample: stereo has 4-byte sample frames, so 1920 bytes pass and 1922 are
  // refused.
  const size_t frame_bytes = static_cast<size_t>(frame.GetChannels()) * 2;
  if (frame.GetSize() == 0 || frame.GetSize() % frame_bytes != 0)
    return "not whole sample frames";
  return nullptr;
}

}  // namespace

AudioCustomIO::AudioCustomIO(AudioPreprocessor* preprocessor,
                             const mav_base::TickClock* clock)
    : fine_buffer_(preprocessor),
      capture_warning_(kWarningIntervalMs, clock),
      render_warning_(kWarningIntervalMs, clock) {}

AudioCustomIO::~AudioCustomIO() = default;

void AudioCustomIO::ResetCustomCapturer() {
  fine_buffer_.ClearRecord();
}

void AudioCustomIO::SetAudioQualityParams(
    const AudioQualityDeviceParams& params) {
  quality_ = params;
  fine_buffer_.SetOutputRecordDataParams(params.sample_rate, params.channels,
                                         true);
}

void AudioCustomIO::SendCustomAudioData(AudioFrame* frame) {
  if (!frame)
    return;
  const char* bad = BadCustomFrame(*frame);
  // A bad frame never reaches the buffer, as the short circuit skips the call. Both kinds of
  // failure then share the one throttled warning.
  if (!bad &&
      fine_buffer_.DeliverRecordedDataAndWriteBack(
          frame->GetSampleRate(), frame->GetChannels(), frame->GetMutableData(),
          frame->GetSize(), frame->GetTimestampInMs())) {
    return;
  }
  if (capture_warning_.ShouldGo()) {
    LOG(WARNING) << "Drop custom audio frame: "
                 << (bad ? bad : "capture format refused")
                 << ", sample_rate=" << frame->GetSampleRate()
                 << ", channels=" << frame->GetChannels()
                 << ", bytes=" << frame->GetSize();
  }
}

void AudioCustomIO::SetCustomAudioRenderingEnabled(int64_t render_id,
                                                   bool enabled) {
  mav_base::AutoLock lock(lock_);
  // Turning off with an outdated id changes nothing: after on(7) and on(9), off(7) leaves 9 in
  // use.
  if (enabled)
    render_id_ = render_id;
  else if (render_id_ == render_id)
    render_id_ = 0;
}

bool AudioCustomIO::IsCustomAudioRenderingEnabled() {
  mav_base::AutoLock lock(lock_);
  return render_id_ != 0;
}

void AudioCustomIO::GetCustomAudioRenderingFrame(int64_t render_id,
                                                 AudioFrame* frame) {
  // Zero is also the stored value for rendering off, so without this check id 0 would count as a
  // match while rendering is off.
  if (render_id == 0 || !frame)
    return;
  bool matches;
  bool warn = false;
  {
    // Held just for the id and the warning gate; logging and the playout pull run after it is
    // released, so they do not hold up a thread that switches rendering.
    mav_base::AutoLock lock(lock_);
    matches = render_id == render_id_;
    if (!matches)
      warn = render_warning_.ShouldGo();
  }
  if (warn)
    LOG(WARNING) << "Should not get frame since mismatching of render id";
  if (frame->GetSize() == 0)
    return;
  // Also taken while rendering is off, since a non-zero id cannot equal the stored 0. Clearing the
  // payload keeps the app from playing whatever the frame held before.
  if (!matches) {
    memset(frame->GetMutableData(), 0, frame->GetSize());
    return;
  }
  fine_buffer_.GetPlayoutData(frame->GetSampleRate(), frame->GetChannels(),
                              frame->GetMutableData(), frame->GetSize(),
                              chorus_.load(std::memory_order_relaxed));
}

void AudioCustomIO::SetChorusEnable(bool enable) {
  // Relaxed order is enough because the flag guards no other data; it is read afresh at each pull.
  chorus_.store(enable, std::memory_order_relaxed);
}

}  // namespace audio
}  // namespace mavel
