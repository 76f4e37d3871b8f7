#include "sdk/common/manager/audio_effect_manager.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "audio/audio_effects_interface.h"
#include "audio/audio_engine.h"
#include "audio/device/audio_device.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/online_logger.h"

namespace mavel {
namespace manager {

namespace {

// "key:value" pairs joined by "|".
class Fields {
 public:
  template <typename T>
  Fields& Add(const char* key, const T& value) {
    if (!first_)
      out_ << "|";
    first_ = false;
    out_ << key << ":" << value;
    return *this;
  }
  Fields& AddBool(const char* key, bool value) {
    return Add(key, value ? "True" : "False");
  }
  Fields& AddAddress(const char* key, const void* address) {
    return Add(key, address);
  }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  bool first_ = true;
};

// API lines are one per call, all from one place: no rate control, or
// the sixth call within five seconds would go unlogged.
mav_logging::LogConfig ApiLogConfig() {
  mav_logging::LogConfig config = LogMessage::DefaultConfig();
  config.enabled = false;
  return config;
}

}  // namespace

AudioEffectManager::AudioEffectManager(
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    std::weak_ptr<ManagerProxyInterface> proxy,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : AudioEffectManager(std::move(logger),
                         std::move(dispatcher),
                         std::move(proxy),
                         std::move(runner),
                         audio::AudioEngine::GetInstance()) {}

AudioEffectManager::AudioEffectManager(
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<PlatformDispatcher> dispatcher,
    std::weak_ptr<ManagerProxyInterface> proxy,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    audio::AudioEngine* engine)
    : engine_(engine),
      bgm_manager_(engine ? engine->CreateBgmManager() : nullptr),
      online_logger_(std::move(logger)),
      dispatcher_(std::move(dispatcher)),
      audio_effects_(engine ? engine->GetAudioEffectsInterface() : nullptr),
      task_runner_(std::move(runner)),
      manager_proxy_(std::move(proxy)) {}

AudioEffectManager::~AudioEffectManager() {
  // The music manager's players live on the runner's sequence.
  if (bgm_manager_ && task_runner_)
    task_runner_->DeleteSoon(FROM_HERE, std::move(bgm_manager_));
}

void AudioEffectManager::SetManagerProxy(
    std::weak_ptr<ManagerProxyInterface> proxy) {
  manager_proxy_ = std::move(proxy);
}

std::string AudioEffectManager::ToString() const {
  return (online_logger_ ? online_logger_->ToString() : std::string()) +
         "[API]";
}

void AudioEffectManager::LogBase(const std::string& text) const {
  LOG(INFO) << ToString() << " " << text;
}

void AudioEffectManager::LogApiLine(int level,
                                    const std::string& name,
                                    const std::string& text) {
  LogMessage(__FILE__, __LINE__, static_cast<LogMessageLevel>(level),
             online_logger_, __func__, true, this, ApiLogConfig())
          .stream()
      << "aem_api: " << name << " [" << text << "]";
}

void AudioEffectManager::PostStep(
    mav_base::OnceCallback<void(AudioEffectManager*)> step) {
  if (!task_runner_)
    return;
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::weak_ptr<AudioEffectManager> weak_self,
             std::weak_ptr<ManagerProxyInterface> proxy,
             mav_base::OnceCallback<void(AudioEffectManager*)> step) {
            std::shared_ptr<AudioEffectManager> self = weak_self.lock();
            if (!self || proxy.expired())
              return;
            std::move(step).Run(self.get());
          },
          weak_from_this(), manager_proxy_, std::move(step)));
}

void AudioEffectManager::PostApi(
    const std::string& name,
    const std::string& fields,
    bool module_api,
    mav_base::OnceCallback<void(AudioEffectManager*)> step,
    bool with_fields) {
  {
    LogMessage message(__FILE__, __LINE__, kLogMessageLevelInfo, online_logger_,
                       __func__, module_api, this, ApiLogConfig());
    message.stream() << "aem_api: " << name << " ";
    if (with_fields)
      message.stream() << "[" << fields << "]";
  }
  PostStep(std::move(step));
}

void AudioEffectManager::SetMusicObserver(
    int64_t music_id,
    scoped_refptr<internal::MusicPlayObserver> observer) {
  // The line is made before the observer moves into the step (the order in
  // which a call's arguments are evaluated is not fixed).
  const std::string line = Fields()
                               .Add("music_id", music_id)
                               .AddAddress("observer", observer.get())
                               .Text();
  PostApi("SetMusicObserver", line, false,
          mav_base::BindOnce(
              [](int64_t id, scoped_refptr<internal::MusicPlayObserver> o,
                 AudioEffectManager* self) {
                if (o)
                  self->music_observers_[id] = std::move(o);
                else
                  self->music_observers_.erase(id);
              },
              music_id, std::move(observer)));
}

void AudioEffectManager::SetPreloadObserver(
    scoped_refptr<internal::MusicPreloadObserver> observer) {
  const std::string line =
      Fields().AddAddress("preload_observer", observer.get()).Text();
  PostApi("SetPreloadObserver", line, false,
          mav_base::BindOnce(
              [](scoped_refptr<internal::MusicPreloadObserver> o,
                 AudioEffectManager* self) {
                self->preload_observer_ = std::move(o);
              },
              std::move(observer)));
}

void AudioEffectManager::PreloadMusic(const internal::AudioMusicParam& param) {
  PostApi("PreloadMusic",
          "music_param:" + internal::AudioMusicParamToApiLog(param), false,
          mav_base::BindOnce(
              [](const internal::AudioMusicParam& p, AudioEffectManager* self) {
                self->DoPreloadMusic(p);
              },
              param));
}

void AudioEffectManager::StartPlayMusic(
    const internal::AudioMusicParam& param) {
  PostApi("StartPlayMusic", internal::AudioMusicParamToApiLog(param), false,
          mav_base::BindOnce(
              [](const internal::AudioMusicParam& p, AudioEffectManager* self) {
                self->DoStartPlayMusic(p);
              },
              param));
}

void AudioEffectManager::StopPlayMusic(int64_t id) {
  PostApi("StopPlayMusic", Fields().Add("id", id).Text(), false,
          mav_base::BindOnce(
              [](int64_t id, AudioEffectManager* self) {
                self->DoStopPlayMusic(id, true);
              },
              id));
}

void AudioEffectManager::StopAllPlayMusic() {
  PostApi("StopAllPlayMusic", std::string(), false,
          mav_base::BindOnce(
              [](AudioEffectManager* self) { self->DoStopAllPlayMusic(); }),
          false);
}

void AudioEffectManager::PausePlayMusic(int64_t id) {
  PostApi("PausePlayMusic", Fields().Add("id", id).Text(), false,
          mav_base::BindOnce(
              [](int64_t id, AudioEffectManager* self) {
                if (self->bgm_manager_)
                  self->bgm_manager_->Pause(id);
              },
              id));
}

void AudioEffectManager::ResumePlayMusic(int64_t id) {
  PostApi("ResumePlayMusic", Fields().Add("id", id).Text(), false,
          mav_base::BindOnce(
              [](int64_t id, AudioEffectManager* self) {
                if (self->bgm_manager_)
                  self->bgm_manager_->Resume(id);
              },
              id));
}

void AudioEffectManager::SetMusicPublishVolume(int64_t id, int volume) {
  PostApi("SetMusicPublishVolume",
          Fields().Add("id", id).Add("volume", volume).Text(), false,
          mav_base::BindOnce(
              [](int64_t id, int volume, AudioEffectManager* self) {
                if (self->bgm_manager_)
                  self->bgm_manager_->SetPublishVolume(id, volume);
              },
              id, volume));
}

void AudioEffectManager::SetMusicPlayoutVolume(int64_t id, int volume) {
  PostApi("SetMusicPlayoutVolume",
          Fields().Add("id", id).Add("volume", volume).Text(), false,
          mav_base::BindOnce(
              [](int64_t id, int volume, AudioEffectManager* self) {
                if (self->bgm_manager_)
                  self->bgm_manager_->SetPlayoutVolume(id, volume);
              },
              id, volume));
}

void AudioEffectManager::SetAllMusicVolume(int volume) {
  PostApi("SetAllMusicVolume", Fields().Add("volume", volume).Text(), false,
          mav_base::BindOnce(
              [](int volume, AudioEffectManager* self) {
                if (self->bgm_manager_)
                  self->bgm_manager_->SetAllVolume(volume);
              },
              volume));
}

void AudioEffectManager::SetMusicPitch(int64_t id, float pitch) {
  PostApi("SetMusicPitch", Fields().Add("id", id).Add("pitch", pitch).Text(),
          false,
          mav_base::BindOnce(
              [](int64_t id, float pitch, AudioEffectManager* self) {
                if (self->bgm_manager_)
                  self->bgm_manager_->SetPitch(id, pitch);
              },
              id, pitch));
}

void AudioEffectManager::SetMusicSpeedRate(int64_t id, float speed_rate) {
  PostApi("SetMusicSpeedRate",
          Fields().Add("id", id).Add("speed_rate", speed_rate).Text(), false,
          mav_base::BindOnce(
              [](int64_t id, float rate, AudioEffectManager* self) {
                if (self->bgm_manager_)
                  self->bgm_manager_->SetSpeedRate(id, rate);
              },
              id, speed_rate));
}

void AudioEffectManager::SetMusicScratchSpeedRate(int64_t id, float rate) {
  // Called per touch while scratching: too often for a line.
  PostStep(mav_base::BindOnce(
      [](int64_t id, float rate, AudioEffectManager* self) {
        if (self->bgm_manager_)
          self->bgm_manager_->SetScratchSpeedRate(id, rate);
      },
      id, rate));
}

void AudioEffectManager::SeekMusicToPosInTime(int64_t id, int64_t position_ms) {
  PostApi("SeekMusicToPosInTime",
          Fields().Add("id", id).Add("pts", position_ms).Text(), false,
          mav_base::BindOnce(
              [](int64_t id, int64_t pos, AudioEffectManager* self) {
                if (self->bgm_manager_)
                  self->bgm_manager_->Seek(id, pos);
              },
              id, position_ms));
}

void AudioEffectManager::SetMusicActiveSoundChannel(
    int64_t id,
    audio::AudioBgmActiveSoundChannel channel) {
  PostApi(
      "SetMusicActiveSoundChannel",
      Fields().Add("id", id).Add("channel", static_cast<int>(channel)).Text(),
      false,
      mav_base::BindOnce(
          [](int64_t id, audio::AudioBgmActiveSoundChannel channel,
             AudioEffectManager* self) {
            if (self->bgm_manager_)
              self->bgm_manager_->SetActiveSoundChannel(id, channel);
          },
          id, channel));
}

int64_t AudioEffectManager::GetMusicCurrentPosInMS(int64_t id) const {
  return bgm_manager_ ? bgm_manager_->GetCurrentPositionInMs(id) : 0;
}

int64_t AudioEffectManager::GetMusicDurationInMS(
    const std::string& path) const {
  return bgm_manager_ ? bgm_manager_->GetDurationByPath(path) : -1;
}

void AudioEffectManager::EnableAudioEarMonitoring(bool enable) {
  PostApi("EnableAudioEarMonitoring", Fields().AddBool("enable", enable).Text(),
          true,
          mav_base::BindOnce(
              [](bool enable, AudioEffectManager* self) {
                if (audio::AudioDevice* device =
                        self->engine_ ? self->engine_->GetDevice() : nullptr)
                  device->SetEarMonitoringEnabled(enable);
              },
              enable));
}

void AudioEffectManager::SetAudioEarMonitoringVolume(int volume) {
  PostApi("SetAudioEarMonitoringVolume", Fields().Add("volume", volume).Text(),
          false,
          mav_base::BindOnce(
              [](int volume, AudioEffectManager* self) {
                if (audio::AudioDevice* device =
                        self->engine_ ? self->engine_->GetDevice() : nullptr)
                  device->SetEarMonitoringVolume(volume);
              },
              volume));
}

void AudioEffectManager::SetVoiceReverbType(internal::VoiceReverbType type) {
  PostApi("SetVoiceReverbType",
          Fields().Add("type", internal::VoiceReverbTypeToString(type)).Text(),
          false,
          mav_base::BindOnce(
              [](int32_t type, AudioEffectManager* self) {
                const auto reverb = static_cast<audio::AudioReverbType>(
                    static_cast<int16_t>(type));
                if (self->audio_effects_)
                  self->audio_effects_->SetReverbType(reverb);
                if (audio::AudioDevice* device =
                        self->engine_ ? self->engine_->GetDevice() : nullptr)
                  device->SetEarMonitoringReverbType(reverb);
              },
              static_cast<int32_t>(type)));
}

void AudioEffectManager::SetVoiceChangerType(internal::VoiceChangerType type) {
  PostApi("SetVoiceChangerType",
          Fields().Add("type", internal::VoiceChangerTypeToString(type)).Text(),
          false,
          mav_base::BindOnce(
              [](int32_t type, AudioEffectManager* self) {
                if (self->audio_effects_) {
                  self->audio_effects_->SetChangerType(
                      static_cast<audio::AudioChangerType>(
                          static_cast<int16_t>(type)));
                }
              },
              static_cast<int32_t>(type)));
}

void AudioEffectManager::SetVoiceCaptureVolume(int volume) {
  PostApi("SetVoiceCaptureVolume", Fields().Add("volume", volume).Text(), false,
          mav_base::BindOnce(
              [](int volume, AudioEffectManager* self) {
                if (std::shared_ptr<ManagerProxyInterface> proxy =
                        self->manager_proxy_.lock())
                  proxy->SetAudioCaptureVolume(volume);
              },
              volume));
}

void AudioEffectManager::SetVoicePitch(double pitch) {
  PostApi("SetVoicePitch", Fields().Add("pitch", pitch).Text(), false,
          mav_base::BindOnce(
              [](float pitch, AudioEffectManager* self) {
                if (self->audio_effects_)
                  self->audio_effects_->SetPitch(pitch);
                if (audio::AudioDevice* device =
                        self->engine_ ? self->engine_->GetDevice() : nullptr)
                  device->SetEarMonitoringPitch(pitch);
              },
              static_cast<float>(pitch)));
}

void AudioEffectManager::AddAudioBgmManagerNotify() {
  if (bgm_manager_)
    bgm_manager_->AddNotifyCallback(this);
}

void AudioEffectManager::AddBgmStateObserver(BgmStateObserver* observer) {
  if (std::find(bgm_state_observers_.begin(), bgm_state_observers_.end(),
                observer) == bgm_state_observers_.end())
    bgm_state_observers_.push_back(observer);
}

void AudioEffectManager::RemoveBgmStateObserver(BgmStateObserver* observer) {
  bgm_state_observers_.erase(std::remove(bgm_state_observers_.begin(),
                                         bgm_state_observers_.end(), observer),
                             bgm_state_observers_.end());
}

void AudioEffectManager::Clean() {
  if (bgm_manager_)
    bgm_manager_->Reset();
  const bool was_playing = !playing_ids_.empty();
  playing_ids_.clear();
  preloads_.clear();
  music_observers_.clear();
  if (was_playing) {
    for (BgmStateObserver* observer : bgm_state_observers_)
      observer->OnAllBgmStopped();
  }
}

void AudioEffectManager::Destroy() {
  if (bgm_manager_)
    bgm_manager_->RemoveNotifyCallback(this);
  music_observers_.clear();
  preload_observer_ = nullptr;
  bgm_state_observers_.clear();
  preloads_.clear();
  playing_ids_.clear();
  if (bgm_manager_)
    bgm_manager_->Reset();
}

audio::AudioBgmManagerInterface* AudioEffectManager::GetBgmManager() const {
  return bgm_manager_.get();
}

void AudioEffectManager::OnPlayStart(int64_t id,
                                     int code,
                                     const std::string& msg) {
  PostStep(mav_base::BindOnce(
      [](int64_t id, int code, const std::string& msg,
         AudioEffectManager* self) { self->DoPlayStart(id, code, msg); },
      id, code, msg));
}

void AudioEffectManager::OnPlayProgress(int64_t id,
                                        int64_t position_ms,
                                        int64_t duration_ms) {
  PostStep(mav_base::BindOnce(
      [](int64_t id, int64_t pos, int64_t total, AudioEffectManager* self) {
        self->DoPlayProgress(id, pos, total);
      },
      id, position_ms, duration_ms));
}

void AudioEffectManager::OnPlayLoop(int64_t id, int remaining) {}

void AudioEffectManager::OnPlayEnd(int64_t id,
                                   int code,
                                   const std::string& msg) {
  PostStep(mav_base::BindOnce(
      [](int64_t id, int code, const std::string& msg,
         AudioEffectManager* self) { self->DoPlayEnd(id, code, msg); },
      id, code, msg));
}

void AudioEffectManager::onBlockStatsWhenPlayEnd(int64_t id,
                                                 const std::string& stats) {
  PostStep(mav_base::BindOnce(
      [](const std::string& stats, AudioEffectManager* self) {
        self->LogApiLine(kLogMessageLevelWarning, "DoBlockStatsWhenPlayEnd",
                         stats);
      },
      stats));
}

void AudioEffectManager::OnPreloadProgress(int64_t id, int percent) {
  PostStep(mav_base::BindOnce(
      [](int64_t id, int percent, AudioEffectManager* self) {
        self->DoPreloadProgress(id, percent);
      },
      id, percent));
}

void AudioEffectManager::OnPreloadError(int64_t id,
                                        int code,
                                        const std::string& msg) {
  PostStep(mav_base::BindOnce(
      [](int64_t id, int code, const std::string& msg,
         AudioEffectManager* self) { self->DoPreloadError(id, code, msg); },
      id, code, msg));
}

bool AudioEffectManager::IsPlaying(int64_t id) const {
  return std::find(playing_ids_.begin(), playing_ids_.end(), id) !=
         playing_ids_.end();
}

bool AudioEffectManager::IsReusablePlayer(int64_t id) const {
  auto it = preloads_.find(id);
  return it != preloads_.end() && it->second.param.cache_clean_mode ==
                                      internal::kAudioMusicCacheNonClean;
}

scoped_refptr<internal::MusicPlayObserver> AudioEffectManager::PlayingObserver(
    int64_t id) const {
  if (!IsPlaying(id))
    return nullptr;
  auto it = music_observers_.find(id);
  return it == music_observers_.end() ? nullptr : it->second;
}

void AudioEffectManager::DoPreloadMusic(
    const internal::AudioMusicParam& param) {
  auto entry = preloads_.find(param.id);
  const bool has_entry = entry != preloads_.end();
  if (has_entry && internal::IsSameMusicParam(param, entry->second.param)) {
    std::ostringstream text;
    text << "Repeat call Preload music use same music param: "
         << param.ToString() << " , error_code: " << entry->second.error_code;
    LogBase(text.str());
    if (entry->second.param.enable_seek_precisely) {
      if (entry->second.finished)
        DoPreloadProgress(param.id, 100);
      return;
    }
  }
  if (IsPlaying(param.id)) {
    LogBase(" PreloadMusic failed, reason: music is playing, music param: " +
            param.ToString());
    NotifyPreloadError(param.id, kErrorPreloadPlaying);
    return;
  }
  const int finished = static_cast<int>(
      std::count_if(preloads_.begin(), preloads_.end(),
                    [](const auto& p) { return p.second.finished; }));
  if (!has_entry && finished >= kMaxFinishedPreloads &&
      param.enable_seek_precisely) {
    std::ostringstream text;
    text << " Preload music failed, preload over max number:"
         << kMaxFinishedPreloads << ", music param " << param.ToString();
    LogBase(text.str());
    NotifyPreloadError(param.id, kErrorPreloadOverMax);
    return;
  }
  if (bgm_manager_)
    bgm_manager_->Preload(param.id, internal::ToAudioBgmParams(param));
  internal::MusicPreloadParams fresh;
  fresh.param = param;
  preloads_[param.id] = fresh;
}

void AudioEffectManager::DoStartPlayMusic(internal::AudioMusicParam param) {
  bool did_preload = false;
  auto entry = preloads_.find(param.id);
  if (entry != preloads_.end()) {
    param.enable_seek_precisely = entry->second.param.enable_seek_precisely;
    param.cache_clean_mode = entry->second.param.cache_clean_mode;
    did_preload = internal::IsSameMusicParam(entry->second.param, param);
  }
  if (!did_preload && bgm_manager_)
    bgm_manager_->Preload(param.id, internal::ToAudioBgmParams(param));
  LogBase(std::string("StartPlay music, did_preload: ") +
          (did_preload ? "1" : "0") + " ,music_param: " + param.ToString());
  if (bgm_manager_)
    bgm_manager_->StartPlay(param.id);
  if (!IsPlaying(param.id))
    playing_ids_.push_back(param.id);
  NotifyMusicStart();
}

void AudioEffectManager::DoStopPlayMusic(int64_t id, bool stop_player) {
  if (stop_player) {
    if (bgm_manager_)
      bgm_manager_->StopPlay(id);
    preloads_.erase(id);
  }
  const bool was_playing = !playing_ids_.empty();
  playing_ids_.erase(std::remove(playing_ids_.begin(), playing_ids_.end(), id),
                     playing_ids_.end());
  if (was_playing)
    NotifyMusicStop();
}

void AudioEffectManager::DoStopAllPlayMusic() {
  if (bgm_manager_) {
    for (int64_t id : playing_ids_)
      bgm_manager_->StopPlay(id);
  }
  const bool was_playing = !playing_ids_.empty();
  playing_ids_.clear();
  if (was_playing)
    NotifyMusicStop();
}

void AudioEffectManager::DoPlayStart(int64_t id,
                                     int code,
                                     const std::string& reason) {
  std::ostringstream text;
  text << "Play music started with  id:" << id << " code:" << code
       << " reason:" << reason;
  if (code != 0) {
    preloads_.erase(id);
    LogApiLine(kLogMessageLevelError, "DoPlayStart", text.str());
  } else {
    LogBase(text.str());
  }
  scoped_refptr<internal::MusicPlayObserver> observer = PlayingObserver(id);
  if (code != 0)
    DoStopPlayMusic(id, true);
  if (observer && dispatcher_) {
    dispatcher_->DispatchAsync(
        FROM_HERE,
        mav_base::BindOnce([](scoped_refptr<internal::MusicPlayObserver> o,
                              int64_t id, int code) { o->onStart(id, code); },
                           observer, id, code));
  }
}

void AudioEffectManager::DoPlayProgress(int64_t id,
                                        int64_t current_ms,
                                        int64_t total_ms) {
  auto it = music_observers_.find(id);
  if (it == music_observers_.end() || !dispatcher_)
    return;
  dispatcher_->DispatchAsync(
      FROM_HERE, mav_base::BindOnce(
                     [](scoped_refptr<internal::MusicPlayObserver> o,
                        int64_t id, int64_t current, int64_t total) {
                       o->onPlayProgress(id, current, total);
                     },
                     it->second, id, current_ms, total_ms));
}

void AudioEffectManager::DoPlayEnd(int64_t id,
                                   int code,
                                   const std::string& reason) {
  std::ostringstream text;
  text << " Play music ended with id:" << id << " code:" << code
       << " reason:" << reason;
  if (code != 0)
    LogApiLine(kLogMessageLevelError, "DoPlayEnd", text.str());
  else
    LogBase(text.str());
  scoped_refptr<internal::MusicPlayObserver> observer = PlayingObserver(id);
  DoStopPlayMusic(id, !IsReusablePlayer(id));
  if (observer && dispatcher_) {
    dispatcher_->DispatchAsync(
        FROM_HERE, mav_base::BindOnce(
                       [](scoped_refptr<internal::MusicPlayObserver> o,
                          int64_t id, int code) { o->onComplete(id, code); },
                       observer, id, code));
  }
}

void AudioEffectManager::DoPreloadProgress(int64_t id, int progress) {
  auto entry = preloads_.find(id);
  const bool has_entry = entry != preloads_.end();
  if (progress >= 100) {
    std::ostringstream text;
    text << " Preload music complete with"
         << " id:" << id << ", is_preload:" << (has_entry ? 1 : 0);
    LogBase(text.str());
    if (has_entry) {
      entry->second.finished = true;
      entry->second.error_code = 0;
      entry->second.error_message.clear();
    }
  }
  if (has_entry)
    NotifyPreloadProgress(id, progress);
}

void AudioEffectManager::DoPreloadError(int64_t id,
                                        int code,
                                        const std::string& reason) {
  auto entry = preloads_.find(id);
  const bool has_entry = entry != preloads_.end();
  std::ostringstream text;
  text << " Preload music error with"
       << " id:" << id << " code:" << code << " reason:" << reason
       << ", is_preload:" << (has_entry ? 1 : 0);
  LogBase(text.str());
  if (!has_entry)
    return;
  entry->second.finished = true;
  entry->second.error_code = code;
  entry->second.error_message = reason;
  NotifyPreloadError(id, code);
}

void AudioEffectManager::NotifyMusicStart() {
  if (playing_ids_.size() != 1)
    return;
  for (BgmStateObserver* observer : bgm_state_observers_)
    observer->OnFirstBgmStarted();
}

void AudioEffectManager::NotifyMusicStop() {
  if (!playing_ids_.empty())
    return;
  for (BgmStateObserver* observer : bgm_state_observers_)
    observer->OnAllBgmStopped();
}

void AudioEffectManager::NotifyPreloadProgress(int64_t id, int progress) {
  if (!preload_observer_ || !dispatcher_)
    return;
  dispatcher_->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](scoped_refptr<internal::MusicPreloadObserver> o, int64_t id,
             int progress) { o->onLoadProgress(id, progress); },
          preload_observer_, id, progress));
}

void AudioEffectManager::NotifyPreloadError(int64_t id, int code) {
  if (!preload_observer_ || !dispatcher_)
    return;
  dispatcher_->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce([](scoped_refptr<internal::MusicPreloadObserver> o,
                            int64_t id, int code) { o->onLoadError(id, code); },
                         preload_observer_, id, code));
}

}  // namespace manager
}  // namespace mavel
