#include "video/decoder/ffmpeg_video_decoder.h"

#include <string.h>

#include "base/logging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace mavel {
namespace video {

FFMpegVideoDecoder::FFMpegVideoDecoder() = default;

FFMpegVideoDecoder::~FFMpegVideoDecoder() {
  Release();
}

int FFMpegVideoDecoder::Initialize(int32_t codec) {
  Release();
  codec_ = codec;
  if (!CreateDecoder()) {
    LOG(ERROR) << "create decoder fail.";
    return -1;
  }
  return 0;
}

int FFMpegVideoDecoder::Uninitialize() {
  Release();
  return 0;
}

bool FFMpegVideoDecoder::CreateDecoder() {
  AVCodecID id;
  if (codec_ == kVideoCodecAV1) {
    id = AV_CODEC_ID_AV1;
  } else if (codec_ == kVideoCodecH264) {
    id = AV_CODEC_ID_H264;
  } else {
    LOG(WARNING) << "not support codec " << VideoCodecToString(codec_);
    return false;
  }
  const AVCodec* decoder = avcodec_find_decoder(id);
  if (!decoder) {
    LOG(ERROR) << "decode error: "
               << "avcodec_find_decoder failed";
    return false;
  }
  context_ = avcodec_alloc_context3(decoder);
  if (!context_) {
    LOG(ERROR) << "decode error: "
               << "avcodec_alloc_context3 failed";
    return false;
  }
  // One thread and low delay: each frame's picture comes out of the call
  // that fed it, as the decode stage expects.
  context_->thread_count = 1;
  context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context_->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
  if (avcodec_open2(context_, decoder, nullptr) < 0) {
    LOG(ERROR) << "avcodec_open2 fail";
    Release();
    return false;
  }
  packet_ = av_packet_alloc();
  if (!packet_) {
    LOG(ERROR) << "packet create failed";
    Release();
    return false;
  }
  packet_->data = nullptr;
  packet_->size = 0;
  packet_->pts = AV_NOPTS_VALUE;
  packet_->dts = AV_NOPTS_VALUE;
  picture_ = av_frame_alloc();
  if (!picture_) {
    LOG(ERROR) << "avframe create failed";
    Release();
    return false;
  }
  return true;
}

void FFMpegVideoDecoder::Release() {
  av_frame_free(&picture_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
  input_.reset();
  input_capacity_ = 0;
}

std::pair<std::unique_ptr<YUVFrame>, int> FFMpegVideoDecoder::DecodeFrame(
    const VideoFrame* frame) {
  if (!context_ || !packet_ || !picture_) {
    LOG(ERROR) << "start fail context is null.";
    LOG(ERROR) << "not start, context is null.";
    return {nullptr, -1};
  }
  if (!frame)
    return {nullptr, -1};
  const size_t size = frame->data.size();
  // An empty packet would put the codec into draining; there is nothing to
  // decode anyway.
  if (size == 0)
    return {nullptr, 0};
  if (size > static_cast<size_t>(INT32_MAX) - kInputPadding) {
    LOG(WARNING) << "decode failed errCode = " << AVERROR(EINVAL);
    return {nullptr, AVERROR(EINVAL)};
  }
  if (input_capacity_ < size + kInputPadding) {
    input_capacity_ = size + kInputPadding;
    input_.reset(new uint8_t[input_capacity_]);
  }
  memcpy(input_.get(), frame->data.cdata(), size);
  memset(input_.get() + size, 0, kInputPadding);

  packet_->data = input_.get();
  packet_->size = static_cast<int>(size);
  packet_->pts = frame->pts;
  packet_->dts = AV_NOPTS_VALUE;

  int ret = avcodec_send_packet(context_, packet_);
  bool have_picture = false;
  if (ret == AVERROR(EAGAIN)) {
    // A picture of an earlier frame still waits: it goes out now, and the
    // codec then takes this frame.
    if (avcodec_receive_frame(context_, picture_) == 0)
      have_picture = true;
    ret = avcodec_send_packet(context_, packet_);
  }
  packet_->data = nullptr;
  packet_->size = 0;
  if (ret < 0) {
    LOG(WARNING) << "decode failed errCode = " << ret;
    return {nullptr, ret};
  }
  if (!have_picture) {
    ret = avcodec_receive_frame(context_, picture_);
    if (ret == AVERROR(EAGAIN))
      return {nullptr, 0};
    if (ret < 0) {
      LOG(WARNING) << "decode failed errCode = " << ret;
      return {nullptr, ret};
    }
  }

  auto picture = std::make_unique<YUVFrame>();
  picture->width = picture_->width;
  picture->height = picture_->height;
  picture->pixel_format = kPixelFormatI420;
  picture->timestamp_ms = picture_->pts;
  for (int i = 0; i < 3; ++i)
    picture->SetPlaneFromSrc(i, picture_->data[i], picture_->linesize[i]);
  return {std::move(picture), 0};
}

DecoderCapability FFMpegVideoDecoder::GetDecodeCapability() {
  DecoderCapability capability;
  capability.codecs = {kVideoCodecH264, kVideoCodecAV1};
  return capability;
}

void FFMpegVideoDecoder::AbandonDecodingFrames() {
  if (context_)
    avcodec_flush_buffers(context_);
}

void FFMpegVideoDecoder::SignalEndOfStream() {}

bool FFMpegVideoDecoder::LastPictureIsFullRange() const {
  if (!picture_)
    return false;
  return picture_->color_range == AVCOL_RANGE_JPEG ||
         picture_->format == AV_PIX_FMT_YUVJ420P;
}

bool FFMpegVideoDecoder::LastPictureIsBt709() const {
  return picture_ && picture_->color_trc == AVCOL_TRC_BT709;
}

}  // namespace video
}  // namespace mavel
