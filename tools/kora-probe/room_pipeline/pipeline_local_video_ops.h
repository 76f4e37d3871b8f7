// The local video part of kora-probe pipeline: --camera-h264 puts the
// replaying test producer under every capture source (its calls printed as
// "producer N call=NAME key=value ..." with N the producer's number in
// order of making), the local video channels' switches are printed as
// "channel TYPE enabled=1|0" when they change, and the local video ops.
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_LOCAL_VIDEO_OPS_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_LOCAL_VIDEO_OPS_H_

#include <functional>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "vexa/channel/local_channel_base.h"

namespace mavel {
namespace vexa {
class Pipeline;
}  // namespace vexa
}  // namespace mavel

namespace kora_probe {

enum LocalVideoOp {
  kOpPreview,
  kOpStopPreview,
  kOpCapture,
  kOpScreen,
  kOpCustomVideo,
  kOpMuteVideo,
  kOpMuteImage,
  kOpBlack,
  kOpEnc,
  kOpSmall,
  kOpRotation,
  kOpMirror,
  kOpGSensor,
  kOpBeauty,
};

// False when the file has no H.264 access unit. `line` prints one line.
bool InstallCameraH264(const std::string& path,
                       std::function<void(const std::string&)> line);
// Keeps the channel the engine made for `type` to watch its switch.
void WatchVideoChannel(int type, scoped_refptr<::vexa::LocalChannelBase> c);
// Prints the switches that changed since the last call.
void PrintVideoChannelChanges(
    const std::function<void(const std::string&)>& line);
// Runs (or, with a null pipeline, only checks) one op; false: the
// arguments do not read.
bool RunLocalVideoOp(LocalVideoOp op,
                     mavel::vexa::Pipeline* pipeline,
                     const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_LOCAL_VIDEO_OPS_H_
