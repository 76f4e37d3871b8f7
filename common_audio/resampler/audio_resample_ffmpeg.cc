/*
 * Converts interleaved 16-bit audio frames between sample rates and channel counts with
 * libswresample. Config stores the format and builds the context through Setup; Resample then
 * converts one frame after another with it, and the context keeps delayed samples between calls.
 * Stereo to mono is folded before the conversion, so Setup and Resample must agree on that case.
 * When conversion fails or the output's duration differs from the input's, Resample passes the
 * frame to ZeroPayload.
 */
#include "common_audio/resampler/audio_resample_ffmpeg.h"

#include <math.h>
#include <string.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "base/logging.h"
#include "common_audio/resampler/resample_frame_util.h"

namespace mavel {
namespace audio {

using resample_internal::CopyFrame;
using resample_internal::IsPcm;
using resample_internal::PreparePayload;
using resample_internal::StampOutput;
using resample_internal::ValidChannels;
using resample_internal::ValidRate;
using resample_internal::ZeroPayload;

namespace {

// A layout of the mask, or of no particular order when there is none.
AVChannelLayout LayoutFor(int channels) {
  AVChannelLayout layout;
  memset(&layout, 0, sizeof(layout));
  const uint64_t mask = AudioResampleFfmpeg::ChannelMask(channels);
  if (mask != 0) {
    av_channel_layout_from_mask(&layout, mask);
  } else {
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = channels;
  }
  return layout;
}

// swr_free takes a pointer to the pointer, so this wrapper gives shared_ptr a deleter with the
// signature it calls.
void FreeContext(SwrContext* context) {
  swr_free(&context);
}

}  // namespace

AudioResampleFfmpeg::AudioResampleFfmpeg() = default;
AudioResampleFfmpeg::~AudioResampleFfmpeg() = default;

// One bit per speaker position, with as many bits set as there are channels: 0x107 has four. 0
// means no mask, and LayoutFor then sets only the count.
uint64_t AudioResampleFfmpeg::ChannelMask(int channels) {
  switch (channels) {
    case 1:
      return 0x4;
    case 2:
      return 0x3;
    case 3:
      return 0x7;
    case 4:
      return 0x107;
    case 5:
      return 0x10F;
    case 6:
      return 0x3F;
    default:
      return 0;
  }
}

bool AudioResampleFfmpeg::Config(int in_sample_rate,
                                 int in_channels,
                                 int out_sample_rate,
                                 int out_channels) {
  // An unchanged format keeps the context and its buffered samples. After a failed Setup context_
  // is null, so the same format is tried again.
  if (context_ && in_sample_rate == in_rate_ && in_channels == in_channels_ &&
      out_sample_rate == out_rate_ && out_channels == out_channels_)
    return ready_;
  in_rate_ = in_sample_rate;
  in_channels_ = in_channels;
  out_rate_ = out_sample_rate;
  out_channels_ = out_channels;
  relation_ = util::ChannelsRelation();
  ready_ = Setup();
  return ready_;
}

bool AudioResampleFfmpeg::Setup() {
  // The old context goes first, so a failure below leaves none that belongs to an earlier format.
  context_.reset();
  if (!ValidRate(in_rate_) || !ValidRate(out_rate_) ||
      !ValidChannels(in_channels_) || !ValidChannels(out_channels_))
    return false;
  // A stereo input folded to mono before conversion.
  const int from = in_channels_ == 2 && out_channels_ == 1 ? 1 : in_channels_;
  AVChannelLayout in_layout = LayoutFor(from);
  AVChannelLayout out_layout = LayoutFor(out_channels_);
  SwrContext* context = nullptr;
  int error =
      swr_alloc_set_opts2(&context, &out_layout, AV_SAMPLE_FMT_S16, out_rate_,
                          &in_layout, AV_SAMPLE_FMT_S16, in_rate_, 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  if (error >= 0 && context)
    error = swr_init(context);
  if (error < 0 || !context) {
    LOG(ERROR) << "avresample_open failed: error code " << error;
    swr_free(&context);
    return false;
  }
  context_ = std::shared_ptr<SwrContext>(context, &FreeContext);
  return true;
}

// Interprets the frame by the rate and channel count given to Config, so the input has to match
// them.
void AudioResampleFfmpeg::Resample(const AudioFrame* in, AudioFrame* out) {
  if (!in || !out || in == out)
    return;
  StampOutput(in, out_rate_, out_channels_, out);
  if (!IsPcm(in) || !ValidChannels(in_channels_) ||
      !ValidChannels(out_channels_) || !in->GetData() || in_rate_ <= 0 ||
      out_rate_ <= 0) {
    out->SetSize(0);
    return;
  }
  const AudioFrame* src = in;
  int channels = in_channels_;
  // The context was built for mono input in this case; passing it stereo data would misread the
  // samples.
  if (channels == 2 && out_channels_ == 1) {
    util::StereoToMono(in, &scratch_, &relation_);
    scratch_.SetSampleRate(in_rate_);
    src = &scratch_;
    channels = 1;
  }
  const int in_frames =
      static_cast<int>(src->GetSize() / 2 / static_cast<size_t>(channels));
  const double in_ms = 1000.0 * in_frames / in_rate_;
  // After the fold, stereo to mono at an equal rate also ends here and bypasses the resampler.
  if (in_rate_ == out_rate_ && channels == out_channels_) {
    CopyFrame(src, out);
  } else {
    int out_frames = 0;
    int converted = -1;
    if (ready_ && context_) {
      // Room for the new frames plus those still delayed in the context, rounded up. From 48000 to
      // 16000, 480 frames with a delay of 16 give 496 / 3, hence 166.
      out_frames = static_cast<int>(
          av_rescale_rnd(swr_get_delay(context_.get(), in_rate_) + in_frames,
                         out_rate_, in_rate_, AV_ROUND_UP));
      uint8_t* dst = PreparePayload(
          out, static_cast<size_t>(out_frames) * out_channels_ * 2);
      const uint8_t* in_planes[1] = {src->GetData()};
      uint8_t* out_planes[1] = {dst};
      converted = dst ? swr_convert(context_.get(), out_planes, out_frames,
                                    in_planes, in_frames)
                      : -1;
    } else {
      out_frames = static_cast<int>(static_cast<int64_t>(in_frames) *
                                    out_rate_ / in_rate_);
    }
    // swr_convert returns the frames written per channel, which can be fewer than the room
    // prepared, so the size follows the result.
    if (converted >= 0)
      out->SetSize(static_cast<size_t>(converted) * out_channels_ * 2);
    else
      ZeroPayload(out, static_cast<size_t>(out_frames) * out_channels_ * 2);
  }
  StampOutput(in, out_rate_, out_channels_, out);
  const size_t out_frames_now = out->GetSize() / 2 / out_channels_;
  const double out_ms = 1000.0 * out_frames_now / out_rate_;
  // The converted payload is kept only if it lasts as long as the input: for 10 ms at 16 kHz, 159
  // frames are 9.9375 ms and are dropped. The replacement is then sized for 10 * 16000 / 1000 =
  // 160 frames.
  if (fabs(out_ms - in_ms) > 0.00001) {
    const size_t frames =
        static_cast<size_t>(static_cast<int>(in_ms * out_rate_) / 1000);
    ZeroPayload(out, static_cast<size_t>(out_channels_) * frames * 2);
  }
}

}  // namespace audio
}  // namespace mavel
