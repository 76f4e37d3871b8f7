// CopyrightedMusicToolkit: the thin bridge to the app's optional
// copyrighted-media component, which turns a copyrighted-music path into a
// playable address and wants to hear how that music is played. Owned by the
// copyrighted-music processor; called on whichever thread calls it.
#ifndef AUDIO_BGM_COPYRIGHTED_MUSIC_TOOLKIT_H_
#define AUDIO_BGM_COPYRIGHTED_MUSIC_TOOLKIT_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "shims/foundation/ns_class_registry.h"

namespace mavel {
namespace audio {

// The component's class name, and the two selectors it may answer, each as
// the interface its instance implements when it answers it.
inline constexpr char kCopyrightedMediaClassName[] = "ZyCopyrightedMedia";

// getMusicURI:
class CopyrightedMediaMusicUri {
 public:
  virtual std::string getMusicURI(const std::string& path) = 0;

 protected:
  virtual ~CopyrightedMediaMusicUri() = default;
};

// uploadMusicPlayInfo:bgmUri:playDuration:
class CopyrightedMediaPlayInfoUpload {
 public:
  virtual void uploadMusicPlayInfo(const std::string& action,
                                   const std::string& bgm_uri,
                                   int64_t play_duration_ms) = 0;

 protected:
  virtual ~CopyrightedMediaPlayInfoUpload() = default;
};

class CopyrightedMusicToolkit {
 public:
  // The platform's toolkit (CopyrightedMusicToolkitApple).
  static std::unique_ptr<CopyrightedMusicToolkit> Create();

  virtual ~CopyrightedMusicToolkit() = default;

  // The component is present in the process.
  virtual bool IsAvailable() = 0;
  // The playable address of `path`; `path` itself when none is given.
  virtual std::string GetMusicUri(const std::string& path) = 0;
  virtual void UploadMusicPlayInfo(const std::string& action,
                                   const std::string& uri,
                                   int64_t position_ms) = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_COPYRIGHTED_MUSIC_TOOLKIT_H_
