// The remote video ops of `kora-probe pipeline` and its --consumer-out
// option: thin drivers of the pipeline's remote video operations, and the
// recording consumer put under every remote stream. Run on the driver's
// thread; the lines they print ("snapshot ...", "consumer ...") are whole.
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_REMOTE_VIDEO_OPS_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_REMOTE_VIDEO_OPS_H_

#include <functional>
#include <string>
#include <vector>

namespace mavel {
namespace vexa {
class Pipeline;
}  // namespace vexa
}  // namespace mavel

namespace kora_probe {
namespace remote_video_ops {

using Args = std::vector<std::string>;
// Runs the op on `pipeline`, or only reads its arguments when it is null;
// false when they do not read.
using Run = bool (*)(mavel::vexa::Pipeline* pipeline, const Args& args);

bool RemoteView(mavel::vexa::Pipeline* p, const Args& a);
bool UpdateView(mavel::vexa::Pipeline* p, const Args& a);
bool StopRemote(mavel::vexa::Pipeline* p, const Args& a);
bool StopAllRemote(mavel::vexa::Pipeline* p, const Args& a);
bool MuteRemoteVideo(mavel::vexa::Pipeline* p, const Args& a);
bool MuteAllRemoteVideo(mavel::vexa::Pipeline* p, const Args& a);
bool Prefer(mavel::vexa::Pipeline* p, const Args& a);
bool PreferUser(mavel::vexa::Pipeline* p, const Args& a);
bool RenderBackground(mavel::vexa::Pipeline* p, const Args& a);
bool BackgroundDecoding(mavel::vexa::Pipeline* p, const Args& a);
// Prints "snapshot user=U type=T image=empty|WxH" when the answer comes
// (after WxH " counter=C": the synthetic camera's counter in the image).
bool Snapshot(mavel::vexa::Pipeline* p, const Args& a);

// remote-glview:USER:W:H: the user's main stream drawn by the consumer's
// GL view renderer into a view of W x H (kept until the process ends);
// each image the view presents prints "glview user=U n=N counter=C
// age_ms=A", C the synthetic camera's counter read back from what was
// drawn (0 when none reads), A the milliseconds since the camera made that
// frame ("-" when its stamp does not read).
bool RemoteGlView(mavel::vexa::Pipeline* p, const Args& a);
// remote-counter:USER: the user's main stream also rendered to the app
// (custom render, I420 bytes); each frame prints "render user=U n=N
// counter=C", C the synthetic camera's counter read back from the picture
// (0 when none reads).
bool RemoteCounter(mavel::vexa::Pipeline* p, const Args& a);

// From now on every remote stream's consumer is a recording one that
// appends its H.264 to DIR/USER-TYPE.h264 and prints "consumer USER TYPE
// call=NAME key=value..." for each call (the frames: the first after each
// start), through `line`.
void PutRecordingConsumers(const std::string& dir,
                           std::function<void(const std::string&)> line);

}  // namespace remote_video_ops
}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_REMOTE_VIDEO_OPS_H_
