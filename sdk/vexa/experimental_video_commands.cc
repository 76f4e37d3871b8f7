#include "sdk/vexa/experimental_api_invoker.h"

#include <stdint.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/logging.h"
#include "mavel_base/core/encode_params.h"
#include "sdk/vexa/experimental_command_target.h"
#include "video/common/video_producer_impl.h"
#include "video/mac/Utils/Image/vdeo_utils_adapter.h"

namespace mavel {
namespace vexa {

using mav_base::Value;

void ExperimentalApiInvoker::SetBlackStreamEnabled(Value params) {
  mav_base::Optional<bool> enable = params.FindBoolKey("enable");
  if (!enable) {
    LOG(ERROR) << "enableBlackStream[lack parameter or illegal type]: enable.";
    return;
  }
  video::VideoCaptureParams capture;
  capture.source = video::kVideoSourceTypeVirtualCamera;
  if (!*enable) {
    target_->EnableBlackStream(capture, false);
    return;
  }
  mav_base::Optional<int> width = params.FindIntKey("width");
  mav_base::Optional<int> height = params.FindIntKey("height");
  capture.width = width && *width > 0 ? *width : 64;
  capture.height = height && *height > 0 ? *height : 64;
  capture.mode = params.FindIntKey("mode").value_or(3);
  capture.image = std::shared_ptr<video::VideoStillImage>(
      new video::VideoStillImageHandle(video::VdeoUtilsAdapter::CreateImage(
          ZyCColor{0, 0, 0, 1}, *capture.width, *capture.height)));
  LOG(INFO) << "enableBlackStream[" << capture.ToString() << "]";
  target_->EnableBlackStream(capture, true);
}

void ExperimentalApiInvoker::SetVideoEncodeParamEx(Value params) {
  internal::VexaVideoEncParams enc;
  const Value* width_value = params.FindKey("videoWidth");
  const Value* height_value = params.FindKey("videoHeight");
  if (width_value && height_value &&
      (width_value->is_int() || width_value->is_uint32()) &&
      (height_value->is_int() || height_value->is_uint32()) &&
      width_value->GetUint32() != 0 && height_value->GetUint32() != 0) {
    uint32_t w = width_value->GetUint32();
    uint32_t h = height_value->GetUint32();
    const float r = static_cast<float>(w) / static_cast<float>(h);
    if (w < 90 || h < 90) {
      if (r < 1) {
        w = 90;
        h = static_cast<uint32_t>(90.0f / r);
      } else {
        w = static_cast<uint32_t>(r * 90.0f);
        h = 90;
      }
    } else if (w > 3840 || h > 3840) {
      if (r < 1) {
        w = static_cast<uint32_t>(r * 3840.0f);
        h = 3840;
      } else {
        w = 3840;
        h = static_cast<uint32_t>(3840.0f / r);
      }
    }
    enc.video_width = w;
    enc.video_height = h;
  }
  if (mav_base::Optional<int> v = params.FindIntKey("videoFps"))
    enc.video_fps = static_cast<uint32_t>(*v);
  if (mav_base::Optional<int> v = params.FindIntKey("videoBitrate"))
    enc.video_bitrate = static_cast<uint32_t>(*v);
  if (mav_base::Optional<int> v = params.FindIntKey("minVideoBitrate"))
    enc.min_video_bitrate = static_cast<uint32_t>(*v);
  if (mav_base::Optional<int> v = params.FindIntKey("rcMethod")) {
    if (*v == 1)
      enc.rc_method = video::kRcMethodCBR;
    else if (*v == 2)
      enc.rc_method = video::kRcMethodVBR;
  }
  if (mav_base::Optional<int> v = params.FindIntKey("gop"))
    enc.gop = static_cast<uint32_t>(*v);
  if (mav_base::Optional<int> v = params.FindIntKey("minQP"))
    enc.min_qp = static_cast<uint32_t>(*v);
  if (mav_base::Optional<int> v = params.FindIntKey("maxQP"))
    enc.max_qp = static_cast<uint32_t>(*v);
  if (mav_base::Optional<int> v = params.FindIntKey("threadNum")) {
    const uint32_t threads = static_cast<uint32_t>(*v);
    enc.thread_number = threads == 0 ? 1u : (threads <= 3 ? threads : 4u);
  }
  if (mav_base::Optional<int> v = params.FindIntKey("complexityMode")) {
    if (*v >= 0 && *v <= 2)
      enc.complexity = static_cast<uint32_t>(*v);
  }
  mav_base::Optional<int> mode = params.FindIntKey("resolutionMode");
  if (mode && *mode >= 0 && *mode <= 2) {
    enc.res_mode = static_cast<internal::VexaVideoResolutionMode>(*mode);
    if (enc.video_width && enc.video_height) {
      const uint32_t small = std::min(*enc.video_width, *enc.video_height);
      const uint32_t large = std::max(*enc.video_width, *enc.video_height);
      enc.video_width = *mode == 1 ? small : large;
      enc.video_height = *mode == 1 ? large : small;
    }
  }
  mav_base::Optional<int> stream = params.FindIntKey("streamType");
  const int stream_type = stream && *stream >= 0 && *stream <= 2 ? *stream : 0;
  target_->SetEncodeParams(stream_type, enc);
  mav_base::Optional<int> codec = params.FindIntKey("codecType");
  if (codec && (*codec == 0 || *codec == 1)) {
    target_->SetEncoderStrategy(
        stream_type, *codec == 1 ? video::kEncoderStrategyPreferHardware
                                 : video::kEncoderStrategyPreferSoftware);
  }
}

void ExperimentalApiInvoker::SetDecoderStrategy(Value params) {
  mav_base::Optional<int> codec = params.FindIntKey("codecType");
  if (codec && *codec >= 0 && *codec <= 3)
    target_->SetDecoderStrategy(*codec);
}

void ExperimentalApiInvoker::SetBackgroundDecodingEnabled(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "SetBackgroundDecodingEnabled: get enable failed.";
    return;
  }
  LOG(INFO) << "ENABLE BackgroundDecoding: " << (*enable ? 1 : 0);
  target_->EnableBackgroundDecoding(*enable);
}

void ExperimentalApiInvoker::SetExposureTargetBias(Value params) {
  mav_base::Optional<double> bias = GetDouble(&params, "bias");
  if (!bias) {
    LOG(ERROR) << "setExposureTargetBias,bias value get fail.";
    return;
  }
  target_->SetExposureTargetBias(static_cast<float>(*bias));
}

void ExperimentalApiInvoker::SetCaptureResolution(Value params) {
  mav_base::Optional<int> width = params.FindIntKey("width");
  mav_base::Optional<int> height = params.FindIntKey("height");
  if (width && height)
    target_->SetCaptureResolution(*width, *height);
}

void ExperimentalApiInvoker::SetMediaCodecConfig(Value params) {
  if (const Value* enc = params.FindKey("encProperties")) {
    std::string text;
    mav_base::JSONWriter::Write(*enc, &text);
    target_->SetHWEncoderDeviceRelatedParams(0, text);
    target_->SetHWEncoderDeviceRelatedParams(2, text);
  }
  if (const Value* dec = params.FindKey("decProperties")) {
    std::string text;
    mav_base::JSONWriter::Write(*dec, &text);
    target_->SetHWDecoderDeviceRelatedParams(text);
  }
}

void ExperimentalApiInvoker::SetHEVCEnabled(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "SetHEVCEnable: get enable failed.";
    return;
  }
  LOG(INFO) << "ENABLE HEVC: " << (*enable ? 1 : 0);
  target_->EnableHevc(0, *enable);
  target_->EnableHevc(2, *enable);
}

void ExperimentalApiInvoker::SetPerformanceMode(Value params) {
  mav_base::Optional<int> mode = params.FindIntKey("mode");
  if (!mode) {
    LOG(ERROR) << "SetPerformanceMode : get mode failed.";
    return;
  }
  const uint32_t value = static_cast<uint32_t>(*mode);
  if (value > 2) {
    LOG(ERROR) << "SetPerformanceMode[invalid param]: mode[" << value << "]";
    return;
  }
  if (value == 1) {
    video::VideoCaptureParams capture;
    capture.source = video::kVideoSourceTypeCamera;
    capture.mode = 1;
    target_->SetPipelineCaptureParams(capture);
  }
  target_->SetPerformanceMode(static_cast<int>(value));
}

void ExperimentalApiInvoker::UpdateRoiConfig(Value params) {
  mav_base::Optional<int> stream_value = params.FindIntKey("stream");
  const int stream = stream_value && *stream_value >= 0 && *stream_value <= 2
                         ? *stream_value
                         : 0;
  if (!target_->HasProducer(stream))
    return;
  const Value* list = params.FindListKey("roiConfigArray");
  if (!list) {
    target_->EnableRoiEncoding(stream, false);
    return;
  }
  std::vector<video::RoiConfigInfo> regions;
  for (const Value& element : list->GetList()) {
    if (regions.size() >= 6)
      break;
    if (!element.is_dict())
      continue;
    mav_base::Optional<int> x = element.FindIntKey("x");
    mav_base::Optional<int> y = element.FindIntKey("y");
    mav_base::Optional<int> width = element.FindIntKey("width");
    mav_base::Optional<int> height = element.FindIntKey("height");
    mav_base::Optional<int> level = element.FindIntKey("level");
    if (!x || *x < 0 || !y || *y < 0 || !width || *width <= 0 || !height ||
        *height <= 0 || !level || *level < 0)
      continue;
    video::RoiConfigInfo region;
    region.x = static_cast<uint32_t>(*x);
    region.y = static_cast<uint32_t>(*y);
    region.width = *width;
    region.height = *height;
    region.strength = static_cast<uint8_t>(*level & 0xff);
    regions.push_back(region);
  }
  target_->UpdateRoiConfig(stream, regions);
}

void ExperimentalApiInvoker::SetScreenCaptureAutoRotateEnabled(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "SetScreenCaptureAutoRotateEnabled: get enable failed.";
    return;
  }
  LOG(INFO) << "Enable Screen Capture Auto Rotate: " << (*enable ? 1 : 0);
  video::VideoCaptureParams capture;
  capture.source = video::kVideoSourceTypeScreenShare;
  capture.is_screen_auto_rotate = *enable;
  for (int stream : {0, 2}) {
    mav_base::Optional<int> source = target_->GetCaptureSource(stream);
    if (source && *source == video::kVideoSourceTypeScreenShare)
      target_->SetProducerCaptureParams(stream, capture);
  }
}

void ExperimentalApiInvoker::SetCameraPreviewOrientation(Value params) {
  mav_base::Optional<int> orientation = params.FindIntKey("orientation");
  if (!orientation) {
    LOG(ERROR) << "SetCameraPreviewOrientation: get orientation failed.";
    return;
  }
  static constexpr int kHome[] = {3, 3, 0, 2, 1};
  int home = 3;
  const uint32_t value = static_cast<uint32_t>(*orientation);
  if (value <= 4)
    home = kHome[value];
  else
    LOG(ERROR) << "SetCameraPreviewOrientation: invalid orientation.";
  target_->SetHomeOrientation(home);
}

void ExperimentalApiInvoker::SetViewBackgroundColor(Value params) {
  const Value* member = params.FindKey("backgroundColor");
  if (!member || !(member->is_int() || member->is_uint32() ||
                   member->is_int64() || member->is_uint64())) {
    LOG(ERROR) << "SetViewBackgroundColor: get backgroundColor failed.";
    return;
  }
  const uint32_t color = static_cast<uint32_t>(member->GetUint64());
  video::RenderParams render;
  render.background_color = static_cast<int32_t>(color);
  target_->SetLocalRenderParams(render);
  target_->SetRemoteBackgroundColor(color);
}

void ExperimentalApiInvoker::SetCustomRenderMode(Value params) {
  target_->SetCustomRenderMode(params.FindIntKey("mode").value_or(0));
}

void ExperimentalApiInvoker::SetWindowCaptureStrategy(Value params) {
  mav_base::Optional<int> strategy = params.FindIntKey("strategy");
  if (!strategy) {
    LOG(ERROR) << "set window capture strategy failed.";
    return;
  }
  if (*strategy != 0 && *strategy != 1)
    return;
  video::VideoCaptureParams capture;
  capture.source = video::kVideoSourceTypeScreenShare;
  capture.window_capturer_strategy = *strategy;
  target_->SetProducerCaptureParams(2, capture);
  target_->SetProducerCaptureParams(0, capture);
}

void ExperimentalApiInvoker::SetAppDisplayRotation(Value params) {
  mav_base::Optional<int> rotation = params.FindIntKey("rotation");
  if (!rotation)
    return;
  switch (*rotation) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 90:
    case 180:
    case 270:
      target_->SetAppDisplayRotation(*rotation);
      return;
    default:
      LOG(INFO) << "set app display rotation with wrong rotation: "
                << static_cast<uint32_t>(*rotation);
  }
}

void ExperimentalApiInvoker::SetEncodedDataProcessingListener(Value params) {
  const Value* member = params.FindKey("listener");
  if (!member || !(member->is_int() || member->is_int64())) {
    LOG(ERROR) << "SetEncodedDataProcessingListener[lack parameter or "
                  "illegal type]: listener.";
    return;
  }
  auto* listener = reinterpret_cast<IZyMavelEncodedDataProcessingListener*>(
      static_cast<intptr_t>(member->GetInt64()));
  bool post = false;
  bool install = false;
  {
    mav_base::AutoLock hold(listener_lock_);
    if (!listener) {
      if (encoded_listener_) {
        encoded_listener_->Reset(nullptr);
        encoded_listener_.reset();
      }
      post = true;
    } else if (encoded_listener_) {
      encoded_listener_->Reset(listener);
    } else {
      encoded_listener_ = std::make_shared<EncodedDataProcessingListener>();
      encoded_listener_->Reset(listener);
      post = install = true;
    }
  }
  if (post && runner_) {
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(
                          &ExperimentalApiInvoker::SetEngineEncodedDataListener,
                          weak_factory_.GetWeakPtr(), install));
  }
}

void ExperimentalApiInvoker::SetEngineEncodedDataListener(bool install) {
  mav_base::Optional<std::weak_ptr<::vexa::EncodedDataInterface>> listener;
  if (install) {
    mav_base::AutoLock hold(listener_lock_);
    listener = std::weak_ptr<::vexa::EncodedDataInterface>(encoded_listener_);
  }
  target_->SetEngineEncodedDataProcessingListener(listener);
}

void ExperimentalApiInvoker::SetScreenCaptureCropRect(Value params) {}

void ExperimentalApiInvoker::SetCameraAPIType(Value params) {}

}  // namespace vexa
}  // namespace mavel
