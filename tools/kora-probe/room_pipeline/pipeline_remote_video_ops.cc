#include "tools/kora-probe/room_pipeline/pipeline_remote_video_ops.h"

#include <stdlib.h>

#include <memory>
#include <mutex>
#include <utility>

#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/uikit/ui_image.h"
#include "testing/recording_video_consumer.h"
#include "video/mac/Decode/video_consumer.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace kora_probe {
namespace remote_video_ops {
namespace {

using mavel::vexa::Pipeline;
namespace internal = mavel::vexa::internal;
namespace video = mavel::video;

bool ToType(const std::string& text, internal::VexaVideoStreamType* type) {
  int n = 0;
  if (!mav_base::StringToInt(text, &n) || n < 0)
    return false;
  *type = static_cast<internal::VexaVideoStreamType>(n);
  return true;
}

bool ToFlag(const std::string& text, bool* flag) {
  if (text != "0" && text != "1")
    return false;
  *flag = text == "1";
  return true;
}

// A handle to no platform view: the probe draws nothing.
Pipeline::ViewHandle NoView() {
  return std::make_shared<video::ObjcWrapper<Pipeline::UIView>>(nullptr, false);
}

}  // namespace

bool RemoteView(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type = internal::kVexaVideoStreamTypeBig;
  if (a.size() > 1 && !ToType(a[1], &type))
    return false;
  if (!p)
    return true;
  if (a.size() > 1)
    p->StartRemoteView(a[0], type, NoView());
  else
    p->StartRemoteView(a[0], NoView());
  return true;
}

bool UpdateView(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  if (!ToType(a[1], &type))
    return false;
  if (p)
    p->UpdateRemoteView(a[0], type, NoView());
  return true;
}

bool StopRemote(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  bool remove = false;
  if (!ToType(a[1], &type) || !ToFlag(a[2], &remove))
    return false;
  if (p)
    p->StopRemoteView(a[0], type, remove);
  return true;
}

bool StopAllRemote(Pipeline* p, const Args& a) {
  bool remove = false;
  if (!ToFlag(a[0], &remove))
    return false;
  if (p)
    p->StopAllRemoteView(remove);
  return true;
}

bool MuteRemoteVideo(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  bool mute = false;
  if (!ToType(a[1], &type) || !ToFlag(a[2], &mute))
    return false;
  if (p)
    p->MuteRemoteVideoStream(a[0], type, mute);
  return true;
}

bool MuteAllRemoteVideo(Pipeline* p, const Args& a) {
  bool mute = false;
  if (!ToFlag(a[0], &mute))
    return false;
  if (p)
    p->MuteAllRemoteVideoStreams(mute);
  return true;
}

bool Prefer(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  if (!ToType(a[0], &type))
    return false;
  if (p)
    p->SetPriorRemoteVideoStreamType(type);
  return true;
}

bool PreferUser(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  if (!ToType(a[1], &type))
    return false;
  if (p)
    p->SetRemoteVideoStreamType(a[0], type);
  return true;
}

bool RenderBackground(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  char* end = nullptr;
  const unsigned long rgb = strtoul(a[2].c_str(), &end, 16);
  if (!ToType(a[1], &type) || a[2].empty() || *end != '\0')
    return false;
  if (!p)
    return true;
  video::RenderParams params;
  params.background_color = static_cast<int32_t>(rgb);
  p->SetRemoteRenderParams(a[0], type, params);
  return true;
}

bool BackgroundDecoding(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  bool enable = false;
  if (!ToType(a[1], &type) || !ToFlag(a[2], &enable))
    return false;
  if (p)
    p->EnableBackgroundDecoding(a[0], type, enable);
  return true;
}

bool Snapshot(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  int source = 0;
  if (!ToType(a[1], &type) || !mav_base::StringToInt(a[2], &source))
    return false;
  if (!p)
    return true;
  const std::string head = "snapshot user=" + a[0] + " type=" + a[1];
  p->SnapshotVideo(
      a[0], type, static_cast<video::SnapshotSourceType>(source),
      mav_base::BindOnce(
          [](std::string head, Pipeline::ImageHandle image) {
            std::shared_ptr<Pipeline::UIImage> object =
                image ? image->get() : nullptr;
            std::string size = "empty";
            if (object) {
              size = std::to_string(static_cast<int>(object->size().width)) +
                     "x" +
                     std::to_string(static_cast<int>(object->size().height));
            }
            printf("%s image=%s\n", head.c_str(), size.c_str());
            fflush(stdout);
          },
          head));
  return true;
}

void PutRecordingConsumers(const std::string& dir,
                           std::function<void(const std::string&)> line) {
  video::ScopedVideoConsumer::SetFactoryForTesting(
      [dir, line](std::shared_ptr<video::VideoConsumer::Client> client,
                  const video::ConsumerExtraParams* params)
          -> scoped_refptr<video::VideoConsumer> {
        // The name is "[uid:USER][type:TYPE]".
        const std::string name = params ? params->text : std::string();
        const size_t user_at = name.find("[uid:");
        const size_t type_at = name.rfind("][type:");
        std::string user = "-", type = "-";
        if (user_at == 0 && type_at != std::string::npos &&
            name.size() > type_at + 8) {
          user = name.substr(5, type_at - 5);
          type = name.substr(type_at + 7, name.size() - type_at - 8);
        }
        // Prints each call but only the first frame after each start or
        // stop.
        auto frames_seen = std::make_shared<bool>(false);
        auto mutex = std::make_shared<std::mutex>();
        mav_testing::RecordingVideoConsumer::LineSink sink =
            [line, user, type, frames_seen, mutex](const std::string& call) {
              {
                std::lock_guard<std::mutex> lock(*mutex);
                const bool frame = call.rfind("DeliverFrame", 0) == 0;
                if (call == "Start" || call.rfind("Stop", 0) == 0)
                  *frames_seen = false;
                if (frame && *frames_seen)
                  return;
                if (frame)
                  *frames_seen = true;
              }
              line("consumer " + user + " " + type + " call=" + call);
            };
        return mav_base::MakeRefCounted<mav_testing::RecordingVideoConsumer>(
            std::move(client), name, dir + "/" + user + "-" + type + ".h264",
            std::move(sink));
      });
}

}  // namespace remote_video_ops
}  // namespace kora_probe
