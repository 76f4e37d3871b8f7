// The texts of the video error, warning and event messages that go to the
// app and the logs. Each text begins with "Video: ". Free functions, any
// thread.
#ifndef VIDEO_COMMON_VIDEO_EVENT_MSG_H_
#define VIDEO_COMMON_VIDEO_EVENT_MSG_H_

#include <stdint.h>

#include <string>

#include "mavel_base/core/event_msg.h"
#include "video/common/video_defines.h"

namespace mavel {
namespace video {

// Empty for a code without a text.
std::string GetBaseMsgFromErrorCode(int32_t code);
std::string GetBaseMsgFromWarningCode(int32_t code);
// Every warning goes to the app except the per-frame ones (2101, 1108,
// 2110).
bool IsNeedReportWarningEvent(int32_t code);
std::string GetEncodePropertyChangedBaseMsg(int32_t stream_type,
                                            const EncoderProperty& property);
std::string GetDecoderPropertyChangedBaseMsg(const DecoderProperty& property);

mavel::EventMsg MakeRenderFreezeEventMsg(int64_t ms);
mavel::EventMsg MakeRenderFirstFrameEventMsg(int32_t width, int32_t height);
mavel::EventMsg MakeRenderFirstFrameInViewEventMsg(int32_t width,
                                                   int32_t height);
mavel::EventMsg MakeResolutionChangedEventMsg(int32_t width, int32_t height);
mavel::EventMsg MakeCameraDeviceStateChangedEventMsg(
    const std::string& device_id,
    bool connected);

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_EVENT_MSG_H_
