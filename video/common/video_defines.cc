#include "video/common/video_defines.h"

#include <iterator>

#include "base/logging.h"

namespace mavel {
namespace video {

namespace {

// The name at `value` in `names`, or "Unknown" outside them.
template <size_t N>
std::string NameOr(const char* const (&names)[N], int32_t value) {
  if (value < 0 || static_cast<size_t>(value) >= N)
    return "Unknown";
  return names[value];
}

template <size_t N>
std::string NameOrNumber(const char* const (&names)[N], int32_t value) {
  if (value < 0 || static_cast<size_t>(value) >= N)
    return "Unknown:" + std::to_string(value);
  return names[value];
}

}  // namespace

std::string VideoCodecToString(int32_t codec) {
  static const char* const kNames[] = {"H264", "H265", "VP8", "AV1"};
  return NameOrNumber(kNames, codec);
}

std::string VideoSourceTypeToString(int32_t type) {
  static const char* const kNames[] = {"None",        "Camera",
                                       "ScreenShare", "VirtualCamera",
                                       "Custom",      "kiOSAppScreenShare"};
  return NameOr(kNames, type);
}

std::string FillModeToString(int32_t mode) {
  static const char* const kNames[] = {"Fill", "Fit", "ScaleFill"};
  return NameOr(kNames, mode);
}

std::string MirrorModeToString(int32_t mode) {
  static const char* const kNames[] = {"Auto", "Enable", "Disable"};
  return NameOr(kNames, mode);
}

std::string GSensorModeToString(int32_t mode) {
  static const char* const kNames[] = {"Disable", "UIAutoLayout",
                                       "UIFixLayout"};
  return NameOr(kNames, mode);
}

std::string EncoderTypeToString(int32_t type) {
  if (type == kEncoderTypeHardware)
    return "Hardware";
  if (type == kEncoderTypeSoftware)
    return "Software";
  return "Unknown:" + std::to_string(type);
}

std::string HardwareEncoderTypeToString(int32_t type) {
  static const char* const kNames[] = {
      "kVideotoolbox", "kMediacodec", "Intel", "Nvenc", "Amd", "kLinuxUnknown"};
  return NameOrNumber(kNames, type);
}

std::string DecoderTypeToString(int32_t type) {
  static const char* const kNames[] = {"Software", "Hardware", "Custom"};
  return NameOr(kNames, type);
}

std::string SnapshotVideoSourceTypeToString(int32_t type) {
  static const char* const kNames[] = {"Stream", "View"};
  return NameOr(kNames, type);
}

std::string PixelFormatToString(int32_t format) {
  // From -1 (unknown) on.
  static const char* const kNames[] = {
      "Unknown", "I420", "NV12", "NV21",    "RGB",  "YUY2", "RGBA", "BGR",
      "YV12",    "BGRA", "ARGB", "YUV422P", "UYVY", "YUYV", "JPG",  "H264"};
  if (format < -1)
    return "Unknown";
  return NameOr(kNames, format + 1);
}

std::string BufferTypeToString(int32_t type) {
  static const char* const kNames[] = {"ByteBuffer",         "Texture2D",
                                       "TextureExternalOES", "ByteArray",
                                       "PixelBuffer",        "TextureMetal"};
  return NameOr(kNames, type);
}

std::string ProducerModeToString(int32_t mode) {
  static const char* const kNames[] = {"Auto", "Performance", "HighQuality",
                                       "Manual"};
  return NameOr(kNames, mode);
}

std::string EncodeAbilityToString(uint32_t ability) {
  auto bit = [ability](uint32_t b) { return (ability & b) ? "1" : "0"; };
  return std::string("hevc:") + bit(kEncodeAbilityHevc) +
         "|rps:" + bit(kEncodeAbilityRps) + "|svc:" + bit(kEncodeAbilitySvc);
}

std::string EncoderPropertyToString(const EncoderProperty& property) {
  return "EncoderType:" + EncoderTypeToString(property.type) +
         "|ReferenceStrategy:" +
         ReferenceStrategyToString(
             static_cast<ReferenceStrategy>(property.reference_strategy)) +
         "|VideoCodec:" + VideoCodecToString(property.codec) +
         "|HardwareEncoderType:" +
         HardwareEncoderTypeToString(property.hardware_encoder_type);
}

std::string DecoderPropertyToString(const DecoderProperty& property) {
  return "DecoderType:" + DecoderTypeToString(property.type) +
         "|VideoCodec:" + VideoCodecToString(property.codec);
}

DecoderCapability::DecoderCapability() : codecs({kVideoCodecH264}) {}
DecoderCapability::DecoderCapability(const DecoderCapability& other) = default;
DecoderCapability& DecoderCapability::operator=(
    const DecoderCapability& other) = default;
DecoderCapability::~DecoderCapability() = default;

YUVFrame::YUVFrame() = default;
YUVFrame::YUVFrame(const YUVFrame& other) = default;
YUVFrame& YUVFrame::operator=(const YUVFrame& other) = default;
YUVFrame::~YUVFrame() = default;

void YUVFrame::SetPlaneFromSrc(int plane, uint8_t* src, int32_t stride) {
  if (pixel_format != kPixelFormatI420 && pixel_format != kPixelFormatNV12) {
    LOG(WARNING) << "CopyPlaneFromSrc of PixelFormat: " << pixel_format
                 << "not support.";
    return;
  }
  const int index = plane == 0 ? 0 : plane == 1 ? 1 : 2;
  planes[index] = src;
  strides[index] = stride;
}

VideoDeviceInfo::VideoDeviceInfo() = default;
VideoDeviceInfo::VideoDeviceInfo(const VideoDeviceInfo& other) = default;
VideoDeviceInfo& VideoDeviceInfo::operator=(const VideoDeviceInfo& other) =
    default;
VideoDeviceInfo::~VideoDeviceInfo() = default;

VideoStillImage::~VideoStillImage() = default;

VideoCaptureParams::VideoCaptureParams() = default;
VideoCaptureParams::VideoCaptureParams(const VideoCaptureParams& other) =
    default;
VideoCaptureParams& VideoCaptureParams::operator=(
    const VideoCaptureParams& other) = default;
VideoCaptureParams::~VideoCaptureParams() = default;

std::string VideoCaptureParams::ToString() const {
  std::string out = "CaptureParams: source=" + VideoSourceTypeToString(source);
  out += " has bitmap:";
  const bool has_image = image.has_value() && *image && !(*image)->IsEmpty();
  out += has_image ? "1 " : "0 ";
  if (mode.has_value())
    out += "mode=" + std::to_string(*mode) + " ";
  const std::pair<const char*, const mav_base::Optional<int32_t>*> kNumbers[] =
      {{"framerate", &framerate}, {"width", &width}, {"height", &height}};
  for (const auto& [key, value] : kNumbers) {
    out += key;
    out += "=";
    out += value->has_value() ? std::to_string(**value) + " " : "null ";
  }
  out += "is_front=";
  out += is_front.has_value() ? (*is_front ? "1 " : "0 ") : "null ";
  return out;
}

std::string RenderParams::ToString() const {
  std::string out = "RenderParams: ";
  if (render_mode.has_value())
    out += "render_mode=" + FillModeToString(*render_mode) + " ";
  if (mirror_mode.has_value())
    out += "mirror_mode=" + MirrorModeToString(*mirror_mode) + " ";
  if (rotation.has_value())
    out += "rotation=" + std::to_string(*rotation) + " ";
  return out;
}

}  // namespace video
}  // namespace mavel
