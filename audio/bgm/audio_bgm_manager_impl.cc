/*
 * Routes music commands by id to their players and relays the players' events outwards. A command
 * takes a player reference under players_lock_, acts on it after the lock is released, and in many
 * cases tells processor_ as well. Preload builds the player, StartPlay puts it in the mixer and
 * StopPlay takes it out and destroys it. Volumes set for an id without a player wait in
 * pre_params_ until its Preload. Events are posted through notify_callbacks_, and progress, loop
 * and end events also reach processor_.
 */
#include "audio/bgm/audio_bgm_manager_impl.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/location.h"
#include "base/logging.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"

namespace mavel {
namespace audio {

namespace {

using AbnormalEventCallback =
    std::function<void(ZyAbnormalEvent, const std::string&)>;

}  // namespace

// static
std::unique_ptr<AudioBgmManagerInterface> AudioBgmManagerInterface::Create(
    Client* client) {
  return std::make_unique<AudioBgmManagerImpl>(client);
}

// The mixer gets this object as its client, which is how published frames arrive at
// OnBgmPublishFrame; CreatePlayer likewise hands it to each player to receive its events.
AudioBgmManagerImpl::AudioBgmManagerImpl(
    AudioBgmManagerInterface::Client* client,
    AudioBgmPlayer::Environment environment,
    std::unique_ptr<CopyrightedMusicProcessor> processor)
    : notify_callbacks_(
          mav_base::MakeRefCounted<
              mav_base::ObserverListThreadSafe<AudioBgmNotifyCallback>>()),
      mixer_(mav_base::MakeRefCounted<AudioBgmMixer>(this)),
      client_(client),
      environment_(std::move(environment)),
      short_cache_(mav_base::MakeRefCounted<ShortPcmCache>(kShortClipCapacity)),
      processor_(processor ? std::move(processor)
                           : std::make_unique<CopyrightedMusicProcessor>()) {}

AudioBgmManagerImpl::~AudioBgmManagerImpl() {
  // Runs first so that the players are stopped and destroyed while processor_ still exists; the
  // progress, loop and end handlers dereference it.
  Reset();
  processor_.reset();
  short_cache_ = nullptr;
}

void AudioBgmManagerImpl::AddNotifyCallback(AudioBgmNotifyCallback* callback) {
  if (callback)
    notify_callbacks_->AddObserver(callback);
}

void AudioBgmManagerImpl::RemoveNotifyCallback(
    AudioBgmNotifyCallback* callback) {
  notify_callbacks_->RemoveObserver(callback);
}

void AudioBgmManagerImpl::AddPublishObserver(PublishObserver* observer) {
  mav_base::AutoLock lock(publish_lock_);
  // A second add of the same observer is ignored, so it hears each frame once and a single remove
  // is enough.
  if (observer &&
      std::find(publish_observers_.begin(), publish_observers_.end(),
                observer) == publish_observers_.end()) {
    publish_observers_.push_back(observer);
  }
}

// OnBgmPublishFrame holds the same lock while it calls observers, so once this returns the
// observer is not inside a call and gets no more unless added again.
void AudioBgmManagerImpl::RemovePublishObserver(PublishObserver* observer) {
  mav_base::AutoLock lock(publish_lock_);
  std::erase(publish_observers_, observer);
}

// Hands out a counted reference, so the player stays alive for the caller even if another thread
// erases it from the map meanwhile.
scoped_refptr<AudioBgmPlayer> AudioBgmManagerImpl::FindPlayer(int64_t id) {
  mav_base::AutoLock lock(players_lock_);
  auto it = players_.find(id);
  return it == players_.end() ? nullptr : it->second;
}

scoped_refptr<AudioBgmPlayer> AudioBgmManagerImpl::FindPlayerOrWarn(
    int64_t id) {
  scoped_refptr<AudioBgmPlayer> player = FindPlayer(id);
  if (!player)
    LOG(WARNING) << "player not exist. bgm id:" << id;
  return player;
}

scoped_refptr<AudioBgmPlayer> AudioBgmManagerImpl::PlayerForTesting(
    int64_t id) {
  return FindPlayer(id);
}

void AudioBgmManagerImpl::RemoveFromMixer(
    const scoped_refptr<AudioBgmPlayer>& player) {
  if (mixer_->RemoveBgmTrack(player) == 0 && client_)
    client_->OnBgmStopPlayout(mixer_);
}

scoped_refptr<AudioBgmPlayer> AudioBgmManagerImpl::CreatePlayer(int64_t id) {
  LOG(INFO) << "Start CreatePlayer. bgm id:" << id;
  // Held from the duplicate check to the insertion, so two callers cannot both create a player for
  // one id. A taken id yields null and leaves the existing player alone.
  mav_base::AutoLock lock(players_lock_);
  if (players_.count(id)) {
    LOG(WARNING) << "CreatePlayer failed. bgm id:" << id;
    return nullptr;
  }
  auto player = mav_base::MakeRefCounted<AudioBgmPlayer>(id, short_cache_, this,
                                                         environment_);
  players_[id] = player;
  LOG(INFO) << "AudioBgmPlayer was created. bgm id:" << id;
  return player;
}

void AudioBgmManagerImpl::DestroyPlayer(int64_t id) {
  LOG(INFO) << "Start DestroyPlayer. bgm id:" << id;
  // The reference is moved out so that Stop and Destroy run without players_lock_. Handlers such
  // as OnPlayEnd take that lock to look up the position, and other ids stay reachable meanwhile.
  scoped_refptr<AudioBgmPlayer> player;
  {
    mav_base::AutoLock lock(players_lock_);
    auto it = players_.find(id);
    if (it == players_.end()) {
      LOG(WARNING) << "AudioBgmPlayer not found. bgm id:" << id;
      return;
    }
    player = std::move(it->second);
    players_.erase(it);
  }
  player->Stop();
  player->Destroy();
  LOG(INFO) << "AudioBgmPlayer was destroyed. bgm id:" << id;
}

void AudioBgmManagerImpl::Preload(int64_t id, const AudioBgmParams& params) {
  // -1 means there was no earlier player to inherit a volume from.
  int old_playout = -1, old_publish = -1;
  if (scoped_refptr<AudioBgmPlayer> old = FindPlayer(id)) {
    // Read before the old player is destroyed, so preloading an id again can keep its volumes.
    old_playout = old->GetPlayoutVolume();
    old_publish = old->GetPublishVolume();
    old->Stop();
    // DestroyPlayer does not touch the mixer, so the old player has to be taken out here.
    RemoveFromMixer(old);
    DestroyPlayer(id);
  }
  // The path is replaced in a copy; NotifyPreload below needs the caller's path next to the
  // resolved one.
  AudioBgmParams resolved = params;
  resolved.path = processor_->GetCopyrightedMusicUriIfNeeded(params.path);
  scoped_refptr<AudioBgmPlayer> player = CreatePlayer(id);
  // Null when another thread created a player for this id after the old one was removed.
  if (!player)
    return;
  processor_->NotifyPreload(id, params.path, resolved.path);

  int playout = 0, publish = 0;
  {
    mav_base::AutoLock lock(players_lock_);
    auto pre = pre_params_.find(id);
    // Waiting volumes come first, and one that was not set falls back to the all-music volume.
    // With only a playout volume of 30 waiting and the default of 60, the player gets 30 for
    // playout and 60 for publish. The entry is erased, so it applies once.
    if (pre != pre_params_.end()) {
      playout = pre->second.playout_volume.value_or(all_volume_);
      publish = pre->second.publish_volume.value_or(all_volume_);
      pre_params_.erase(pre);
    } else {
      // With nothing waiting, a replaced player passes its volumes on; a first preload takes the
      // all-music volume.
      playout = old_playout == -1 ? all_volume_ : old_playout;
      publish = old_publish == -1 ? all_volume_ : old_publish;
    }
  }
  player->Preload(resolved);
  player->SetPlayoutVolume(playout);
  player->SetPublishVolume(publish);
  // Publishing needs both the manager's switch and the request in the params; the switch is
  // sampled here, once per preload.
  player->SetPublishOn(publish_on_.load() && params.publish);
}

void AudioBgmManagerImpl::StartPlay(int64_t id) {
  scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id);
  if (!player)
    return;
  player->Start();
  // The player joins the mixer before the client is told, so the engine starts pulling a mixer
  // that already has the track. The client is told on each start, even when other music is already
  // playing, so it must accept repeats.
  mixer_->AddBgmTrack(player);
  if (client_)
    client_->OnBgmStartPlayout(mixer_);
  processor_->NotifyStart(id);
}

// An id without a player is not turned away: the processor still hears of the stop, with position
// 0, and any waiting volumes are dropped.
void AudioBgmManagerImpl::StopPlay(int64_t id) {
  if (scoped_refptr<AudioBgmPlayer> player = FindPlayer(id)) {
    player->Stop();
    RemoveFromMixer(player);
  }
  // Must come before DestroyPlayer, because the position is looked up through the player map and
  // reads 0 once the player is gone.
  processor_->NotifyStop(id, GetCurrentPositionInMs(id));
  DestroyPlayer(id);
  mav_base::AutoLock lock(players_lock_);
  // Forgets volumes set in advance, so a later Preload of this id does not pick them up.
  pre_params_.erase(id);
}

void AudioBgmManagerImpl::Pause(int64_t id) {
  scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id);
  if (!player)
    return;
  player->Pause();
  // The position is read after the player was told to pause.
  processor_->NotifyPause(id, GetCurrentPositionInMs(id));
}

void AudioBgmManagerImpl::Resume(int64_t id) {
  scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id);
  if (!player)
    return;
  player->Resume();
  processor_->NotifyResume(id, GetCurrentPositionInMs(id));
}

void AudioBgmManagerImpl::Seek(int64_t id, int64_t position_ms) {
  scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id);
  if (!player)
    return;
  // Negative positions become 0, and player and processor get the same value: -500 seeks to 0 and
  // is reported as 0.
  const int64_t position = std::max<int64_t>(position_ms, 0);
  player->Seek(position);
  processor_->NotifySeek(id, position);
}

void AudioBgmManagerImpl::SetPublishOn(bool on) {
  // Takes effect through Preload, which reads it when it sets up a player.
  publish_on_.store(on);
}

void AudioBgmManagerImpl::SetPitch(int64_t id, float pitch) {
  if (scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id))
    player->SetPitch(pitch);
}

void AudioBgmManagerImpl::SetSpeedRate(int64_t id, float rate) {
  if (scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id))
    player->SetSpeedRate(rate);
}

void AudioBgmManagerImpl::SetScratchSpeedRate(int64_t id, float rate) {
  if (scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id))
    player->SetScratchSpeedRate(rate);
}

// Having no player yet is a normal case here, hence the lookup without a warning; the volume is
// kept for the coming Preload.
void AudioBgmManagerImpl::SetPlayoutVolume(int64_t id, int volume) {
  if (scoped_refptr<AudioBgmPlayer> player = FindPlayer(id)) {
    player->SetPlayoutVolume(volume);
    return;
  }
  mav_base::AutoLock lock(players_lock_);
  // Creates the entry when needed and leaves the publish volume unset, which Preload later fills
  // from the all-music volume.
  pre_params_[id].playout_volume = volume;
}

void AudioBgmManagerImpl::SetPublishVolume(int64_t id, int volume) {
  if (scoped_refptr<AudioBgmPlayer> player = FindPlayer(id)) {
    player->SetPublishVolume(volume);
    return;
  }
  mav_base::AutoLock lock(players_lock_);
  pre_params_[id].publish_volume = volume;
}

void AudioBgmManagerImpl::SetActiveSoundChannel(
    int64_t id,
    AudioBgmActiveSoundChannel channel) {
  if (scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id))
    player->SetActiveSoundChannel(channel);
}

// Overrides volumes set for single ids, both on existing players and on waiting entries, where a
// half-filled entry ends up with both values. One lock spans the whole update, so a Preload
// choosing its volumes sees either the state before it or the state after it.
void AudioBgmManagerImpl::SetAllVolume(int volume) {
  mav_base::AutoLock lock(players_lock_);
  all_volume_ = volume;
  for (auto& [id, player] : players_) {
    player->SetPlayoutVolume(volume);
    player->SetPublishVolume(volume);
  }
  for (auto& [id, pre] : pre_params_) {
    pre.playout_volume = volume;
    pre.publish_volume = volume;
  }
}

void AudioBgmManagerImpl::SetRoomInfo(const std::string& room_id,
                                      const std::string& user_id) {
  processor_->SetRoomInfo(room_id, user_id);
}

int64_t AudioBgmManagerImpl::GetTotalDurationInMs(int64_t id) {
  scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id);
  // 0 also stands for an id without a player, so callers cannot tell that from a duration of 0.
  return player ? player->GetTotalDurationInMs() : 0;
}

int64_t AudioBgmManagerImpl::GetCurrentPositionInMs(int64_t id) {
  scoped_refptr<AudioBgmPlayer> player = FindPlayerOrWarn(id);
  return player ? player->GetCurrentPositionInMs() : 0;
}

// Needs no player: the path is resolved as in Preload and handed over with the environment's
// reader factory.
int64_t AudioBgmManagerImpl::GetDurationByPath(const std::string& path) {
  return AudioBgmPlayer::GetDurationByPath(
      processor_->GetCopyrightedMusicUriIfNeeded(path),
      environment_.open_reader);
}

// Detaches the output before the sources: the client is told to stop and the mixer is emptied
// before any player is destroyed. Publish observers are dropped, while notify callbacks, waiting
// volumes and the all-music volume stay, so the manager can be used again.
void AudioBgmManagerImpl::Reset() {
  if (client_)
    client_->OnBgmStopPlayout(mixer_);
  mixer_->ClearTracks();
  {
    mav_base::AutoLock lock(publish_lock_);
    publish_observers_.clear();
  }
  std::map<int64_t, scoped_refptr<AudioBgmPlayer>> players;
  {
    mav_base::AutoLock lock(players_lock_);
    // Empties the map in one step, so later lookups find nothing, and lets the loop below stop and
    // destroy the players without the lock.
    players.swap(players_);
  }
  for (auto& [id, player] : players) {
    player->Stop();
    player->Destroy();
  }
}

void AudioBgmManagerImpl::OnPlayStart(int64_t id,
                                      int code,
                                      const std::string& msg) {
  notify_callbacks_->Notify(FROM_HERE, &AudioBgmNotifyCallback::OnPlayStart, id,
                            code, msg);
}

void AudioBgmManagerImpl::OnPlayProgress(int64_t id,
                                         int64_t position_ms,
                                         int64_t duration_ms) {
  notify_callbacks_->Notify(FROM_HERE, &AudioBgmNotifyCallback::OnPlayProgress,
                            id, position_ms, duration_ms);
  // Callbacks receive the position carried by the event, whereas the processor gets a fresh
  // lookup, which is 0 if the player has already left the map.
  processor_->NotifyProgress(id, GetCurrentPositionInMs(id));
}

void AudioBgmManagerImpl::OnPlayLoop(int64_t id, int remaining) {
  notify_callbacks_->Notify(FROM_HERE, &AudioBgmNotifyCallback::OnPlayLoop, id,
                            remaining);
  processor_->NotifyLoop(id, GetCurrentPositionInMs(id));
}

// The end of playback does not remove the player from the map; it stays until StopPlay, another
// Preload of the id or Reset.
void AudioBgmManagerImpl::OnPlayEnd(int64_t id,
                                    int code,
                                    const std::string& msg) {
  notify_callbacks_->Notify(FROM_HERE, &AudioBgmNotifyCallback::OnPlayEnd, id,
                            code, msg);
  processor_->NotifyStop(id, GetCurrentPositionInMs(id));
}

void AudioBgmManagerImpl::onBlockStatsWhenPlayEnd(int64_t id,
                                                  const std::string& stats) {
  notify_callbacks_->Notify(
      FROM_HERE, &AudioBgmNotifyCallback::onBlockStatsWhenPlayEnd, id, stats);
}

void AudioBgmManagerImpl::OnPreloadProgress(int64_t id, int percent) {
  notify_callbacks_->Notify(
      FROM_HERE, &AudioBgmNotifyCallback::OnPreloadProgress, id, percent);
}

void AudioBgmManagerImpl::OnPreloadError(int64_t id,
                                         int code,
                                         const std::string& msg) {
  notify_callbacks_->Notify(FROM_HERE, &AudioBgmNotifyCallback::OnPreloadError,
                            id, code, msg);
  // Goes out as an application-wide event as well, besides the callbacks registered here.
  BroadcastAbnormalEvent(code, msg);
}

// static
void AudioBgmManagerImpl::BroadcastAbnormalEvent(int code,
                                                 const std::string& message) {
  ZyAbnormalEvent event;
  // Open and decode failures alone have an abnormal event; other codes return before anything is
  // posted.
  if (code == kBgmErrorOpenFailed)
    event = kZyAbnormalEventBgmOpenFailed;
  else if (code == kBgmErrorDecodeFailed)
    event = kZyAbnormalEventBgmDecodeFailed;
  else
    return;
  mavel::DispatchQueue* queue = core::GetMainQueue();
  // Without a main queue the event is dropped.
  if (!queue)
    return;
  // The lambda holds its own copies of the event and the message, since it may run after the
  // caller's string is gone.
  queue->ForceAsync(FROM_HERE, std::function<void()>([event, message] {
                      core::BroadcastEvent<AbnormalEventCallback>(
                          core::NotificationId::kAudioAbnormalEvent,
                          std::string(), event, message);
                    }));
}

void AudioBgmManagerImpl::OnBgmPublishFrame(const AudioFrame* frame) {
  // Held across the observer calls, so an observer must not add or remove observers from inside
  // its callback, which would need the same lock. A slow observer also delays the playout thread
  // and the ones after it.
  mav_base::AutoLock lock(publish_lock_);
  for (PublishObserver* observer : publish_observers_)
    observer->OnBgmPublishFrame(frame);
}

}  // namespace audio
}  // namespace mavel
