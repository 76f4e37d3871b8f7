#include "sdk/vexa/media/remote_audio_manager.h"

#include <utility>
#include <vector>

#include "base/logging.h"

namespace mavel {
namespace vexa {

RemoteAudioManager::RemoteAudioManager(audio::AudioEngine* engine)
    : engine_(engine ? engine : audio::AudioEngine::GetInstance()) {}

RemoteAudioManager::~RemoteAudioManager() {
  Clean();
}

void RemoteAudioManager::AddNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  if (!channel || channel->GetType() != ::vexa::kStreamTypeAudio)
    return;
  const std::string user_id = channel->GetId().user_id;
  scoped_refptr<audio::AudioTrack> track;
  {
    mav_base::AutoLock lock(lock_);
    std::unique_ptr<RemoteAudioStream>& stream = streams_[user_id];
    if (!stream) {
      stream = std::make_unique<RemoteAudioStream>(user_id);
      ++streams_made_;
    }
    stream->SetNetworkChannel(std::move(channel));
    track = stream->track();
  }
  LOG(INFO) << "RemoteAudioManager: play user " << user_id;
  engine_->AddTrack(track);
}

void RemoteAudioManager::RemoveNetworkChannel(
    const ::vexa::internal::InnerChannelId& id) {
  if (id.stream_type != ::vexa::kStreamTypeAudio)
    return;
  std::unique_ptr<RemoteAudioStream> gone;
  {
    mav_base::AutoLock lock(lock_);
    auto it = streams_.find(id.user_id);
    if (it == streams_.end())
      return;
    gone = std::move(it->second);
    streams_.erase(it);
    removed_played_frames_ += gone->played_frames();
  }
  // Once RemoveTrack returns the mixer pulls the track no more, so the
  // stream can go.
  engine_->RemoveTrack(gone->track());
  gone->SetNetworkChannel(nullptr);
}

void RemoteAudioManager::Clean() {
  std::map<std::string, std::unique_ptr<RemoteAudioStream>> gone;
  {
    mav_base::AutoLock lock(lock_);
    gone.swap(streams_);
    for (const auto& [user, stream] : gone)
      removed_played_frames_ += stream->played_frames();
  }
  for (const auto& [user, stream] : gone) {
    engine_->RemoveTrack(stream->track());
    stream->SetNetworkChannel(nullptr);
  }
}

void RemoteAudioManager::SetPlayoutVolume(unsigned volume) {
  engine_->SetPlayoutVolume(volume);
}

size_t RemoteAudioManager::stream_count() {
  mav_base::AutoLock lock(lock_);
  return streams_.size();
}

uint64_t RemoteAudioManager::played_frames() {
  mav_base::AutoLock lock(lock_);
  uint64_t frames = removed_played_frames_;
  for (const auto& [user, stream] : streams_)
    frames += stream->played_frames();
  return frames;
}

}  // namespace vexa
}  // namespace mavel
