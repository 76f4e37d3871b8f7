/*
 * Keeps one platform pixel buffer pool in step with a format, a size and a Metal flag, and hands
 * out buffers from it. Each setter that sees a new value drops the pool and builds another from
 * all three settings.
 */
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_pool.h"

namespace mavel {

using namespace zy_shim;

ZyCPixelBufferPool::ZyCPixelBufferPool(int videoFormat)
    : format_(videoFormat),
      ycbcr_matrix_key_(kCVImageBufferYCbCrMatrix_ITU_R_601_4) {
  createBufferPool();
}

ZyCPixelBufferPool::~ZyCPixelBufferPool() {
  releaseBufferPool();
}

void ZyCPixelBufferPool::setSize(ZyCSize size) {
  if (size == size_)
    return;
  size_ = size;
  resetBufferPool();
}

void ZyCPixelBufferPool::setFormat(int format) {
  if (format == format_)
    return;
  format_ = format;
  resetBufferPool();
}

void ZyCPixelBufferPool::setMetalCompatible(bool metalCompatible) {
  if (metalCompatible == metal_compatible_)
    return;
  metal_compatible_ = metalCompatible;
  resetBufferPool();
}

CVPixelBufferRef ZyCPixelBufferPool::createPixelBuffer() {
  if (!pool_)
    return nullptr;
  CVPixelBufferRef buffer = ZyCVideoUtils::createPixelBufferFromPool(pool_);
  // The pool may fail to deliver, so a single buffer is made outside it; both kinds then get the
  // matrix attachment below.
  if (!buffer)
    buffer = ZyCVideoUtils::createPixelBufferWithFormat(format_, size_);
  if (buffer && ycbcr_matrix_key_) {
    CVBufferSetAttachment(buffer, kCVImageBufferYCbCrMatrixKey,
                          ycbcr_matrix_key_, kCVAttachmentMode_ShouldPropagate);
  }
  return buffer;
}

void ZyCPixelBufferPool::resetBufferPool() {
  // Releasing first also clears pool_, so a change to an empty size leaves no pool of the old size
  // behind.
  releaseBufferPool();
  createBufferPool();
}

void ZyCPixelBufferPool::createBufferPool() {
  // Written as negated comparisons so that a NaN side is refused along with zero and negative
  // ones.
  if (!(size_.width > 0) || !(size_.height > 0))
    return;
  CVPixelBufferAttributes extra;
  extra.metal_compatible = metal_compatible_;
  pool_ =
      ZyCVideoUtils::createPixelBufferPoolWithFormat(format_, size_, &extra);
}

void ZyCPixelBufferPool::releaseBufferPool() {
  if (pool_)
    CVPixelBufferPoolRelease(pool_);
  pool_ = nullptr;
}

}  // namespace mavel
