// Stand-in for the vImage 4:2:0 <-> ARGB8888 conversions of Accelerate, in
// portable C++ with fixed-point arithmetic. A conversion set-up is made
// once from a matrix and a pixel range and then only read, so one set-up
// serves any number of threads.
//
// Design note: the capture and render paths convert every frame, so on
// x86 CPUs with AVX2 (asked once) the interior of each row, eight pixels at
// a time, goes through vector rows that do the plain rows' integer
// arithmetic in 32-bit lanes; the plain rows finish the edges and serve
// other CPUs and set-ups whose sums could pass 32 bits. Results are the
// same byte for byte (the tests compare both). pixel_buffer_bench
// (BGRA to NV12, NV12 to BGRA at 720p beside sws_scale) guards it.
#ifndef SHIMS_ACCELERATE_VIMAGE_CONVERSION_H_
#define SHIMS_ACCELERATE_VIMAGE_CONVERSION_H_

#include <stddef.h>
#include <stdint.h>

namespace zy_shim {

using vImage_Error = long;
using vImage_Flags = uint32_t;
using Pixel_8 = uint8_t;

inline constexpr vImage_Error kvImageNoError = 0;
inline constexpr vImage_Error kvImageBufferSizeMismatch = -21770;
inline constexpr vImage_Error kvImageNullPointerArgument = -21772;
inline constexpr vImage_Error kvImageInvalidParameter = -21773;
inline constexpr vImage_Flags kvImageNoFlags = 0;

struct vImage_Buffer {
  void* data;
  size_t height;
  size_t width;
  size_t rowBytes;
};

struct vImage_YpCbCrPixelRange {
  int32_t Yp_bias;
  int32_t CbCr_bias;
  int32_t YpRangeMax;
  int32_t CbCrRangeMax;
  int32_t YpMax;
  int32_t CbCrMax;
  int32_t YpMin;
  int32_t CbCrMin;
};

// R = Yp*Y + Cr_R*Cr; G = Yp*Y + Cr_G*Cr + Cb_G*Cb; B = Yp*Y + Cb_B*Cb.
struct vImage_YpCbCrToARGBMatrix {
  float Yp, Cr_R, Cr_G, Cb_G, Cb_B;
};

struct vImage_ARGBToYpCbCrMatrix {
  float R_Yp, G_Yp, B_Yp, R_Cb, G_Cb, B_Cb_R_Cr, G_Cr, B_Cr;
};

extern const vImage_YpCbCrToARGBMatrix* const
    kvImage_YpCbCrToARGBMatrix_ITU_R_601_4;
extern const vImage_ARGBToYpCbCrMatrix* const
    kvImage_ARGBToYpCbCrMatrix_ITU_R_601_4;
extern const vImage_ARGBToYpCbCrMatrix* const
    kvImage_ARGBToYpCbCrMatrix_ITU_R_709_2;

enum vImageYpCbCrType : int {
  kvImage420Yp8_CbCr8 = 1,
  kvImage420Yp8_Cb8_Cr8 = 2,
};
enum vImageARGBType : int {
  kvImageARGB8888 = 1,
};

// Opaque set-ups, filled by the generators (fixed-point coefficients).
struct vImage_YpCbCrToARGB {
  int32_t opaque[16];
};
struct vImage_ARGBToYpCbCr {
  int32_t opaque[16];
};

vImage_Error vImageConvert_YpCbCrToARGB_GenerateConversion(
    const vImage_YpCbCrToARGBMatrix* matrix,
    const vImage_YpCbCrPixelRange* pixelRange,
    vImage_YpCbCrToARGB* outInfo,
    vImageYpCbCrType inYpCbCrType,
    vImageARGBType outARGBType,
    vImage_Flags flags);

vImage_Error vImageConvert_ARGBToYpCbCr_GenerateConversion(
    const vImage_ARGBToYpCbCrMatrix* matrix,
    const vImage_YpCbCrPixelRange* pixelRange,
    vImage_ARGBToYpCbCr* outInfo,
    vImageARGBType inARGBType,
    vImageYpCbCrType outYpCbCrType,
    vImage_Flags flags);

// Each chroma sample is repeated over its 2 x 2 block. The ARGB result is
// written through permuteMap: byte i of a pixel is channel permuteMap[i]
// of A, R, G, B.
vImage_Error vImageConvert_420Yp8_CbCr8ToARGB8888(
    const vImage_Buffer* srcYp,
    const vImage_Buffer* srcCbCr,
    const vImage_Buffer* dest,
    const vImage_YpCbCrToARGB* info,
    const uint8_t permuteMap[4],
    Pixel_8 alpha,
    vImage_Flags flags);

// Chroma is the mean of each 2 x 2 block (of the pixels present at an odd
// edge). Channel i of A, R, G, B is read from byte permuteMap[i].
vImage_Error vImageConvert_ARGB8888To420Yp8_CbCr8(
    const vImage_Buffer* src,
    const vImage_Buffer* destYp,
    const vImage_Buffer* destCbCr,
    const vImage_ARGBToYpCbCr* info,
    const uint8_t permuteMap[4],
    vImage_Flags flags);

vImage_Error vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(
    const vImage_Buffer* src,
    const vImage_Buffer* destYp,
    const vImage_Buffer* destCb,
    const vImage_Buffer* destCr,
    const vImage_ARGBToYpCbCr* info,
    const uint8_t permuteMap[4],
    vImage_Flags flags);

// Linux only: whether the conversions may use their vector rows (on by
// default, where the CPU has them), so tests can compare both; and whether
// this CPU has them.
void vImageShimSetVectorRowsEnabled(bool enabled);
bool vImageShimHasVectorRows();

}  // namespace zy_shim

#endif  // SHIMS_ACCELERATE_VIMAGE_CONVERSION_H_
