/*
 * Turns command-line text into a pixel-format constant or a width and height, and reports other
 * text with an empty optional or false.
 */
#include "tools/kora-probe/video/pixel_args.h"

#include <stdio.h>

namespace kora_probe {

std::optional<zy_shim::OSType> ParsePixelFormat(const std::string& s) {
  using namespace zy_shim;
  if (s == "420v")
    return kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  if (s == "420f")
    return kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
  if (s == "y420")
    return kCVPixelFormatType_420YpCbCr8Planar;
  if (s == "f420")
    return kCVPixelFormatType_420YpCbCr8PlanarFullRange;
  if (s == "BGRA")
    return kCVPixelFormatType_32BGRA;
  return std::nullopt;
}

bool ParsePixelSize(const std::string& s, size_t* w, size_t* h) {
  unsigned long a = 0, b = 0;
  char tail = 0;
  // The %c catches trailing text: "640x480" converts two fields and passes, "640x480p" converts
  // three and fails.
  if (sscanf(s.c_str(), "%lux%lu%c", &a, &b, &tail) != 2 || !a || !b)
    return false;
  *w = a;
  *h = b;
  return true;
}

}  // namespace kora_probe
