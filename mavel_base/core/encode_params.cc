#include "mavel_base/core/encode_params.h"

#include <type_traits>

namespace mavel {
namespace video {

namespace {

template <typename T>
std::string ValueText(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<std::underlying_type_t<T>>(value));
  } else {
    return std::to_string(value);
  }
}

template <typename T>
void AppendField(std::string* out,
                 const char* key,
                 const mav_base::Optional<T>& field) {
  if (!field.has_value())
    return;
  out->append(key);
  out->push_back('=');
  out->append(ValueText(field.value()));
  out->push_back(' ');
}

}  // namespace

std::string VideoStreamTypeToString(VideoStreamType type) {
  switch (type) {
    case kVideoStreamTypeHigh:
      return "High";
    case kVideoStreamTypeLow:
      return "Low";
    case kVideoStreamTypeSub:
      return "Sub";
    case kVideoStreamTypeCustom:
      return "Custom";
  }
  return "Unknown";
}

std::string EncoderStrategyToString(EncoderStrategy strategy) {
  switch (strategy) {
    case kEncoderStrategyPreferHardware:
      return "PreferHardware";
    case kEncoderStrategyPreferSoftware:
      return "PreferSoftware";
    case kEncoderStrategyForceHardware:
      return "ForceHardware";
    case kEncoderStrategyForceSoftware:
      return "ForceSoftware";
  }
  return "Unknown";
}

std::string RcMethodToString(RcMethod method) {
  switch (method) {
    case kRcMethodCBR:
      return "CBR";
    case kRcMethodVBR:
      return "VBR";
    case kRcMethodCQ:
      return "CQ";
  }
  return "Unknown";
}

std::string ReferenceStrategyToString(ReferenceStrategy strategy) {
  switch (strategy) {
    case kReferenceStrategyGop:
      return "Gop";
    case kReferenceStrategyRps:
      return "Rps";
    case kReferenceStrategySvc:
      return "Svc";
    case kReferenceStrategyUnlimitedGop:
      return "UnlimitedGop";
  }
  return "Unknown";
}

EncodeParams::EncodeParams() = default;
EncodeParams::EncodeParams(const EncodeParams& other) = default;
EncodeParams& EncodeParams::operator=(const EncodeParams& other) = default;
EncodeParams::~EncodeParams() = default;

bool EncodeParams::isEqual(const EncodeParams& other) const {
  return width == other.width && height == other.height &&
         framerate == other.framerate && bitrate == other.bitrate &&
         resolution_mode == other.resolution_mode && gop == other.gop &&
         min_qp == other.min_qp && max_qp == other.max_qp &&
         profile == other.profile && rc_method == other.rc_method &&
         realtime == other.realtime && enables_hevc == other.enables_hevc &&
         enables_b_frame == other.enables_b_frame &&
         full_iframe == other.full_iframe && annexb == other.annexb &&
         reference_strategy == other.reference_strategy &&
         is_transcoding_mode == other.is_transcoding_mode &&
         base_frame_index == other.base_frame_index &&
         base_gop_index == other.base_gop_index &&
         thread_number == other.thread_number &&
         complexity == other.complexity &&
         enable_adjust_resolution == other.enable_adjust_resolution &&
         encoder_strategy == other.encoder_strategy &&
         min_video_bitrate == other.min_video_bitrate &&
         rps_nearest_mode == other.rps_nearest_mode;
}

std::string EncodeParams::ToString() const {
  std::string out = "EncodeParams: ";
  AppendField(&out, "width", width);
  AppendField(&out, "height", height);
  AppendField(&out, "framerate", framerate);
  AppendField(&out, "bitrate", bitrate);
  AppendField(&out, "resolution_mode", resolution_mode);
  AppendField(&out, "gop", gop);
  AppendField(&out, "min_qp", min_qp);
  AppendField(&out, "max_qp", max_qp);
  AppendField(&out, "profile", profile);
  AppendField(&out, "rc_method", rc_method);
  AppendField(&out, "realtime", realtime);
  AppendField(&out, "enables_hevc", enables_hevc);
  AppendField(&out, "enables_b_frame", enables_b_frame);
  AppendField(&out, "full_iframe", full_iframe);
  AppendField(&out, "annexb", annexb);
  AppendField(&out, "reference_strategy", reference_strategy);
  AppendField(&out, "is_transcoding_mode", is_transcoding_mode);
  AppendField(&out, "base_frame_index", base_frame_index);
  AppendField(&out, "base_gop_index", base_gop_index);
  AppendField(&out, "thread_number", thread_number);
  AppendField(&out, "complexity", complexity);
  AppendField(&out, "enable_adjust_resolution", enable_adjust_resolution);
  AppendField(&out, "encoder_strategy", encoder_strategy);
  AppendField(&out, "min_video_bitrate", min_video_bitrate);
  AppendField(&out, "rps_nearest_mode", rps_nearest_mode);
  return out;
}

}  // namespace video
}  // namespace mavel
