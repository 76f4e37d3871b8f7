// AudioPreprocessorImpl: the audio engine's capture and playout chains.
// Every captured 20 ms block passes the capture chain (energy, howling, 3A,
// the app's capture-processed callback, voice effects, the mixed callback)
// on its way to the preprocessor observers (the local audio streams); every
// block the device plays is mixed from the engine's tracks by the playout
// chain (volume, the app's playout callback, the mixed callback, the 3A
// stage's far-end reference, always in 20 ms pieces). It also holds the
// apps' data callbacks and raises the abnormal-capture events 10018 to
// 10020 under notification id 55.
//
// Owned by the audio engine, which also owns the stages it is given and
// keeps them alive past this object's end by at least the preprocess
// queue's current task (a check already running finishes with them).
// Threads: the capture chain runs on the recording thread (or the
// custom-capture caller), the playout chain on the playout thread (or the
// custom-rendering caller), possibly at the same time; they share only the
// mixed callback holder, which locks. The observer list has its own lock,
// held while observers are called. The abnormal check and the report state
// it keeps run on the audio-preprocess queue, Reset's part of that state
// included; the broadcasts on the main queue. The setters may come from any
// thread.
//
// Neither chain allocates once warm at a steady format. The playout
// chain's buffers keep the block size they grew to. The capture chain
// copies each block into a fixed ring for the abnormal check and drains it
// with a kept task; the copies it hands to the observers are pooled frame
// objects with payloads from the preprocessor's buffer pool, which come
// back when their last holder lets go, on whichever thread (the heap
// serves, counted, when the pool has none left).
#ifndef AUDIO_AUDIO_PREPROCESSOR_IMPL_H_
#define AUDIO_AUDIO_PREPROCESSOR_IMPL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_callback_interface.h"
#include "audio/audio_effects_interface.h"
#include "audio/audio_preprocessor.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "common_audio/base/audio_types.h"
#include "common_audio/base/energy_calculator.h"
#include "common_audio/base/resampled_ring_buffer.h"
#include "common_audio/base/volume_controller.h"
#include "common_audio/data_callback/audio_data_callbacks_holder.h"
#include "common_audio/data_callback/audio_mixed_all_data_callbacks_holder.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/copy_on_write_buffer_pool.h"
#include "mavel_base/core/dispatch_queue.h"
#include "mavel_base/core/kept_task.h"

namespace mavel {
namespace audio {

class Audio3aProcessorManager;
class AudioAbnormalStatsCollectorInterface;
class AudioEffectsManager;
class AudioHowlingProcessor;
class AudioMixer;
class StatsCollectorInterface;

class AudioPreprocessorImpl : public AudioPreprocessor,
                              public AudioEffectsInterface,
                              public AudioCallbackInterface {
 public:
  // The stages the chains call; none is owned. Every one may be null (the
  // chains then skip its step), but the engine always gives a 3A manager,
  // a mixer, an abnormal collector and a howling processor.
  struct Stages {
    Audio3aProcessorManager* processor_manager = nullptr;
    AudioEffectsManager* effects_manager = nullptr;
    AudioMixer* mixer = nullptr;
    StatsCollectorInterface* stats_collector = nullptr;
    AudioAbnormalStatsCollectorInterface* abnormal_stats_collector = nullptr;
    AudioHowlingProcessor* howling_processor = nullptr;
  };

  // Code and text of the abnormal events, as broadcast.
  static constexpr char kLongSilenceText[] =
      "audio capture long-time silent happens";
  static constexpr char kBoomText[] = "audio capture boom happens";
  static constexpr char kSampleLostText[] = "audio capture sample lost happens";
  // 60 s of 20 ms frames: then the sample-lost check is switched off.
  static constexpr uint64_t kSampleLostCheckFrames = 3000;
  // The events are looked at every 2 s of capture.
  static constexpr uint64_t kReportEveryFrames = 100;
  // The sixth sample-lost hit reports, and every sixth after it.
  static constexpr int32_t kSampleLostHitsToReport = 6;
  static constexpr size_t kFarEndRingBytes = 19200;
  // Frames waiting for the abnormal check: 640 ms of capture. When the
  // preprocess queue falls further behind, checks are dropped.
  static constexpr size_t kCheckRingSlots = 32;
  // The observers' copies: room for the largest 20 ms block (48 kHz
  // stereo), so that a stream converting one in place need not regrow it;
  // as many as half a second of queued packets for two observers needs.
  static constexpr size_t kObserverCopyBytes = 3840;
  static constexpr size_t kPooledObserverCopies = 64;

  // The abnormal check runs on the thread manager's audio-preprocess queue.
  explicit AudioPreprocessorImpl(const Stages& stages);
  // ... or on `preprocess_queue`.
  AudioPreprocessorImpl(const Stages& stages,
                        std::shared_ptr<DispatchQueue> preprocess_queue);
  AudioPreprocessorImpl(const AudioPreprocessorImpl&) = delete;
  AudioPreprocessorImpl& operator=(const AudioPreprocessorImpl&) = delete;
  ~AudioPreprocessorImpl() override;

  // AudioPreprocessor:
  void Reset() override;
  void RecordedFrameIsAvailable(AudioFrame* frame) override;
  int NeedMoreDataToPlay(int channels,
                         int sample_rate,
                         int duration_ms,
                         void* out) override;

  // AudioEffectsInterface:
  void SetReverbType(AudioReverbType type) override;
  void SetPitch(float pitch) override;
  void SetChangerType(AudioChangerType type) override;

  // AudioCallbackInterface:
  void AddCapture3AProcessedDataCallback(
      AudioCaptureProcessedDataCallback* callback) override;
  void RemoveCapture3AProcessedDataCallback(
      AudioCaptureProcessedDataCallback* callback) override;
  void SetCapture3AProcessedDataCallbackFormat(
      const DataCallbackFormat& format) override;
  void SetCapture3AProcessedDataCallbackDefaultFormat(
      const DataCallbackFormat& format) override;
  void AddPlayoutDataCallback(AudioPlayoutDataCallback* callback) override;
  void RemovePlayoutDataCallback(AudioPlayoutDataCallback* callback) override;
  void SetPlayoutDataCallbackFormat(const DataCallbackFormat& format) override;
  void AddMixAllDataCallback(AudioMixedAllDataCallback* callback) override;
  void RemoveMixAllDataCallback(AudioMixedAllDataCallback* callback) override;
  bool SetMixAllDataCallbackFormat(const DataCallbackFormat& format) override;

  // In insertion order, without duplicates; null is ignored.
  void AddObserver(scoped_refptr<AudioPreprocessor::Observer> observer);
  void RemoveObserver(AudioPreprocessor::Observer* observer);

  // Abnormal checks dropped because the preprocess queue was behind. On
  // the capture thread (or once capture has stopped).
  uint64_t GetDroppedAbnormalChecks() const;

  // 0..150, 100 leaves the audio untouched.
  void SetPlayoutVolume(int volume);
  int GetPlayoutVolume() const;

 private:
  // The remembered capture-processed format and the priority of its offer
  // (1 the app's, 0 the engine's default).
  struct PriorityFormat {
    DataCallbackFormat format{0, 0, 0, true};
    int32_t priority = 0;
  };

  // What the abnormal check keeps between frames, and the ring of frames
  // waiting for it. Shared with the tasks posted to the preprocess queue,
  // which hold it weakly: a task that finds it gone is dropped, and one
  // that runs keeps it alive to its end.
  class ReportState;

  void OfferCaptureProcessedFormat(const DataCallbackFormat& format,
                                   int32_t priority);
  void PostAbnormalCheck(const AudioFrame& frame);
  static void DrainIfAlive(std::weak_ptr<ReportState> state);
  // The observer's own deep copy of `frame`.
  std::unique_ptr<AudioFrame> ObserverCopy(const AudioFrame& frame);
  // Copies what `frame` holds into `out` and zeroes the rest of `length`.
  static void CopyToOutput(const AudioFrame& frame, void* out, size_t length);
  // 10 ms pulls: gathers the played audio into 20 ms far-end frames.
  void FeedFarEnd(const uint8_t* data,
                  size_t length,
                  int channels,
                  int sample_rate);
  void FeedFarEndFrame(const AudioFrame& frame);

  const Stages stages_;
  const std::shared_ptr<DispatchQueue> preprocess_queue_;

  AudioCaptureProcessedDataCallbacksHolder capture_processed_holder_;
  AudioPlayoutDataCallbacksHolder playout_holder_;
  AudioMixedAllDataCallbacksHolder mixed_all_holder_;

  mav_base::Lock format_lock_;
  PriorityFormat capture_processed_format_;

  // Capture thread only.
  EnergyCalculator energy_calculator_;

  VolumeController playout_volume_;

  const std::shared_ptr<ReportState> report_state_;
  // Posted by the capture thread when the ring needs a drain.
  KeptTask drain_task_;
  const scoped_refptr<CopyOnWriteBufferPool> copy_pool_;

  // Playout thread only: the mixed block, the far-end ring (made at the
  // first pull that is not 20 ms) and the 20 ms frame read from it.
  AudioFrame playout_frame_;
  std::unique_ptr<ResampledRingBuffer> far_end_ring_;
  AudioFrame far_end_frame_;

  mav_base::Lock observer_lock_;
  std::vector<scoped_refptr<AudioPreprocessor::Observer>> observers_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_AUDIO_PREPROCESSOR_IMPL_H_
