// ZyCBaseYUVDrawer: the YCbCr-to-RGB part of the NV12 and I420 drawers:
// picks the conversion table of a buffer (full range for '420f' and
// 'f420', video range otherwise; BT.709 only for a buffer tagged 709-2,
// BT.601 otherwise, untagged included) and hands it to the shader as
// rgb = M * (yuv + offset).
//
// On the GL context's queue with the context current.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_BASE_YUV_DRAWER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_BASE_YUV_DRAWER_H_

#include "video/mac/graphics/gl/zyc_gl_drawer.h"

namespace mavel {

// Column-major 3x3 matrices (9 floats, then 3 zeros of padding) and the
// offsets added before them; y, u, v in 0..1.
extern const float kZyYUV2RGB601FullRangeMatrix[12];
extern const float kZyYUV2RGB601VideoRangeMatrix[12];
extern const float kZyYUV2RGB709FullRangeMatrix[12];
extern const float kZyYUV2RGB709VideoRangeMatrix[12];
extern const float kZyYUV2RGBFullRangeOffset[3];
extern const float kZyYUV2RGBVideoRangeOffset[3];

class ZyCBaseYUVDrawer : public ZyCGLDrawer {
 public:
  using ZyCGLDrawer::ZyCGLDrawer;

  static void getColorConversionMatrix(const float** matrix,
                                       const float** andColorConversionOffset,
                                       CVPixelBufferRef fromPixelBuffer);
  void setupColorConversionWithPixelBuffer(CVPixelBufferRef pixelBuffer);
  void uploadColorConversionToGPU();

  const float* colorConversionMartixPtr() const {
    return colorConversionMartixPtr_;
  }
  const float* colorConversionOffsetPtr() const {
    return colorConversionOffsetPtr_;
  }

 protected:
  const float* colorConversionMartixPtr_ = nullptr;
  const float* colorConversionOffsetPtr_ = nullptr;
  GLuint colorConversionOffsetUniform_ = 0;
  GLuint colorConversionMatrixUniform_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_BASE_YUV_DRAWER_H_
