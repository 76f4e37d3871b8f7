// pixconv --from FMT --to FMT --size WxH [--png FILE] < IN > OUT: the raw
// packed planes on standard input converted by the CPU path of the pixel
// buffer utilities; the packed result on standard output and, last on
// standard error, "converted=1 bytes=N" or "converted=0". FMT is 420v,
// 420f, y420, f420 or BGRA. --png writes the result as an RGBA PNG.
#include <png.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "tools/kora-probe/video/pixel_args.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace kora_probe {
namespace {

using namespace zy_shim;
using mavel::ZyCPixelBufferToNSDataConverter;
using mavel::ZyCVideoUtils;

// Whether the CPU path converts between the two buffers (of equal size):
// the pairs that copyPixelBuffer serves while the app is inactive.
bool Converts(CVPixelBufferRef from, CVPixelBufferRef to) {
  const int f = ZyCVideoUtils::formatOfPixelBuffer(from);
  const int t = ZyCVideoUtils::formatOfPixelBuffer(to);
  // A pair that isFormat accepts must also agree in its exact pixel format type.
  if (ZyCVideoUtils::isFormat(f, t))
    return CVPixelBufferGetPixelFormatType(from) ==
           CVPixelBufferGetPixelFormatType(to);
  // The source decides which targets remain: NV12 goes to BGRA or I420, while I420 goes to NV12
  // only and so has no direct way to BGRA.
  if (ZyCVideoUtils::isNv12(f))
    return t == mavel::ZyEVideoFormatBGRA || ZyCVideoUtils::isI420(t);
  if (ZyCVideoUtils::isI420(f))
    return ZyCVideoUtils::isNv12(t);
  // A BGRA source that gets this far is accepted with any target; a source of any other kind is
  // refused.
  return f == mavel::ZyEVideoFormatBGRA;
}

// No attributes are passed, as the CPU path needs neither an IOSurface nor Metal. The caller
// releases the result.
CVPixelBufferRef NewBuffer(OSType type, size_t w, size_t h) {
  CVPixelBufferRef b = nullptr;
  CVPixelBufferCreate(nullptr, w, h, type, nullptr, &b);
  return b;
}

// The buffer as BGRA (NV12 directly, I420 through NV12); null when none.
CVPixelBufferRef AsBgra(CVPixelBufferRef b, size_t w, size_t h) {
  const int code = ZyCVideoUtils::formatOfPixelBuffer(b);
  // A BGRA buffer is returned itself with one more reference, so the caller releases the result in
  // the same way whether or not it is a new buffer.
  if (code == mavel::ZyEVideoFormatBGRA)
    return CVPixelBufferRetain(b);
  // Taking a reference here lets the single release near the end serve both cases, b itself and
  // the intermediate buffer.
  CVPixelBufferRef nv12 = CVPixelBufferRetain(b);
  if (ZyCVideoUtils::isI420(code)) {
    // Gives back the reference just taken before the pointer is replaced; the caller's own
    // reference keeps b alive for the copy.
    CVPixelBufferRelease(nv12);
    nv12 = NewBuffer(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, w, h);
    ZyCVideoUtils::copyPixelBuffer(b, nv12);
  }
  CVPixelBufferRef bgra = NewBuffer(kCVPixelFormatType_32BGRA, w, h);
  ZyCVideoUtils::copyPixelBuffer(nv12, bgra);
  CVPixelBufferRelease(nv12);
  return bgra;
}

// Expects a BGRA buffer of at least w by h pixels, such as AsBgra returns. False means the file
// could not be opened, written or closed.
bool WritePng(const std::string& path,
              CVPixelBufferRef bgra,
              size_t w,
              size_t h) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(w * 4);
  bool ok = png && info;
  // An error inside libpng jumps back here with a nonzero value and takes the else branch.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w),
                 static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The base address may be used only while the buffer is locked, so it is fetched after this
    // call and the rows are written before the unlock. Read-only fits, as no pixel is changed.
    CVPixelBufferLockBaseAddress(bgra, kCVPixelBufferLock_ReadOnly);
    const auto* base =
        static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(bgra));
    const size_t stride = CVPixelBufferGetBytesPerRow(bgra);
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* p = base + y * stride;
      for (size_t x = 0; x < w; ++x) {
        // PNG wants red first, so bytes 0 and 2 of each pixel trade places.
        row[x * 4] = p[x * 4 + 2];
        row[x * 4 + 1] = p[x * 4 + 1];
        row[x * 4 + 2] = p[x * 4];
        row[x * 4 + 3] = p[x * 4 + 3];
      }
      png_write_row(png, row.data());
    }
    CVPixelBufferUnlockBaseAddress(bgra, kCVPixelBufferLock_ReadOnly);
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return fclose(f) == 0 && ok;
}

}  // namespace

int RunPixConv(const std::vector<std::string>& args) {
  std::optional<OSType> from, to;
  size_t w = 0, h = 0;
  std::string png;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--from" && i + 1 < args.size()) {
      from = ParsePixelFormat(args[++i]);
      if (!from)
        return UsageError("pixconv");
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      to = ParsePixelFormat(args[++i]);
      if (!to)
        return UsageError("pixconv");
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      if (!ParsePixelSize(args[++i], &w, &h))
        return UsageError("pixconv");
    } else if (args[i] == "--png" && i + 1 < args.size()) {
      png = args[++i];
    } else {
      return UsageError("pixconv");
    }
  }
  if (!from || !to || !w)
    return UsageError("pixconv");
  CVPixelBufferRef src = NewBuffer(*from, w, h);
  CVPixelBufferRef dst = NewBuffer(*to, w, h);
  // One of the two may exist while the other does not, so both are released; null is ignored.
  if (!src || !dst) {
    CVPixelBufferRelease(src);
    CVPixelBufferRelease(dst);
    fprintf(stderr, "pixconv: size %zux%zu refused\nconverted=0\n", w, h);
    return 1;
  }
  const std::string in = ReadStdin();
  int rc = 0;
  if (!ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
          reinterpret_cast<const uint8_t*>(in.data()), in.size(), src)) {
    fprintf(stderr, "pixconv: %zu bytes in, %zu expected\nconverted=0\n",
            in.size(),
            ZyCPixelBufferToNSDataConverter::expectedLength(*from, w, h));
    rc = 1;
  } else if (!Converts(src, dst)) {
    // An unsupported pair is a result and not an error: nothing goes to standard output and the
    // exit code stays 0.
    fprintf(stderr, "converted=0\n");
  } else {
    ZyCVideoUtils::copyPixelBuffer(src, dst);
    std::optional<std::vector<uint8_t>> out =
        ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(dst);
    if (out)
      fwrite(out->data(), 1, out->size(), stdout);
    fflush(stdout);
    if (!png.empty()) {
      // The picture is made from dst, after conversion, so it shows the converted pixels and not
      // the input. A failure here sets the exit code to 1, but the packed bytes have already been
      // written.
      CVPixelBufferRef bgra = AsBgra(dst, w, h);
      if (!bgra || !WritePng(png, bgra, w, h)) {
        fprintf(stderr, "pixconv: cannot write %s\n", png.c_str());
        rc = 1;
      }
      CVPixelBufferRelease(bgra);
    }
    // Printed after the PNG step so that it stays the last line on standard error, even when the
    // PNG failed.
    fprintf(stderr, "converted=1 bytes=%zu\n", out ? out->size() : 0);
  }
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
  return rc;
}

}  // namespace kora_probe
