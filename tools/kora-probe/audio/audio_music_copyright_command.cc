// music-copyright PATH --room R --user U [--component fake]: resolves PATH
// through the copyrighted-music processor and drives it through one play
// (start, progress, pause, resume, seek, stop). With --component fake a
// stand-in for the app's copyrighted-media component is registered first:
// it resolves "CopyRightMusic://X" to "fake-media://X" and records what it
// is told. Prints "resolved=ADDRESS", then per report the component
// received "report kind=start|progress|pause|resume|seek|finish room=ENC
// user=ENC" (the URL-encoded ids appended to the address; empty when none).
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/bgm/copyrighted_music_processor.h"
#include "shims/foundation/ns_class_registry.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

struct ProbeReport {
  std::string action;
  std::string uri;
};

std::vector<ProbeReport>& ProbeReports() {
  static std::vector<ProbeReport>* reports = new std::vector<ProbeReport>();
  return *reports;
}

class FakeCopyrightedMedia
    : public zy_shim::NSObject,
      public mavel::audio::CopyrightedMediaMusicUri,
      public mavel::audio::CopyrightedMediaPlayInfoUpload {
 public:
  std::string getMusicURI(const std::string& path) override {
    const std::string prefix = "CopyRightMusic://";
    return "fake-media://" + path.substr(prefix.size());
  }
  void uploadMusicPlayInfo(const std::string& action,
                           const std::string& bgm_uri,
                           int64_t /*play_duration_ms*/) override {
    ProbeReports().push_back({action, bgm_uri});
  }
};

const char* KindOf(const std::string& action) {
  using namespace mavel::audio;
  if (action == kReportActionStartPlay)
    return "start";
  if (action == kReportActionTimedEvent)
    return "progress";
  if (action == kReportActionPausePlay)
    return "pause";
  if (action == kReportActionResumePlay)
    return "resume";
  if (action == kReportActionSeekEvent)
    return "seek";
  if (action == kReportActionFinishPlay)
    return "finish";
  return "unknown";
}

// The value after `key` up to the next '&'; empty when absent.
std::string QueryValue(const std::string& uri, const std::string& key) {
  const size_t at = uri.find(key);
  if (at == std::string::npos)
    return std::string();
  const size_t begin = at + key.size();
  const size_t end = uri.find('&', begin);
  return uri.substr(begin, end == std::string::npos ? end : end - begin);
}

}  // namespace

int RunMusicCopyright(const std::vector<std::string>& args) {
  std::string path;
  std::string room;
  std::string user;
  bool fake = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--room" && i + 1 < args.size()) {
      room = args[++i];
    } else if (args[i] == "--user" && i + 1 < args.size()) {
      user = args[++i];
    } else if (args[i] == "--component" && i + 1 < args.size()) {
      if (args[++i] != "fake")
        return UsageError("music-copyright");
      fake = true;
    } else if (path.empty() && args[i].rfind("--", 0) != 0) {
      path = args[i];
    } else {
      return UsageError("music-copyright");
    }
  }
  if (path.empty())
    return UsageError("music-copyright");
  if (fake) {
    zy_shim::NSRegisterClass(mavel::audio::kCopyrightedMediaClassName, [] {
      return std::make_unique<FakeCopyrightedMedia>();
    });
  }

  mavel::audio::CopyrightedMusicProcessor processor;
  processor.SetRoomInfo(room, user);
  const std::string resolved = processor.GetCopyrightedMusicUriIfNeeded(path);
  printf("resolved=%s\n", resolved.c_str());
  constexpr int64_t kId = 1;
  processor.NotifyPreload(kId, path, resolved);
  processor.NotifyStart(kId);
  processor.NotifyProgress(kId, 200);
  processor.NotifyPause(kId, 400);
  processor.NotifyResume(kId, 400);
  processor.NotifySeek(kId, 1000);
  processor.NotifyStop(kId, 1200);
  for (const ProbeReport& r : ProbeReports()) {
    printf("report kind=%s room=%s user=%s\n", KindOf(r.action),
           QueryValue(r.uri, "&roomId=").c_str(),
           QueryValue(r.uri, "&roomUserId=").c_str());
  }
  if (fake)
    zy_shim::NSRegisterClass(mavel::audio::kCopyrightedMediaClassName, {});
  return 0;
}

}  // namespace kora_probe
