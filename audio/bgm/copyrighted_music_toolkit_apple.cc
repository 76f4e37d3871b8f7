/*
 * Reaches the optional component through a class lookup by name and a runtime cast for the method
 * wanted. Nothing is kept between calls; when a step fails, the path comes back unchanged or the
 * report is dropped.
 */
#include "audio/bgm/copyrighted_music_toolkit_apple.h"

#include "base/logging.h"

namespace mavel {
namespace audio {

// static
std::unique_ptr<CopyrightedMusicToolkit> CopyrightedMusicToolkit::Create() {
  return std::make_unique<CopyrightedMusicToolkitApple>();
}

bool CopyrightedMusicToolkitApple::IsAvailable() {
  return static_cast<bool>(
      zy_shim::NSClassFromString(kCopyrightedMediaClassName));
}

std::string CopyrightedMusicToolkitApple::GetMusicUri(const std::string& path) {
  if (!IsAvailable() || path.empty())
    return path;
  zy_shim::NSClassFactory cls =
      zy_shim::NSClassFromString(kCopyrightedMediaClassName);
  // Checked again after IsAvailable, since the component may go between the two lookups.
  if (!cls) {
    LOG(WARNING) << "ZyCopyrightedMedia is not found.";
    return path;
  }
  std::unique_ptr<zy_shim::NSObject> media = cls();
  // The cast asks whether this instance has the method, and gives null for a null instance too.
  // `media` owns the object, so `answer` is valid only until the return.
  auto* answer = dynamic_cast<CopyrightedMediaMusicUri*>(media.get());
  if (!answer)
    return path;
  std::string uri = answer->getMusicURI(path);
  if (uri.empty()) {
    LOG(WARNING) << "GetMusicUri URI failed with empty result.";
    return path;
  }
  return uri;
}

void CopyrightedMusicToolkitApple::UploadMusicPlayInfo(
    const std::string& action,
    const std::string& uri,
    int64_t position_ms) {
  if (!IsAvailable() || uri.empty())
    return;
  zy_shim::NSClassFactory cls =
      zy_shim::NSClassFromString(kCopyrightedMediaClassName);
  if (!cls) {
    LOG(WARNING) << "ZyCopyrightedMedia is not found.";
    return;
  }
  std::unique_ptr<zy_shim::NSObject> media = cls();
  auto* upload = dynamic_cast<CopyrightedMediaPlayInfoUpload*>(media.get());
  if (!upload) {
    LOG(WARNING) << "ZyCopyrightedMedia has no uploadMusicPlayInfo method.";
    return;
  }
  upload->uploadMusicPlayInfo(action, uri, position_ms);
}

}  // namespace audio
}  // namespace mavel
