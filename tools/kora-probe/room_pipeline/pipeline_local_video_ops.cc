#include "tools/kora-probe/room_pipeline/pipeline_local_video_ops.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/strings/string_number_conversions.h"
#include "sdk/vexa/beauty_interface.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/uikit/ui_image.h"
#include "testing/video_producer/h264_replay_video_producer.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace kora_probe {

namespace {

namespace internal = mavel::vexa::internal;
namespace video = mavel::video;

struct Watched {
  scoped_refptr<::vexa::LocalChannelBase> channel;
  int printed = -1;
};

std::mutex& WatchLock() {
  static std::mutex lock;
  return lock;
}

std::map<int, Watched>& WatchTable() {
  static std::map<int, Watched>* table = new std::map<int, Watched>;
  return *table;
}

bool Int(const std::string& text, int* out) {
  return mav_base::StringToInt(text, out);
}

bool Bit(const std::string& text, bool* out) {
  if (text != "0" && text != "1")
    return false;
  *out = text == "1";
  return true;
}

// A stream type the pipeline is to judge: any number.
bool Type(const std::string& text, internal::VexaVideoStreamType* out) {
  int n = 0;
  if (!Int(text, &n))
    return false;
  *out = static_cast<internal::VexaVideoStreamType>(n);
  return true;
}

// "WxH@FPS", each part optional but the separators.
bool Size(const std::string& text, video::VideoCaptureParams* params) {
  const size_t x = text.find('x');
  const size_t at = text.find('@');
  if (x == std::string::npos || at == std::string::npos || at < x)
    return false;
  int w = 0, h = 0, fps = 0;
  if (!Int(text.substr(0, x), &w) || !Int(text.substr(x + 1, at - x - 1), &h) ||
      !Int(text.substr(at + 1), &fps)) {
    return false;
  }
  params->width = w;
  params->height = h;
  params->framerate = fps;
  return true;
}

}  // namespace

bool InstallCameraH264(const std::string& path,
                       std::function<void(const std::string&)> line) {
  std::shared_ptr<const video::H264ReplayVideoProducer::Stream> stream =
      video::H264ReplayVideoProducer::Load(path, 15);
  if (!stream)
    return false;
  auto count = std::make_shared<std::atomic<int>>(0);
  video::H264ReplayVideoProducer::Install(
      stream, [count, line](scoped_refptr<video::RecordingVideoProducer> p) {
        const int index = count->fetch_add(1);
        p->SetCallSink([index, line](const std::string& call) {
          line("producer " + std::to_string(index) + " call=" + call);
        });
      });
  return true;
}

void WatchVideoChannel(int type, scoped_refptr<::vexa::LocalChannelBase> c) {
  std::lock_guard<std::mutex> hold(WatchLock());
  WatchTable()[type] = Watched{std::move(c), -1};
}

void PrintVideoChannelChanges(
    const std::function<void(const std::string&)>& line) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(WatchLock());
    for (auto& entry : WatchTable()) {
      if (!entry.second.channel)
        continue;
      const int enabled = entry.second.channel->GetVideoEnabled() ? 1 : 0;
      // A channel starts off: only switches are news.
      if (enabled == entry.second.printed ||
          (entry.second.printed < 0 && !enabled)) {
        entry.second.printed = enabled;
        continue;
      }
      entry.second.printed = enabled;
      lines.push_back("channel " + std::to_string(entry.first) +
                      " enabled=" + std::to_string(enabled));
    }
  }
  for (const std::string& text : lines)
    line(text);
}

bool RunLocalVideoOp(LocalVideoOp op,
                     mavel::vexa::Pipeline* p,
                     const std::vector<std::string>& a) {
  internal::VexaVideoStreamType type = internal::kVexaVideoStreamTypeBig;
  bool flag = false;
  int n = 0;
  switch (op) {
    case kOpPreview:
      // FRONT: 1 (or FRONT) the front camera, 0 (or BACK) the back one.
      if (a[0] != "FRONT" && a[0] != "BACK" && !Bit(a[0], &flag))
        return false;
      if (p)
        p->StartLocalPreview(a[0] == "FRONT" || a[0] == "1", nullptr);
      return true;
    case kOpStopPreview:
      if (p)
        p->StopLocalPreview();
      return true;
    case kOpCapture: {
      video::VideoCaptureParams params;
      if (!Type(a[0], &type) || !Int(a[1], &n) ||
          (a.size() > 2 && !Size(a[2], &params))) {
        return false;
      }
      params.source = n;
      if (p) {
        if (n == video::kVideoSourceTypeScreenShare ||
            n == video::kVideoSourceTypeAppScreenShare) {
          p->StartScreenCapture(type, params);
        } else if (n == video::kVideoSourceTypeCustom) {
          p->EnableCustomVideoCapture(type, true);
        } else {
          p->SetCaptureParams(type, params);
          p->StartLocalPreview(params.is_front.value_or(true), nullptr);
        }
      }
      return true;
    }
    case kOpScreen: {
      const auto sub = internal::kVexaVideoStreamTypeSub;
      video::VideoCaptureParams params;
      params.source = video::kVideoSourceTypeScreenShare;
      if (a[0] == "start") {
        if (p)
          p->StartScreenCapture(sub, params);
      } else if (a[0] == "stop") {
        if (p)
          p->StopScreenCapture(sub, video::kVideoSourceTypeScreenShare);
      } else if (a[0] == "pause") {
        if (p)
          p->PauseScreenCapture(sub);
      } else if (a[0] == "resume") {
        if (p)
          p->ResumeScreenCapture(sub);
      } else {
        return false;
      }
      return true;
    }
    case kOpCustomVideo:
      if (!Type(a[0], &type) || !Bit(a[1], &flag))
        return false;
      if (p)
        p->EnableCustomVideoCapture(type, flag);
      return true;
    case kOpMuteVideo:
      if (!Type(a[0], &type) || !Bit(a[1], &flag))
        return false;
      if (p)
        p->MuteLocalVideo(type, flag);
      return true;
    case kOpMuteImage: {
      if (!Type(a[0], &type) || (a[1] != "none" && !Int(a[1], &n)))
        return false;
      if (p) {
        mavel::vexa::PipelineInterface::ImageHandle image;
        if (a[1] != "none") {
          image = std::make_shared<video::ObjcWrapper<zy_shim::UIImage>>(
              std::make_shared<zy_shim::UIImage>(nullptr, 1,
                                                 zy_shim::UIImageOrientationUp),
              false);
        }
        p->SetVideoMuteImage(type, std::move(image), static_cast<unsigned>(n));
      }
      return true;
    }
    case kOpBlack:
      if (!Type(a[0], &type) || !Bit(a[1], &flag))
        return false;
      if (p)
        p->EnableBlackStream(type, video::VideoCaptureParams(), flag);
      return true;
    case kOpEnc: {
      // TYPE:RES:MODE:FPS:KBPS[:MINKBPS]
      int res = 0, mode = 0, fps = 0, kbps = 0, min_kbps = 0;
      if (!Type(a[0], &type) || !Int(a[1], &res) || !Int(a[2], &mode) ||
          !Int(a[3], &fps) || !Int(a[4], &kbps) ||
          (a.size() > 5 && !Int(a[5], &min_kbps))) {
        return false;
      }
      if (p) {
        internal::VexaVideoEncParams params;
        params.video_resolution =
            static_cast<internal::VexaVideoResolution>(res);
        params.res_mode = static_cast<internal::VexaVideoResolutionMode>(mode);
        params.video_fps = static_cast<uint32_t>(fps);
        params.video_bitrate = static_cast<uint32_t>(kbps);
        if (a.size() > 5)
          params.min_video_bitrate = static_cast<uint32_t>(min_kbps);
        p->SetVideoEncoderParam(type, params);
      }
      return true;
    }
    case kOpSmall:
      if (!Bit(a[0], &flag))
        return false;
      if (p)
        p->EnableSmallVideoStream(flag);
      return true;
    case kOpRotation:
      if (!Type(a[0], &type) || !Int(a[1], &n))
        return false;
      if (p)
        p->SetVideoEncoderRotation(type, static_cast<video::VideoRotation>(n));
      return true;
    case kOpMirror:
      if (!Type(a[0], &type) || !Bit(a[1], &flag))
        return false;
      if (p)
        p->SetVideoEncoderMirror(type, flag);
      return true;
    case kOpGSensor:
      if (!Type(a[0], &type) || !Int(a[1], &n))
        return false;
      if (p)
        p->SetGSensor(type, static_cast<video::GSensorMode>(n));
      return true;
    case kOpBeauty: {
      int level = 0;
      if (!Int(a[0], &n) || !Int(a[1], &level))
        return false;
      if (p) {
        void* part = nullptr;
        p->QueryBeautyInterface(&part);
        auto* beauty = static_cast<mavel::vexa::BeautyInterface*>(part);
        beauty->SetBeautyStyle(static_cast<video::BeautyStyle>(n));
        beauty->SetBeautyLevel(static_cast<float>(level));
      }
      return true;
    }
  }
  return false;
}

}  // namespace kora_probe
