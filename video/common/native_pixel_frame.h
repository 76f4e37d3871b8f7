// NativePixelFrame: the engine-wide raw video picture, always held by
// shared pointer: a CPU image or a GPU texture with its timestamp, capture
// information, regions of interest and metadata. Frames carry no lock: the
// stage that owns a frame writes it before handing it on; later holders
// only read. NativePixelFrameImplV2 is the implementation.
#ifndef VIDEO_COMMON_NATIVE_PIXEL_FRAME_H_
#define VIDEO_COMMON_NATIVE_PIXEL_FRAME_H_

#include <stdint.h>

#include <list>
#include <memory>

#include "base/optional.h"
#include "video/common/image_frame.h"
#include "video/common/pixel_frame_meta_data.h"
#include "video/common/pixel_texture_frame.h"
#include "video/common/video_defines.h"

namespace mavel {
namespace video {

// The rotation the camera reported; the three bytes belong to the platform
// capturers. Copied as a whole.
struct CapturedFrameInfo {
  int32_t rotation = 0;
  uint8_t mirrored = 0;
  uint8_t front_camera = 0;
  uint8_t reserved = 0;
};

struct NativeTexture {
  int32_t texture_id = -1;
  void* context = nullptr;
};

// The planes of an I420 picture.
struct I420Info {
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int32_t strides[3] = {0, 0, 0};
  int32_t width = 0;
  int32_t height = 0;
};

// The request to the native pixel frame factory.
struct NativePixelFrameCreateParams {
  uint8_t flag = 0;
  int32_t buffer_type = kBufferTypeByteBuffer;
  int32_t pixel_format = kPixelFormatUnknown;
  int32_t width = 0;
  int32_t height = 0;
  // The bytes of a byte buffer, the platform pixel buffer of a pixel buffer.
  void* data = nullptr;
  uint32_t data_length = 0;
  int64_t pts = 0;
  int32_t rotation = 0;
  int32_t texture_id = -1;
  uint64_t reserved = 0;
};

class NativePixelFrame {
 public:
  virtual ~NativePixelFrame();

  // A frame over the same pixels with its own pts, metadata, regions and
  // capture information.
  virtual std::shared_ptr<NativePixelFrame> ShadowClone() const = 0;
  // Replaces the metadata with a new shared copy of `meta_data`.
  virtual void SetMetaData(const PixelFrameMetaData& meta_data) = 0;
  virtual void SetRoiConfig(const std::list<RoiConfigInfo>& roi) = 0;
  virtual void SetPts(int64_t pts) = 0;
  virtual void SetCapturedFrameInfo(const CapturedFrameInfo& info) = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int64_t GetPts() const = 0;
  virtual CapturedFrameInfo GetCapturedFrameInfo() const = 0;
  virtual int32_t GetPixelFormat() const = 0;
  virtual int32_t GetBufferType() const = 0;
  // Always 0: the capture rotation is in GetCapturedFrameInfo.
  virtual int32_t GetRotation() const = 0;
  // Present for I420 images only.
  virtual mav_base::Optional<I420Info> GetI420Info() const = 0;
  virtual std::list<RoiConfigInfo> GetRoiConfig() const = 0;
  // May be empty.
  virtual std::shared_ptr<const PixelFrameMetaData> GetMetaData() const = 0;
  virtual int32_t GetColorRange() const = 0;
  virtual int32_t GetColorSpace() const = 0;
  virtual NativeTexture GetNativeTexture() const = 0;
  virtual uint32_t GetBufferLength() const = 0;
  virtual uint8_t* GetBufferAddress() const = 0;
  // Takes pts, metadata, regions and capture information from `other`.
  virtual void CopyExtraInfo(const NativePixelFrame& other) = 0;
  // A readable copy of the image description; empty without an image.
  virtual std::shared_ptr<const ImageFrame> LockImageFrame() const = 0;
  virtual std::shared_ptr<PixelTextureFrame> GetPixelTextureFrame() const = 0;
  // The platform image (a UIImage) and pixel buffer of a pixel-buffer
  // frame; empty otherwise.
  virtual std::shared_ptr<void> GetNativeImage() const = 0;
  virtual void* GetCVPixelBuffer() const = 0;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_NATIVE_PIXEL_FRAME_H_
