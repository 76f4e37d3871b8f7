// ImageStorageNSData: the image storage over one byte object, held for the
// storage's life. The bytes are always addressable, so Lock and Unlock do
// nothing. Immutable; any thread.
#ifndef VIDEO_MAC_UTILS_FRAME_IMAGE_STORAGE_NS_DATA_H_
#define VIDEO_MAC_UTILS_FRAME_IMAGE_STORAGE_NS_DATA_H_

#include "video/common/image_frame.h"

namespace mavel {
namespace video {

class ImageStorageNSData
    : public ImageStorageImpl<ImageStorageNSData,
                              ImageStorage::kClassIdNSData> {
 public:
  explicit ImageStorageNSData(NSDataRef data);
  ~ImageStorageNSData() override;

  int32_t GetBufferType() const override;
  bool Lock() override;
  void Unlock() override;

  const NSDataRef& GetData() const { return data_; }

 private:
  const NSDataRef data_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_IMAGE_STORAGE_NS_DATA_H_
