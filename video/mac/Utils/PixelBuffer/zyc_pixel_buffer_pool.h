// ZyCPixelBufferPool: hands out pixel buffers of one format and size from a
// platform pool, each with the BT.601 YCbCr matrix attached. A pool exists
// only while the size is non-zero; a change of size, format or Metal
// compatibility rebuilds it (buffers already handed out stay valid).
//
// Not locked: used from its owner's queue.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_POOL_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_POOL_H_

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

class ZyCPixelBufferPool {
 public:
  explicit ZyCPixelBufferPool(int videoFormat);
  ZyCPixelBufferPool(const ZyCPixelBufferPool&) = delete;
  ZyCPixelBufferPool& operator=(const ZyCPixelBufferPool&) = delete;
  ~ZyCPixelBufferPool();

  bool metalCompatible() const { return metal_compatible_; }
  int format() const { return format_; }
  ZyCSize size() const { return size_; }
  const char* yCbCrMatrixKey() const { return ycbcr_matrix_key_; }
  // Whether a platform pool is held now.
  bool hasPool() const { return pool_ != nullptr; }

  // An equal value changes nothing; another one rebuilds the pool.
  void setSize(ZyCSize size);
  void setFormat(int format);
  void setMetalCompatible(bool metalCompatible);

  // A buffer owned by the caller: from the pool, else a single new one of
  // the pool's format and size; null when there is no pool or both fail.
  zy_shim::CVPixelBufferRef createPixelBuffer();

 private:
  void resetBufferPool();
  void createBufferPool();
  void releaseBufferPool();

  bool metal_compatible_ = false;
  int format_;
  const char* ycbcr_matrix_key_;
  zy_shim::CVPixelBufferPoolRef pool_ = nullptr;
  ZyCSize size_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_POOL_H_
