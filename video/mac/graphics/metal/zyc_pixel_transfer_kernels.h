// The compute kernels of the pixel transfer session: BGRA to I420 and NV12
// with a colour record, NV12 and I420 resampled into I420. One thread per
// destination luma pixel; every sample is bilinear with clamping at the
// edges, at the destination pixel's centre, so the source is scaled to the
// destination size. Chroma is written by the threads of even (x, y) only.
//
// The shading-language text is data; on Linux its functions are bound to
// the C++ rows here (RegisterPixelTransferKernels, idempotent, any thread).
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_PIXEL_TRANSFER_KERNELS_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_PIXEL_TRANSFER_KERNELS_H_

namespace mavel {

// Buffer 0 of the RGB kernels; six floats, 24 bytes.
struct ZyCColorConversionRecord {
  float Kr;
  float Kb;
  float yOffset;
  float yMulti;
  float uvOffset;
  float uvMulti;
};
static_assert(sizeof(ZyCColorConversionRecord) == 24, "shader layout");

inline constexpr const char kKernelRGBToI420[] = "kernelRGBToI420";
inline constexpr const char kKernelRGBToNV12[] = "kernelRGBToNV12";
inline constexpr const char kKernelNV12ToI420[] = "kernelNV12ToI420";
inline constexpr const char kKernelI420ToI420[] = "kernelI420ToI420";

// The kernels' source text.
const char* PixelTransferKernelSource();
void RegisterPixelTransferKernels();

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_PIXEL_TRANSFER_KERNELS_H_
