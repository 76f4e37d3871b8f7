/*
 * Mixes a block in three steps under one lock: each source is pulled into a frame of its own, the
 * answers are sorted, and the unmuted run at the front goes to the combiner. AddSource grows the
 * scratch lists beforehand, so that Mix can fill them by index. Scratch entries past the current
 * block's count are left from earlier blocks and must not be read, since their source may have
 * been removed.
 */
#include "common_audio/mixer/audio_mixer_impl.h"

#include <algorithm>
#include <span>

#include "common_audio/neteq/signal_processing_library.h"

namespace mavel {
namespace audio {

namespace {

// Unmuted before muted; among equals the louder first, so that the loudest
// source is added first when the sum clips.
bool ShouldMixBefore(const AudioMixerImpl::SourceFrame& a,
                     const AudioMixerImpl::SourceFrame& b) {
  if (a.muted != b.muted)
    return b.muted;
  return a.energy > b.energy;
}

// The energy is the peak, not a sum of squares, so one loud click ranks a quiet frame high. An
// empty frame gets 0 but stays unmuted and still counts as a contribution.
uint32_t FrameEnergy(const AudioFrame& frame) {
  const size_t samples = frame.GetSize() / 2;
  if (samples == 0)
    return 0;
  const int16_t peak = Mavel_WebRtcSpl_MaxAbsValueW16(
      reinterpret_cast<const int16_t*>(frame.GetData()), samples);
  return static_cast<uint32_t>(peak);
}

}  // namespace

void AudioMixerImpl::HelperContainers::Resize(size_t size) {
  source_frames.resize(size);
  frames_to_combine.resize(size);
}

AudioMixerImpl::AudioMixerImpl()
    : helper_containers_(std::make_unique<HelperContainers>()) {}

AudioMixerImpl::~AudioMixerImpl() = default;

bool AudioMixerImpl::AddSource(Source* source) {
  mav_base::AutoLock hold(lock_);
  const bool known =
      std::any_of(sources_.begin(), sources_.end(),
                  [source](const auto& s) { return s->source == source; });
  if (!known)
    sources_.push_back(std::make_unique<SourceStatus>(source));
  helper_containers_->Resize(
      std::max(helper_containers_->source_frames.size(), sources_.size()));
  return !known;
}

bool AudioMixerImpl::RemoveSource(Source* source) {
  mav_base::AutoLock hold(lock_);
  const auto it =
      std::find_if(sources_.begin(), sources_.end(),
                   [source](const auto& s) { return s->source == source; });
  if (it == sources_.end())
    return false;
  // This frees the source's frame too. Holding the lock means a running Mix has finished with that
  // frame first.
  sources_.erase(it);
  return true;
}

bool AudioMixerImpl::Mix(uint32_t number_of_channels,
                         int sample_rate_hz,
                         int duration_ms,
                         AudioFrame* out) {
  out->SetChannels(static_cast<int32_t>(number_of_channels));
  out->SetSampleRate(sample_rate_hz);
  mav_base::AutoLock hold(lock_);
  const size_t pulled =
      GetAudioFromSources(number_of_channels, sample_rate_hz, duration_ms);
  HelperContainers& scratch = *helper_containers_;
  size_t count = 0;
  // Muted entries are sorted last, so the first one ends the run: peaks 900 and 300 followed by
  // two muted entries give a count of 2.
  for (size_t i = 0; i < pulled && !scratch.source_frames[i].muted; ++i)
    scratch.frames_to_combine[count++] = scratch.source_frames[i].frame;
  combiner_.Combine(
      std::span<AudioFrame* const>(scratch.frames_to_combine.data(), count),
      number_of_channels, sample_rate_hz, duration_ms, out);
  return count > 0;
}

// The caller must hold the lock, as both the source list and the scratch are used here.
size_t AudioMixerImpl::GetAudioFromSources(uint32_t channels,
                                           int sample_rate_hz,
                                           int duration_ms) {
  std::vector<SourceFrame>& frames = helper_containers_->source_frames;
  size_t count = 0;
  for (const auto& status : sources_) {
    AudioFrame* frame = &status->audio_frame;
    // Set anew for each block, because the source and the combiner's remix may both have changed
    // the frame's format.
    frame->SetSampleRate(sample_rate_hz);
    frame->SetChannels(static_cast<int32_t>(channels));
    const Source::AudioFrameInfo info = status->source->GetAudioFrameWithInfo(
        sample_rate_hz, duration_ms, frame);
    // A failed source takes no slot, so the filled entries stay contiguous for the sort.
    if (info == Source::AudioFrameInfo::kError)
      continue;
    SourceFrame& entry = frames[count++];
    entry.status = status.get();
    entry.frame = frame;
    entry.muted = info == Source::AudioFrameInfo::kMuted;
    entry.energy = entry.muted ? 0 : FrameEnergy(*frame);
  }
  std::sort(frames.begin(), frames.begin() + static_cast<ptrdiff_t>(count),
            ShouldMixBefore);
  return count;
}

}  // namespace audio
}  // namespace mavel
