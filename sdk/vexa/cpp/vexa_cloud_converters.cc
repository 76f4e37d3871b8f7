#include "sdk/vexa/cpp/vexa_cloud_converters.h"

namespace mavel {

std::string MakeString(const char* text) {
  return text ? std::string(text) : std::string();
}

vexa::internal::VexaParams ToInternalVexaParams(const VexaParams& params) {
  vexa::internal::VexaParams out;
  out.sdk_app_id = params.sdkAppId;
  out.user_id = MakeString(params.userId);
  out.user_sig = MakeString(params.userSig);
  out.room_id = params.roomId;
  out.str_room_id = MakeString(params.strRoomId);
  out.role = static_cast<vexa::internal::VexaRoleType>(params.role);
  out.stream_id = MakeString(params.streamId);
  out.user_define_record_id = MakeString(params.userDefineRecordId);
  out.private_map_key = MakeString(params.privateMapKey);
  out.business_info = MakeString(params.bussInfo);
  return out;
}

vexa::internal::VexaNetworkQosParam ToInternalVexaNetworkQosParam(
    const VexaNetworkQosParam& param) {
  vexa::internal::VexaNetworkQosParam out;
  if (param.preference == 1 || param.preference == 2) {
    out.preference =
        static_cast<vexa::internal::VexaVideoQosPreference>(param.preference);
  }
  if (param.controlMode == 0 || param.controlMode == 1) {
    out.control_mode =
        static_cast<vexa::internal::VexaQosControlMode>(param.controlMode);
  }
  return out;
}

int ToInternalVideoRotation(int32_t rotation) {
  switch (rotation) {
    case VexaVideoRotation90:
      return 90;
    case VexaVideoRotation180:
      return 180;
    case VexaVideoRotation270:
      return 270;
    default:
      return 0;
  }
}

video::FillMode ToInternalRenderFillMode(int32_t mode) {
  return mode == VexaVideoFillMode_Fill ? video::kFillModeFill
                                        : video::kFillModeFit;
}

video::MirrorMode ToInternalRenderMirrorMode(int32_t mirror) {
  switch (mirror) {
    case VexaVideoMirrorType_Auto:
      return video::kMirrorModeAuto;
    case VexaVideoMirrorType_Enable:
      return video::kMirrorModeEnable;
    default:
      return video::kMirrorModeDisable;
  }
}

vexa::internal::VexaVideoStreamType ToInternalVexaStreamType(int32_t type) {
  switch (type) {
    case vexa::internal::kVexaVideoStreamTypeSmall:
    case vexa::internal::kVexaVideoStreamTypeSub:
      return static_cast<vexa::internal::VexaVideoStreamType>(type);
    default:
      return vexa::internal::kVexaVideoStreamTypeBig;
  }
}

video::PixelFormat ToVideoPixelFormat(int32_t format) {
  switch (format) {
    case VexaVideoPixelFormat_I420:
      return video::kPixelFormatI420;
    case VexaVideoPixelFormat_Texture_2D:
    case VexaVideoPixelFormat_RGBA32:
      return video::kPixelFormatRGBA;
    case VexaVideoPixelFormat_BGRA32:
      return video::kPixelFormatBGRA;
    case VexaVideoPixelFormat_NV21:
      return video::kPixelFormatNV21;
    default:
      return video::kPixelFormatUnknown;
  }
}

VexaVideoPixelFormat ToExternalPixelFormat(int32_t format) {
  switch (format) {
    case video::kPixelFormatI420:
      return VexaVideoPixelFormat_I420;
    case video::kPixelFormatNV21:
      return VexaVideoPixelFormat_NV21;
    case video::kPixelFormatRGBA:
      return VexaVideoPixelFormat_RGBA32;
    case video::kPixelFormatBGRA:
      return VexaVideoPixelFormat_BGRA32;
    default:
      return VexaVideoPixelFormat_Unknown;
  }
}

VexaLogLevel ToExternalVexaLogLevel(int level) {
  switch (level) {
    case 0:
      return kVexaLogLevelVerbose;
    case 1:
      return kVexaLogLevelInfo;
    case 2:
      return kVexaLogLevelWarn;
    case 3:
      return kVexaLogLevelError;
    case 4:
      return kVexaLogLevelFatal;
    default:
      return kVexaLogLevelNone;
  }
}

LayoutBox ToLayoutBox(const VexaRect& rect) {
  LayoutBox box;
  box.x = rect.left;
  box.y = rect.top;
  box.width = rect.right - rect.left;
  box.height = rect.bottom - rect.top;
  return box;
}

}  // namespace mavel
