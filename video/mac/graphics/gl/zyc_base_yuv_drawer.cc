#include "video/mac/graphics/gl/zyc_base_yuv_drawer.h"

#include <string.h>

namespace mavel {

using namespace zy_shim;

const float kZyYUV2RGB601FullRangeMatrix[12] = {
    1, 1, 1, 0, -0.344136f, 1.772f, 1.402f, -0.714136f, 0, 0, 0, 0};
const float kZyYUV2RGB601VideoRangeMatrix[12] = {
    1.164384f, 1.164384f,  1.164384f, 0, -0.391762f, 2.017232f,
    1.596027f, -0.812968f, 0,         0, 0,          0};
const float kZyYUV2RGB709FullRangeMatrix[12] = {
    1, 1, 1, 0, -0.187324f, 1.8556f, 1.5748f, -0.468124f, 0, 0, 0, 0};
const float kZyYUV2RGB709VideoRangeMatrix[12] = {
    1.164384f, 1.164384f,  1.164384f, 0, -0.213249f, 2.112402f,
    1.792741f, -0.532909f, 0,         0, 0,          0};
const float kZyYUV2RGBFullRangeOffset[3] = {0, -128.0f / 255, -128.0f / 255};
const float kZyYUV2RGBVideoRangeOffset[3] = {-16.0f / 255, -128.0f / 255,
                                             -128.0f / 255};

// static
void ZyCBaseYUVDrawer::getColorConversionMatrix(
    const float** matrix,
    const float** andColorConversionOffset,
    CVPixelBufferRef fromPixelBuffer) {
  const OSType format = CVPixelBufferGetPixelFormatType(fromPixelBuffer);
  const bool full = format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
                    format == kCVPixelFormatType_420YpCbCr8PlanarFullRange;
  const char* tag = CVBufferGetAttachment(
      fromPixelBuffer, kCVImageBufferYCbCrMatrixKey, nullptr);
  const bool bt709 = tag &&
                     strcmp(tag, kCVImageBufferYCbCrMatrix_ITU_R_601_4) != 0 &&
                     strcmp(tag, kCVImageBufferYCbCrMatrix_ITU_R_709_2) == 0;
  if (bt709) {
    *matrix =
        full ? kZyYUV2RGB709FullRangeMatrix : kZyYUV2RGB709VideoRangeMatrix;
  } else {
    *matrix =
        full ? kZyYUV2RGB601FullRangeMatrix : kZyYUV2RGB601VideoRangeMatrix;
  }
  *andColorConversionOffset =
      full ? kZyYUV2RGBFullRangeOffset : kZyYUV2RGBVideoRangeOffset;
}

void ZyCBaseYUVDrawer::setupColorConversionWithPixelBuffer(
    CVPixelBufferRef pixelBuffer) {
  getColorConversionMatrix(&colorConversionMartixPtr_,
                           &colorConversionOffsetPtr_, pixelBuffer);
}

void ZyCBaseYUVDrawer::uploadColorConversionToGPU() {
  if (colorConversionMartixPtr_) {
    glUniformMatrix3fv(static_cast<GLint>(colorConversionMatrixUniform_), 1,
                       GL_FALSE, colorConversionMartixPtr_);
  }
  if (colorConversionOffsetPtr_) {
    glUniform3fv(static_cast<GLint>(colorConversionOffsetUniform_), 1,
                 colorConversionOffsetPtr_);
  }
}

}  // namespace mavel
