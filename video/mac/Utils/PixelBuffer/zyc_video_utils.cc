#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

#include <string.h>

#include <algorithm>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/accelerate/vimage_conversion.h"
#include "shims/foundation/ns_log.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session.h"

namespace mavel {
namespace {

using namespace zy_shim;

constexpr uint8_t kBgraPermute[4] = {3, 2, 1, 0};

// Locks a buffer for the scope; read-only for sources.
class ScopedLock {
 public:
  ScopedLock(CVPixelBufferRef b, CVOptionFlags flags) : b_(b), flags_(flags) {
    ok_ = CVPixelBufferLockBaseAddress(b_, flags_) == kCVReturnSuccess;
  }
  ~ScopedLock() {
    if (ok_)
      CVPixelBufferUnlockBaseAddress(b_, flags_);
  }
  bool ok() const { return ok_; }

 private:
  CVPixelBufferRef b_;
  CVOptionFlags flags_;
  bool ok_ = false;
};

vImage_Buffer PlaneOf(CVPixelBufferRef b, size_t plane) {
  return vImage_Buffer{CVPixelBufferGetBaseAddressOfPlane(b, plane),
                       CVPixelBufferGetHeightOfPlane(b, plane),
                       CVPixelBufferGetWidthOfPlane(b, plane),
                       CVPixelBufferGetBytesPerRowOfPlane(b, plane)};
}

const vImage_YpCbCrToARGB* Nv12ToArgbSetUp() {
  static const vImage_YpCbCrToARGB* info = [] {
    static vImage_YpCbCrToARGB made;
    // Full range; luma clamped to 1-255.
    const vImage_YpCbCrPixelRange range = {0, 128, 255, 255, 255, 255, 1, 0};
    vImage_Error e = vImageConvert_YpCbCrToARGB_GenerateConversion(
        kvImage_YpCbCrToARGBMatrix_ITU_R_601_4, &range, &made,
        kvImage420Yp8_CbCr8, kvImageARGB8888, kvImageNoFlags);
    if (e != kvImageNoError) {
      NSLog("vImageConvert_YpCbCrToARGB_GenerateConversion error:%ld", e);
      return static_cast<const vImage_YpCbCrToARGB*>(nullptr);
    }
    return const_cast<const vImage_YpCbCrToARGB*>(&made);
  }();
  return info;
}

const vImage_ARGBToYpCbCr* ArgbTo420SetUp() {
  static const vImage_ARGBToYpCbCr* info = [] {
    static vImage_ARGBToYpCbCr made;
    const vImage_YpCbCrPixelRange range = {16, 128, 235, 240, 255, 255, 0, 0};
    // The same set-up serves the interleaved and the planar chroma.
    vImage_Error e = vImageConvert_ARGBToYpCbCr_GenerateConversion(
        kvImage_ARGBToYpCbCrMatrix_ITU_R_601_4, &range, &made, kvImageARGB8888,
        kvImage420Yp8_CbCr8, kvImageNoFlags);
    if (e != kvImageNoError) {
      NSLog("vImageConvert_ARGBToYpCbCr_GenerateConversion error:%ld", e);
      return static_cast<const vImage_ARGBToYpCbCr*>(nullptr);
    }
    return const_cast<const vImage_ARGBToYpCbCr*>(&made);
  }();
  return info;
}

void CopyRows(const uint8_t* src,
              size_t src_stride,
              uint8_t* dst,
              size_t dst_stride,
              size_t row_bytes,
              size_t rows) {
  for (size_t r = 0; r < rows; ++r)
    memcpy(dst + r * dst_stride, src + r * src_stride, row_bytes);
}

size_t BytesPerSample(OSType type, size_t plane) {
  if (type == kCVPixelFormatType_32BGRA || type == kCVPixelFormatType_32ARGB)
    return 4;
  if ((type == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
       type == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange) &&
      plane == 1)
    return 2;
  return 1;
}

}  // namespace

OSType ZyCVideoUtils::osTypeOfVideoFormat(int format) {
  switch (format) {
    case ZyEVideoFormatUnknown:
    case ZyEVideoFormatBGRA:
    case ZyEVideoFormatRGBA:
      return kCVPixelFormatType_32BGRA;
    case ZyEVideoFormatNV12VideoRange:
      return kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    case ZyEVideoFormatI420FullRange:
      return kCVPixelFormatType_420YpCbCr8PlanarFullRange;
    case ZyEVideoFormatI420VideoRange:
      return kCVPixelFormatType_420YpCbCr8Planar;
    case ZyEVideoFormatNV12FullRange:
    default:
      return kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
  }
}

ZyEVideoFormat ZyCVideoUtils::formatOfPixelBuffer(CVPixelBufferRef buffer) {
  switch (CVPixelBufferGetPixelFormatType(buffer)) {
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
      return ZyEVideoFormatNV12FullRange;
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
      return ZyEVideoFormatNV12VideoRange;
    case kCVPixelFormatType_420YpCbCr8PlanarFullRange:
      return ZyEVideoFormatI420FullRange;
    case kCVPixelFormatType_420YpCbCr8Planar:
      return ZyEVideoFormatI420VideoRange;
    case kCVPixelFormatType_32BGRA:
      return ZyEVideoFormatBGRA;
    default:
      return ZyEVideoFormatUnknown;
  }
}

bool ZyCVideoUtils::isNv12(int format) {
  return format == ZyEVideoFormatNV12FullRange ||
         format == ZyEVideoFormatNV12VideoRange;
}

bool ZyCVideoUtils::isI420(int format) {
  return format == ZyEVideoFormatI420FullRange ||
         format == ZyEVideoFormatI420VideoRange;
}

bool ZyCVideoUtils::isFormat(int format, int sameTo) {
  return (isNv12(format) && isNv12(sameTo)) ||
         (isI420(format) && isI420(sameTo)) ||
         (format == ZyEVideoFormatBGRA && sameTo == ZyEVideoFormatBGRA);
}

ZyCSize ZyCVideoUtils::sizeOfPixelBuffer(CVPixelBufferRef buffer) {
  if (!buffer)
    return {};
  return {static_cast<double>(CVPixelBufferGetWidth(buffer)),
          static_cast<double>(CVPixelBufferGetHeight(buffer))};
}

CVPixelBufferRef ZyCVideoUtils::createPixelBufferWithFormat(
    int format,
    ZyCSize bufferSize) {
  if (!(bufferSize.width >= 1) || !(bufferSize.height >= 1))
    return nullptr;
  CVPixelBufferAttributes attrs;
  attrs.io_surface = true;
  attrs.metal_compatible = true;
  CVPixelBufferRef out = nullptr;
  CVPixelBufferCreate(nullptr, static_cast<size_t>(bufferSize.width),
                      static_cast<size_t>(bufferSize.height),
                      osTypeOfVideoFormat(format), &attrs, &out);
  return out;
}

CVPixelBufferPoolRef ZyCVideoUtils::createPixelBufferPoolWithFormat(
    int format,
    ZyCSize bufferSize,
    const CVPixelBufferAttributes* attribules) {
  CVPixelBufferAttributes attrs;
  if (attribules)
    attrs = *attribules;
  // The pool's own four win over the caller's.
  attrs.width = bufferSize.width;
  attrs.height = bufferSize.height;
  attrs.io_surface = true;
  attrs.pixel_format_type = osTypeOfVideoFormat(format);
  CVPixelBufferPoolRef pool = nullptr;
  CVPixelBufferPoolCreate(nullptr, nullptr, &attrs, &pool);
  return pool;
}

CVPixelBufferRef ZyCVideoUtils::createPixelBufferFromPool(
    CVPixelBufferPoolRef pool) {
  CVPixelBufferRef out = nullptr;
  if (pool)
    CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &out);
  return out;
}

void ZyCVideoUtils::copyPixelBuffer(CVPixelBufferRef source,
                                    CVPixelBufferRef destination) {
  if (!source || !destination)
    return;
  const int from = formatOfPixelBuffer(source);
  const int to = formatOfPixelBuffer(destination);
  if (from == ZyEVideoFormatUnknown || to == ZyEVideoFormatUnknown)
    return;
  if (!(sizeOfPixelBuffer(source) == sizeOfPixelBuffer(destination)))
    return;
  if (isFormat(from, to)) {
    copyPixelBufferToSamePixelBuffer(source, destination);
  } else if (isNv12(from)) {
    if (to == ZyEVideoFormatBGRA)
      copyNv12BufferToBgraBuffer(source, destination);
    else if (isI420(to))
      copyNv12BufferToI420Buffer(source, destination);
  } else if (isI420(from)) {
    if (isNv12(to))
      copyI420BufferToNv12Buffer(source, destination);
  } else if (from == ZyEVideoFormatBGRA) {
    std::shared_ptr<ZyCPixelTransferSession> session;
    if (isAppActive())
      session = ZyCPixelTransferSessionFactory::sharedSession();
    if (session)
      session->transferPixelBuffer(source, destination);
    else if (isNv12(to))
      copyBgraBufferToNv12Buffer(source, destination);
    else
      copyBgraBufferToI420Buffer(source, destination);
  }
}

void ZyCVideoUtils::copyPixelBufferToSamePixelBuffer(
    CVPixelBufferRef source,
    CVPixelBufferRef destination) {
  if (!source || !destination || source == destination ||
      CVPixelBufferGetPixelFormatType(source) !=
          CVPixelBufferGetPixelFormatType(destination))
    return;
  ScopedLock src_lock(source, kCVPixelBufferLock_ReadOnly);
  ScopedLock dst_lock(destination, 0);
  if (!src_lock.ok() || !dst_lock.ok())
    return;
  const OSType type = CVPixelBufferGetPixelFormatType(source);
  const size_t planes = std::max<size_t>(1, CVPixelBufferGetPlaneCount(source));
  for (size_t p = 0; p < planes; ++p) {
    auto* s = static_cast<const uint8_t*>(
        CVPixelBufferGetBaseAddressOfPlane(source, p));
    auto* d = static_cast<uint8_t*>(
        CVPixelBufferGetBaseAddressOfPlane(destination, p));
    if (!s || !d)
      continue;
    const size_t rows = std::min(CVPixelBufferGetHeightOfPlane(source, p),
                                 CVPixelBufferGetHeightOfPlane(destination, p));
    const size_t width = std::min(CVPixelBufferGetWidthOfPlane(source, p),
                                  CVPixelBufferGetWidthOfPlane(destination, p));
    CopyRows(s, CVPixelBufferGetBytesPerRowOfPlane(source, p), d,
             CVPixelBufferGetBytesPerRowOfPlane(destination, p),
             width * BytesPerSample(type, p), rows);
  }
}

void ZyCVideoUtils::copyNv12BufferToBgraBuffer(CVPixelBufferRef source,
                                               CVPixelBufferRef destination) {
  const vImage_YpCbCrToARGB* info = Nv12ToArgbSetUp();
  if (!info)
    return;
  ScopedLock src_lock(source, kCVPixelBufferLock_ReadOnly);
  ScopedLock dst_lock(destination, 0);
  if (!src_lock.ok() || !dst_lock.ok())
    return;
  vImage_Buffer y = PlaneOf(source, 0);
  vImage_Buffer cbcr = PlaneOf(source, 1);
  vImage_Buffer out = PlaneOf(destination, 0);
  vImage_Error e = vImageConvert_420Yp8_CbCr8ToARGB8888(
      &y, &cbcr, &out, info, kBgraPermute, 255, kvImageNoFlags);
  if (e != kvImageNoError)
    NSLog("vImageConvert_420Yp8_CbCr8ToARGB8888 error:%ld", e);
}

void ZyCVideoUtils::copyNv12BufferToI420Buffer(CVPixelBufferRef source,
                                               CVPixelBufferRef destination) {
  ScopedLock src_lock(source, kCVPixelBufferLock_ReadOnly);
  ScopedLock dst_lock(destination, 0);
  if (!src_lock.ok() || !dst_lock.ok())
    return;
  auto* sy = static_cast<const uint8_t*>(
      CVPixelBufferGetBaseAddressOfPlane(source, 0));
  auto* dy =
      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 0));
  const size_t width = CVPixelBufferGetWidth(source);
  const size_t height = CVPixelBufferGetHeight(source);
  if (sy && dy) {
    CopyRows(sy, CVPixelBufferGetBytesPerRowOfPlane(source, 0), dy,
             CVPixelBufferGetBytesPerRowOfPlane(destination, 0), width, height);
  }
  auto* sc = static_cast<const uint8_t*>(
      CVPixelBufferGetBaseAddressOfPlane(source, 1));
  auto* du =
      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 1));
  auto* dv =
      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 2));
  if (!sc || !du || !dv)
    return;
  // The chroma planes' own extent, which includes the last row and column
  // of an odd size.
  const size_t cw = CVPixelBufferGetWidthOfPlane(destination, 1);
  const size_t ch = CVPixelBufferGetHeightOfPlane(destination, 1);
  const size_t sc_stride = CVPixelBufferGetBytesPerRowOfPlane(source, 1);
  const size_t du_stride = CVPixelBufferGetBytesPerRowOfPlane(destination, 1);
  const size_t dv_stride = CVPixelBufferGetBytesPerRowOfPlane(destination, 2);
  for (size_t r = 0; r < ch; ++r) {
    const uint8_t* s = sc + r * sc_stride;
    uint8_t* u = du + r * du_stride;
    uint8_t* v = dv + r * dv_stride;
    for (size_t c = 0; c < cw; ++c) {
      u[c] = s[2 * c];
      v[c] = s[2 * c + 1];
    }
  }
}

void ZyCVideoUtils::copyI420BufferToNv12Buffer(CVPixelBufferRef source,
                                               CVPixelBufferRef destination) {
  ScopedLock src_lock(source, kCVPixelBufferLock_ReadOnly);
  ScopedLock dst_lock(destination, 0);
  if (!src_lock.ok() || !dst_lock.ok())
    return;
  auto* sy = static_cast<const uint8_t*>(
      CVPixelBufferGetBaseAddressOfPlane(source, 0));
  auto* dy =
      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 0));
  const size_t width = CVPixelBufferGetWidth(source);
  const size_t height = CVPixelBufferGetHeight(source);
  if (sy && dy) {
    CopyRows(sy, CVPixelBufferGetBytesPerRowOfPlane(source, 0), dy,
             CVPixelBufferGetBytesPerRowOfPlane(destination, 0), width, height);
  }
  auto* su = static_cast<const uint8_t*>(
      CVPixelBufferGetBaseAddressOfPlane(source, 1));
  auto* sv = static_cast<const uint8_t*>(
      CVPixelBufferGetBaseAddressOfPlane(source, 2));
  auto* dc =
      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(destination, 1));
  if (!su || !sv || !dc)
    return;
  const size_t cw = CVPixelBufferGetWidthOfPlane(source, 1);
  const size_t ch = CVPixelBufferGetHeightOfPlane(source, 1);
  const size_t su_stride = CVPixelBufferGetBytesPerRowOfPlane(source, 1);
  const size_t sv_stride = CVPixelBufferGetBytesPerRowOfPlane(source, 2);
  const size_t dc_stride = CVPixelBufferGetBytesPerRowOfPlane(destination, 1);
  for (size_t r = 0; r < ch; ++r) {
    const uint8_t* u = su + r * su_stride;
    const uint8_t* v = sv + r * sv_stride;
    uint8_t* d = dc + r * dc_stride;
    for (size_t c = 0; c < cw; ++c) {
      d[2 * c] = u[c];
      d[2 * c + 1] = v[c];
    }
  }
}

void ZyCVideoUtils::copyBgraBufferToNv12Buffer(CVPixelBufferRef source,
                                               CVPixelBufferRef destination) {
  const vImage_ARGBToYpCbCr* info = ArgbTo420SetUp();
  if (!info)
    return;
  ScopedLock src_lock(source, kCVPixelBufferLock_ReadOnly);
  ScopedLock dst_lock(destination, 0);
  if (!src_lock.ok() || !dst_lock.ok())
    return;
  vImage_Buffer in = PlaneOf(source, 0);
  vImage_Buffer y = PlaneOf(destination, 0);
  vImage_Buffer cbcr = PlaneOf(destination, 1);
  vImage_Error e = vImageConvert_ARGB8888To420Yp8_CbCr8(
      &in, &y, &cbcr, info, kBgraPermute, kvImageNoFlags);
  if (e != kvImageNoError)
    NSLog("vImageConvert_ARGB8888To420Yp8_CbCr8 error:%ld", e);
}

void ZyCVideoUtils::copyBgraBufferToI420Buffer(CVPixelBufferRef source,
                                               CVPixelBufferRef destination) {
  const vImage_ARGBToYpCbCr* info = ArgbTo420SetUp();
  if (!info)
    return;
  ScopedLock src_lock(source, kCVPixelBufferLock_ReadOnly);
  ScopedLock dst_lock(destination, 0);
  if (!src_lock.ok() || !dst_lock.ok())
    return;
  vImage_Buffer in = PlaneOf(source, 0);
  vImage_Buffer y = PlaneOf(destination, 0);
  vImage_Buffer cb = PlaneOf(destination, 1);
  vImage_Buffer cr = PlaneOf(destination, 2);
  vImage_Error e = vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(
      &in, &y, &cb, &cr, info, kBgraPermute, kvImageNoFlags);
  if (e != kvImageNoError)
    NSLog("vImageConvert_ARGB8888To420Yp8_Cb8_Cr8 error:%ld", e);
}

bool ZyCVideoUtils::isAppActive() {
  return ZyCAppStateMonitor::isAppActive();
}

}  // namespace mavel

namespace mavel {

using namespace zy_shim;

const std::shared_ptr<CIContext>& ZyCVideoUtils::context() {
  static const std::shared_ptr<CIContext> shared = CIContext::context();
  return shared;
}

CVPixelBufferRef ZyCVideoUtils::retainImageSupportedBuffer(
    CVPixelBufferRef buffer) {
  if (!buffer)
    return nullptr;
  const int format = formatOfPixelBuffer(buffer);
  if (!isI420(format))
    return CVPixelBufferRetain(buffer);
  // The planes are copied as they are: the range must stay the source's.
  CVPixelBufferRef nv12 = createPixelBufferWithFormat(
      format == ZyEVideoFormatI420VideoRange ? ZyEVideoFormatNV12VideoRange
                                             : ZyEVideoFormatNV12FullRange,
      sizeOfPixelBuffer(buffer));
  if (nv12)
    copyPixelBuffer(buffer, nv12);
  return nv12;
}

std::shared_ptr<UIImage> ZyCVideoUtils::imageFromPixelBuffer(
    CVPixelBufferRef buffer) {
  CVPixelBufferRef supported = retainImageSupportedBuffer(buffer);
  if (!supported)
    return nullptr;
  std::shared_ptr<UIImage> result;
  if (std::shared_ptr<CIImage> image =
          CIImage::imageWithCVPixelBuffer(supported)) {
    result = UIImage::imageWithCGImage(
        context()->createCGImage(*image, image->extent()));
  }
  CVPixelBufferRelease(supported);
  return result;
}

CVPixelBufferRef ZyCVideoUtils::pixelBufferFromImage(
    const std::shared_ptr<UIImage>& image) {
  const CGImageRef cg = image ? image->CGImage() : nullptr;
  const size_t w = CGImageGetWidth(cg);
  const size_t h = CGImageGetHeight(cg);
  CVPixelBufferAttributes attrs;
  attrs.io_surface = true;
  attrs.cg_image_compatible = true;
  attrs.cg_bitmap_context_compatible = true;
  CVPixelBufferRef out = nullptr;
  if (!cg || CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_32BGRA,
                                 &attrs, &out) != kCVReturnSuccess) {
    NSLog("Operation failed");
    return nullptr;
  }
  CVPixelBufferLockBaseAddress(out, 0);
  CGContextRef ctx = CGBitmapContextCreate(
      CVPixelBufferGetBaseAddress(out), w, h, 8,
      CVPixelBufferGetBytesPerRow(out), CGColorSpaceCreateDeviceRGB(),
      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGContextDrawImage(
      ctx, CGRectMake(0, 0, static_cast<double>(w), static_cast<double>(h)),
      cg);
  CGContextRelease(ctx);
  CVPixelBufferUnlockBaseAddress(out, 0);
  return out;
}

CMSampleBufferRef ZyCVideoUtils::createSampleBufferFromPixelBuffer(
    CVPixelBufferRef buffer,
    CMTime time) {
  CMFormatDescriptionRef format = nullptr;
  if (CMVideoFormatDescriptionCreateForImageBuffer(nullptr, buffer, &format) !=
      noErr)
    return nullptr;
  CMSampleTimingInfo timing;
  timing.duration = CMTimeMake(1, time.timescale);
  timing.presentationTimeStamp = time;
  timing.decodeTimeStamp = kCMTimeInvalid;
  CMSampleBufferRef sample = nullptr;
  CMSampleBufferCreateReadyWithImageBuffer(nullptr, buffer, format, &timing,
                                           &sample);
  CFRelease(format);
  return sample;
}

}  // namespace mavel
