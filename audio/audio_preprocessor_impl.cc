#include "audio/audio_preprocessor_impl.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "audio/common/audio_dump.h"
#include "audio/dsp_processing/audio_3a_processor_manager.h"
#include "audio/dsp_processing/audio_effects_manager.h"
#include "audio/dsp_processing/audio_howling_processor.h"
#include "audio/statistics/audio_abnormal_stats_collector_interface.h"
#include "audio/statistics/stats_collector_interface.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "common_audio/mixer/audio_mixer.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/core/thread_manager.h"

namespace mavel {
namespace audio {

namespace {

using AbnormalEventCallback =
    std::function<void(ZyAbnormalEvent, const std::string&)>;

// The playout callback's format at construction and after Reset: 20 ms of
// 48 kHz stereo, written back into the played block.
constexpr DataCallbackFormat kDefaultPlayoutCallbackFormat{48000, 2, 960,
                                                           false};

// How long the preprocessor's end waits for a running abnormal check (a
// check takes well under a millisecond).
constexpr mav_base::TimeDelta kCheckEndWait =
    mav_base::TimeDelta::FromSeconds(5);

void Dump(AudioDumpPoint point, const AudioFrame* frame) {
  AudioDump::Get()->Write(point, frame);
}

int16_t FrameEnergy(EnergyCalculator* calculator, const AudioFrame& frame) {
  return static_cast<int16_t>(
      calculator->Calculate(frame.GetData(), frame.GetSize()));
}

// On the main queue, where the notification centre lives.
void PostBroadcast(ZyAbnormalEvent event, const char* text) {
  core::GetMainQueue()->ForceAsync(
      FROM_HERE, std::function<void()>([event, text] {
        core::BroadcastEvent<AbnormalEventCallback>(
            core::NotificationId::kAudioAbnormalEvent, std::string(), event,
            std::string(text));
      }));
}

}  // namespace

class AudioPreprocessorImpl::ReportState {
 public:
  ReportState(AudioAbnormalStatsCollectorInterface* collector,
              Audio3aProcessorManager* processor_manager)
      : collector_(collector), processor_manager_(processor_manager) {}

  // On the capture thread: copies `frame` into the next free slot. Returns
  // true when a drain has to be posted (no drain is queued or running that
  // would still see this frame). A full ring drops the check.
  bool Push(const AudioFrame& frame) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kCheckRingSlots) {
      ++dropped_checks_;
      if (!dropping_) {
        dropping_ = true;
        LOG(WARNING) << "abnormal capture check behind, dropping checks";
      }
      return false;
    }
    dropping_ = false;
    AudioFrame& slot = slots_[tail % kCheckRingSlots];
    slot.CopyDescription(frame);
    slot.EnsureCapacity(frame.GetSize());
    slot.SetSize(frame.GetSize());
    if (frame.GetSize() > 0)
      memcpy(slot.GetMutableData(), frame.GetData(), frame.GetSize());
    tail_.store(tail + 1, std::memory_order_seq_cst);
    return !drain_pending_.exchange(true, std::memory_order_seq_cst);
  }

  // On the preprocess queue: checks every frame pushed so far. Stays until
  // the ring is empty with no drain pending, so a frame pushed while this
  // runs is either checked here or has its own drain posted.
  void Drain() {
    for (;;) {
      DrainRing();
      drain_pending_.store(false, std::memory_order_seq_cst);
      if (head_.load(std::memory_order_relaxed) ==
          tail_.load(std::memory_order_seq_cst)) {
        return;
      }
      if (drain_pending_.exchange(true, std::memory_order_seq_cst))
        return;  // the pusher posted a drain of its own
    }
  }

  // Any thread: the report state starts over from the next frame pushed,
  // in order with the checks. The caller then posts a drain, which applies
  // it when no frame is left before it. Of two Resets before the first
  // applies, the later holds.
  void RequestReset() {
    reset_at_.store(tail_.load(std::memory_order_seq_cst),
                    std::memory_order_seq_cst);
  }

  // Capture thread only.
  uint64_t dropped_checks() const { return dropped_checks_; }

  // On the preprocess queue.
  void Check(const AudioFrame& frame) {
    if (frame_count_ == kSampleLostCheckFrames)
      collector_->DisableSampleLostCheck();
    const uint32_t flags = collector_->UpdateStats(&frame);
    if (processor_manager_)
      processor_manager_->SetAudioAbnormalStats(flags);
    ++frame_count_;
    if (frame_count_ % kReportEveryFrames != 0)
      return;
    if ((flags & AudioAbnormalStatsCollectorInterface::kLongSilence) &&
        silence_reportable_) {
      silence_reportable_ = false;
      LOG(WARNING) << kLongSilenceText;
      PostBroadcast(kZyAbnormalEventLongSilence, kLongSilenceText);
    }
    if ((flags & AudioAbnormalStatsCollectorInterface::kBoom) &&
        boom_reportable_) {
      boom_reportable_ = false;
      LOG(WARNING) << kBoomText;
      PostBroadcast(kZyAbnormalEventBoom, kBoomText);
    }
    if (flags & AudioAbnormalStatsCollectorInterface::kSampleLost) {
      if (sample_lost_hits_.fetch_add(1) >= kSampleLostHitsToReport - 1) {
        sample_lost_hits_.store(0);
        LOG(WARNING) << kSampleLostText;
        PostBroadcast(kZyAbnormalEventSampleLost, kSampleLostText);
      }
    }
  }

  // On the preprocess queue, in order with the checks.
  void Reset() {
    if (collector_)
      collector_->DisableSampleLostCheck();
    frame_count_ = 0;
    silence_reportable_ = true;
    boom_reportable_ = true;
    sample_lost_hits_.store(0);
  }

 private:
  AudioAbnormalStatsCollectorInterface* const collector_;
  Audio3aProcessorManager* const processor_manager_;
  void DrainRing() {
    uint64_t head = head_.load(std::memory_order_relaxed);
    ApplyResetAt(head);
    while (head != tail_.load(std::memory_order_acquire)) {
      ApplyResetAt(head);
      Check(slots_[head % kCheckRingSlots]);
      ++head;
      head_.store(head, std::memory_order_release);
    }
    ApplyResetAt(head);
  }

  void ApplyResetAt(uint64_t head) {
    const uint64_t at = reset_at_.load(std::memory_order_seq_cst);
    if (at > head)
      return;
    uint64_t expected = at;
    if (reset_at_.compare_exchange_strong(expected, kNoReset)) {
      Reset();
    }
  }

  static constexpr uint64_t kNoReset = UINT64_MAX;

  // Single producer (the capture thread), single consumer (the preprocess
  // queue); the slots keep their storage, so a warm ring allocates nothing.
  AudioFrame slots_[kCheckRingSlots];
  std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> tail_{0};
  std::atomic<bool> drain_pending_{false};
  std::atomic<uint64_t> reset_at_{kNoReset};
  uint64_t dropped_checks_ = 0;  // capture thread only
  bool dropping_ = false;        // capture thread only

  uint64_t frame_count_ = 0;
  bool silence_reportable_ = true;
  bool boom_reportable_ = true;
  std::atomic<int32_t> sample_lost_hits_{0};
};

AudioPreprocessorImpl::AudioPreprocessorImpl(const Stages& stages)
    : AudioPreprocessorImpl(
          stages,
          core::ZyThreadManager::GetAudioPreprocessTaskQueue()) {}

AudioPreprocessorImpl::AudioPreprocessorImpl(
    const Stages& stages,
    std::shared_ptr<DispatchQueue> preprocess_queue)
    : stages_(stages),
      preprocess_queue_(std::move(preprocess_queue)),
      report_state_(
          std::make_shared<ReportState>(stages.abnormal_stats_collector,
                                        stages.processor_manager)),
      drain_task_(
          mav_base::BindRepeating(&DrainIfAlive,
                                  std::weak_ptr<ReportState>(report_state_))),
      copy_pool_(mav_base::MakeRefCounted<CopyOnWriteBufferPool>(
          kObserverCopyBytes,
          kPooledObserverCopies)) {
  capture_processed_holder_.SetCallbackFormat(
      DataCallbackFormat{0, 0, 0, false});
  playout_holder_.SetCallbackFormat(kDefaultPlayoutCallbackFormat);
}

AudioPreprocessorImpl::~AudioPreprocessorImpl() {
  // The checks running or queued on the preprocess queue use the stages,
  // which the engine frees right after this object: they end first. One
  // posted later finds the report state gone.
  if (!preprocess_queue_)
    return;
  auto passed = std::make_shared<mav_base::WaitableEvent>();
  preprocess_queue_->RunAsync(
      FROM_HERE, std::function<void()>([passed] { passed->Signal(); }));
  if (!passed->TimedWait(kCheckEndWait))
    LOG(WARNING) << "the abnormal capture check did not end in time";
}

void AudioPreprocessorImpl::Reset() {
  if (stages_.effects_manager)
    stages_.effects_manager->Reset();
  // The report state belongs to the preprocess queue: a check may be
  // running there right now. It starts over after the frames already
  // captured have been checked.
  if (preprocess_queue_) {
    report_state_->RequestReset();
    std::weak_ptr<ReportState> state = report_state_;
    preprocess_queue_->ForceAsync(FROM_HERE, std::function<void()>([state] {
                                    if (auto alive = state.lock())
                                      alive->Drain();
                                  }));
  }
  playout_volume_.Reset();
  {
    mav_base::AutoLock lock(format_lock_);
    capture_processed_format_ = PriorityFormat();
  }
  playout_holder_.SetCallbackFormat(kDefaultPlayoutCallbackFormat);
}

void AudioPreprocessorImpl::RecordedFrameIsAvailable(AudioFrame* frame) {
  if (!frame)
    return;
  const uint32_t now_ms = PTS::NowMs();
  frame->SetTimestampForLocalDelay(now_ms);
  if (frame->GetTimestampInMs() == 0)
    frame->SetTimestampInMs(now_ms);

  const int16_t raw_energy = FrameEnergy(&energy_calculator_, *frame);
  frame->SetEnergy(raw_energy);
  Dump(AudioDumpPoint::kBeforeDspProcessed, frame);
  if (stages_.stats_collector) {
    stages_.stats_collector->UpdateHealthyStats(kIOSourceRecorder);
    stages_.stats_collector->UpdateEnergy(
        raw_energy, StatsCollectorInterface::kCaptureData);
  }

  if (stages_.howling_processor)
    stages_.howling_processor->HowlingPredetect(frame);
  if (stages_.processor_manager) {
    stages_.processor_manager->ProcessRecordedData(frame);
    const int resets = stages_.processor_manager->GetResetCountAndClean();
    if (stages_.stats_collector && resets > 0)
      stages_.stats_collector->IncreaseDspResetCount(resets);
  }
  if (stages_.howling_processor) {
    mav_base::Optional<int32_t> howling =
        stages_.howling_processor->HowlingDetect(frame);
    frame->SetHowlingValue(howling ? *howling : 0);
  }
  if (stages_.stats_collector && frame->GetResidualEchoValue() > 0)
    stages_.stats_collector->IncreaseEchoLeakCount(
        frame->GetResidualEchoValue());

  const int16_t processed_energy = FrameEnergy(&energy_calculator_, *frame);
  frame->SetEnergy(processed_energy);
  PostAbnormalCheck(*frame);
  Dump(AudioDumpPoint::kDspProcessed, frame);
  if (stages_.stats_collector) {
    stages_.stats_collector->UpdateEnergy(
        processed_energy, StatsCollectorInterface::kCaptureData);
  }

  capture_processed_holder_.ForwardAudioFrameToProcess(frame);
  Dump(AudioDumpPoint::kUserCaptureProcessed, frame);
  if (stages_.effects_manager) {
    stages_.effects_manager->Process(frame);
    Dump(AudioDumpPoint::kEffectsProcessed, frame);
  }
  mixed_all_holder_.WriteCaptureData(frame);

  mav_base::AutoLock lock(observer_lock_);
  for (const scoped_refptr<AudioPreprocessor::Observer>& observer :
       observers_) {
    observer->OnPreprocessedFrame(ObserverCopy(*frame));
  }
}

int AudioPreprocessorImpl::NeedMoreDataToPlay(int channels,
                                              int sample_rate,
                                              int duration_ms,
                                              void* out) {
  if (channels <= 0 || sample_rate <= 0 || duration_ms <= 0 || !out)
    return 0;
  const size_t length = static_cast<size_t>(sample_rate * duration_ms / 1000) *
                        static_cast<size_t>(channels) * 2;
  playout_frame_.EnsureCapacity(length);
  if (stages_.mixer) {
    stages_.mixer->Mix(static_cast<uint32_t>(channels), sample_rate,
                       duration_ms, &playout_frame_);
  } else {
    playout_frame_.SetChannels(channels);
    playout_frame_.SetSampleRate(sample_rate);
    playout_frame_.SetSize(length);
    memset(playout_frame_.GetMutableData(), 0, length);
  }
  Dump(AudioDumpPoint::kRemoteTracks, &playout_frame_);
  playout_volume_.Process(&playout_frame_);
  playout_frame_.SetTimestampInMs(0);
  playout_holder_.ForwardAudioFrameToProcess(&playout_frame_);
  mixed_all_holder_.WritePlayoutData(&playout_frame_);

  if (duration_ms == 20) {
    if (stages_.stats_collector)
      stages_.stats_collector->UpdateHealthyStats(kIOSourcePlayer);
    if (stages_.processor_manager)
      stages_.processor_manager->ProcessPlayoutData(&playout_frame_);
    Dump(AudioDumpPoint::kUserPlayoutProcessed, &playout_frame_);
    CopyToOutput(playout_frame_, out, length);
  } else {
    Dump(AudioDumpPoint::kUserPlayoutProcessed, &playout_frame_);
    CopyToOutput(playout_frame_, out, length);
    // What the device plays is the reference, padding included.
    FeedFarEnd(static_cast<const uint8_t*>(out), length, channels, sample_rate);
  }
  return static_cast<int>(length);
}

void AudioPreprocessorImpl::CopyToOutput(const AudioFrame& frame,
                                         void* out,
                                         size_t length) {
  // A single track's frame reaches us at that track's own length.
  const size_t held = frame.GetData() ? std::min(frame.GetSize(), length) : 0;
  uint8_t* dst = static_cast<uint8_t*>(out);
  if (held > 0)
    memcpy(dst, frame.GetData(), held);
  if (held < length)
    memset(dst + held, 0, length - held);
}

void AudioPreprocessorImpl::FeedFarEnd(const uint8_t* data,
                                       size_t length,
                                       int channels,
                                       int sample_rate) {
  if (!far_end_ring_)
    far_end_ring_ = std::make_unique<ResampledRingBuffer>(kFarEndRingBytes);
  far_end_ring_->SetInputParams(sample_rate, channels);
  far_end_ring_->SetOutputParams(sample_rate, channels);
  far_end_ring_->Write(data, length);
  const size_t frame_bytes =
      static_cast<size_t>(sample_rate / 50) * static_cast<size_t>(channels) * 2;
  if (frame_bytes == 0)
    return;
  while (far_end_ring_->GetSize() >= frame_bytes) {
    far_end_frame_.CopyDescription(playout_frame_);
    far_end_frame_.EnsureCapacity(frame_bytes);
    far_end_frame_.SetSize(frame_bytes);
    if (far_end_ring_->Read(far_end_frame_.GetMutableData(), frame_bytes) !=
        frame_bytes) {
      break;
    }
    FeedFarEndFrame(far_end_frame_);
  }
}

void AudioPreprocessorImpl::FeedFarEndFrame(const AudioFrame& frame) {
  if (stages_.stats_collector)
    stages_.stats_collector->UpdateHealthyStats(kIOSourcePlayer);
  if (stages_.processor_manager)
    stages_.processor_manager->ProcessPlayoutData(&frame);
}

void AudioPreprocessorImpl::PostAbnormalCheck(const AudioFrame& frame) {
  if (!stages_.abnormal_stats_collector || !preprocess_queue_)
    return;
  if (!report_state_->Push(frame))
    return;
  preprocess_queue_->ForceAsyncKept(FROM_HERE, &drain_task_);
}

std::unique_ptr<AudioFrame> AudioPreprocessorImpl::ObserverCopy(
    const AudioFrame& frame) {
  std::unique_ptr<AudioFrame> copy = AudioFrame::MakePooled();
  copy->CopyDescription(frame);
  copy->Set3DSpatialPosition(frame.Get3DSpatialPosition());
  CopyOnWriteBuffer data = copy_pool_->Take(frame.GetSize());
  if (frame.GetSize() > 0)
    memcpy(data.data(), frame.GetData(), frame.GetSize());
  copy->SetData(std::move(data));
  return copy;
}

// static
void AudioPreprocessorImpl::DrainIfAlive(std::weak_ptr<ReportState> state) {
  if (auto alive = state.lock())
    alive->Drain();
}

uint64_t AudioPreprocessorImpl::GetDroppedAbnormalChecks() const {
  return report_state_->dropped_checks();
}

void AudioPreprocessorImpl::SetReverbType(AudioReverbType type) {
  if (stages_.effects_manager)
    stages_.effects_manager->SetReverbType(type);
}

void AudioPreprocessorImpl::SetPitch(float pitch) {
  if (stages_.effects_manager)
    stages_.effects_manager->SetPitch(pitch);
}

void AudioPreprocessorImpl::SetChangerType(AudioChangerType type) {
  if (stages_.effects_manager)
    stages_.effects_manager->SetChangerType(type);
}

void AudioPreprocessorImpl::AddCapture3AProcessedDataCallback(
    AudioCaptureProcessedDataCallback* callback) {
  capture_processed_holder_.AddCallback(callback);
}

void AudioPreprocessorImpl::RemoveCapture3AProcessedDataCallback(
    AudioCaptureProcessedDataCallback* callback) {
  capture_processed_holder_.RemoveCallback(callback);
}

void AudioPreprocessorImpl::SetCapture3AProcessedDataCallbackFormat(
    const DataCallbackFormat& format) {
  OfferCaptureProcessedFormat(format, 1);
}

void AudioPreprocessorImpl::SetCapture3AProcessedDataCallbackDefaultFormat(
    const DataCallbackFormat& format) {
  OfferCaptureProcessedFormat(format, 0);
}

void AudioPreprocessorImpl::OfferCaptureProcessedFormat(
    const DataCallbackFormat& format,
    int32_t priority) {
  mav_base::AutoLock lock(format_lock_);
  if (priority < capture_processed_format_.priority)
    return;
  capture_processed_format_.priority = priority;
  if (format == capture_processed_format_.format)
    return;
  capture_processed_format_.format = format;
  capture_processed_holder_.SetCallbackFormat(format);
}

void AudioPreprocessorImpl::AddPlayoutDataCallback(
    AudioPlayoutDataCallback* callback) {
  playout_holder_.AddCallback(callback);
}

void AudioPreprocessorImpl::RemovePlayoutDataCallback(
    AudioPlayoutDataCallback* callback) {
  playout_holder_.RemoveCallback(callback);
}

void AudioPreprocessorImpl::SetPlayoutDataCallbackFormat(
    const DataCallbackFormat& format) {
  playout_holder_.SetCallbackFormat(format);
}

void AudioPreprocessorImpl::AddMixAllDataCallback(
    AudioMixedAllDataCallback* callback) {
  mixed_all_holder_.AddCallback(callback);
}

void AudioPreprocessorImpl::RemoveMixAllDataCallback(
    AudioMixedAllDataCallback* callback) {
  mixed_all_holder_.RemoveCallback(callback);
}

bool AudioPreprocessorImpl::SetMixAllDataCallbackFormat(
    const DataCallbackFormat& format) {
  return mixed_all_holder_.SetCallbackFormat(format);
}

void AudioPreprocessorImpl::AddObserver(
    scoped_refptr<AudioPreprocessor::Observer> observer) {
  if (!observer)
    return;
  mav_base::AutoLock lock(observer_lock_);
  for (const auto& present : observers_) {
    if (present.get() == observer.get())
      return;
  }
  observers_.push_back(std::move(observer));
}

void AudioPreprocessorImpl::RemoveObserver(
    AudioPreprocessor::Observer* observer) {
  scoped_refptr<AudioPreprocessor::Observer> removed;
  {
    mav_base::AutoLock lock(observer_lock_);
    auto found = std::find_if(
        observers_.begin(), observers_.end(),
        [observer](const scoped_refptr<AudioPreprocessor::Observer>& present) {
          return present.get() == observer;
        });
    if (found == observers_.end())
      return;
    removed = std::move(*found);
    observers_.erase(found);
  }
  // The last reference may go here, outside the lock.
}

void AudioPreprocessorImpl::SetPlayoutVolume(int volume) {
  playout_volume_.SetVolume(volume);
}

int AudioPreprocessorImpl::GetPlayoutVolume() const {
  return playout_volume_.GetVolume();
}

}  // namespace audio
}  // namespace mavel
