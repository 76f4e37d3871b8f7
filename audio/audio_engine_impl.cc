#include "audio/audio_engine_impl.h"

#include <algorithm>
#include <utility>

#include "audio/audio_preprocessor_impl.h"
#include "audio/custom_io/audio_custom_io.h"
#include "audio/device/audio_device_base.h"
#include "audio/dsp_processing/audio_3a_processor_manager.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "audio/dsp_processing/audio_effects_manager.h"
#include "audio/dsp_processing/audio_howling_processor.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "audio/statistics/audio_abnormal_stats_collector.h"
#include "audio/statistics/stats_collector.h"
#include "base/logging.h"
#include "common_audio/mixer/audio_mixer_impl.h"

namespace mavel {
namespace audio {

namespace {

constexpr char kLogPrefix[] = "AudioEngine: ";

}  // namespace

// static
AudioEngine* AudioEngine::GetInstance() {
  static AudioEngineImpl* const engine = new AudioEngineImpl();
  return engine;
}

AudioEngineImpl::AudioEngineImpl() = default;

AudioEngineImpl::~AudioEngineImpl() {
  // Only test engines end (the process's lives to the exit): as many
  // Terminate calls as Initialize calls remain.
  while (initialize_count_.load() > 0)
    Terminate();
}

// static
void AudioEngineImpl::WarnNotInitialized(const char* operation) {
  LOG(WARNING) << kLogPrefix << operation
               << " ignored: the engine is not initialized.";
}

void AudioEngineImpl::Initialize() {
  mav_base::AutoLock init(init_lock_);
  if (initialize_count_.fetch_add(1) != 0)
    return;
  LOG(INFO) << kLogPrefix << "Initialize";
  mav_base::subtle::AutoWriteLock parts(parts_lock_);
  // What an earlier initialisation left goes only now, once nothing can
  // reach it.
  dsp_config_ = AudioDspConfigManager::Create();
  processor_manager_ =
      std::make_unique<Audio3aProcessorManager>(dsp_config_.get());
  mixer_ = std::make_unique<AudioMixerImpl>();
  effects_manager_ = AudioEffectsManager::Create();
  stats_collector_ = std::make_unique<StatsCollector>();
  abnormal_stats_collector_ =
      std::make_unique<AudioAbnormalStatsCollector>(stats_collector_.get());
  howling_processor_ = std::make_unique<AudioHowlingProcessor>();
  AudioPreprocessorImpl::Stages stages;
  stages.processor_manager = processor_manager_.get();
  stages.effects_manager = effects_manager_.get();
  stages.mixer = mixer_.get();
  stages.stats_collector = stats_collector_.get();
  stages.abnormal_stats_collector = abnormal_stats_collector_.get();
  stages.howling_processor = howling_processor_.get();
  preprocessor_ = std::make_unique<AudioPreprocessorImpl>(stages);
  device_ = AudioDeviceBase::Create(preprocessor_.get());
  device_->Initialize();
  dsp_config_->SetDeviceStatusProvider(device_.get());
  spatial_effector_ = AudioSpatialEffectorInterface::Create();
  custom_io_ = std::make_unique<AudioCustomIO>(preprocessor_.get());
  {
    mav_base::AutoLock capture(capture_lock_);
    capture_type_ = kAudioCaptureTypeNone;
  }
  initialized_ = true;
}

void AudioEngineImpl::Terminate() {
  mav_base::AutoLock init(init_lock_);
  int32_t count = initialize_count_.load();
  if (count <= 0)
    return;
  initialize_count_ = --count;
  if (count != 0)
    return;
  LOG(INFO) << kLogPrefix << "Terminate";
  mav_base::subtle::AutoWriteLock parts(parts_lock_);
  initialized_ = false;
  device_->Terminate();
  device_.reset();
  custom_io_.reset();
  {
    mav_base::AutoLock capture(capture_lock_);
    capture_type_ = kAudioCaptureTypeNone;
    observers_.clear();
  }
  {
    mav_base::AutoLock tracks(track_lock_);
    tracks_.clear();
  }
  // The preprocessor first: its end waits for a check still running with
  // the stages.
  preprocessor_.reset();
  processor_manager_.reset();
  dsp_config_.reset();
}

AudioDevice* AudioEngineImpl::GetDevice() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  return device_.get();
}

AudioDevice* AudioEngineImpl::TryGetDevice() {
  if (!parts_lock_.TryReadAcquire())
    return nullptr;
  AudioDevice* device = device_.get();
  parts_lock_.ReadRelease();
  return device;
}

AudioCallbackInterface* AudioEngineImpl::GetAudioCallbackInterface() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  return preprocessor_.get();
}

AudioEffectsInterface* AudioEngineImpl::GetAudioEffectsInterface() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  return preprocessor_.get();
}

AudioSpatialEffectorInterface*
AudioEngineImpl::GetAudioSpatialEffectorInterface() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  return spatial_effector_.get();
}

AudioDspConfigManager* AudioEngineImpl::Get3aControlInterface() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  return dsp_config_.get();
}

Audio3aProcessorManager* AudioEngineImpl::Get3aProcessorManager() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  return processor_manager_.get();
}

void AudioEngineImpl::AddTrack(const scoped_refptr<AudioTrack>& track) {
  if (!track)
    return;
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    // A track now would start a device that is gone.
    WarnNotInitialized("AddTrack");
    return;
  }
  const bool new_to_mixer = mixer_->AddSource(track.get());
  {
    mav_base::AutoLock tracks(track_lock_);
    if (std::find(tracks_.begin(), tracks_.end(), track) == tracks_.end())
      tracks_.push_back(track);
    stats_collector_->Start(kIOSourcePlayer);
    UpdateRemoteStreamFlagLocked();
    EnablePlayoutLocked();
  }
  if (new_to_mixer)
    ++reset_forbid_count_;
}

void AudioEngineImpl::RemoveTrack(const scoped_refptr<AudioTrack>& track) {
  if (!track)
    return;
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("RemoveTrack");
    return;
  }
  const bool was_in_mixer = mixer_->RemoveSource(track.get());
  {
    mav_base::AutoLock tracks(track_lock_);
    std::erase(tracks_, track);
    if (tracks_.empty()) {
      device_->StopPlayout();
      stats_collector_->Stop(kIOSourcePlayer);
    }
    UpdateRemoteStreamFlagLocked();
  }
  if (was_in_mixer && reset_forbid_count_.fetch_sub(1) == 1)
    ForceResetLocked();
}

void AudioEngineImpl::UpdateRemoteStreamFlagLocked() {
  const bool has_remote = std::any_of(
      tracks_.begin(), tracks_.end(), [](const scoped_refptr<AudioTrack>& t) {
        return t->GetAudioTrackType() == AudioTrack::kRemoteTrack;
      });
  device_->SetHasRemoteStream(has_remote);
}

void AudioEngineImpl::EnablePlayoutLocked() {
  if (custom_io_->IsCustomAudioRenderingEnabled()) {
    LOG(WARNING) << kLogPrefix
                 << "Should not start playout when enable custom audio "
                    "Rendering";
    return;
  }
  device_->StartPlayout();
}

std::unique_ptr<AudioBgmManagerInterface> AudioEngineImpl::CreateBgmManager() {
  return AudioBgmManagerInterface::Create(this);
}

std::unique_ptr<LocalAudioStreamInterface> AudioEngineImpl::CreateLocalStream(
    AudioBgmManagerInterface* bgm_manager) {
  return std::make_unique<LocalAudioStream>(this, bgm_manager);
}

AudioStats AudioEngineImpl::GetStats() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!stats_collector_)
    return AudioStats();
  AudioStats stats = stats_collector_->GetAudioStats();
  if (device_)
    stats.playout_buffer_ms = device_->GetPlayerBufferLengthMs();
  return stats;
}

void AudioEngineImpl::SendCustomAudioData(AudioFrame* frame) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("SendCustomAudioData");
    return;
  }
  {
    mav_base::AutoLock capture(capture_lock_);
    if (capture_type_ != kAudioCaptureTypeCustom)
      return;
  }
  custom_io_->SendCustomAudioData(frame);
}

void AudioEngineImpl::SetCustomAudioRenderingEnabled(uint64_t render_id,
                                                     bool enabled) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("SetCustomAudioRenderingEnabled");
    return;
  }
  mav_base::AutoLock tracks(track_lock_);
  if (!enabled)
    dsp_config_->SetCustomAudioRenderingEnabled(false);
  if (enabled == custom_io_->IsCustomAudioRenderingEnabled())
    return;
  custom_io_->SetCustomAudioRenderingEnabled(static_cast<int64_t>(render_id),
                                             enabled);
  if (enabled)
    device_->StopPlayout();
}

void AudioEngineImpl::GetCustomAudioRenderingFrame(uint64_t render_id,
                                                   AudioFrame* frame) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("GetCustomAudioRenderingFrame");
    return;
  }
  dsp_config_->SetCustomAudioRenderingEnabled(true);
  custom_io_->GetCustomAudioRenderingFrame(static_cast<int64_t>(render_id),
                                           frame);
}

bool AudioEngineImpl::IsCustomAudioRenderingEnabled() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  return initialized_ && custom_io_->IsCustomAudioRenderingEnabled();
}

void AudioEngineImpl::SetChorusEnable(bool enabled) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("SetChorusEnable");
    return;
  }
  device_->SetChorusEnable(enabled);
  custom_io_->SetChorusEnable(enabled);
}

void AudioEngineImpl::SetPlayoutVolume(uint32_t volume) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("SetPlayoutVolume");
    return;
  }
  preprocessor_->SetPlayoutVolume(static_cast<int>(std::min(volume, 150u)));
}

uint32_t AudioEngineImpl::GetPlayoutVolume() {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_)
    return VolumeController::kUnityVolume;
  return static_cast<uint32_t>(preprocessor_->GetPlayoutVolume());
}

void AudioEngineImpl::SetServerConfig(const ServerAudioConfig& config) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("SetServerConfig");
    return;
  }
  device_->SetServerConfig(config);
  dsp_config_->SetServerConfig(config);
  abnormal_stats_collector_->SetServerConfig(config);
  howling_processor_->SetServerConfig(config);
}

void AudioEngineImpl::EnableHowlingDetect(bool enabled) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (howling_processor_)
    howling_processor_->EnableHowlingDetect(enabled);
}

void AudioEngineImpl::EnableHowlingSuppression(bool enabled) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (howling_processor_)
    howling_processor_->EnableHowlingSuppression(enabled);
}

void AudioEngineImpl::OnBgmStartPlayout(
    const scoped_refptr<AudioTrack>& track) {
  AddTrack(track);
}

void AudioEngineImpl::OnBgmStopPlayout(const scoped_refptr<AudioTrack>& track) {
  RemoveTrack(track);
}

void AudioEngineImpl::ForbidReset() {
  ++reset_forbid_count_;
}

void AudioEngineImpl::Reset() {
  if (reset_forbid_count_.fetch_sub(1) != 1)
    return;
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  ForceResetLocked();
}

void AudioEngineImpl::ForceResetLocked() {
  if (!initialized_) {
    WarnNotInitialized("Reset");
    return;
  }
  LOG(INFO) << kLogPrefix << "ForceReset";
  preprocessor_->Reset();
  device_->Reset();
  dsp_config_->Clean();
  abnormal_stats_collector_->Reset();
  spatial_effector_->Clean();
  howling_processor_->Reset();
}

bool AudioEngineImpl::SetCaptureTypeLocked(AudioCaptureType type) {
  if (capture_type_ == kAudioCaptureTypeNone) {
    capture_type_ = type;
    if (type == kAudioCaptureTypeCustom) {
      dsp_config_->SetCustomAudioCaptureEnabled(true);
      custom_io_->ResetCustomCapturer();
    }
  } else if (type == kAudioCaptureTypeCustom || type != capture_type_) {
    return false;
  }
  if (!processor_manager_->GetProcessor()) {
    dsp_config_->Start(type != kAudioCaptureTypeCustom);
    processor_manager_->Start();
  }
  return true;
}

bool AudioEngineImpl::AddPreprocessorObserver(
    const scoped_refptr<AudioPreprocessor::Observer>& observer,
    AudioCaptureType capture_type,
    const AudioQualityParams& params) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("AddPreprocessorObserver");
    return false;
  }
  {
    mav_base::AutoLock capture(capture_lock_);
    if (!SetCaptureTypeLocked(capture_type))
      return false;
  }
  preprocessor_->AddObserver(observer);
  mav_base::AutoLock capture(capture_lock_);
  if (std::find(observers_.begin(), observers_.end(), observer) ==
      observers_.end()) {
    observers_.push_back(observer);
  }
  stats_collector_->Start(kIOSourceRecorder);
  ApplyQualityParamsLocked(params);
  if (capture_type_ == kAudioCaptureTypeMicrophone)
    device_->StartRecording();
  return true;
}

AudioCaptureType AudioEngineImpl::RemovePreprocessorObserver(
    const scoped_refptr<AudioPreprocessor::Observer>& observer) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("RemovePreprocessorObserver");
    return kAudioCaptureTypeNone;
  }
  preprocessor_->RemoveObserver(observer.get());
  mav_base::AutoLock capture(capture_lock_);
  std::erase(observers_, observer);
  if (!observers_.empty() || capture_type_ == kAudioCaptureTypeNone)
    return kAudioCaptureTypeNone;
  const AudioCaptureType stopped = capture_type_;
  if (stopped == kAudioCaptureTypeCustom)
    dsp_config_->SetCustomAudioCaptureEnabled(false);
  else
    device_->StopRecording();
  capture_type_ = kAudioCaptureTypeNone;
  processor_manager_->Stop();
  dsp_config_->Stop();
  stats_collector_->Stop(kIOSourceRecorder);
  return stopped;
}

void AudioEngineImpl::SetAudioQualityParams(const AudioQualityParams& params) {
  mav_base::subtle::AutoReadLock parts(parts_lock_);
  if (!initialized_) {
    WarnNotInitialized("SetAudioQualityParams");
    return;
  }
  mav_base::AutoLock capture(capture_lock_);
  ApplyQualityParamsLocked(params);
}

void AudioEngineImpl::ApplyQualityParamsLocked(
    const AudioQualityParams& params) {
  const AudioQualityDeviceParams device_params{params.sample_rate,
                                               params.channels};
  if (capture_type_ == kAudioCaptureTypeMicrophone) {
    device_->SetAudioQualityParams(device_params);
    device_->SetSystemVolumeType(
        static_cast<AudioDeviceSystemVolumeType>(params.system_volume_type));
    dsp_config_->SetAudioQuality(
        static_cast<AudioQuality>(params.audio_quality));
  } else {
    custom_io_->SetAudioQualityParams(device_params);
  }
  DataCallbackFormat format;
  format.sample_rate = params.sample_rate;
  format.channels = params.channels;
  format.num_samples = params.sample_rate / 50;
  format.read_only = false;
  preprocessor_->SetCapture3AProcessedDataCallbackDefaultFormat(format);
}

AudioCaptureType AudioEngineImpl::capture_type() {
  mav_base::AutoLock capture(capture_lock_);
  return capture_type_;
}

size_t AudioEngineImpl::track_count() {
  mav_base::AutoLock tracks(track_lock_);
  return tracks_.size();
}

}  // namespace audio
}  // namespace mavel
