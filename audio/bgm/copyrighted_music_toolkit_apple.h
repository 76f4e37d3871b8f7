// CopyrightedMusicToolkitApple: finds the copyrighted-media component by
// its class name at each call and makes a new instance per call, as the
// component may be registered or go at any time. Stateless; any thread.
#ifndef AUDIO_BGM_COPYRIGHTED_MUSIC_TOOLKIT_APPLE_H_
#define AUDIO_BGM_COPYRIGHTED_MUSIC_TOOLKIT_APPLE_H_

#include "audio/bgm/copyrighted_music_toolkit.h"

namespace mavel {
namespace audio {

class CopyrightedMusicToolkitApple : public CopyrightedMusicToolkit {
 public:
  CopyrightedMusicToolkitApple() = default;
  ~CopyrightedMusicToolkitApple() override = default;

  bool IsAvailable() override;
  std::string GetMusicUri(const std::string& path) override;
  void UploadMusicPlayInfo(const std::string& action,
                           const std::string& uri,
                           int64_t position_ms) override;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_COPYRIGHTED_MUSIC_TOOLKIT_APPLE_H_
