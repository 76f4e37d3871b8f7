#include "video/encoder/qv264_video_encoder.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "base/logging.h"
#include "codec/h264_encoder/param_debug_string.h"
#include "codec/h264_encoder/svc_encoder.h"

namespace mavel {
namespace video {

using namespace Qv264Enc;

namespace {

constexpr int kAllLayers = -1;

// A unit of a length-prefixed stream: the bytes after a start code up to
// the next one.
void AppendLengthPrefixed(const uint8_t* p, size_t size, VideoFrame* frame) {
  size_t i = 0;
  auto start_code_at = [&](size_t k) -> size_t {
    if (k + 3 <= size && p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1)
      return 3;
    if (k + 4 <= size && p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 0 &&
        p[k + 3] == 1)
      return 4;
    return 0;
  };
  while (i < size) {
    const size_t code = start_code_at(i);
    if (!code) {
      ++i;
      continue;
    }
    const size_t begin = i + code;
    size_t end = begin;
    while (end < size && !start_code_at(end))
      ++end;
    const uint32_t len = static_cast<uint32_t>(end - begin);
    const uint8_t prefix[4] = {
        static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
        static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    frame->data.AppendData(prefix, 4);
    frame->data.AppendData(p + begin, len);
    i = end;
  }
}

// Units starting with a three-byte start code grow by one byte when each
// takes a four-byte length instead.
size_t ThreeByteStartCodes(const SLayerBSInfo& layer) {
  size_t count = 0;
  const uint8_t* p = layer.pBsBuf;
  for (int n = 0; n < layer.iNalCount; ++n) {
    const int32_t len = layer.pNalLengthInByte[n];
    if (len >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1)
      ++count;
    p += len;
  }
  return count;
}

}  // namespace

std::unique_ptr<EncoderInterface> EncoderInterface::CreateEncoder() {
  return std::make_unique<Qv264VideoEncoder>();
}

Qv264VideoEncoder::Qv264VideoEncoder() = default;

Qv264VideoEncoder::~Qv264VideoEncoder() {
  Stop();
}

int Qv264VideoEncoder::Start(const VideoEncodeParams* params) {
  if (!params)
    return -3;
  return InitEncoder(*params) ? 0 : -3;
}

int Qv264VideoEncoder::Stop() {
  UninitEncoder();
  callback_ = nullptr;
  return 0;
}

void Qv264VideoEncoder::ResetState() {
  params_ = VideoEncodeParams();
  memset(&ext_, 0, sizeof(ext_));
  last_type_ = kNoPicture;
  rps_idr_fps_ = 8;
  nearest_period_ = 3;
  nearest_counter_ = 0;
  frame_counter_ = 0;
  acked_.clear();
}

void Qv264VideoEncoder::UninitEncoder() {
  LOG(INFO) << "UninitEncoder";
  if (encoder_) {
    encoder_->Uninitialize();
    Qv264DestroySVCEncoder(encoder_);
    encoder_ = nullptr;
  }
  ResetState();
  RestartIDR();
}

bool Qv264VideoEncoder::InitEncoder(const VideoEncodeParams& params) {
  UninitEncoder();
  LOG(INFO) << "InitEncoder";
  params_ = params;
  if (!encoder_) {
    const int result = Qv264CreateSVCEncoder(&encoder_);
    if (result != 0 || !encoder_) {
      LOG(ERROR) << "qv264CreateSVCEncoder() failed with error " << result;
      encoder_ = nullptr;
      return false;
    }
  }
  rps_idr_fps_ = 8;
  last_type_ = kNoPicture;
  gop_index_ = params_.base_gop_index;
  frame_counter_ = params_.base_frame_index;
  frame_index_ = 0;
  ref_frame_index_ = 0;
  pending_fps_.store(params_.fps);
  rps_idr_mode_ = false;
  BuildParams();
  current_fps_ = ext_.fMaxFrameRate;
  if (params_.enables_roi) {
    roi_mb_width_ = (params_.width + 15) / 16;
    roi_mb_height_ = (params_.height + 15) / 16;
    roi_map_.assign(static_cast<size_t>(roi_mb_width_) * roi_mb_height_, 0.f);
  } else {
    roi_map_.clear();
    roi_mb_width_ = roi_mb_height_ = 0;
  }
  ext_.bEnableDumpRec = !dump_path_.empty();
  const int result = encoder_->InitializeExt(&ext_);
  if (result != 0) {
    LOG(ERROR) << "encoder Initialize fail with error " << result;
    Qv264DestroySVCEncoder(encoder_);
    encoder_ = nullptr;
    return false;
  }
  if (!dump_path_.empty()) {
    SLayerDumpFile dump = {0, dump_path_.c_str()};
    encoder_->SetOption(ENCODER_OPTION_DUMP_LAYER_FILE, &dump);
  }
  return true;
}

void Qv264VideoEncoder::BuildParams() {
  encoder_->GetDefaultParams(&ext_);
  ext_.eSpsPpsIdStrategy = CONSTANT_ID;
  ext_.iUsageType =
      params_.encode_usage == 1 ? SCREEN_CONTENT_NEW : CAMERA_VIDEO_LIVE;
  ext_.iComplexityMode = params_.complexity == 2   ? HIGH_COMPLEXITY
                         : params_.complexity != 0 ? MEDIUM_COMPLEXITY
                                                   : LOW_COMPLEXITY;
  ext_.bEnableBackgroundDetection = false;
  ext_.bEnableAdaptiveQuant = false;
  ext_.bEnableSceneChangeDetect = false;
  ext_.iEntropyCodingModeFlag = 1;
  encoder_->ParamDefaultByComplexity(&ext_);

  ext_.iMinQp = static_cast<int32_t>(params_.min_qp);
  ext_.iMaxQp = static_cast<int32_t>(params_.max_qp);
  ext_.iPicWidth = params_.width;
  ext_.iPicHeight = params_.height;
  ext_.fMaxFrameRate = static_cast<float>(params_.fps);
  ext_.iTargetBitrate =
      params_.bitrate
          ? static_cast<int32_t>(params_.bitrate * 1000)
          : static_cast<int32_t>(
                sqrt(static_cast<double>(params_.width) * params_.height)) *
                1000;
  ext_.iMaxBitrate = static_cast<int32_t>(ext_.iTargetBitrate * 1.05);
  ext_.iSpatialLayerNum = 1;
  ext_.iTemporalLayerNum = 1;

  SSpatialLayerConfig& layer = ext_.sSpatialLayers[0];
  if (params_.profile == 0)
    layer.uiProfileIdc = PRO_BASELINE;
  else if (params_.profile == 1)
    layer.uiProfileIdc = PRO_MAIN;
  else if (params_.profile == 2)
    layer.uiProfileIdc = PRO_HIGH;
  layer.iVideoWidth = params_.width;
  layer.iVideoHeight = params_.height;
  layer.fFrameRate = ext_.fMaxFrameRate;
  layer.iSpatialBitrate = ext_.iTargetBitrate;
  layer.iMaxSpatialBitrate = ext_.iMaxBitrate;
  layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  layer.sSliceArgument.uiSliceNum = params_.thread_number;
  ext_.iMultipleThreadIdc = params_.thread_number;

  layer.bVideoSignalInfoPresent = true;
  layer.bVuiFullRange = false;
  layer.bColourDescPresent = true;
  layer.uiVuiColourPrimaries = 6;
  layer.uiVuiTransfer = 6;
  layer.uiVuiMatrixCoeffs = 6;
  LOG(INFO) << "sw encode use bt601 and videorange param";

  ext_.uiIntraPeriod = params_.gop * params_.fps;
  ext_.iRCMode = RC_MODE_TIMESTAMP;
  // Acknowledgements count from the first frame index this encoder gives.
  ext_.iRefAckStartId = static_cast<int32_t>(frame_counter_);
  ext_.layerWeights[0] = 1.0f;

  LOG(INFO) << "init param.bMultiRef " << params_.enables_rps;
  if (params_.enables_rps) {
    ext_.bEnableRefCtrl = true;
    ext_.bEnableLongTermReference = true;
    ext_.iLTRRefNum = 9;
    ext_.iLtrMarkPeriod = 7;
    ext_.uiIntraPeriod = 0;
    ext_.iInitialIdrQP = 37;
    layer.fFrameRate = static_cast<float>(rps_idr_fps_);
  } else if (params_.enables_svc) {
    ext_.iTemporalLayerNum = 3;
    const float shares[4] = {0.5f, 0.2f, 0.3f, 0.f};
    memcpy(ext_.layerWeights, shares, sizeof(shares));
  } else if (params_.unlimited_gop) {
    ext_.uiIntraPeriod = 0;
  }
  if (params_.enables_roi)
    ext_.iRoiMethod = 2;

  std::string line = "Qv264 Params:";
  for (const std::string& field : ToDebugLines(ext_)) {
    if (field.compare(0, 14, "sSpatialLayers") == 0)
      continue;
    line += field + "; ";
  }
  LOG(INFO) << line;
  for (int i = 0; i < ext_.iSpatialLayerNum && i < kMaxSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& l = ext_.sSpatialLayers[i];
    LOG(INFO) << "Qv264 layer params: sSpatialLayers[" << i
              << "]: .iVideoWidth=" << l.iVideoWidth
              << "; .iVideoHeight=" << l.iVideoHeight
              << "; .fFrameRate=" << l.fFrameRate
              << "; .iSpatialBitrate=" << l.iSpatialBitrate
              << "; .iMaxSpatialBitrate=" << l.iMaxSpatialBitrate
              << "; .uiProfileIdc=" << l.uiProfileIdc
              << "; .sSliceArgument.uiSliceNum=" << l.sSliceArgument.uiSliceNum;
  }
}

void Qv264VideoEncoder::SetBitrate(uint32_t kbps) {
  if (kbps == params_.bitrate)
    return;
  LOG(INFO) << "change video bitrate  " << params_.bitrate << "-> " << kbps;
  const bool lower = kbps < params_.bitrate;
  params_.bitrate = kbps;
  if (!encoder_)
    return;
  SLayerBitrate target = {0, static_cast<int32_t>(kbps * 1000)};
  SLayerBitrate max = {0, static_cast<int32_t>(target.iBitrate * 1.05)};
  // The maximum may never fall below the target, so the order follows
  // the direction of the change.
  ENCODER_OPTION first = ENCODER_OPTION_MAX_BITRATE;
  ENCODER_OPTION second = ENCODER_OPTION_BITRATE;
  SLayerBitrate* first_value = &max;
  SLayerBitrate* second_value = &target;
  if (lower) {
    std::swap(first, second);
    std::swap(first_value, second_value);
  }
  encoder_->SetOption(first, first_value);
  const int result = encoder_->SetOption(second, second_value);
  if (result != 0)
    LOG(ERROR) << "setBitrate failed result " << result;
  ext_.iTargetBitrate = target.iBitrate;
  ext_.iMaxBitrate = max.iBitrate;
}

void Qv264VideoEncoder::SetFps(uint32_t fps) {
  if (fps == params_.fps && fps == pending_fps_.load())
    return;
  LOG(INFO) << "set fps :" << fps;
  pending_fps_.store(fps);
}

void Qv264VideoEncoder::SetRpsIdrFps(uint32_t fps) {
  if (fps == rps_idr_fps_)
    return;
  LOG(INFO) << "set rps idr fps :" << fps;
  rps_idr_fps_ = fps;
}

void Qv264VideoEncoder::SetNearestRPS(int period) {
  if (period == nearest_period_)
    return;
  LOG(INFO) << "set nearest mode :" << period;
  nearest_period_ = period;
}

void Qv264VideoEncoder::SetRPSRefBitmap(int base_index, uint16_t bitmap) {
  if (!encoder_)
    return;
  for (int n = 15; n >= 0; --n) {
    if (!(bitmap & (1u << n)))
      continue;
    const int64_t index = static_cast<int64_t>(base_index) + n - 15;
    if (!acked_.insert(index).second)
      continue;
    uint32_t received = static_cast<uint32_t>(index);
    encoder_->SetOption(ENCODER_OPTION_FRAME_RECEIVED, &received);
  }
  while (acked_.size() > kMaxAckedFrames)
    acked_.erase(acked_.begin());
}

void Qv264VideoEncoder::RestartIDR() {
  LOG(INFO) << "RestartIDR";
  keyframe_request_ = kIdr;
}

void Qv264VideoEncoder::SetRpsFramerateCallback(
    RPSFramerateCallback* callback) {
  callback_ = callback;
}

void Qv264VideoEncoder::ChangeEncodeConfig() {
  const uint32_t pending = pending_fps_.load();
  float fps = static_cast<float>(pending);
  bool mode = rps_idr_mode_;
  if (params_.enables_rps) {
    mode = last_type_ == kNoPicture || last_type_ == videoFrameTypeIDR ||
           last_type_ == videoFrameTypeI;
    if (mode)
      fps = static_cast<float>(rps_idr_fps_);
    if (pending < rps_idr_fps_)
      fps = static_cast<float>(pending);
  }
  const bool mode_changed = mode != rps_idr_mode_;
  if (encoder_ && ((fps > 1 && fps != current_fps_) || mode_changed)) {
    float value = fps;
    const int result = encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &value);
    current_fps_ = fps;
    LOG(INFO) << "reset qv264encoder fps：" << fps << ", result:" << result;
    if (!params_.enables_rps && !params_.unlimited_gop) {
      int period = static_cast<int>(fps * params_.gop);
      const int r = encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &period);
      LOG(INFO) << "reset qv264encoder intra period:" << period
                << ", result:" << r;
    }
    if (callback_ && mode_changed) {
      LOG(INFO) << "SET RPS IDR MODE:" << mode << ", set target fps:" << fps;
      rps_idr_mode_ = mode;
      callback_->OnRPSFramerate(mode, static_cast<uint32_t>(fps));
    }
  }
  if (!encoder_)
    return;
  if (params_.enables_rps) {
    if (keyframe_request_ == kIntra)
      encoder_->ForceIntraFrame(false, 0, kAllLayers);
    else if (keyframe_request_ == kIdr)
      encoder_->ForceIntraFrame(true, 0, kAllLayers);
    keyframe_request_ = kNoRequest;
    bool nearest = true;
    if (nearest_period_ != 0 && nearest_counter_ < nearest_period_) {
      ++nearest_counter_;
      nearest = false;
    } else {
      nearest_counter_ = 0;
    }
    bool only_received = nearest;
    encoder_->SetOption(ENCODER_OPTION_ONLY_REF_RECEIVED_FRM, &only_received);
    return;
  }
  if (keyframe_request_ == kIdr) {
    encoder_->ForceIntraFrame(true, 0, kAllLayers);
    keyframe_request_ = kDone;
  } else if (keyframe_request_ == kIntra) {
    encoder_->ForceIntraFrame(false, 0, kAllLayers);
    keyframe_request_ = kDone;
  } else if (params_.all_intra) {
    // Once the start's IDR is out ("done"), no request stands either.
    encoder_->ForceIntraFrame(false, 0, kAllLayers);
  }
}

void Qv264VideoEncoder::FillRoiMap(const YUVFrame& picture) {
  std::fill(roi_map_.begin(), roi_map_.end(), 0.f);
  for (const RoiConfigInfo& roi : picture.roi_list) {
    // Rows and columns run to the one holding the region's end, so a
    // region ending on a macroblock edge takes one more of each.
    const int64_t y0 = roi.y / 16, x0 = roi.x / 16;
    const int64_t y1 = (static_cast<int64_t>(roi.y) + roi.height) / 16;
    const int64_t x1 = (static_cast<int64_t>(roi.x) + roi.width) / 16;
    for (int64_t y = y0; y <= y1 && y < roi_mb_height_; ++y) {
      for (int64_t x = x0; x <= x1 && x < roi_mb_width_; ++x) {
        float& cell = roi_map_[y * roi_mb_width_ + x];
        if (roi.strength > 12)
          cell = -12.f;
        else if (-static_cast<float>(roi.strength) < cell)
          cell = -static_cast<float>(roi.strength);
      }
    }
  }
}

bool Qv264VideoEncoder::PictureUsable(const YUVFrame* picture) const {
  if (!encoder_ || !picture || picture->width != params_.width ||
      picture->height != params_.height ||
      picture->pixel_format != kPixelFormatI420) {
    return false;
  }
  const int32_t chroma = (picture->width + 1) / 2;
  for (int i = 0; i < 3; ++i) {
    if (!picture->planes[i] ||
        picture->strides[i] < (i ? chroma : picture->width)) {
      return false;
    }
  }
  return true;
}

std::pair<std::unique_ptr<VideoFrame>, int> Qv264VideoEncoder::EncodeFrame(
    const YUVFrame* picture) {
  if (!PictureUsable(picture)) {
    LOG(WARNING) << "YUVFrame data error";
    return {nullptr, -2};
  }
  ChangeEncodeConfig();
  Source_Picture_s src = {};
  src.iColorFormat = colorFormatI420;
  src.iPicWidth = picture->width;
  src.iPicHeight = picture->height;
  for (int i = 0; i < 3; ++i) {
    src.iStride[i] = picture->strides[i];
    src.pData[i] = picture->planes[i];
  }
  src.uiTimeStamp = picture->timestamp_ms;
  src.iRpsFrameIndex = static_cast<int32_t>(frame_counter_);
  if (params_.enables_roi) {
    FillRoiMap(*picture);
    src.pRoiMap = roi_map_.data();
    src.iRoiMethod = ext_.iRoiMethod;
    src.iRoiCount = static_cast<int32_t>(roi_map_.size());
  }
  SFrameBSInfo info;
  memset(&info, 0, sizeof(info));
  const int result = encoder_->EncodeFrame(&src, &info);
  if (result != 0) {
    LOG(WARNING) << "Encoded not success:" << result;
    return {nullptr, -4};
  }
  int64_t size = 0;
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    for (int n = 0; n < layer.iNalCount; ++n)
      size += layer.pNalLengthInByte[n];
    if (!params_.annexb)
      size += static_cast<int64_t>(ThreeByteStartCodes(layer));
  }
  if (size <= 0) {
    LOG(WARNING) << "Encoded data size is less than 0";
    return {nullptr, -4};
  }
  auto frame = std::make_unique<VideoFrame>();
  frame->data.EnsureCapacity(static_cast<size_t>(size));
  int temporal_id = 0;
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    size_t bytes = 0;
    for (int n = 0; n < layer.iNalCount; ++n)
      bytes += layer.pNalLengthInByte[n];
    if (params_.annexb)
      frame->data.AppendData(layer.pBsBuf, bytes);
    else
      AppendLengthPrefixed(layer.pBsBuf, bytes, frame.get());
    if (layer.uiLayerType == 1)
      temporal_id = layer.uiTemporalId;
  }
  frame->pts = frame->dts = info.uiTimeStamp;
  const int type = info.eFrameType;
  const bool key = type == videoFrameTypeIDR || type == videoFrameTypeI;
  if (type == videoFrameTypeIDR)
    frame->frame_type = kVideoFrameTypeIDR;
  else if (type == videoFrameTypeI)
    frame->frame_type = kVideoFrameTypeI;
  else
    frame->frame_type =
        params_.enables_rps ? kVideoFrameTypeRpsP : kVideoFrameTypeP;
  frame->profile = params_.enables_rps ? 13 : 3;
  frame->width = static_cast<uint32_t>(params_.width);
  frame->height = static_cast<uint32_t>(params_.height);
  if (params_.enables_svc)
    frame->temporal_layer_id = static_cast<uint8_t>(temporal_id & 7);

  last_type_ = type;
  if (params_.enables_rps) {
    frame_index_ = frame_counter_;
  } else if (key) {
    ++gop_index_;
    frame_index_ = 0;
  } else {
    ++frame_index_;
  }
  ref_frame_index_ = key && !params_.enables_rps ? 0 : frame_index_;
  if (info.iRefCount > 0) {
    ref_frame_index_ =
        params_.enables_rps
            ? static_cast<uint64_t>(info.iRefRpsFrameIndex[0])
            : frame_index_ + (info.iRefFrameIndex[0] - info.iFrameIndex);
  }
  ++frame_counter_;
  frame->gop_index = gop_index_;
  frame->frame_index = frame_index_;
  frame->reference_frame_index = ref_frame_index_;
  if (!key && frame_index_ >= ref_frame_index_ + 120) {
    LOG(WARNING) << "RPS[W] push: encoded frame with a long term reference. "
                    "frameIndex= "
                 << frame_index_ << "refIndex=" << ref_frame_index_;
    RestartIDR();
  }
  return {std::move(frame), 0};
}

}  // namespace video
}  // namespace mavel
