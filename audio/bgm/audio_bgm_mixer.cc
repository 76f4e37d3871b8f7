/*
 * Each pull snapshots the track list, asks each listed player for a block and sums the blocks that
 * hold data into silence-filled buffers. While collecting, it works out whether the speaker and
 * publish mixes would come out identical; if so one mix serves both, otherwise a second is built
 * beside it. The publish mix goes to the client at the players' 48 kHz before the playout mix is
 * converted to the caller's rate.
 */
#include "audio/bgm/audio_bgm_mixer.h"

#include <string.h>

#include <algorithm>

#include "common_audio/mixer/frame_combiner.h"

namespace mavel {
namespace audio {

namespace {

// The players' format: 48 kHz stereo 16-bit.
constexpr int kMixRate = 48000;
constexpr int kMixChannels = 2;
// 48 frames per ms x 2 channels x 2 bytes; a 10 ms pull therefore mixes 1920 bytes.
constexpr size_t kBytesPerMs = 192;
constexpr size_t kReservedTracks = 16;
constexpr int kResamplerKind = 2;

}  // namespace

AudioBgmMixer::AudioBgmMixer(Client* client) : client_(client) {
  pull_tracks_.reserve(kReservedTracks);
  frames_.reserve(kReservedTracks);
}

AudioBgmMixer::~AudioBgmMixer() = default;

AudioTrack::AudioFrameInfo AudioBgmMixer::GetAudioFrameWithInfo(
    int sample_rate,
    int frame_ms,
    AudioFrame* out) {
  {
    mav_base::AutoLock lock(lock_);
    // assign() reuses the scratch list's capacity; the references keep each
    // player alive for the pull after the lock is gone.
    pull_tracks_.assign(tracks_.begin(), tracks_.end());
  }
  if (pull_tracks_.empty() || frame_ms <= 0)
    return AudioFrameInfo::kError;

  const size_t bytes = static_cast<size_t>(frame_ms) * kBytesPerMs;
  frames_.clear();
  bool any_data = false;
  bool any_publish = false;
  // Holds while every block is published at its playout volume. One block at playout 100 and
  // publish 50, or one that is not published, makes the two mixes differ.
  bool same_mix = true;
  for (const scoped_refptr<BgmTrack>& track : pull_tracks_) {
    BgmFrameInfo info = track->GetPlayoutFrame(kMixRate, frame_ms);
    if (!info.has_data || !info.frame)
      continue;
    any_data = true;
    if (info.publish)
      any_publish = true;
    else
      same_mix = false;
    if (info.playout_volume != info.publish_volume)
      same_mix = false;
    frames_.push_back(info);
  }
  if (any_data)
    PrepareSilence(&playout_mix_, bytes);
  if (any_publish)
    PrepareSilence(&publish_mix_, bytes);
  DoMix(same_mix);
  frames_.clear();
  // The frames mixed belong to the players; only now may a player go (the
  // last reference may be this one, dropped outside any lock).
  pull_tracks_.clear();

  // With same_mix set the publish buffer holds only silence, since DoMix filled just the playout
  // one, so the playout mix is handed over instead.
  if (any_publish && client_)
    client_->OnBgmPublishFrame(same_mix ? &playout_mix_ : &publish_mix_);
  if (!any_data)
    return AudioFrameInfo::kError;
  ResampleFrame(sample_rate, playout_mix_, out);
  return AudioFrameInfo::kNormal;
}

std::string AudioBgmMixer::Id() const {
  return std::string();
}

void AudioBgmMixer::Mute(bool /*mute*/) {}

int AudioBgmMixer::GetAudioTrackType() const {
  return kLocalTrack;
}

size_t AudioBgmMixer::AddBgmTrack(const scoped_refptr<BgmTrack>& track) {
  mav_base::AutoLock lock(lock_);
  if (track &&
      std::find(tracks_.begin(), tracks_.end(), track) == tracks_.end())
    tracks_.push_back(track);
  return tracks_.size();
}

size_t AudioBgmMixer::RemoveBgmTrack(const scoped_refptr<BgmTrack>& track) {
  scoped_refptr<BgmTrack> removed;
  size_t left = 0;
  {
    mav_base::AutoLock lock(lock_);
    auto it = std::find(tracks_.begin(), tracks_.end(), track);
    if (it != tracks_.end()) {
      removed = std::move(*it);
      tracks_.erase(it);
    }
    left = tracks_.size();
  }
  // `removed` may be the last reference: the player goes outside the lock.
  return left;
}

void AudioBgmMixer::ClearTracks() {
  // Declared outside the lock's scope so that the players are released after the lock, as in
  // RemoveBgmTrack.
  std::vector<scoped_refptr<BgmTrack>> removed;
  {
    mav_base::AutoLock lock(lock_);
    removed.swap(tracks_);
  }
}

void AudioBgmMixer::DoMix(bool same_mix) {
  for (const BgmFrameInfo& f : frames_) {
    const bool separate_publish = !same_mix && f.publish;
    // The playout volume is applied to the player's frame in place further down, so a different
    // publish volume needs its own copy, taken while the samples are still unscaled.
    if (separate_publish && f.publish_volume != f.playout_volume) {
      publish_copy_.CopyDescription(*f.frame);
      publish_copy_.SetData(f.frame->GetData(), f.frame->GetSize());
      publish_volume_.SetVolume(f.publish_volume);
      publish_volume_.Process(&publish_copy_);
      MixFrame(&publish_copy_, &publish_mix_);
    }
    playout_mix_.CopyDescription(*f.frame);
    playout_volume_.SetVolume(f.playout_volume);
    playout_volume_.Process(f.frame);
    MixFrame(f.frame, &playout_mix_);
    // At equal volumes the frame just scaled for playout is already right for publishing, and the
    // copy is saved.
    if (separate_publish && f.publish_volume == f.playout_volume) {
      publish_mix_.CopyDescription(*f.frame);
      MixFrame(f.frame, &publish_mix_);
    }
  }
}

// static
void AudioBgmMixer::MixFrame(const AudioFrame* src, AudioFrame* dst) {
  if (!src || !dst || src == dst)
    return;
  // A block whose format or length differs is left out of the mix rather than added out of step or
  // past the end of dst.
  if (src->GetChannels() != dst->GetChannels() ||
      src->GetSampleRate() != dst->GetSampleRate() ||
      src->GetSize() != dst->GetSize()) {
    return;
  }
  FrameCombiner::AddSaturating(src->GetData(), src->GetSize(),
                               dst->GetMutableData());
}

// static
void AudioBgmMixer::PrepareSilence(AudioFrame* frame, size_t bytes) {
  frame->SetSampleRate(kMixRate);
  frame->SetChannels(kMixChannels);
  frame->SetSize(bytes);
  if (uint8_t* data = frame->GetMutableData())
    memset(data, 0, bytes);
}

void AudioBgmMixer::ResampleFrame(int sample_rate,
                                  const AudioFrame& mix,
                                  AudioFrame* out) {
  if (mix.GetSampleRate() == sample_rate) {
    out->CopyDescription(mix);
    out->SetData(mix.GetData(), mix.GetSize());
    return;
  }
  // Made on the first pull at another rate than the mix, then reused. Config runs for each such
  // pull, so the rate may change between pulls.
  if (!resampler_)
    resampler_ = AudioResampleInterface::Create(kResamplerKind);
  resampler_->Config(mix.GetSampleRate(), mix.GetChannels(), sample_rate,
                     kMixChannels);
  resampler_->Resample(&mix, out);
}

}  // namespace audio
}  // namespace mavel
