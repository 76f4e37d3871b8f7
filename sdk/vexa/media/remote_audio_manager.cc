/*
 * Creates, binds and drops per-user audio streams, using two maps under one lock: the streams
 * themselves, and volume settings that can outlast them. A channel arriving from the room finds or
 * makes its user's stream and is bound to it; a leaving channel is unbound first, since the
 * erasing helper skips bound streams. Flags and volumes set earlier are applied when a stream is
 * made, so these controls may come before the channel. The private stream helpers expect lock_ to
 * be held and do not take it, while custom rendering and the playout volume go straight to the
 * engine without it.
 */
#include "sdk/vexa/media/remote_audio_manager.h"

#include <utility>

#include "base/logging.h"

namespace mavel {
namespace vexa {

RemoteAudioManager::RemoteAudioManager(audio::AudioEngine* engine)
    : engine_(engine ? engine : audio::AudioEngine::GetInstance()) {}

RemoteAudioManager::~RemoteAudioManager() {
  // The map is emptied under the lock, but its streams are unbound and released after it, so the
  // engine is called here without lock_ held.
  std::unordered_map<std::string, scoped_refptr<RemoteAudioStream>> gone;
  {
    mav_base::AutoLock lock(lock_);
    gone.swap(streams_);
  }
  // Each stream's last reference takes its track out of the engine.
  for (auto& [user, stream] : gone)
    stream->SetNetworkChannel(nullptr);
}

void RemoteAudioManager::SetNetworkEngine(::vexa::Engine* room_engine) {
  mav_base::AutoLock lock(lock_);
  room_engine_ = room_engine;
}

scoped_refptr<RemoteAudioStream> RemoteAudioManager::EnsureStreamCreated(
    const std::string& user_id) {
  // An existing stream is returned untouched; the settings below go only to a new one.
  auto it = streams_.find(user_id);
  if (it != streams_.end())
    return it->second;
  auto stream = mav_base::MakeRefCounted<RemoteAudioStream>(user_id, engine_,
                                                            room_engine_);
  stream->EnableAutoStart(auto_start_);
  stream->EnableAudioSpectrumCalculate(spectrum_calculation_);
  // With a volume of 50 stored, a user whose stream was dropped and is made again starts at 50;
  // without an entry the track's own default stands.
  auto config = configs_.find(user_id);
  if (config != configs_.end() && config->second->volume)
    stream->SetVolume(*config->second->volume);
  streams_.emplace(user_id, stream);
  // Counts creations, not users: one user's stream dropped and made again adds two.
  ++streams_made_;
  return stream;
}

scoped_refptr<RemoteAudioStream> RemoteAudioManager::GetStream(
    const std::string& user_id) {
  auto it = streams_.find(user_id);
  return it == streams_.end() ? nullptr : it->second;
}

// Erases only a stream with no channel, so callers must unbind first. The stream's frame count is
// saved before the erase: with 300 already in dropped_played_frames_ and 120 in the stream,
// played_frames() stays at 420.
void RemoteAudioManager::CheckAndDestroyStream(const std::string& user_id) {
  auto it = streams_.find(user_id);
  if (it == streams_.end() || it->second->IsRunning())
    return;
  dropped_played_frames_ += it->second->played_frames();
  streams_.erase(it);
}

void RemoteAudioManager::AddNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  // The room engine's other channels are the video managers'.
  if (!channel || channel->GetType() != ::vexa::kStreamTypeAudio)
    return;
  // Taken before the channel is moved away below.
  const std::string user_id = channel->GetId().user_id;
  LOG(INFO) << "RemoteAudioManager: play user " << user_id;
  mav_base::AutoLock lock(lock_);
  EnsureStreamCreated(user_id)->SetNetworkChannel(std::move(channel));
}

void RemoteAudioManager::RemoveNetworkChannel(
    const ::vexa::internal::InnerChannelId& id) {
  mav_base::AutoLock lock(lock_);
  // This reference keeps the stream alive past the erase. Being declared after the lock, it is
  // released before lock_ is.
  scoped_refptr<RemoteAudioStream> stream = GetStream(id.user_id);
  if (!stream)
    return;
  // Makes IsRunning() false; otherwise CheckAndDestroyStream would leave the stream in the map.
  stream->SetNetworkChannel(nullptr);
  CheckAndDestroyStream(id.user_id);
}

void RemoteAudioManager::RemoveUser(const std::string& user_id) {
  mav_base::AutoLock lock(lock_);
  // An existing stream keeps its current volume, but the next one made for this user starts at the
  // track's default.
  configs_.erase(user_id);
}

void RemoteAudioManager::Clean() {
  {
    mav_base::AutoLock lock(lock_);
    // CheckAndDestroyStream erases from streams_, which would invalidate an iterator walking that
    // map. The copy also owns the `user` key passed by reference, so the key outlives the erased
    // entry.
    const auto copy = streams_;
    for (const auto& [user, stream] : copy)
      CheckAndDestroyStream(user);
    configs_.clear();
  }
  engine_->SetCustomAudioRenderingEnabled(render_key(), false);
}

void RemoteAudioManager::EnableAutoStart(bool enable) {
  mav_base::AutoLock lock(lock_);
  // The flag covers streams made later and the loop covers existing ones; with both under one
  // lock, no stream misses the change.
  auto_start_ = enable;
  for (auto& [user, stream] : streams_)
    stream->EnableAutoStart(enable);
}

void RemoteAudioManager::SetRemoteAudioVolume(const std::string& user_id,
                                              uint32_t volume) {
  mav_base::AutoLock lock(lock_);
  // operator[] inserts a null entry for a new user. It is filled before lock_ is released, which
  // is why EnsureStreamCreated can read the config without a null check.
  std::unique_ptr<RemoteStreamConfig>& config = configs_[user_id];
  if (!config)
    config = std::make_unique<RemoteStreamConfig>();
  config->volume = volume;
  // A user without a channel gets a stream here too; it stays unbound until AddNetworkChannel
  // finds it.
  EnsureStreamCreated(user_id)->SetVolume(volume);
}

uint32_t RemoteAudioManager::GetRemoteAudioVolume(const std::string& user_id) {
  mav_base::AutoLock lock(lock_);
  scoped_refptr<RemoteAudioStream> stream = GetStream(user_id);
  // A result of 0 can also mean that the volume was set to 0.
  return stream ? stream->GetVolume() : 0;
}

void RemoteAudioManager::SetPlayoutVolume(int32_t volume) {
  engine_->SetPlayoutVolume(static_cast<uint32_t>(volume));
}

void RemoteAudioManager::Mute(const std::string& user_id, bool mute) {
  mav_base::AutoLock lock(lock_);
  if (scoped_refptr<RemoteAudioStream> stream = GetStream(user_id))
    stream->Mute(mute);
}

void RemoteAudioManager::MuteAll(bool mute) {
  mav_base::AutoLock lock(lock_);
  for (auto& [user, stream] : streams_)
    stream->Mute(mute);
}

void RemoteAudioManager::EnableAudioSpectrumCalculate(bool enable) {
  mav_base::AutoLock lock(lock_);
  spectrum_calculation_ = enable;
  for (auto& [user, stream] : streams_)
    stream->EnableAudioSpectrumCalculate(enable);
}

std::vector<internal::VexaVolumeInfo> RemoteAudioManager::GetVolumeLevels() {
  std::vector<internal::VexaVolumeInfo> levels;
  mav_base::AutoLock lock(lock_);
  for (auto& [user, stream] : streams_) {
    if (!stream->IsRunning())
      continue;
    internal::VexaVolumeInfo info;
    info.user_id = user;
    // The level covers the time since the previous read, so two callers polling this would split
    // the period between them.
    info.volume = stream->GetVolumeLevel();
    info.spectrum_data = stream->GetAudioSpectrumData();
    levels.push_back(std::move(info));
  }
  return levels;
}

void RemoteAudioManager::SetRemoteStreamDataCallback(
    const std::string& user_id,
    audio::RemoteAudioStreamDataCallback* callback) {
  mav_base::AutoLock lock(lock_);
  if (callback) {
    // The callback is kept by the stream's track, not in configs_, so a stream made again for the
    // user starts without it.
    EnsureStreamCreated(user_id)->SetRemoteStreamDataCallback(callback);
  } else if (scoped_refptr<RemoteAudioStream> stream = GetStream(user_id)) {
    stream->SetRemoteStreamDataCallback(nullptr);
  }
}

void RemoteAudioManager::SetRemoteStreamDataCallbackFormat(
    const std::string& user_id,
    const audio::DataCallbackFormat& format) {
  mav_base::AutoLock lock(lock_);
  EnsureStreamCreated(user_id)->SetRemoteStreamDataCallbackFormat(format);
}

// The manager's address is its key, so no two live managers share one. Enabling, pulling and
// Clean() must use the same key to reach the same engine entry.
uint64_t RemoteAudioManager::render_key() const {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
}

void RemoteAudioManager::EnableCustomAudioRendering(bool enable) {
  engine_->SetCustomAudioRenderingEnabled(render_key(), enable);
}

void RemoteAudioManager::GetCustomAudioRenderingFrame(
    audio::AudioFrame* frame) {
  engine_->GetCustomAudioRenderingFrame(render_key(), frame);
}

size_t RemoteAudioManager::stream_count() {
  mav_base::AutoLock lock(lock_);
  return streams_.size();
}

scoped_refptr<RemoteAudioStream> RemoteAudioManager::stream_for_testing(
    const std::string& user_id) {
  mav_base::AutoLock lock(lock_);
  return GetStream(user_id);
}

uint64_t RemoteAudioManager::streams_made() {
  mav_base::AutoLock lock(lock_);
  return streams_made_;
}

uint64_t RemoteAudioManager::played_frames() {
  mav_base::AutoLock lock(lock_);
  // Starting from the dropped streams' count keeps the total from falling when a stream is erased.
  uint64_t frames = dropped_played_frames_;
  for (const auto& [user, stream] : streams_)
    frames += stream->played_frames();
  return frames;
}

std::vector<RemoteAudioManager::StreamSummary> RemoteAudioManager::Summaries() {
  std::vector<StreamSummary> out;
  mav_base::AutoLock lock(lock_);
  // The playout thread can raise the counters during this loop, so a row need not show a single
  // moment.
  for (const auto& [user, stream] : streams_) {
    StreamSummary s;
    s.user_id = user;
    s.bound = stream->IsRunning();
    s.pulls = stream->pulls();
    s.frames = stream->played_frames();
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vexa
}  // namespace mavel
