// ImageFrame: the description of a CPU picture (format, size, planes and
// strides) over memory that an ImageStorage owns. Copies share the storage
// and the attachment; the numbers and plane pointers are copied. FillImage
// lays a picture of a given format out over one contiguous buffer.
//
// ImageStorage is the abstract owner of the pixel memory; each concrete
// storage has a class id and answers TypeCast only for its own, so that
// AsPtr / AsShared find the concrete type without RTTI.
//
// Plain values; a frame is written by the stage that owns it, then read.
#ifndef VIDEO_COMMON_IMAGE_FRAME_H_
#define VIDEO_COMMON_IMAGE_FRAME_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/common/video_defines.h"

namespace mavel {
namespace video {

class ImageStorage {
 public:
  // Class ids of the concrete storages.
  static constexpr int kClassIdPixelBuffer = 2;
  static constexpr int kClassIdNSData = 3;

  virtual ~ImageStorage();
  virtual int32_t GetBufferType() const = 0;
  virtual bool Lock() = 0;
  virtual void Unlock() = 0;
  // Sets `*out` to this storage when `class_id` is its own; returns whether
  // it did.
  virtual bool TypeCast(int class_id, void** out) = 0;

  // `T::kClassId` names the concrete type; null when the storage is of
  // another one.
  template <typename T>
  static T* AsPtr(ImageStorage* storage) {
    void* out = nullptr;
    if (!storage || !storage->TypeCast(T::kClassId, &out))
      return nullptr;
    return static_cast<T*>(out);
  }
  // The same, as a shared pointer that keeps the storage alive.
  template <typename T>
  static std::shared_ptr<T> AsShared(
      const std::shared_ptr<ImageStorage>& storage) {
    T* cast = AsPtr<T>(storage.get());
    if (!cast)
      return nullptr;
    return std::shared_ptr<T>(storage, cast);
  }
};

// Supplies TypeCast for a concrete storage `T` of class id `ClassId`.
template <typename T, int ClassId>
class ImageStorageImpl : public ImageStorage {
 public:
  static constexpr int kClassId = ClassId;

  bool TypeCast(int class_id, void** out) override {
    if (class_id != kClassId || !out)
      return false;
    *out = static_cast<T*>(this);
    return true;
  }
};

// The platform's byte object: immutable bytes shared by their holders.
using NSDataRef = std::shared_ptr<const std::vector<uint8_t>>;

struct ImageFrame {
  // A picture laid out by FillImage over the object's bytes and length,
  // owning the object; empty when FillImage refuses. The planes of such a
  // picture are for reading.
  static std::shared_ptr<ImageFrame> MakeSharedFromNSData(NSDataRef bytes,
                                                          int32_t format,
                                                          int32_t width,
                                                          int32_t height,
                                                          int32_t color_space,
                                                          int32_t color_range);
  // A picture over a retained pixel buffer of one of the five layouts
  // ('420f', '420v', 'f420', 'y420', 'BGRA'); empty for any other. The
  // planes are filled only while the buffer is locked (LockImageFrame).
  static std::shared_ptr<ImageFrame> MakeSharedFromPixelBuffer(
      zy_shim::CVPixelBufferRef pixel_buffer);

  ImageFrame();
  ImageFrame(const ImageFrame& other);
  ImageFrame& operator=(const ImageFrame& other);
  ~ImageFrame();

  int32_t pixel_format = kPixelFormatUnknown;
  // Set to 1 by every maker.
  int32_t unit = 1;
  int32_t width = 0;
  int32_t height = 0;
  // All planes together.
  uint32_t buffer_length = 0;
  int32_t plane_count = 0;
  uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t strides[4] = {0, 0, 0, 0};
  // Carried with the frame for the platform layer.
  std::shared_ptr<void> attachment;
  std::shared_ptr<ImageStorage> storage;
  int32_t color_space = kColorSpaceUnknown;
  int32_t color_range = kColorRangeUnknown;
};

// Lays a `format` picture of `width` x `height` out over `bytes` (null to
// compute the layout only; the planes then stay null). A `length` of 0
// skips the size check, any other must hold the layout. On success sets
// format, unit, size, planes, strides and buffer length and returns true;
// refuses unknown formats, odd widths of the formats that pair pixels,
// negative sizes and layouts past 4 GiB, leaving `frame` unchanged.
bool FillImage(ImageFrame* frame,
               int32_t format,
               int32_t width,
               int32_t height,
               uint8_t* bytes,
               uint32_t length);

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_IMAGE_FRAME_H_
