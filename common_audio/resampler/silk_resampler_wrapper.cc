/*
 * Converts 16-bit interleaved blocks between rates and channel counts with a mono resampler at the
 * core. Resample leads to ProcessDiffSampleRate, which splits stereo between two child wrappers or
 * folds the input to one channel, and ResampleMono then does the rate change. Config has to come
 * first, as the rates and the output channel count are read from the stored fields. The
 * resampler's history and the running input total carry over from block to block until a changed
 * configuration resets both.
 */
#include "common_audio/resampler/silk_resampler_wrapper.h"

#include <string.h>

#include <algorithm>

#include "common_audio/resampler/resample_frame_util.h"

namespace mavel {
namespace audio {

using resample_internal::PreparePayload;
using resample_internal::ResampleFrame;
using resample_internal::ValidChannels;
using resample_internal::ValidRate;
using resample_internal::ZeroPayload;

SilkResamplerWrapper::SilkResamplerWrapper() = default;
SilkResamplerWrapper::~SilkResamplerWrapper() = default;

bool SilkResamplerWrapper::Config(int in_sample_rate,
                                  int in_channels,
                                  int out_sample_rate,
                                  int out_channels) {
  // An unchanged configuration keeps the history, so Config may be called before every block
  // without a break in the sound.
  if (in_sample_rate != in_rate_ || in_channels != in_channels_ ||
      out_sample_rate != out_rate_ || out_channels != out_channels_) {
    Reset();
    in_rate_ = in_sample_rate;
    in_channels_ = in_channels;
    out_rate_ = out_sample_rate;
    out_channels_ = out_channels;
  }
  return ValidRate(in_rate_) && ValidRate(out_rate_) &&
         ValidChannels(in_channels_) && ValidChannels(out_channels_);
}

void SilkResamplerWrapper::Reset() {
  state_.Release();
  initialized_ = false;
  init_ok_ = false;
  total_in_ = 0;
  relation_ = util::ChannelsRelation();
  // The children are created as a pair, so one test covers both. They need this explicit reset: if
  // only the channel count changes and later changes back, their own Config sees equal rates and
  // would keep stale history.
  if (left_) {
    left_->Reset();
    right_->Reset();
  }
}

void SilkResamplerWrapper::Resample(const AudioFrame* in, AudioFrame* out) {
  ResampleFrame(in, in_rate_, in_channels_, out_rate_, out_channels_, &multi_,
                &relation_, out,
                [this](const AudioFrame* src, int channels, AudioFrame* dst) {
                  ProcessDiffSampleRate(src, channels, dst);
                });
}

void SilkResamplerWrapper::ProcessDiffSampleRate(const AudioFrame* in,
                                                 int in_channels,
                                                 AudioFrame* out) {
  if (in_channels == 2 && out_channels_ == 2) {
    if (!left_) {
      left_ = std::make_unique<SilkResamplerWrapper>();
      right_ = std::make_unique<SilkResamplerWrapper>();
    }
    // With one channel in and out, a child cannot enter this branch again, so the nesting stops at
    // one level.
    left_->Config(in_rate_, 1, out_rate_, 1);
    right_->Config(in_rate_, 1, out_rate_, 1);
    // A stereo frame is 4 bytes, so 1920 bytes give 480 frames; an incomplete frame at the end is
    // dropped.
    const size_t frames = in->GetSize() / 4;
    const uint8_t* src = in->GetData();
    uint8_t* l = PreparePayload(&left_in_, frames * 2);
    uint8_t* r = PreparePayload(&right_in_, frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      memcpy(l + 2 * i, src + 4 * i, 2);
      memcpy(r + 2 * i, src + 4 * i + 2, 2);
    }
    for (AudioFrame* f : {&left_in_, &right_in_}) {
      f->SetSampleRate(in_rate_);
      f->SetChannels(1);
    }
    left_->Resample(&left_in_, &left_out_);
    right_->Resample(&right_in_, &right_out_);
    // The left output sets the length; a shorter right one is padded with zeroes.
    const size_t out_frames = left_out_.GetSize() / 2;
    const size_t right_frames = right_out_.GetSize() / 2;
    uint8_t* dst = PreparePayload(out, out_frames * 4);
    const uint8_t* lo = left_out_.GetData();
    const uint8_t* ro = right_out_.GetData();
    static const uint8_t kZero[2] = {0, 0};
    for (size_t i = 0; i < out_frames; ++i) {
      memcpy(dst + 4 * i, lo + 2 * i, 2);
      memcpy(dst + 4 * i + 2, i < right_frames ? ro + 2 * i : kZero, 2);
    }
    out->SetChannels(2);
    return;
  }
  const AudioFrame* mono = in;
  if (in_channels == 2) {
    util::StereoToMono(in, &mono_, &relation_);
    mono = &mono_;
  } else if (in_channels != 1) {
    // Every channel holds the same average by now: resample one, spread.
    util::DoMultiChannelConversion(in, in_channels, &mono_, 1);
    mono = &mono_;
  }
  if (out_channels_ == 1) {
    ResampleMono(mono, out);
    return;
  }
  ResampleMono(mono, &mono_out_);
  mono_out_.SetSampleRate(out_rate_);
  if (out_channels_ == 2)
    util::MonoToStereo(&mono_out_, out);
  else
    util::DoMultiChannelConversion(&mono_out_, 1, out, out_channels_);
}

size_t SilkResamplerWrapper::GetExactOutputLength(size_t in_samples) {
  if (in_rate_ <= 0 || out_rate_ <= 0)
    return 0;
  // Taking the difference of two rounded totals keeps rounding errors from adding up. From 44100
  // to 16000 Hz, blocks of 100 samples reach totals of 36, 72, 108 and 145, so the fourth block
  // gives 37 samples instead of 36.
  const int64_t before = total_in_ * out_rate_ / in_rate_;
  total_in_ += static_cast<int64_t>(in_samples);
  const int64_t after = total_in_ * out_rate_ / in_rate_;
  return static_cast<size_t>(after - before);
}

void SilkResamplerWrapper::ResampleMono(const AudioFrame* in, AudioFrame* out) {
  // Initialisation is tried once per configuration, on the first block; a failure is remembered in
  // init_ok_ and not retried until Reset.
  if (!initialized_) {
    initialized_ = true;
    init_ok_ = zy_SKP_Silk_resampler_init(&state_, in_rate_, out_rate_) == 0;
  }
  const size_t in_samples = in->GetData() ? in->GetSize() / 2 : 0;
  const size_t out_samples = GetExactOutputLength(in_samples);
  // Zeroing first means that the early return below, or a short count from the resampler, leaves
  // silence of the right length.
  ZeroPayload(out, out_samples * 2);
  out->SetChannels(1);
  if (!init_ok_ || in_samples == 0)
    return;
  // The resampler hands out exactly the running ratio, so its count
  // matches `out_samples`; the scratch leaves room for one more.
  if (work_.size() < out_samples + 1)
    work_.resize(out_samples + 1);
  // A payload may start at any byte: copy it out aligned.
  if (work_in_.size() < in_samples)
    work_in_.resize(in_samples);
  memcpy(work_in_.data(), in->GetData(), in_samples * 2);
  const int written = zy_SKP_Silk_resampler(
      &state_, work_.data(), static_cast<int32_t>(work_.size()),
      work_in_.data(), static_cast<int32_t>(in_samples));
  if (written > 0) {
    // The scratch may still be larger from an earlier block, so the copy is capped at the
    // payload's size.
    memcpy(out->GetMutableData(), work_.data(),
           std::min<size_t>(written, out_samples) * 2);
  }
}

}  // namespace audio
}  // namespace mavel
