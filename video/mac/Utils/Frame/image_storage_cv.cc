/*
 * Keeps one reference on a pixel buffer and pairs its base-address lock with an unlock through
 * locked_, which is set only after the platform call succeeds. A failed Lock therefore leaves
 * nothing for Unlock to undo.
 */
#include "video/mac/Utils/Frame/image_storage_cv.h"

namespace mavel {
namespace video {

ImageStorageCV::ImageStorageCV(zy_shim::CVPixelBufferRef pixel_buffer)
    : pixel_buffer_(pixel_buffer ? zy_shim::CVPixelBufferRetain(pixel_buffer)
                                 : nullptr) {}

ImageStorageCV::~ImageStorageCV() {
  // The unlock passes the buffer to the platform, so it must come before the release that may free
  // it.
  Unlock();
  if (pixel_buffer_)
    zy_shim::CVPixelBufferRelease(pixel_buffer_);
}

int32_t ImageStorageCV::GetBufferType() const {
  return kBufferTypePixelBuffer;
}

bool ImageStorageCV::Lock() {
  if (locked_)
    return true;
  if (!pixel_buffer_ ||
      zy_shim::CVPixelBufferLockBaseAddress(
          pixel_buffer_, zy_shim::kCVPixelBufferLock_ReadOnly) !=
          zy_shim::kCVReturnSuccess) {
    return false;
  }
  locked_ = true;
  return true;
}

void ImageStorageCV::Unlock() {
  if (!locked_)
    return;
  zy_shim::CVPixelBufferUnlockBaseAddress(pixel_buffer_,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
  locked_ = false;
}

}  // namespace video
}  // namespace mavel
