// The configuration services of RemoteChannelManager: server configuration,
// jitter-buffer cache limits and NetEQ parameters, SEI payload types, the
// channels' ARQ process timer, audio selection and the remote users' volume
// levels. Network thread only, except GetVolumeLevels (any thread, under
// the volume lock).
#include <algorithm>
#include <string>
#include <utility>

#include "base/location.h"
#include "base/logging.h"
#include "vexa/channel/remote_audio_channel.h"
#include "vexa/channel/remote_channel_manager.h"

namespace vexa {

namespace {

// Keeps the manager-wide settings in member fields and pushes them to the channels in channels_
// when one changes. The cache, NetEQ, chorus and role setters store their value and then run
// UpdateRemoteChannelCache on each channel; it picks one source for the min and max limits, so
// these do not depend on which setter ran last. Audio selection goes to audio_selector_ first, and
// the channels follow only if it accepts. ARQ work is polled by a timer that stops itself when
// idle.
constexpr mav_logging::LogConfig kServicesLogConfig{};

constexpr int kUseSdkSettingsCount = 9999;
// With a 10 ms tick this is about 500 idle ticks before the timer stops.
constexpr int64_t kArqIdleLimitUs = 5000000;
constexpr int64_t kArqTickMs = 10;

// A negative limit from the server stands for none at all.
uint32_t NonNegative(int32_t ms) {
  return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

// Any non-zero type other than audio counts as video here, not just the big and small sizes.
bool IsVideoChannel(uint32_t type) {
  return type != kStreamTypeAudio && type != 0;
}

}  // namespace

// Server configuration and cache.

void RemoteChannelManager::OnServerConfig(const VexaServerConfig& config) {
  // The new config replaces the old one whole, but audio_play_config_ keeps its last values when
  // the config has no audio_play part.
  server_config_ = config;
  const bool audio_play = config.audio_play.has_value();
  if (audio_play) {
    audio_play_config_ = *config.audio_play;
    cache_params_.third_cache =
        audio_play_config_.max_cache_chorus_by_packet_receive_jitter;
    cache_params_.fourth_cache = audio_play_config_.max_loading;
    cache_params_.chorus_jitter_limit =
        audio_play_config_.low_latency_packet_receive_jitter;
  }
  for (auto& entry : channels_) {
    UpdateRemoteChannelServerConfig(entry.second.get());
    if (audio_play)
      UpdateRemoteChannelCache(entry.second.get());
  }
}

void RemoteChannelManager::UpdateRemoteChannelServerConfig(
    RemoteChannelBase* channel) {
  if (!server_config_.video || !IsVideoChannel(channel->GetId().stream_type))
    return;
  const mavel::ServerVideoConfig& video = *server_config_.video;
  channel->SetBlockJudgmentTime(NonNegative(video.freeze_delimit));
  channel->SetAVSyncMaxMs(
      NonNegative(video.adjust_audio_jitter_buffer_cache_threshold_ms));
}

// Picks min_cache and max_cache from one source, in this order: chorus, the application's pair,
// then the server's limits for the anchor or audience role. With chorus on, an application pair of
// 100 and 400 is passed over; with chorus off it applies again.
void RemoteChannelManager::UpdateRemoteChannelCache(
    RemoteChannelBase* channel) {
  const internal::InnerChannelId id = channel->GetId();
  const bool audio = id.stream_type == kStreamTypeAudio;
  bool neteq_given = false;
  if (audio) {
    channel->SetAudioPlayConfig(audio_play_config_);
    // An expired_duration of -1 marks the NetEQ parameters as not set, so none are passed on.
    if (neteq_params_.expired_duration != -1) {
      channel->SetNetEQParams(neteq_params_);
      neteq_given = true;
    }
  }
  // The choice is made on a copy, so cache_params_ still holds the application's limits when
  // chorus or role changes later. If just one of those limits is -1, both come from the server
  // config.
  CacheParams params = cache_params_;
  if (chorus_) {
    params.min_cache = audio_play_config_.min_cache_chorus;
    params.max_cache = audio_play_config_.max_cache_chorus;
  } else if (cache_params_.min_cache != -1 && cache_params_.max_cache != -1) {
    // The application's limits win.
  } else if (cache_role_ == kVexaRoleAnchor) {
    params.min_cache = audio_play_config_.min_cache_anchor;
    params.max_cache = audio_play_config_.max_cache_anchor;
  } else {
    params.min_cache = audio_play_config_.min_cache_audience;
    params.max_cache = audio_play_config_.max_cache_audience;
  }
  channel->SetCacheParams(params);
  if (service_observer_)
    service_observer_->OnCacheApplied(id, params, neteq_given);
}

void RemoteChannelManager::SetCacheParams(const CacheParams& params) {
  cache_params_.min_cache = params.min_cache;
  cache_params_.max_cache = params.max_cache;
  cache_params_.chorus_jitter_limit = params.chorus_jitter_limit;
  // These two come from the server config whatever params holds; the application sets only the
  // min, max and chorus jitter limits.
  cache_params_.third_cache =
      audio_play_config_.max_cache_chorus_by_packet_receive_jitter;
  cache_params_.fourth_cache = audio_play_config_.max_loading;
  cache_params_.chorus = chorus_;
  for (auto& entry : channels_)
    UpdateRemoteChannelCache(entry.second.get());
}

void RemoteChannelManager::SetNetEQParams(const NetEQParams& params) {
  neteq_params_ = params;
  for (auto& entry : channels_)
    UpdateRemoteChannelCache(entry.second.get());
}

void RemoteChannelManager::EnableChorus(bool on) {
  chorus_ = on;
  // chorus_ selects the limits and cache_params_.chorus is what the channels are given, so both
  // must change together.
  cache_params_.chorus = on;
  for (auto& entry : channels_)
    UpdateRemoteChannelCache(entry.second.get());
}

void RemoteChannelManager::SetAudioPlayCacheType(VexaRole role) {
  // The role matters only while chorus is off and the application has not given both limits.
  cache_role_ = role;
  for (auto& entry : channels_)
    UpdateRemoteChannelCache(entry.second.get());
  ClearVolumeLevels();
}

// SEI payload types.

void RemoteChannelManager::SetSeiPayloadType(int type) {
  // Only the low 8 bits are kept: 261 becomes 5.
  const uint8_t t = static_cast<uint8_t>(type);
  // The update is skipped only if the set holds exactly this type; {5, 100} with type 5 is still
  // cut down to {5}.
  if (sei_payload_types_.size() == 1 && *sei_payload_types_.begin() == t)
    return;
  sei_payload_types_ = {t};
  for (auto& entry : channels_) {
    if (IsVideoChannel(entry.first.stream_type))
      entry.second->SetSeiPayloadType(t);
  }
}

void RemoteChannelManager::EnableReceiveSeiMessage(int type, bool on) {
  const uint8_t t = static_cast<uint8_t>(type);
  // insert reports false for a type already present and erase returns 0 for an absent one, so a
  // repeated call sends nothing to the channels.
  const bool changed =
      on ? sei_payload_types_.insert(t).second : sei_payload_types_.erase(t);
  if (!changed)
    return;
  for (auto& entry : channels_) {
    if (IsVideoChannel(entry.first.stream_type))
      entry.second->SetAllSeiPayloadType(sei_payload_types_);
  }
}

// ARQ process timer: runs only while some channel has ARQ work.

void RemoteChannelManager::EnsureArqProcessTimerStart() {
  if (arq_timer_.IsRunning())
    return;
  arq_timer_.Start(FROM_HERE, mav_base::TimeDelta::FromMilliseconds(kArqTickMs),
                   this, &RemoteChannelManager::DoProcessArq);
  arq_timer_started_ = true;
}

void RemoteChannelManager::DoProcessArq() {
  bool any = false;
  for (auto& entry : channels_) {
    if (entry.second->NeedProcessArq()) {
      entry.second->ProcessArq();
      any = true;
    }
  }
  if (channels_.empty()) {
    StopArqTimer();
    return;
  }
  const mav_base::TimeTicks now = clock_->NowTicks();
  // Work clears the idle mark, the first idle tick sets it, and the timer stops once more than 5 s
  // have passed. Idle from 0 ms on, it still runs at 5000 ms and stops at 5010 ms.
  if (any) {
    arq_idle_since_ = mav_base::TimeTicks();
  } else if (arq_idle_since_.is_null()) {
    arq_idle_since_ = now;
  } else if ((now - arq_idle_since_).InMicroseconds() > kArqIdleLimitUs) {
    StopArqTimer();
  }
}

void RemoteChannelManager::StopArqTimer() {
  arq_timer_.Stop();
  arq_timer_started_ = false;
  // Without this reset a restarted timer would measure from the old mark and could stop on its
  // first idle tick.
  arq_idle_since_ = mav_base::TimeTicks();
}

// Audio selection.

void RemoteChannelManager::SetMaxAudioChannelsToPlay(int count) {
  if (count == kUseSdkSettingsCount) {
    LOG_WITH_CONFIG(INFO, kServicesLogConfig, nullptr)
        << ToString() << " SetMaxAudioChannelsToPlay max_count "
        << kUseSdkSettingsCount << ", use SDK settings";
    return;
  }
  const bool ok = audio_selector_->SetServerConfig(count);
  // If the selector refuses, the channels keep their flags, so the two do not drift apart.
  if (ok) {
    for (auto& entry : channels_) {
      if (entry.first.stream_type != kStreamTypeAudio)
        continue;
      static_cast<RemoteAudioChannel*>(entry.second.get())
          ->SetDefaultSelected(false);
      if (service_observer_)
        service_observer_->OnDefaultSelected(entry.second->GetId(), false);
    }
  }
  LOG_WITH_CONFIG(INFO, kServicesLogConfig, nullptr)
      << ToString() << " SetMaxAudioChannelsToPlay"
      << (ok ? "OK," : "failed because lower priority!")
      << " max_count: " << count;
}

void RemoteChannelManager::SetAudioSelectorParams(
    const RemoteAudioSelectorParams& params) {
  AudioChannelSelector::Params selector;
  selector.max_count = params.max_count;
  if (params.max_count != 0) {
    for (const std::string& user_id : params.default_selected_users) {
      bool found = false;
      if (!user_id.empty()) {
        for (const auto& entry : channels_) {
          // Any channel of the user gives the tinyid, so a video channel is enough; stopping at
          // the first match keeps a user with several channels from being listed several times.
          if (entry.second->GetId().user_id == user_id) {
            selector.default_selected.push_back(entry.first.tinyid);
            found = true;
            break;
          }
        }
      }
      if (!found) {
        LOG_WITH_CONFIG(WARNING, kServicesLogConfig, nullptr)
            << ToString() << " SetAudioSelectorParams user [" << user_id
            << "] not found!";
      }
    }
  }
  const bool ok =
      audio_selector_->SetParams(selector, params.ignore_server_config);
  if (ok) {
    const std::vector<std::string>& wanted = params.default_selected_users;
    for (auto& entry : channels_) {
      if (entry.first.stream_type != kStreamTypeAudio)
        continue;
      const internal::InnerChannelId id = entry.second->GetId();
      const bool selected =
          std::find(wanted.begin(), wanted.end(), id.user_id) != wanted.end();
      static_cast<RemoteAudioChannel*>(entry.second.get())
          ->SetDefaultSelected(selected);
      if (service_observer_)
        service_observer_->OnDefaultSelected(id, selected);
    }
  }
  LOG_WITH_CONFIG(INFO, kServicesLogConfig, nullptr)
      << ToString() << " SetAudioSelectorParams "
      << (ok ? "OK," : "failed because lower priority!")
      << " max_count: " << params.max_count
      << ", default_selected_users count: " << selector.default_selected.size();
}

// Volume levels.

void RemoteChannelManager::UpdateAnchorVolumeData(
    const std::map<uint64_t, uint32_t>& volumes,
    bool from_server_mix) {
  // The map is built before the lock is taken, so GetVolumeLevels waits only for the swap. It is
  // rebuilt whole: a user missing from volumes loses the old level, and ids that match no user are
  // dropped.
  std::map<std::string, uint32_t> levels;
  for (const auto& item : volumes) {
    std::string user_id;
    const bool found = from_server_mix
                           ? QueryUserId(item.first, &user_id)
                           : QueryMixingUserId(item.first, &user_id);
    if (found)
      levels[user_id] = item.second;
  }
  mav_base::AutoLock lock(volume_lock_);
  volume_levels_ = std::move(levels);
}

std::map<std::string, uint32_t> RemoteChannelManager::GetVolumeLevels() const {
  // The caller gets a copy and needs no lock afterwards.
  mav_base::AutoLock lock(volume_lock_);
  return volume_levels_;
}

void RemoteChannelManager::ClearVolumeLevels() {
  mav_base::AutoLock lock(volume_lock_);
  volume_levels_.clear();
}

}  // namespace vexa
