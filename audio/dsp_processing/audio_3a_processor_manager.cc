/*
 * Installs a 3A processor, passes capture and echo reference audio to it, and derives the echo
 * delay from its answer. Start builds a processor without the lock and swaps it in; until then,
 * and after Stop, audio calls return without touching the frame. Played frames and the app's own
 * reference exclude each other through one flag. Timing a recorded frame and reading the echo
 * delay work as a pair: one stores a measurement, the other consumes it.
 */
#include "audio/dsp_processing/audio_3a_processor_manager.h"

#include <stdint.h>

#include <utility>

#include "audio/dsp_processing/audio_custom_3a_processor_impl.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "base/time/default_tick_clock.h"
#include "common_audio/base/audio_frame_ring_buffer.h"

namespace mavel {
namespace audio {

Audio3aProcessorManager::Audio3aProcessorManager(
    AudioDspConfigManager* dsp_config)
    : Audio3aProcessorManager(dsp_config,
                              mav_base::DefaultTickClock::GetInstance()) {}

Audio3aProcessorManager::Audio3aProcessorManager(
    AudioDspConfigManager* dsp_config,
    const mav_base::TickClock* clock)
    : dsp_config_(dsp_config), clock_(clock) {}

// Defaulted here and not in the header, because destroying the unique_ptr to the ring buffer needs
// its complete type.
Audio3aProcessorManager::~Audio3aProcessorManager() = default;

int64_t Audio3aProcessorManager::GetEchoDelayInMS() {
  mav_base::AutoLock lock(lock_);
  if (!processor_)
    return 0;
  const int delay_ms = processor_->GetEchoDelayInMS();
  // Returning here keeps a stored measurement for a later call.
  if (delay_ms <= 0)
    return 0;
  if (!process_duration_ms_.has_value())
    return delay_ms;
  const int64_t total_ms = delay_ms + *process_duration_ms_;
  // With a processor delay of 40 ms and a measured 3 ms, this call returns 43; the next returns 40
  // unless another recorded frame was timed in between.
  process_duration_ms_.reset();
  return total_ms;
}

void Audio3aProcessorManager::SetCustomImplement(int64_t creator,
                                                 int64_t destroyer) {
  if ((creator == 0) != (destroyer == 0))
    return;
  // The engine's callers pass addresses of functions in this process.
  mav_base::AutoLock lock(lock_);
  // A running app processor is unaffected: its adapter holds its own copy of the destroyer it was
  // made with.
  creator_ =
      reinterpret_cast<Audio3aProcessorCreator>(static_cast<intptr_t>(creator));
  destroyer_ = reinterpret_cast<Audio3aProcessorDestroyer>(
      static_cast<intptr_t>(destroyer));
}

void Audio3aProcessorManager::SetExternalAudioReferenceEnabled(bool enabled) {
  mav_base::AutoLock lock(lock_);
  external_reference_enabled_ = enabled;
}

void Audio3aProcessorManager::AppendExternalAudioReferencePCM(const void* data,
                                                              int size_in_bytes,
                                                              int sample_rate,
                                                              int channels) {
  if (!data || size_in_bytes <= 0 || sample_rate <= 0 || channels <= 0)
    return;
  mav_base::AutoLock lock(lock_);
  if (!processor_ || !external_reference_enabled_)
    return;
  if (!external_reference_)
    external_reference_ = std::make_unique<AudioFrameRingBuffer>();
  // Audio of another format cannot be joined to what is buffered.
  if (external_reference_->buffered_bytes() > 0 &&
      (external_reference_->sample_rate() != sample_rate ||
       external_reference_->channels() != channels)) {
    // The check on buffered bytes comes first because an empty ring has no audio that a new format
    // could conflict with.
    external_reference_->Clear();
  }
  reference_piece_.SetSampleRate(sample_rate);
  reference_piece_.SetChannels(channels);
  reference_piece_.SetData(static_cast<const uint8_t*>(data),
                           static_cast<size_t>(size_in_bytes));
  if (external_reference_->Write(reference_piece_) == 0)
    return;
  // Bytes in 20 ms of 16-bit audio: 48000 Hz stereo gives 960 * 2 * 2 = 3840. A remainder shorter
  // than one block stays in the ring and is joined by the next piece.
  const int block_bytes = sample_rate / 50 * channels * 2;
  while (external_reference_->ReadInBytes(block_bytes, &reference_frame_))
    processor_->ProcessPlayoutData(&reference_frame_);
}

void Audio3aProcessorManager::Start() {
  Audio3aProcessorCreator creator;
  Audio3aProcessorDestroyer destroyer;
  {
    // Both functions are copied under one lock, so a concurrent SetCustomImplement cannot leave a
    // creator paired with another call's destroyer.
    mav_base::AutoLock lock(lock_);
    creator = creator_;
    destroyer = destroyer_;
  }
  std::unique_ptr<Audio3aBaseProcessor> processor;
  if (creator && destroyer) {
    processor =
        std::make_unique<AudioCustom3aProcessorImpl>(creator, destroyer);
  } else {
    processor = Audio3aBaseProcessor::Create(dsp_config_);
    if (dsp_config_) {
      const Audio3aConfig config = dsp_config_->GetConfig();
      if (config.aec_mode == Audio3aConfig::kAiModelMode ||
          config.ans_mode == Audio3aConfig::kAiModelMode) {
        // The new processor is not installed yet, so preparing it holds no lock and the audio
        // threads go on with the previous one.
        processor->PrepareModelFiles();
      }
    }
  }
  // The replaced processor comes back and is destroyed here, outside the
  // lock.
  SwapProcessor(std::move(processor));
}

void Audio3aProcessorManager::Stop() {
  // Declared outside the locked block so that what is moved into them is destroyed after the lock
  // is released; the app's destroyer may run at that point.
  std::unique_ptr<Audio3aBaseProcessor> processor;
  std::unique_ptr<AudioFrameRingBuffer> reference;
  {
    mav_base::AutoLock lock(lock_);
    processor = std::move(processor_);
    reference = std::move(external_reference_);
    process_duration_ms_.reset();
  }
}

Audio3aBaseProcessor* Audio3aProcessorManager::GetProcessor() {
  mav_base::AutoLock lock(lock_);
  return processor_.get();
}

void Audio3aProcessorManager::ProcessRecordedData(AudioFrame* frame) {
  mav_base::AutoLock lock(lock_);
  if (!processor_)
    return;
  // The configuration is fetched again for each frame and set before processing, so a change
  // applies from the next recorded frame on.
  if (dsp_config_)
    processor_->SetConfig(dsp_config_->GetConfig());
  // While a measurement waits to be consumed, frames run untimed and the clock is not read.
  if (process_duration_ms_.has_value()) {
    processor_->ProcessRecordedData(frame);
    return;
  }
  const int64_t start_ms = clock_->NowMs();
  processor_->ProcessRecordedData(frame);
  process_duration_ms_ = clock_->NowMs() - start_ms;
}

void Audio3aProcessorManager::ProcessPlayoutData(const AudioFrame* frame) {
  mav_base::AutoLock lock(lock_);
  // With the external reference enabled, played frames are dropped even if the app has appended
  // nothing.
  if (processor_ && !external_reference_enabled_)
    processor_->ProcessPlayoutData(frame);
}

// Takes no lock, since the pointer is const and no state of the manager is touched.
void Audio3aProcessorManager::SetAudioAbnormalStats(uint32_t flags) {
  if (dsp_config_)
    dsp_config_->SetAudioAbnormalStats(flags);
}

int Audio3aProcessorManager::GetResetCountAndClean() {
  mav_base::AutoLock lock(lock_);
  return processor_ ? processor_->GetResetCountAndClean() : 0;
}

void Audio3aProcessorManager::StartWithProcessorForTesting(
    std::unique_ptr<Audio3aBaseProcessor> processor) {
  // The returned processor is discarded, which destroys it once SwapProcessor has released the
  // lock.
  SwapProcessor(std::move(processor));
}

std::unique_ptr<Audio3aBaseProcessor> Audio3aProcessorManager::SwapProcessor(
    std::unique_ptr<Audio3aBaseProcessor> processor) {
  mav_base::AutoLock lock(lock_);
  // After the swap the parameter holds the replaced processor, or null if there was none.
  std::swap(processor_, processor);
  return processor;
}

}  // namespace audio
}  // namespace mavel
