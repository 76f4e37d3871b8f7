// pixtransform --from FMT --to FMT --src WxH --dst WxH --rotation 0-3
// --mirror 0|1 --fill 0|1|2 < IN > OUT: the raw packed planes of a source
// on standard input scaled, mirrored and turned into the destination by
// the pixel-buffer transform; the packed destination on standard output
// and, last on standard error, "transformed=1 bytes=N" or "transformed=0".
// FMT is 420v, 420f, y420, f420 or BGRA.
#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "tools/kora-probe/video/pixel_args.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_transform.h"

namespace kora_probe {
namespace {

using namespace zy_shim;
using mavel::ZyCPixelBufferToNSDataConverter;

bool ParseDigit(const std::string& s, int max, int* out) {
  if (s.size() != 1 || s[0] < '0' || s[0] > '0' + max)
    return false;
  *out = s[0] - '0';
  return true;
}

}  // namespace

int RunPixTransform(const std::vector<std::string>& args) {
  std::optional<OSType> from, to;
  size_t sw = 0, sh = 0, dw = 0, dh = 0;
  int rotation = 0, mirror = 0, fill = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    bool ok = has_value;
    if (!has_value) {
    } else if (args[i] == "--from") {
      ok = (from = ParsePixelFormat(args[++i])).has_value();
    } else if (args[i] == "--to") {
      ok = (to = ParsePixelFormat(args[++i])).has_value();
    } else if (args[i] == "--src") {
      ok = ParsePixelSize(args[++i], &sw, &sh);
    } else if (args[i] == "--dst") {
      ok = ParsePixelSize(args[++i], &dw, &dh);
    } else if (args[i] == "--rotation") {
      ok = ParseDigit(args[++i], 3, &rotation);
    } else if (args[i] == "--mirror") {
      ok = ParseDigit(args[++i], 1, &mirror);
    } else if (args[i] == "--fill") {
      ok = ParseDigit(args[++i], 2, &fill);
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("pixtransform");
  }
  if (!from || !to || !sw || !dw)
    return UsageError("pixtransform");
  CVPixelBufferRef src = nullptr;
  CVPixelBufferRef dst = nullptr;
  CVPixelBufferCreate(nullptr, sw, sh, *from, nullptr, &src);
  CVPixelBufferCreate(nullptr, dw, dh, *to, nullptr, &dst);
  int rc = 0;
  const std::string in = ReadStdin();
  if (!src || !dst) {
    fprintf(stderr, "pixtransform: size refused\ntransformed=0\n");
    rc = 1;
  } else if (!ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
                 reinterpret_cast<const uint8_t*>(in.data()), in.size(), src)) {
    fprintf(stderr,
            "pixtransform: %zu bytes in, %zu expected\n"
            "transformed=0\n",
            in.size(),
            ZyCPixelBufferToNSDataConverter::expectedLength(*from, sw, sh));
    rc = 1;
  } else {
    mavel::ZyCPixelBufferTransform transform;
    transform.resizePixelBuffer(src, dst, mirror != 0, rotation, fill);
    std::optional<std::vector<uint8_t>> out =
        ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(dst);
    if (out)
      fwrite(out->data(), 1, out->size(), stdout);
    fflush(stdout);
    fprintf(stderr, "transformed=1 bytes=%zu\n", out ? out->size() : 0);
  }
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
  return rc;
}

}  // namespace kora_probe
