// Audio3aProcessorManager: runs the 3A stage of the capture chain. It owns
// the current 3A processor (the built-in one, or an app's processor when the
// engine's caller installed the app's creator and destroyer), feeds it every
// recorded frame, every played 20 ms frame or else the app's own echo
// reference, and reports the echo delay and the reset count.
//
// Owned by the audio engine. Recorded frames come on the audio input thread,
// played frames on the audio output thread, the external reference on the
// app's thread, and the rest from the engine's callers. One lock guards the
// state and is held while the processor runs, so the processor is never
// called on two threads at once; the processor must not call back into the
// manager. The app's creator and destroyer run outside the lock, so that the
// audio threads never wait for them.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_3A_PROCESSOR_MANAGER_H_
#define AUDIO_DSP_PROCESSING_AUDIO_3A_PROCESSOR_MANAGER_H_

#include <stdint.h>

#include <memory>

#include "audio/dsp_processing/audio_3a_base_processor.h"
#include "audio/dsp_processing/audio_3a_processor_interface.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/audio_frame.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace audio {

class AudioFrameRingBuffer;
class AudioDspConfigManager;

class Audio3aProcessorManager {
 public:
  // `dsp_config` (may be null) is not owned and outlives the manager.
  explicit Audio3aProcessorManager(AudioDspConfigManager* dsp_config);
  // `clock` times the processing of a recorded frame; not owned.
  Audio3aProcessorManager(AudioDspConfigManager* dsp_config,
                          const mav_base::TickClock* clock);
  Audio3aProcessorManager(const Audio3aProcessorManager&) = delete;
  Audio3aProcessorManager& operator=(const Audio3aProcessorManager&) = delete;
  virtual ~Audio3aProcessorManager();

  // 0 without a processor or when the processor reports none; otherwise the
  // processor's delay plus the last measured processing time of a recorded
  // frame, after which the next recorded frame is timed again.
  virtual int64_t GetEchoDelayInMS();
  // The addresses of the app's creator and destroyer functions in this
  // process, as the engine's caller hands them over. Both non-zero: stored;
  // both 0: cleared; one alone: ignored. Takes effect at the next Start.
  virtual void SetCustomImplement(int64_t creator, int64_t destroyer);
  // While enabled, the processor's echo reference is the app's PCM instead
  // of the played frames.
  virtual void SetExternalAudioReferenceEnabled(bool enabled);
  // 16-bit interleaved PCM; ignored unless a processor runs with the
  // external reference enabled, or when an argument is null or not positive.
  virtual void AppendExternalAudioReferencePCM(const void* data,
                                               int size_in_bytes,
                                               int sample_rate,
                                               int channels);

  // Makes the processor: the app's when a creator and destroyer are stored,
  // else the built-in one. Replaces (and destroys) a running processor.
  void Start();
  // Destroys the processor (the app's goes to its destroyer), the measured
  // processing time and the external reference.
  void Stop();
  // The current processor, or null. The pointer is only good while no
  // Start or Stop runs.
  Audio3aBaseProcessor* GetProcessor();

  // Capture chain, each frame (processed in place).
  void ProcessRecordedData(AudioFrame* frame);
  // Playout chain, each 20 ms frame it plays.
  void ProcessPlayoutData(const AudioFrame* frame);
  // Passed to the DSP configuration manager.
  void SetAudioAbnormalStats(uint32_t flags);
  int GetResetCountAndClean();

  // Runs `processor` as Start would run a made one.
  void StartWithProcessorForTesting(
      std::unique_ptr<Audio3aBaseProcessor> processor);

 private:
  // Installs `processor` under the lock; returns the one it replaced, for
  // the caller to destroy outside the lock.
  std::unique_ptr<Audio3aBaseProcessor> SwapProcessor(
      std::unique_ptr<Audio3aBaseProcessor> processor);

  AudioDspConfigManager* const dsp_config_;
  const mav_base::TickClock* const clock_;

  mav_base::Lock lock_;
  // The app's pair; both null or both set.
  Audio3aProcessorCreator creator_ = nullptr;
  Audio3aProcessorDestroyer destroyer_ = nullptr;
  std::unique_ptr<Audio3aBaseProcessor> processor_;
  mav_base::Optional<int64_t> process_duration_ms_;
  bool external_reference_enabled_ = false;
  // The app's echo reference, cut into 20 ms frames: the ring, the piece
  // being written and the frame being read (both reused).
  std::unique_ptr<AudioFrameRingBuffer> external_reference_;
  AudioFrame reference_piece_;
  AudioFrame reference_frame_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_3A_PROCESSOR_MANAGER_H_
