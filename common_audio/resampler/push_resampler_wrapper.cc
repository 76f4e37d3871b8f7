/*
 * Resamples frames through the shared ResampleFrame(), which calls back ProcessDiffSampleRate()
 * only when the rates differ. The callback folds channels where it can, resamples, and spreads the
 * result to the output's channel count if that still differs. Running totals of frames in and out
 * set each block's length, so rounding errors don't add up.
 */
#include "common_audio/resampler/push_resampler_wrapper.h"

#include <string.h>

#include "common_audio/resampler/resample_frame_util.h"

namespace mavel {
namespace audio {

using resample_internal::ResampleFrame;
using resample_internal::ValidChannels;
using resample_internal::ValidRate;
using resample_internal::ZeroPayload;

PushResamplerWrapper::PushResamplerWrapper() = default;
PushResamplerWrapper::~PushResamplerWrapper() = default;

bool PushResamplerWrapper::Config(int in_sample_rate,
                                  int in_channels,
                                  int out_sample_rate,
                                  int out_channels) {
  if (in_sample_rate != in_rate_ || in_channels != in_channels_ ||
      out_sample_rate != out_rate_ || out_channels != out_channels_) {
    // The totals count frames at the old rates, so keeping them would give the next block a wrong
    // length.
    total_in_ = 0;
    total_out_ = 0;
    relation_ = util::ChannelsRelation();
    in_rate_ = in_sample_rate;
    in_channels_ = in_channels;
    out_rate_ = out_sample_rate;
    out_channels_ = out_channels;
  }
  // Formats are stored even when the result is false.
  return ValidRate(in_rate_) && ValidRate(out_rate_) &&
         ValidChannels(in_channels_) && ValidChannels(out_channels_);
}

void PushResamplerWrapper::Resample(const AudioFrame* in, AudioFrame* out) {
  ResampleFrame(in, in_rate_, in_channels_, out_rate_, out_channels_, &work_,
                &relation_, out,
                [this](const AudioFrame* src, int channels, AudioFrame* dst) {
                  ProcessDiffSampleRate(src, channels, dst);
                });
}

void PushResamplerWrapper::ProcessDiffSampleRate(const AudioFrame* in,
                                                 int in_channels,
                                                 AudioFrame* out) {
  int c = in_channels;
  const AudioFrame* src = in;
  // Folding before the rate change means one channel to filter instead of two.
  if (in_channels == 2 && out_channels_ == 1) {
    util::StereoToMono(in, &work_, &relation_);
    src = &work_;
    c = 1;
  } else if (in_channels > 2) {
    // Every channel holds the same average by now: resample one, spread.
    util::DoMultiChannelConversion(in, in_channels, &work_, 1);
    src = &work_;
    c = 1;
  }
  const bool spread = c != out_channels_;
  AudioFrame* dst = spread ? &result_ : out;
  const size_t frames = src->GetSize() / 2 / static_cast<size_t>(c);
  size_t h = 0;
  // A rate of 0 or less leaves h at 0, so the output is empty and nothing is divided by zero.
  if (in_rate_ > 0 && out_rate_ > 0) {
    const int64_t exact = static_cast<int64_t>(frames) * out_rate_;
    // Frames due by now less those already given. Blocks of 1024 frames from 48000 to 44100 Hz are
    // worth 940.8 each: h runs 940, 941, 941, 941, 941, which is exactly 4704 after five.
    h = static_cast<size_t>((static_cast<int64_t>(frames) + total_in_) *
                                out_rate_ / in_rate_ -
                            total_out_);
    // The resampler gets a length that depends on this block alone, 941 in that example, because a
    // changing length would rebuild it and drop its history. h is either l or one less.
    const size_t l =
        exact % in_rate_ == 0 ? h : static_cast<size_t>(exact / in_rate_ + 1);
    // Zeroing first makes room for the l frames written below and leaves silence if the block is
    // refused.
    ZeroPayload(dst, static_cast<size_t>(c) * std::max(h, l) * 2);
    const bool ok =
        ValidRate(in_rate_) && ValidRate(out_rate_) && frames > 0 &&
        resampler_.InitializeIfNeeded(in_rate_, out_rate_, c, frames, l) == 0;
    if (ok) {
      resampler_.Resample(reinterpret_cast<const int16_t*>(src->GetData()),
                          frames * c, dst->GetMutablePcm(),
                          static_cast<size_t>(c) * l);
    }
    // Refused blocks count too, so the output keeps pace with the input.
    total_in_ += static_cast<int64_t>(frames);
    total_out_ += static_cast<int64_t>(h);
  }
  dst->SetSize(static_cast<size_t>(c) * h * 2);
  dst->SetChannels(c);
  if (!spread)
    return;
  dst->SetSampleRate(out_rate_);
  if (out_channels_ == 2 && c == 1)
    util::MonoToStereo(dst, out);
  else
    util::DoMultiChannelConversion(dst, c, out, out_channels_);
}

}  // namespace audio
}  // namespace mavel
