// Stand-in for CoreVideo's pixel buffers and pixel-buffer pools on Linux.
// Buffers are reference counted, hold their planes in one 64-byte aligned
// allocation with 64-byte aligned rows, and carry string attachments.
// Buffers of a pool go back to it when their last reference is released,
// so a steady stream of one size allocates nothing.
//
// Thread-safe: retain, release and the pools may be used from any thread;
// one buffer's pixels and attachments are touched by one owner at a time.
#ifndef SHIMS_COREVIDEO_CV_PIXEL_BUFFER_H_
#define SHIMS_COREVIDEO_CV_PIXEL_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

namespace zy_shim {

using OSType = uint32_t;
using CVReturn = int32_t;
using CVOptionFlags = uint64_t;

inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnAllocationFailed = -6662;
inline constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
inline constexpr CVReturn kCVReturnInvalidSize = -6681;
inline constexpr CVReturn kCVReturnPoolAllocationFailed = -6690;

// The four characters of a pixel format type, the first in the top byte.
constexpr OSType CVFourCC(const char (&c)[5]) {
  return (OSType(uint8_t(c[0])) << 24) | (OSType(uint8_t(c[1])) << 16) |
         (OSType(uint8_t(c[2])) << 8) | OSType(uint8_t(c[3]));
}

inline constexpr OSType kCVPixelFormatType_32ARGB = 0x00000020;
inline constexpr OSType kCVPixelFormatType_32BGRA = CVFourCC("BGRA");
inline constexpr OSType kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange =
    CVFourCC("420v");
inline constexpr OSType kCVPixelFormatType_420YpCbCr8BiPlanarFullRange =
    CVFourCC("420f");
inline constexpr OSType kCVPixelFormatType_420YpCbCr8Planar = CVFourCC("y420");
inline constexpr OSType kCVPixelFormatType_420YpCbCr8PlanarFullRange =
    CVFourCC("f420");

inline constexpr CVOptionFlags kCVPixelBufferLock_ReadOnly = 1;

// Attachment modes: propagated attachments travel to buffers derived from
// a buffer (CVBufferPropagateAttachments).
enum CVAttachmentMode : uint32_t {
  kCVAttachmentMode_ShouldNotPropagate = 0,
  kCVAttachmentMode_ShouldPropagate = 1,
};

inline constexpr const char* kCVImageBufferYCbCrMatrixKey =
    "CVImageBufferYCbCrMatrix";
inline constexpr const char* kCVImageBufferYCbCrMatrix_ITU_R_601_4 =
    "ITU_R_601_4";
inline constexpr const char* kCVImageBufferYCbCrMatrix_ITU_R_709_2 =
    "ITU_R_709_2";

// The pixel-buffer attribute dictionary, as the fields the callers set.
// Width, height and format are read only by pools (0 means not given).
struct CVPixelBufferAttributes {
  double width = 0;
  double height = 0;
  OSType pixel_format_type = 0;
  bool io_surface = false;  // kCVPixelBufferIOSurfacePropertiesKey
  bool metal_compatible = false;
  bool cg_image_compatible = false;
  bool cg_bitmap_context_compatible = false;
};

struct __CVPixelBuffer;
using CVPixelBufferRef = __CVPixelBuffer*;
using CVImageBufferRef = CVPixelBufferRef;
using CVBufferRef = CVPixelBufferRef;
struct __CVPixelBufferPool;
using CVPixelBufferPoolRef = __CVPixelBufferPool*;

// A new buffer with one reference, or an error code (sizes 0 or above
// 16384, unknown formats, injected failures).
CVReturn CVPixelBufferCreate(void* allocator,
                             size_t width,
                             size_t height,
                             OSType pixel_format_type,
                             const CVPixelBufferAttributes* attributes,
                             CVPixelBufferRef* out);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer);
void CVPixelBufferRelease(CVPixelBufferRef buffer);

size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer);
bool CVPixelBufferIsPlanar(CVPixelBufferRef buffer);
// 0 for a single-plane (BGRA, ARGB) buffer, as the platform answers.
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef buffer);
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef buffer,
                                          size_t plane);
// The plane's pixels; null for a plane the buffer lacks or while the buffer
// is not locked (a read without a lock is a caller's fault).
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef buffer, size_t plane);
// Plane 0 of a single-plane buffer (null for planar ones, or unlocked).
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer);
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer);
bool CVPixelBufferIsIOSurfaceBacked(CVPixelBufferRef buffer);
bool CVPixelBufferIsMetalCompatible(CVPixelBufferRef buffer);

// Locks nest; an unlock must carry the flags of its lock.
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer,
                                      CVOptionFlags flags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer,
                                        CVOptionFlags flags);

// String attachments (the key and value are copied). Get returns null when
// absent; the pointer stays valid until the key is set or removed again.
void CVBufferSetAttachment(CVBufferRef buffer,
                           const char* key,
                           const char* value,
                           CVAttachmentMode mode);
const char* CVBufferGetAttachment(CVBufferRef buffer,
                                  const char* key,
                                  CVAttachmentMode* mode_out);
void CVBufferRemoveAttachment(CVBufferRef buffer, const char* key);
void CVBufferPropagateAttachments(CVBufferRef source, CVBufferRef destination);

// A pool of buffers of the attributes' width, height and format. Pool
// attributes (minimum count, age) are not modelled.
CVReturn CVPixelBufferPoolCreate(void* allocator,
                                 const void* pool_attributes,
                                 const CVPixelBufferAttributes* attributes,
                                 CVPixelBufferPoolRef* out);
CVPixelBufferPoolRef CVPixelBufferPoolRetain(CVPixelBufferPoolRef pool);
// Buffers handed out stay valid after the pool's last release.
void CVPixelBufferPoolRelease(CVPixelBufferPoolRef pool);
// A released buffer of the pool when one is free (its attachments cleared),
// otherwise a new one.
CVReturn CVPixelBufferPoolCreatePixelBuffer(void* allocator,
                                            CVPixelBufferPoolRef pool,
                                            CVPixelBufferRef* out);

// The surface behind an IOSurface-backed buffer (null otherwise), valid
// while the buffer lives. Its seed starts at 1 and grows with every
// unlock of a writable lock, so an unchanged seed means unchanged pixels.
struct __IOSurface;
using IOSurfaceRef = __IOSurface*;
IOSurfaceRef CVPixelBufferGetIOSurface(CVPixelBufferRef buffer);
uint32_t IOSurfaceGetSeed(IOSurfaceRef surface);

// Linux only, for tests: the next `count` buffer allocations (new buffers,
// in or out of a pool) made on the calling thread fail; and the number of
// buffers allocated so far (on any thread).
void CVShimFailNextAllocations(int count);
int64_t CVShimAllocatedBufferCount();
// Linux only, for tests: the buffer's reference count (CFGetRetainCount).
int64_t CVShimPixelBufferRetainCount(CVPixelBufferRef buffer);

}  // namespace zy_shim

#endif  // SHIMS_COREVIDEO_CV_PIXEL_BUFFER_H_
