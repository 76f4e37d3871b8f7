// ImageStorageCV: the image storage over one platform pixel buffer,
// retained for the storage's life. Lock locks the buffer's base address
// read-only, once (a second Lock before Unlock does nothing more); Unlock
// undoes it only while locked.
//
// The lock flag is not guarded: the thread that holds the image frame uses
// it.
#ifndef VIDEO_MAC_UTILS_FRAME_IMAGE_STORAGE_CV_H_
#define VIDEO_MAC_UTILS_FRAME_IMAGE_STORAGE_CV_H_

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/common/image_frame.h"

namespace mavel {
namespace video {

class ImageStorageCV
    : public ImageStorageImpl<ImageStorageCV,
                              ImageStorage::kClassIdPixelBuffer> {
 public:
  explicit ImageStorageCV(zy_shim::CVPixelBufferRef pixel_buffer);
  ImageStorageCV(const ImageStorageCV&) = delete;
  ImageStorageCV& operator=(const ImageStorageCV&) = delete;
  ~ImageStorageCV() override;

  int32_t GetBufferType() const override;
  bool Lock() override;
  void Unlock() override;

  zy_shim::CVPixelBufferRef GetCVPixelBuffer() const { return pixel_buffer_; }

 private:
  zy_shim::CVPixelBufferRef const pixel_buffer_;
  bool locked_ = false;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_IMAGE_STORAGE_CV_H_
