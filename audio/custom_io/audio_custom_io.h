// AudioCustomIO: lets an app stand in for the microphone and the speaker.
// Custom capture: the app pushes PCM frames, which pass the same capture
// chain as recorded audio (rebuffered into 20 ms blocks) and come back
// processed in the same frame. Custom rendering: the app pulls the mixed
// playout audio itself, under the id it turned rendering on with.
//
// Owned by the engine; the preprocessor is not owned and must outlive it.
// Custom capture runs on the app's pushing thread and custom rendering on
// its pulling thread, possibly at once; `lock_` guards the rendering id
// and its warning gate, the chorus flag is atomic. Warnings are logged at
// most once per 5 s.
#ifndef AUDIO_CUSTOM_IO_AUDIO_CUSTOM_IO_H_
#define AUDIO_CUSTOM_IO_AUDIO_CUSTOM_IO_H_

#include <stdint.h>

#include <atomic>

#include "audio/audio_preprocessor.h"
#include "audio/device/audio_device.h"
#include "audio/device/fine_audio_buffer.h"
#include "base/mavel_base/base/throtter.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioCustomIO {
 public:
  static constexpr int kWarningIntervalMs = 5000;

  // A null `clock` reads the monotonic clock; a given one is not owned.
  explicit AudioCustomIO(AudioPreprocessor* preprocessor,
                         const mav_base::TickClock* clock = nullptr);
  AudioCustomIO(const AudioCustomIO&) = delete;
  AudioCustomIO& operator=(const AudioCustomIO&) = delete;
  ~AudioCustomIO();

  // Custom capture.
  //
  // Forgets the staged capture audio at the next frame.
  void ResetCustomCapturer();
  // Blocks of 20 ms at the next supported rate from the next frame on, and
  // processed audio written back.
  void SetAudioQualityParams(const AudioQualityDeviceParams& params);
  const AudioQualityDeviceParams& audio_quality_params() const {
    return quality_;
  }
  // Runs the frame's audio through the capture chain and overwrites it with
  // the processed audio of the same length. A frame that is not 16-bit
  // PCM of one or two channels at 8 to 192 kHz in whole sample frames is
  // dropped, as is one the capture format refuses; either logs a warning.
  void SendCustomAudioData(AudioFrame* frame);

  // Custom rendering.
  //
  // On: `render_id` (non-zero) becomes the id, replacing any other. Off:
  // only the id in use turns rendering off.
  void SetCustomAudioRenderingEnabled(int64_t render_id, bool enabled);
  bool IsCustomAudioRenderingEnabled();
  // Fills the frame's whole payload with playout audio at the frame's rate
  // and channels when `render_id` is the one in use; another id gets
  // silence and a warning, id 0 nothing.
  void GetCustomAudioRenderingFrame(int64_t render_id, AudioFrame* frame);
  // Chorus pulls the playout in 10 ms chunks.
  void SetChorusEnable(bool enable);

 private:
  FineAudioBuffer fine_buffer_;
  // Pushing thread only.
  AudioQualityDeviceParams quality_{48000, 1};
  Throtter capture_warning_;

  // Guarded by `lock_`.
  mav_base::Lock lock_;
  int64_t render_id_ = 0;  // 0 = custom rendering off
  Throtter render_warning_;

  std::atomic<bool> chorus_{false};
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_CUSTOM_IO_AUDIO_CUSTOM_IO_H_
