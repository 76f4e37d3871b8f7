#include "sdk/live/player/player_audio_stream.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/device/audio_device.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "sdk/live/player/live_player_client_wrapper.h"

namespace mavel {
namespace live {

namespace {
// The format custom processing hands the app: 20 ms of 48 kHz stereo.
constexpr int32_t kCallbackSampleRate = 48000;
constexpr int32_t kCallbackChannels = 2;
constexpr int32_t kCallbackSamples = 960;
constexpr int64_t kInvalidLogIntervalMs = 2000;
}  // namespace

PlayerAudioStream::PlayerAudioStream(
    std::weak_ptr<LivePlayerClientWrapper> client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    audio::AudioEngine* engine,
    const mav_base::TickClock* clock)
    : client_(std::move(client)),
      runner_(std::move(runner)),
      engine_(engine),
      volume_timer_(clock) {
  SetStreamId(stream_id());
  if (runner_)
    volume_timer_.SetTaskRunner(runner_);
}

PlayerAudioStream::~PlayerAudioStream() {
  volume_timer_.Stop();
  mav_base::AutoLock hold(lock_);
  if (holder_)
    holder_->SetDataCallback(nullptr);
}

void PlayerAudioStream::SetStreamId(const std::string& id) {
  Loggable::SetStreamId(id);
  std::ostringstream track;
  track << id << "_" << static_cast<const void*>(this);
  track_id_ = track.str();
}

audio::AudioEngine* PlayerAudioStream::Engine() const {
  return engine_ ? engine_ : audio::AudioEngine::GetInstance();
}

void PlayerAudioStream::AttachNetwork(scoped_refptr<PlayerNetwork> network) {
  LOG(INFO) << ToString() << " AttachNetwork. network:"
            << static_cast<const void*>(network.get());
  if (attached_)
    return;
  energy_.Reset();
  auto holder =
      std::make_shared<audio::RemoteAudioStreamCallbackHolder>(track_id_);
  audio::DataCallbackFormat format;
  format.sample_rate = kCallbackSampleRate;
  format.channels = kCallbackChannels;
  format.num_samples = kCallbackSamples;
  holder->SetDataCallbackFormat(format);
  holder->SetDataCallback(this);
  {
    mav_base::AutoLock hold(lock_);
    network_ = std::move(network);
    first_frame_ms_ = 0;
    frame_count_ = 0;
    energy_sum_ = 0;
    invalid_frame_count_ = 0;
    holder_ = std::move(holder);
    attached_ = true;
  }
  RestartVolumeTimer();
  Engine()->AddTrack(scoped_refptr<audio::AudioTrack>(this));
}

void PlayerAudioStream::DetachNetwork() {
  LOG(INFO) << ToString() << " DetachNetwork.";
  if (!attached_)
    return;
  energy_.Reset();
  std::shared_ptr<audio::RemoteAudioStreamCallbackHolder> holder;
  scoped_refptr<PlayerNetwork> network;
  {
    mav_base::AutoLock hold(lock_);
    network = std::move(network_);
    first_frame_ms_ = 0;
    energy_sum_ = 0;
    attached_ = false;
    holder = std::move(holder_);
  }
  if (holder)
    holder->SetDataCallback(nullptr);
  holder.reset();
  volume_timer_.Stop();
  Engine()->RemoveTrack(scoped_refptr<audio::AudioTrack>(this));
}

void PlayerAudioStream::SetVolume(unsigned volume) {
  volume_.SetVolume(static_cast<int>(
      std::min<unsigned>(volume, audio::VolumeController::kMaxVolume)));
}

void PlayerAudioStream::Mute(bool mute) {
  muted_ = mute;
}

void PlayerAudioStream::EnableVolumeEvaluation(int interval_ms) {
  LOG(INFO) << ToString()
            << " Enable volume evaluation. interval_ms:" << interval_ms;
  volume_interval_ms_ = interval_ms;
  RestartVolumeTimer();
}

void PlayerAudioStream::EnableCustomProcess(bool enable) {
  LOG(INFO) << ToString() << " Enable custom process. enable:" << enable;
  custom_process_ = enable;
}

void PlayerAudioStream::AddMixAudioFrameCallback(
    std::shared_ptr<MixAudioFrameCallback> cb) {
  mav_base::AutoLock listeners(listeners_lock_);
  listeners_.insert(cb);
}

void PlayerAudioStream::RemoveMixAudioFrameFrameCallback(
    std::shared_ptr<MixAudioFrameCallback> cb) {
  mav_base::AutoLock hold(listeners_lock_);
  listeners_.erase(cb);
}

PlayerAudioStreamStats PlayerAudioStream::GetStats() {
  PlayerAudioStreamStats stats;
  stats.first_frame_ms = first_frame_ms_;
  audio::AudioEngine* engine = Engine();
  stats.thread_health = engine->GetStats().playout_health_ms;
  if (audio::AudioDevice* device = engine->GetDevice())
    stats.play_thread_cost_ms = device->GetPlayThreadCostMs();
  const int32_t frames = frame_count_.exchange(0);
  const int64_t energy = energy_sum_.exchange(0);
  stats.played_frame_count = frames;
  stats.average_energy = frames > 0 ? static_cast<int32_t>(energy / frames) : 0;
  return stats;
}

std::string PlayerAudioStream::Id() const {
  return track_id_;
}

int PlayerAudioStream::GetAudioTrackType() const {
  return kRemoteTrack;
}

bool PlayerAudioStream::NoteInvalidFrameLocked() {
  energy_.Reset();
  ++invalid_frame_count_;
  const int64_t now = mav_base::TimeTicks::NowMs();
  if (last_invalid_log_ms_ != 0 &&
      now - last_invalid_log_ms_ < kInvalidLogIntervalMs) {
    return false;
  }
  last_invalid_log_ms_ = now;
  return true;
}

audio::AudioTrack::AudioFrameInfo PlayerAudioStream::GetAudioFrameWithInfo(
    int sample_rate,
    int frame_length_ms,
    audio::AudioFrame* frame) {
  // The frame is made under the lock; the app's hook, the listeners and
  // the first-frame report come after it is released.
  std::shared_ptr<audio::RemoteAudioStreamCallbackHolder> hook;
  bool first = false;
  bool muted = false;
  uint16_t energy = 0;
  // Empty pulls to warn about (at most once each two seconds); -1: none.
  int32_t invalid_to_log = -1;
  {
    mav_base::AutoLock hold(lock_);
    if (!network_) {
      energy_.Reset();
      return AudioFrameInfo::kError;
    }
    const int channels = frame->GetChannels() > 0 ? frame->GetChannels() : 2;
    packet_.metadata.channels = channels;
    packet_.metadata.sample_rate = sample_rate;
    packet_.metadata.frame_length_ms = frame_length_ms;
    if (!network_->GetAudioFrame(&packet_) || packet_.payload.size() == 0) {
      invalid_to_log = 0;
      if (NoteInvalidFrameLocked()) {
        invalid_to_log = invalid_frame_count_;
        invalid_frame_count_ = 0;
      }
    } else {
      ++frame_count_;
      frame->SetData(packet_.payload.cdata(), packet_.payload.size());
      frame->SetSampleRate(sample_rate);
      frame->SetChannels(channels);
      frame->SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
      frame->SetTimestampInMs(packet_.timestamp);
      volume_.Process(frame);
      energy = energy_.Calculate(frame->GetData(), frame->GetSize());
      if (first_frame_ms_ == 0) {
        first_frame_ms_ = mav_base::TimeTicks::NowMs();
        first = true;
      }
      energy_sum_ += energy;
      muted = muted_;
      if (muted)
        energy_.Reset();
      else if (custom_process_)
        hook = holder_;
    }
  }
  if (invalid_to_log >= 0) {
    if (invalid_to_log > 0) {
      LOG(WARNING) << ToString() << " Get " << invalid_to_log
                   << " invalid pcm frames.";
    }
    return AudioFrameInfo::kError;
  }
  if (first) {
    if (runner_) {
      runner_->PostTask(FROM_HERE,
                        mav_base::BindOnce(
                            [](std::string who, uint16_t energy) {
                              LOG(INFO) << who
                                        << " Play first audio frame. energy "
                                        << energy;
                            },
                            ToString(), energy));
    }
    if (std::shared_ptr<LivePlayerClientWrapper> client = client_.lock())
      client->HandlePlayingFirstAudioFrame();
  }
  if (muted)
    return AudioFrameInfo::kMuted;
  if (hook)
    hook->ForwardAudioFrameToProcess(frame);
  // The list is the playout thread's own; it grows only after a listener
  // was added.
  {
    mav_base::AutoLock listeners(listeners_lock_);
    pull_listeners_.assign(listeners_.begin(), listeners_.end());
  }
  for (const auto& weak : pull_listeners_) {
    if (std::shared_ptr<MixAudioFrameCallback> listener = weak.lock())
      listener->OnMixFrame(*frame);
  }
  pull_listeners_.clear();
  return AudioFrameInfo::kNormal;
}

void PlayerAudioStream::OnRemoteAudioStreamData(audio::AudioFrame* frame,
                                                const std::string&) {
  if (std::shared_ptr<LivePlayerClientWrapper> client = client_.lock()) {
    client->HandleAudioFrame(frame->GetMutableData(), frame->GetSize(),
                             frame->GetTimestampInMs(), frame->GetSampleRate(),
                             frame->GetChannels(), 16);
  }
}

void PlayerAudioStream::RestartVolumeTimer() {
  energy_.Reset();
  volume_timer_.Stop();
  const int32_t interval = volume_interval_ms_;
  if (interval >= 1) {
    volume_timer_.Start(FROM_HERE,
                        mav_base::TimeDelta::FromMilliseconds(interval), this,
                        &PlayerAudioStream::OnVolumeTimer);
  }
}

void PlayerAudioStream::OnVolumeTimer() {
  const int level = audio::EnergyToLevel(
      static_cast<int16_t>(std::min<uint16_t>(energy_.GetEnergy(), 32767)));
  if (std::shared_ptr<LivePlayerClientWrapper> client = client_.lock())
    client->HandleAudioVolume(level);
}

}  // namespace live
}  // namespace mavel
