// Command-line values shared by the video probe commands: pixel-buffer
// format names and WxH sizes.
#ifndef TOOLS_KORA_PROBE_VIDEO_PIXEL_ARGS_H_
#define TOOLS_KORA_PROBE_VIDEO_PIXEL_ARGS_H_

#include <stddef.h>

#include <optional>
#include <string>

#include "shims/corevideo/cv_pixel_buffer.h"

namespace kora_probe {

// "420v", "420f", "y420", "f420" or "BGRA"; nothing for any other text.
std::optional<zy_shim::OSType> ParsePixelFormat(const std::string& s);

// "WxH" with both numbers above 0.
bool ParsePixelSize(const std::string& s, size_t* w, size_t* h);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_VIDEO_PIXEL_ARGS_H_
