#include "sdk/live/common/net/player_network_base.h"

#include <utility>

#include "base/functional/bind.h"

namespace mavel {
namespace live {

PlayerNetworkBase::PlayerNetworkBase(
    PlayerNetwork::Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    const mav_base::TickClock* clock)
    : client_(client), runner_(std::move(runner)) {
  video_jitter_ = std::make_unique<LiveVideoJitterBuffer>(
      LiveVideoJitterBuffer::kModeArrival, this, this, this, clock, runner_);
  weak_this_ = weak_factory_.GetWeakPtr();
}

PlayerNetworkBase::~PlayerNetworkBase() {
  video_jitter_.reset();
  mav_base::AutoLock hold(lock_);
  audio_jitter_.reset();
}

bool PlayerNetworkBase::OnRunner() const {
  return !runner_ || runner_->RunsTasksInCurrentSequence();
}

void PlayerNetworkBase::SetAudioJitter(
    std::unique_ptr<AudioJitterBuffer> buffer) {
  std::unique_ptr<AudioJitterBuffer> old;
  {
    mav_base::AutoLock hold(lock_);
    old = std::move(audio_jitter_);
    audio_jitter_ = std::move(buffer);
  }
}

void PlayerNetworkBase::ResetAudioJitter() {
  mav_base::AutoLock hold(lock_);
  if (audio_jitter_)
    audio_jitter_->Reset();
}

bool PlayerNetworkBase::ApplyCacheParams(
    const CacheParams& params,
    AudioJitterBuffer::CacheParams* applied) {
  video_jitter_->SetMaxCacheDuration(params.max > 0 ? params.max : 0);
  AudioJitterBuffer::CacheParams audio;
  audio.force_loading = params.force;
  audio.target_cache_ms = params.target;
  audio.min_cache_ms = params.min;
  audio.max_cache_ms = params.max;
  mav_base::AutoLock hold(lock_);
  if (!audio_jitter_)
    return false;
  audio_jitter_->SetCacheParams(audio);
  if (applied)
    *applied = audio;
  return true;
}

PlayerNetworkStats PlayerNetworkBase::AddJitterStats(PlayerNetworkStats stats) {
  {
    mav_base::AutoLock hold(lock_);
    if (audio_jitter_)
      stats.audio_jitter = audio_jitter_->GetStats();
  }
  stats.video_jitter = video_jitter_->GetStats();
  stats.audio_cache_ms = stats.audio_jitter.cache_ms;
  stats.audio_stall_ms = stats.audio_jitter.block_duration_ms;
  stats.audio_stall_percent = stats.audio_jitter.block_percent;
  stats.video_stall_ms = stats.video_jitter.block_duration_ms;
  stats.video_stall_percent = stats.video_jitter.block_percent;
  return stats;
}

void PlayerNetworkBase::SetVideoSink(VideoSinkInterface* sink) {
  video_sink_ = sink;
}

void PlayerNetworkBase::SetVideoSyncTimeSource(
    VideoSyncTimeSourceInterface* source) {
  video_sync_source_ = source;
}

bool PlayerNetworkBase::GetAudioFrame(audio::AudioPacket* packet) {
  mav_base::AutoLock hold(lock_);
  return audio_jitter_ && audio_jitter_->GetFrame(packet) > 0;
}

void PlayerNetworkBase::EnableSEIMessage(bool enable, int payload_type) {
  if (enable)
    sei_types_.insert(payload_type);
  else
    sei_types_.erase(payload_type);
  ApplySEIMessage(enable, payload_type);
}

void PlayerNetworkBase::SetAudioJitterBufferControllerFactory(
    AudioJitterBufferControllerFactoryInterface* factory) {
  controller_factory_ = factory;
  mav_base::AutoLock hold(lock_);
  if (audio_jitter_)
    audio_jitter_->SetControllerFactory(factory);
}

void PlayerNetworkBase::OnBlockBegin() {
  if (!OnRunner()) {
    runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&PlayerNetworkBase::OnBlockBegin, weak_this_));
    return;
  }
  if (Active())
    client_->OnBlockBegin(this);
}

void PlayerNetworkBase::OnBlockEnd() {
  if (!OnRunner()) {
    runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&PlayerNetworkBase::OnBlockEnd, weak_this_));
    return;
  }
  if (Active())
    client_->OnBlockEnd(this);
}

void PlayerNetworkBase::OnDecoderTypeChanged(audio::AudioCodecType type) {
  if (!OnRunner()) {
    runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(&PlayerNetworkBase::OnDecoderTypeChanged,
                                      weak_this_, type));
    return;
  }
  if (ReportsDecoderType())
    client_->OnAudioDecoderTypeChanged(this, type);
}

void PlayerNetworkBase::OnAudioJitterBufferError(AudioJitterBuffer::Error) {}

void PlayerNetworkBase::OnFrame(std::unique_ptr<video::VideoFrame> frame) {
  if (video_sink_)
    video_sink_->OnFrame(std::move(frame));
}

void PlayerNetworkBase::OnSEIMessage(
    int payload_type,
    std::unique_ptr<CopyOnWriteBuffer> payload) {
  client_->OnSEIMessage(this, payload_type, std::move(payload));
}

void PlayerNetworkBase::OnRequestKeyFrame() {}

uint32_t PlayerNetworkBase::GetRenderingTimestamp() {
  return video_sync_source_ ? video_sync_source_->GetRenderingTimestamp() : 0;
}

video::WritableState PlayerNetworkBase::GetWritableState() {
  return video_sync_source_ ? video_sync_source_->GetWritableState()
                            : video::kWritableStateNotWritable;
}

uint32_t PlayerNetworkBase::GetPlayingTimestamp() {
  mav_base::AutoLock hold(lock_);
  return audio_jitter_ ? audio_jitter_->GetSyncInfo().playing_timestamp_ms : 0;
}

}  // namespace live
}  // namespace mavel
