#include "video/common/video_event_msg.h"

namespace mavel {
namespace video {

namespace {

constexpr char kPrefix[] = "Video: ";

struct CodeText {
  int32_t code;
  const char* text;
};

// The texts keep their spelling: apps match on them.
constexpr CodeText kErrorTexts[] = {
    {-102016, "Screen shared occupied by others."},
    {-102015, "Screen shared permission denied."},
    {-7001, "Screen caputure has been stopped."},
    {-2304, "Could not find available hevc decoder."},
    {-1328, "Unsupport video buffer type."},
    {-1327, "Unsupport video pixel format."},
    {-1316, "Camera is occupied."},
    {-1315, "Set camera params failed."},
    {-1314, "Start camera permission denied."},
    {-1309, "Unsupport screen caputure."},
    {-1308, "Start screen capture failed."},
    {-1305, "Unsupport video resolution."},
    {-1303, "Video encode failed."},
    {-1301, "Start camera failed."},
};

constexpr CodeText kWarningTexts[] = {
    {1103, "Start hardware encoder failed, switch to software encoder."},
    {1104, "Current encoded type changed."},
    {1107, "Software encoder switch to hardware encoder."},
    {1108, "Capture fps is insfficient."},
    {1109, "Start software encoder failed."},
    {1110, "Capture resolution has been reduced."},
    {1111, "Can't find camera devices."},
    {1112, "Start camera permission denied."},
    {1206, "Screen shared permission denied."},
    {2101, "Current video frame decode failed."},
    {2106, "Start hardware decode failed, switch to software decoder."},
    {2108, "Hardware decoder switch to software decoder."},
    {2109, "Start software decoder failed."},
    {2110, "Video render failed."},
};

template <size_t N>
std::string Lookup(const CodeText (&texts)[N], int32_t code) {
  for (const CodeText& t : texts) {
    if (t.code == code)
      return std::string(kPrefix) + t.text;
  }
  return std::string();
}

std::string Size(const char* before,
                 int32_t width,
                 const char* between,
                 int32_t height) {
  return std::string(kPrefix) + before + std::to_string(width) + between +
         std::to_string(height);
}

}  // namespace

std::string GetBaseMsgFromErrorCode(int32_t code) {
  return Lookup(kErrorTexts, code);
}

std::string GetBaseMsgFromWarningCode(int32_t code) {
  return Lookup(kWarningTexts, code);
}

bool IsNeedReportWarningEvent(int32_t code) {
  return code != 2101 && code != 1108 && code != 2110;
}

std::string GetEncodePropertyChangedBaseMsg(int32_t stream_type,
                                            const EncoderProperty& property) {
  return std::string(kPrefix) +
         VideoStreamTypeToString(static_cast<VideoStreamType>(stream_type)) +
         ", Encoder property changed to (" + EncoderPropertyToString(property) +
         ").";
}

std::string GetDecoderPropertyChangedBaseMsg(const DecoderProperty& property) {
  return std::string(kPrefix) + "Decoder property changed to (" +
         DecoderPropertyToString(property) + ").";
}

mavel::EventMsg MakeRenderFreezeEventMsg(int64_t ms) {
  return mavel::EventMsg(std::string(kPrefix) + "Render freeze with " +
                         std::to_string(ms) + "ms.");
}

mavel::EventMsg MakeRenderFirstFrameEventMsg(int32_t width, int32_t height) {
  return mavel::EventMsg(Size("First frame has been rendered, width:", width,
                              ", height:", height));
}

mavel::EventMsg MakeRenderFirstFrameInViewEventMsg(int32_t width,
                                                   int32_t height) {
  return mavel::EventMsg(Size("First frame has been rendered in view, width:",
                              width, ", height:", height));
}

mavel::EventMsg MakeResolutionChangedEventMsg(int32_t width, int32_t height) {
  return mavel::EventMsg(
      Size("Resolution changed to (width:", width, "|height:", height) + ").");
}

mavel::EventMsg MakeCameraDeviceStateChangedEventMsg(
    const std::string& device_id,
    bool connected) {
  return mavel::EventMsg(std::string(kPrefix) +
                         "Camera device state changed, device id: " +
                         device_id + ", connected: " + (connected ? "1" : "0"));
}

}  // namespace video
}  // namespace mavel
