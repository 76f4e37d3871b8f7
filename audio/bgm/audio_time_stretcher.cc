/*
 * Runs 16-bit PCM through SoundTouch, fed here with floats, to change tempo or pitch. PutFrame
 * takes on the frame's format through Configure, converts the samples and queues them; the
 * receiving methods pull out what is finished and convert it back. Output lags behind input, so a
 * put need not make anything ready. Until a frame has been accepted `channels_` is 0, and the
 * receiving methods then give nothing.
 */
#include "audio/bgm/audio_time_stretcher.h"

#include <SoundTouch.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <exception>

namespace mavel {
namespace audio {

namespace {

constexpr float kScale = 32768.0f;

int16_t ToPcm(float sample) {
  const float scaled = sample * kScale;
  // Clamped before rounding: 1.0 scales to 32768, one more than int16_t holds, and becomes 32767.
  if (scaled >= 32767.0f)
    return 32767;
  if (scaled <= -32768.0f)
    return -32768;
  return static_cast<int16_t>(lrintf(scaled));
}

}  // namespace

AudioTimeStretcher::AudioTimeStretcher()
    : touch_(std::make_unique<soundtouch::SoundTouch>()) {}

AudioTimeStretcher::~AudioTimeStretcher() = default;

void AudioTimeStretcher::SetPitch(float pitch) {
  // Written this way round so that NaN is refused along with zero and negatives; the last good
  // value stays.
  if (!(pitch > 0))
    return;
  pitch_ = pitch;
  touch_->setPitch(pitch);
}

bool AudioTimeStretcher::IsPitchEnabled() const {
  return fabsf(pitch_ - 1.0f) > 0.00001f;
}

void AudioTimeStretcher::SetSpeedRate(float rate) {
  if (!(rate > 0))
    return;
  speed_ = rate;
  touch_->setTempo(rate);
}

bool AudioTimeStretcher::IsSpeedRateEnabled() const {
  return fabsf(speed_ - 1.0f) > 0.00001f;
}

bool AudioTimeStretcher::NeedProcessed() const {
  return true;
}

void AudioTimeStretcher::Process(AudioFrame* frame) {
  if (!frame)
    return;
  PutFrame(frame);
  const size_t want = frame->GetFrameSizeInSample();
  if (channels_ <= 0 || want == 0)
    return;
  // At speeds below 1.0 more comes out than went in, and the surplus waits in SoundTouch. With 960
  // wanted and 700 ready, a stereo frame shrinks to 2800 bytes; with none ready it ends up empty.
  const size_t ready = std::min<size_t>(want, touch_->numSamples());
  const size_t values = ready * static_cast<size_t>(channels_);
  out_.resize(std::max(out_.size(), values));
  touch_->receiveSamples(out_.data(), static_cast<unsigned>(ready));
  int16_t* pcm = frame->GetMutablePcm();
  for (size_t i = 0; i < values; ++i)
    pcm[i] = ToPcm(out_[i]);
  frame->SetSize(values * sizeof(int16_t));
}

size_t AudioTimeStretcher::AvailableDataSize() const {
  if (channels_ <= 0)
    return 0;
  return touch_->numSamples() * static_cast<size_t>(channels_) *
         sizeof(int16_t);
}

bool AudioTimeStretcher::Configure(int sample_rate, int channels) {
  if (sample_rate <= 0 || channels <= 0 || channels > 2)
    return false;
  // An unchanged format has to return here, or every frame would clear the samples still queued.
  if (sample_rate == sample_rate_ && channels == channels_)
    return true;
  // SoundTouch reports bad settings by throwing; they stop here.
  try {
    touch_->clear();
    touch_->setSampleRate(static_cast<unsigned>(sample_rate));
    touch_->setChannels(static_cast<unsigned>(channels));
    touch_->setTempo(speed_);
    touch_->setPitch(pitch_);
  } catch (const std::exception&) {
    // With no format recorded, the receiving methods give nothing and the next frame tries the
    // settings again.
    sample_rate_ = 0;
    channels_ = 0;
    return false;
  }
  sample_rate_ = sample_rate;
  channels_ = channels;
  return true;
}

void AudioTimeStretcher::PutFrame(const AudioFrame* frame) {
  if (!frame || frame->GetSize() < sizeof(int16_t) ||
      frame->GetAudioFrameFormat() != kAudioCodecFormatPCM ||
      !Configure(frame->GetSampleRate(), frame->GetChannels())) {
    return;
  }
  const size_t samples = frame->GetFrameSizeInSample();
  const size_t values = samples * static_cast<size_t>(channels_);
  if (values == 0)
    return;
  in_.resize(std::max(in_.size(), values));
  const int16_t* pcm = reinterpret_cast<const int16_t*>(frame->GetData());
  for (size_t i = 0; i < values; ++i)
    in_[i] = static_cast<float>(pcm[i]) / kScale;
  // Frames that come out carry the stamp of the latest frame put in, not one worked out from their
  // own samples.
  timestamp_ms_ = frame->GetTimestampInMs();
  touch_->putSamples(in_.data(), static_cast<unsigned>(samples));
}

bool AudioTimeStretcher::ReceiveInto(size_t samples_per_channel,
                                     AudioFrame* out) {
  // SoundTouch counts samples per channel while the buffers count single values, hence the factor.
  // Callers have checked that `channels_` is above 0.
  const size_t values = samples_per_channel * static_cast<size_t>(channels_);
  out_.resize(std::max(out_.size(), values));
  const unsigned got = touch_->receiveSamples(
      out_.data(), static_cast<unsigned>(samples_per_channel));
  if (got == 0)
    return false;
  const size_t got_values = got * static_cast<size_t>(channels_);
  // A frame of this stage's own: nothing of the caller's description stays.
  const AudioFrame blank;
  out->CopyDescription(blank);
  out->SetSampleRate(sample_rate_);
  out->SetChannels(channels_);
  out->SetAudioFrameFormat(kAudioCodecFormatPCM);
  out->SetTimestampInMs(timestamp_ms_);
  out->SetSize(got_values * sizeof(int16_t));
  int16_t* pcm = out->GetMutablePcm();
  for (size_t i = 0; i < got_values; ++i)
    pcm[i] = ToPcm(out_[i]);
  return true;
}

std::unique_ptr<AudioFrame> AudioTimeStretcher::Receive(
    size_t samples_per_channel) {
  auto frame = std::make_unique<AudioFrame>(
      samples_per_channel * static_cast<size_t>(channels_) * sizeof(int16_t));
  if (!ReceiveInto(samples_per_channel, frame.get()))
    return nullptr;
  return frame;
}

std::unique_ptr<AudioFrame> AudioTimeStretcher::RecvFrame() {
  if (channels_ <= 0 || touch_->numSamples() == 0)
    return nullptr;
  return Receive(touch_->numSamples());
}

size_t AudioTimeStretcher::ReadyFor(int frame_ms) const {
  if (channels_ <= 0 || frame_ms <= 0)
    return 0;
  // Rounded down: 20 ms at 44100 Hz is 882 samples, 10 ms at 11025 Hz is 110.
  const size_t want =
      static_cast<size_t>(sample_rate_) * static_cast<size_t>(frame_ms) / 1000;
  if (want == 0 || touch_->numSamples() < want)
    return 0;
  return want;
}

std::unique_ptr<AudioFrame> AudioTimeStretcher::RecvFrame(int frame_ms) {
  const size_t want = ReadyFor(frame_ms);
  return want > 0 ? Receive(want) : nullptr;
}

bool AudioTimeStretcher::RecvFrameInto(int frame_ms, AudioFrame* out) {
  // ReadyFor takes nothing out, so a refused call leaves the queue whole for the next one.
  const size_t want = ReadyFor(frame_ms);
  return out && want > 0 && ReceiveInto(want, out);
}

void AudioTimeStretcher::Flush() {
  // Before the first accepted frame SoundTouch has no channel count and nothing to push out.
  if (channels_ > 0)
    touch_->flush();
}

void AudioTimeStretcher::Restart() {
  // Only the samples go. Format, pitch and speed stay, unlike in Reset, which also returns pitch
  // and speed to 1.0.
  touch_->clear();
}

void AudioTimeStretcher::Reset() {
  touch_->clear();
  pitch_ = 1.0f;
  speed_ = 1.0f;
  touch_->setTempo(1.0);
  touch_->setPitch(1.0);
}

}  // namespace audio
}  // namespace mavel
