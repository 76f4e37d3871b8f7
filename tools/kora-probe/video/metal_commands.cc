// The Metal half of the graphics base and its neighbours:
//   pixtransfer --from FMT --to FMT --size WxH [--dst-size WxH]
//       [--matrix 601|709] [--inactive] < IN > OUT
//     one transfer of the pixel transfer session (packed planes in and
//     out); stderr "path=gpu|cpu|none kernel=NAME".
//   timed-output --interval MS --cache N --keep-last 0|1 --run MS < PUSHES
//     lines "at MS push NAME"; the timer starts after the pushes at 0 and
//     ticks every interval in virtual time (pushes of a time go before its
//     tick); prints "at MS out NAME" per emission.
//   metal-draw --format 420v|y420|BGRA --size WxH [--matrix 601|709|none]
//       --png OUT.png < RAW
//     the Metal renderer draws the packed frame into a texture target of
//     that size; after finish the target is written as an RGBA PNG.
//   gsensor [--disabled] --mode 0-3 --device-orientation N
//       --interface-orientation N --home N --rotation R
//     prints "encode=E render=R landscape=0|1".
#include <png.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_device.h"
#include "tools/kora-probe/video/pixel_args.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Utils/Node/zyc_timed_output.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session_metal_impl.h"
#include "video/mac/Utils/Sensor/zyc_g_sensor.h"
#include "video/mac/graphics/metal/zyc_metal_context.h"
#include "video/mac/graphics/metal/zyc_metal_render_kernel.h"
#include "video/mac/graphics/metal/zyc_metal_renderer.h"

namespace kora_probe {
namespace {

using namespace zy_shim;

// Accepts a whole decimal number or nothing. strtol skips leading blanks and takes a sign, so "-3"
// parses and callers check ranges themselves; "12x" stops at the x and fails. *out is written only
// on success, so a default held there survives a bad value.
bool ParseNumber(const std::string& s, long* out) {
  char* end = nullptr;
  const long v = strtol(s.c_str(), &end, 10);
  // An empty string leaves end on the terminator, just as a fully read number does, so it needs
  // its own test.
  if (s.empty() || *end)
    return false;
  *out = v;
  return true;
}

// Creates a buffer backed by an IOSurface and marked Metal compatible, which CoreVideo asks for
// before a Metal texture can share its memory. The caller owns the returned reference and has to
// release it; b starts as null, and callers test for that before use.
CVPixelBufferRef NewSharedBuffer(OSType type, size_t w, size_t h) {
  CVPixelBufferAttributes attributes;
  attributes.io_surface = true;
  attributes.metal_compatible = true;
  CVPixelBufferRef b = nullptr;
  CVPixelBufferCreate(nullptr, w, h, type, &attributes, &b);
  return b;
}

class PrintingDelegate : public mavel::ZyCTimedOutputDelegate {
 public:
  // The object arrives as void, so the cast relies on RunTimedOutput pushing nothing but
  // std::string objects. Pushing another type there means changing this cast too.
  void timedOutput(mavel::ZyCTimedOutput*,
                   const std::shared_ptr<void>& object) override {
    printf("at %lld out %s\n", now,
           static_cast<std::string*>(object.get())->c_str());
  }
  long long now = 0;  // set by the driver before each tick
};

// Rows of BGRA pixels written as an RGBA PNG.
bool WriteBgraPng(const std::string& path,
                  const uint8_t* bgra,
                  size_t stride,
                  size_t w,
                  size_t h) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Built before setjmp, so a libpng error that jumps back does not skip the vector's destructor.
  std::vector<uint8_t> row(w * 4);
  bool ok = png && info;
  // libpng reports errors by longjmp to this point with a nonzero value, which lands in the else
  // branch. Every libpng write call therefore has to stay inside this block.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w),
                 static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (size_t y = 0; y < h; ++y) {
      // Rows are found by stride, not by w * 4, since a row may carry padding after its last
      // pixel.
      const uint8_t* p = bgra + y * stride;
      for (size_t x = 0; x < w; ++x) {
        // Swaps blue and red and keeps green and alpha in place: the bytes 10 20 30 255 become 30
        // 20 10 255.
        row[x * 4] = p[x * 4 + 2];
        row[x * 4 + 1] = p[x * 4 + 1];
        row[x * 4 + 2] = p[x * 4];
        row[x * 4 + 3] = p[x * 4 + 3];
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  // Reached on success and on failure alike; a struct that was never created is passed as null,
  // which libpng accepts.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // fclose comes first in the expression so that the file is closed even when ok is already false.
  // Its result counts as well, because buffered bytes may fail to reach the disk only at this
  // point.
  return fclose(f) == 0 && ok;
}

}  // namespace

int RunMetalDraw(const std::vector<std::string>& args) {
  std::optional<OSType> format;
  size_t w = 0, h = 0;
  std::string matrix = "none", png;
  // Options are read strictly in pairs. A lone last word is not looked at here; the odd count is
  // refused after the loop, so "--format 420v --size" ends as a usage error.
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--format") {
      format = ParsePixelFormat(args[i + 1]);
      if (!format ||
          (*format != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
           *format != kCVPixelFormatType_420YpCbCr8Planar &&
           *format != kCVPixelFormatType_32BGRA))
        return UsageError("metal-draw");
    } else if (args[i] == "--size") {
      if (!ParsePixelSize(args[i + 1], &w, &h))
        return UsageError("metal-draw");
    } else if (args[i] == "--matrix") {
      matrix = args[i + 1];
      if (matrix != "601" && matrix != "709" && matrix != "none")
        return UsageError("metal-draw");
    } else if (args[i] == "--png") {
      png = args[i + 1];
    } else {
      return UsageError("metal-draw");
    }
  }
  // w stays 0 until --size has been read, so it doubles as the mark that the option was given.
  if (args.size() % 2 || !format || !w || png.empty())
    return UsageError("metal-draw");
  CVPixelBufferRef frame = NewSharedBuffer(*format, w, h);
  const std::string in = ReadStdin();
  // The null test has to come first, as the copy writes into the frame. Both failures share one
  // message, which shows the byte count received beside the count that format and size call for.
  if (!frame ||
      !mavel::ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
          reinterpret_cast<const uint8_t*>(in.data()), in.size(), frame)) {
    fprintf(
        stderr, "metal-draw: %zu bytes in, %zu expected\n", in.size(),
        mavel::ZyCPixelBufferToNSDataConverter::expectedLength(*format, w, h));
    CVPixelBufferRelease(frame);
    return 1;
  }
  // The matrix travels as an attachment on the frame, so it is set before the renderer gets the
  // frame. With "none" no attachment is made and the choice is left to the renderer.
  if (matrix != "none") {
    CVBufferSetAttachment(frame, kCVImageBufferYCbCrMatrixKey,
                          matrix == "709"
                              ? kCVImageBufferYCbCrMatrix_ITU_R_709_2
                              : kCVImageBufferYCbCrMatrix_ITU_R_601_4,
                          kCVAttachmentMode_ShouldPropagate);
  }
  std::shared_ptr<mavel::ZyCMetalContext> context =
      mavel::ZyCMetalContext::create();
  mavel::ZyCMetalRenderer renderer(context);
  renderer.uploadPixelBuffer(frame);
  // The target has the frame's own width and height and 8-bit BGRA pixels, the byte order
  // WriteBgraPng expects. A different pixel format here would need a different row loop there.
  std::shared_ptr<MTLTexture> texture =
      context->device()->newTextureWithDescriptor(
          MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
              MTLPixelFormatBGRA8Unorm, w, h, false));
  mavel::ZyCMetalRenderTargetTexture target(texture);
  renderer.drawToTarget(&target, nullptr);
  // Drawing is handed to the GPU, so the texture's bytes are read only after finish. The frame is
  // also held until then and released afterwards.
  context->finish();
  CVPixelBufferRelease(frame);
  if (!WriteBgraPng(png, texture->shimBytes(), texture->shimBytesPerRow(), w,
                    h)) {
    fprintf(stderr, "metal-draw: cannot write %s\n", png.c_str());
    return 1;
  }
  fprintf(stderr, "drawn=1 renderer=%llu\n",
          static_cast<unsigned long long>(
              renderer.rendererImpl() ? renderer.rendererImpl()->rendererType()
                                      : 0));
  return 0;
}

int RunPixTransfer(const std::vector<std::string>& args) {
  std::optional<OSType> from, to;
  size_t w = 0, h = 0, dw = 0, dh = 0;
  std::string matrix;
  bool inactive = false;
  // Steps one word at a time, because --inactive has no value and would break a loop over pairs.
  // An option whose value is missing fails its "has" test and falls through to the usage error.
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has = i + 1 < args.size();
    if (args[i] == "--from" && has) {
      if (!(from = ParsePixelFormat(args[++i])))
        return UsageError("pixtransfer");
    } else if (args[i] == "--to" && has) {
      // BGRA is refused as a destination but remains allowed as a source.
      if (!(to = ParsePixelFormat(args[++i])) ||
          *to == kCVPixelFormatType_32BGRA)
        return UsageError("pixtransfer");
    } else if (args[i] == "--size" && has) {
      if (!ParsePixelSize(args[++i], &w, &h))
        return UsageError("pixtransfer");
    } else if (args[i] == "--dst-size" && has) {
      if (!ParsePixelSize(args[++i], &dw, &dh))
        return UsageError("pixtransfer");
    } else if (args[i] == "--matrix" && has) {
      matrix = args[++i];
      if (matrix != "601" && matrix != "709")
        return UsageError("pixtransfer");
    } else if (args[i] == "--inactive") {
      inactive = true;
    } else {
      return UsageError("pixtransfer");
    }
  }
  if (!from || !to || !w)
    return UsageError("pixtransfer");
  // Without --dst-size the destination takes the source size, so "--size 640x360" alone gives
  // 640x360 on both sides and asks for no scaling.
  if (!dw) {
    dw = w;
    dh = h;
  }
  std::shared_ptr<mavel::ZyCPixelTransferSessionMetalImpl> session =
      mavel::ZyCPixelTransferSessionMetalImpl::create();
  CVPixelBufferRef src = NewSharedBuffer(*from, w, h);
  CVPixelBufferRef dst = NewSharedBuffer(*to, dw, dh);
  int rc = 0;
  const std::string in = ReadStdin();
  // Checked before the copy, which needs src. The path line is printed here too, with an empty
  // kernel, so a reader of standard error finds it in this case as well.
  if (!session || !src || !dst) {
    fprintf(stderr, "pixtransfer: no session or buffer\npath=none kernel=\n");
    rc = 1;
  } else if (!mavel::ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
                 reinterpret_cast<const uint8_t*>(in.data()), in.size(), src)) {
    fprintf(
        stderr, "pixtransfer: %zu bytes in, %zu expected\n", in.size(),
        mavel::ZyCPixelBufferToNSDataConverter::expectedLength(*from, w, h));
    rc = 1;
  } else {
    // Here the attachment goes on the destination, unlike metal-draw, which marks its source
    // frame. When the option is absent nothing is attached.
    if (!matrix.empty()) {
      CVBufferSetAttachment(dst, kCVImageBufferYCbCrMatrixKey,
                            matrix == "709"
                                ? kCVImageBufferYCbCrMatrix_ITU_R_709_2
                                : kCVImageBufferYCbCrMatrix_ITU_R_601_4,
                            kCVAttachmentMode_ShouldPropagate);
    }
    // Replaces the session's view of whether the app is active, so it has to be set before the
    // transfer. The flag is captured by value, and the lambda does not depend on this function's
    // locals.
    session->setAppActiveProviderForTesting([inactive] { return !inactive; });
    session->transferPixelBuffer(src, dst);
    std::optional<std::vector<uint8_t>> out =
        mavel::ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(dst);
    if (out)
      fwrite(out->data(), 1, out->size(), stdout);
    fflush(stdout);
    // The outcome describes the last transfer, so it is read after the call. The exit code stays 0
    // whatever path is reported; callers have to look at the path to tell how the transfer went.
    const auto outcome = session->lastOutcome();
    fprintf(stderr, "path=%s kernel=%s\n",
            mavel::ZyCPixelTransferSessionMetalImpl::NameOfPath(outcome.path),
            outcome.kernel.c_str());
  }
  // All branches meet here. Either buffer may be null after a failed creation, and
  // CVPixelBufferRelease ignores null.
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
  return rc;
}

int RunTimedOutput(const std::vector<std::string>& args) {
  // The starting values are all outside the accepted ranges, so leaving out any of the four
  // options is caught by the same check that refuses bad values.
  long interval = 0, cache = 0, keep = -1, run = -1;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    long* target = args[i] == "--interval"    ? &interval
                   : args[i] == "--cache"     ? &cache
                   : args[i] == "--keep-last" ? &keep
                   : args[i] == "--run"       ? &run
                                              : nullptr;
    if (!target || !ParseNumber(args[i + 1], target))
      return UsageError("timed-output");
  }
  if (args.size() % 2 || interval <= 0 || cache <= 0 ||
      (keep != 0 && keep != 1) || run < 0)
    return UsageError("timed-output");
  // Sorted by time, so input lines may come in any order; pushes with equal times keep the order
  // in which they were read.
  std::multimap<long, std::string> pushes;
  std::istringstream lines(ReadStdin());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty())
      continue;
    std::istringstream words(line);
    std::string at, verb, name;
    long ms = -1;
    // "at 40 push a" gives ms 40 and name a. The name ends at the first blank, and further words
    // on the line are ignored. One bad line stops the command before anything is pushed.
    if (!(words >> at >> ms >> verb >> name) || at != "at" || verb != "push" ||
        ms < 0) {
      fprintf(stderr, "timed-output: bad line: %s\n", line.c_str());
      return 1;
    }
    pushes.emplace(ms, name);
  }
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("probe.timedOutput");
  auto delegate = std::make_shared<PrintingDelegate>();
  std::shared_ptr<mavel::ZyCTimedOutput> output = mavel::ZyCTimedOutput::create(
      delegate, queue, double(interval), cache, keep == 1);
  // Virtual time: the timer's handler is called for each tick in turn.
  auto it = pushes.begin();
  // With interval 40 and run 100 the ticks fall at 0, 40 and 80. A push at 50 is handed over just
  // before the tick at 80, and one at 90 is not handed over at all.
  for (long t = 0; t <= run; t += interval) {
    for (; it != pushes.end() && it->first <= t; ++it)
      output->pushObject(std::make_shared<std::string>(it->second));
    // The tick runs on the queue the output was created with, and runSync waits for it, so the
    // next round starts after it has ended. Setting now in the same block makes emissions carry
    // this tick's time.
    queue->runSync([&] {
      delegate->now = t;
      output->outputObject();
    });
  }
  fflush(stdout);
  return 0;
}

int RunGSensor(const std::vector<std::string>& args) {
  bool disabled = false;
  // Only mode has to be given, as -1 fails the range check below. The value 1 is portrait for both
  // UIKit orientations.
  long mode = -1, device = 1, interface = 1, home = 1, rotation = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--disabled") {
      disabled = true;
      continue;
    }
    if (i + 1 >= args.size())
      return UsageError("gsensor");
    long* target = args[i] == "--mode"                    ? &mode
                   : args[i] == "--device-orientation"    ? &device
                   : args[i] == "--interface-orientation" ? &interface
                   : args[i] == "--home"                  ? &home
                   : args[i] == "--rotation"              ? &rotation
                                                          : nullptr;
    if (!target || !ParseNumber(args[++i], target))
      return UsageError("gsensor");
  }
  // A negative rotation has to be stopped here, since the later cast to uint64_t would turn it
  // into a huge number.
  if (mode < 0 || mode > 3 || rotation < 0)
    return UsageError("gsensor");
  // Both orientations are in place before the sensor is created, so anything it reads from the
  // device or application while starting sees the values from the command line.
  UIDeviceSetOrientation(static_cast<UIDeviceOrientation>(device));
  UIApplicationSetStatusBarOrientation(
      static_cast<UIInterfaceOrientation>(interface));
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("probe.gsensor");
  std::shared_ptr<mavel::ZyCGSensor> sensor =
      mavel::ZyCGSensor::initWithQueue(queue);
  // Runs the work waiting on the main queue, as this function has no main loop to do it. It has to
  // come before the block below reads the sensor.
  DispatchMainQueueDrain();
  // The setters and the readings share one block on the sensor's queue, so no other work on that
  // queue can fall between them.
  queue->runSync([&] {
    sensor->setEnabled(!disabled);
    sensor->setGSensorMode(static_cast<uint64_t>(mode));
    sensor->setHomeOrientation(home);
    sensor->setRotation(static_cast<uint64_t>(rotation));
    // Rotations count quarter turns and wrap at 4: an encode rotation of 3 with a set rotation of
    // 2 gives 5 % 4 = 1.
    printf("encode=%llu render=%llu landscape=%d\n",
           static_cast<unsigned long long>(
               (sensor->encodeRotation() + sensor->rotation()) % 4),
           static_cast<unsigned long long>(
               (sensor->renderRotation() + sensor->rotation()) % 4),
           sensor->isViewInLandscape() ? 1 : 0);
  });
  return 0;
}

}  // namespace kora_probe
