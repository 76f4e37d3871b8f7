#include "video/common/native_pixel_frame_impl_v2.h"

#include <algorithm>
#include <utility>

#include "video/mac/Utils/Frame/image_storage_cv.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {
namespace video {

NativePixelFrame::~NativePixelFrame() = default;

NativePixelFrameImplV2::NativePixelFrameImplV2(
    std::shared_ptr<PixelTextureFrame> texture)
    : texture_(std::move(texture)) {}

NativePixelFrameImplV2::NativePixelFrameImplV2(
    std::shared_ptr<ImageFrame> image)
    : image_(std::move(image)) {}

NativePixelFrameImplV2::~NativePixelFrameImplV2() = default;

std::shared_ptr<NativePixelFrame> NativePixelFrameImplV2::ShadowClone() const {
  std::shared_ptr<NativePixelFrameImplV2> clone =
      image_ ? std::make_shared<NativePixelFrameImplV2>(image_)
             : std::make_shared<NativePixelFrameImplV2>(texture_);
  // A frame made over a texture has no image; one over neither keeps both
  // empty.
  clone->texture_ = texture_;
  clone->pts_ = pts_;
  clone->meta_data_ = meta_data_
                          ? std::make_shared<PixelFrameMetaData>(*meta_data_)
                          : std::make_shared<PixelFrameMetaData>();
  clone->roi_ = roi_;
  clone->captured_info_ = captured_info_;
  return clone;
}

void NativePixelFrameImplV2::SetMetaData(const PixelFrameMetaData& meta_data) {
  meta_data_ = std::make_shared<PixelFrameMetaData>(meta_data);
}

void NativePixelFrameImplV2::SetRoiConfig(const std::list<RoiConfigInfo>& roi) {
  roi_ = roi;
}

void NativePixelFrameImplV2::SetPts(int64_t pts) {
  pts_ = pts;
}

void NativePixelFrameImplV2::SetCapturedFrameInfo(
    const CapturedFrameInfo& info) {
  captured_info_ = info;
}

int32_t NativePixelFrameImplV2::GetWidth() const {
  if (image_)
    return image_->width;
  return texture_ ? texture_->GetWidth() : 0;
}

int32_t NativePixelFrameImplV2::GetHeight() const {
  if (image_)
    return image_->height;
  return texture_ ? texture_->GetHeight() : 0;
}

int64_t NativePixelFrameImplV2::GetPts() const {
  return pts_;
}

CapturedFrameInfo NativePixelFrameImplV2::GetCapturedFrameInfo() const {
  return captured_info_;
}

int32_t NativePixelFrameImplV2::GetPixelFormat() const {
  if (image_)
    return image_->pixel_format;
  return texture_ ? texture_->GetPixelFormat() : kPixelFormatUnknown;
}

int32_t NativePixelFrameImplV2::GetBufferType() const {
  if (image_)
    return image_->storage ? image_->storage->GetBufferType()
                           : kBufferTypeByteBuffer;
  return texture_ ? texture_->GetBufferType() : kBufferTypeByteBuffer;
}

int32_t NativePixelFrameImplV2::GetRotation() const {
  return 0;
}

mav_base::Optional<I420Info> NativePixelFrameImplV2::GetI420Info() const {
  if (!image_ || image_->pixel_format != kPixelFormatI420)
    return mav_base::nullopt;
  I420Info info;
  for (int i = 0; i < 3; ++i) {
    info.planes[i] = image_->planes[i];
    info.strides[i] = image_->strides[i];
  }
  info.width = image_->width;
  info.height = image_->height;
  return info;
}

std::list<RoiConfigInfo> NativePixelFrameImplV2::GetRoiConfig() const {
  return roi_;
}

std::shared_ptr<const PixelFrameMetaData> NativePixelFrameImplV2::GetMetaData()
    const {
  return meta_data_;
}

int32_t NativePixelFrameImplV2::GetColorRange() const {
  return image_ ? image_->color_range : 0;
}

int32_t NativePixelFrameImplV2::GetColorSpace() const {
  return image_ ? image_->color_space : 0;
}

NativeTexture NativePixelFrameImplV2::GetNativeTexture() const {
  NativeTexture texture;
  if (!texture_)
    return texture;
  texture.texture_id = texture_->GetId();
  if (std::shared_ptr<GraphicsContext> context =
          texture_->GetGraphicsContext()) {
    texture.context = context->GetNativeHandle();
  }
  return texture;
}

uint32_t NativePixelFrameImplV2::GetBufferLength() const {
  return image_ ? image_->buffer_length : 0;
}

uint8_t* NativePixelFrameImplV2::GetBufferAddress() const {
  return image_ ? image_->planes[0] : nullptr;
}

void NativePixelFrameImplV2::CopyExtraInfo(const NativePixelFrame& other) {
  pts_ = other.GetPts();
  std::shared_ptr<const PixelFrameMetaData> meta = other.GetMetaData();
  if (!meta_data_)
    meta_data_ = std::make_shared<PixelFrameMetaData>();
  *meta_data_ = meta ? *meta : PixelFrameMetaData();
  roi_ = other.GetRoiConfig();
  captured_info_ = other.GetCapturedFrameInfo();
}

std::shared_ptr<const ImageFrame> NativePixelFrameImplV2::LockImageFrame()
    const {
  if (!image_)
    return nullptr;
  if (GetBufferType() != kBufferTypePixelBuffer) {
    auto copy = std::make_shared<ImageFrame>(*image_);
    copy->storage.reset();
    return copy;
  }
  // A pixel buffer's planes are addressable only while it is locked: the
  // copy keeps the storage locked until its last holder lets go.
  std::shared_ptr<ImageStorageCV> storage =
      ImageStorage::AsShared<ImageStorageCV>(image_->storage);
  if (!storage || !storage->Lock())
    return nullptr;
  auto* copy = new ImageFrame(*image_);
  copy->storage.reset();
  zy_shim::CVPixelBufferRef buffer = storage->GetCVPixelBuffer();
  const size_t planes = zy_shim::CVPixelBufferGetPlaneCount(buffer);
  if (planes == 0) {
    copy->plane_count = 1;
    copy->strides[0] =
        static_cast<int32_t>(zy_shim::CVPixelBufferGetBytesPerRow(buffer));
    copy->planes[0] =
        static_cast<uint8_t*>(zy_shim::CVPixelBufferGetBaseAddress(buffer));
  } else {
    copy->plane_count = static_cast<int32_t>(std::min<size_t>(planes, 4));
    for (int i = 0; i < copy->plane_count; ++i) {
      copy->strides[i] = static_cast<int32_t>(
          zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, i));
      copy->planes[i] = static_cast<uint8_t*>(
          zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, i));
    }
  }
  return std::shared_ptr<const ImageFrame>(copy,
                                           [storage](const ImageFrame* frame) {
                                             delete frame;
                                             storage->Unlock();
                                           });
}

std::shared_ptr<PixelTextureFrame>
NativePixelFrameImplV2::GetPixelTextureFrame() const {
  return texture_;
}

std::shared_ptr<void> NativePixelFrameImplV2::GetNativeImage() const {
  if (!image_)
    return nullptr;
  auto buffer = static_cast<zy_shim::CVPixelBufferRef>(GetCVPixelBuffer());
  if (!buffer)
    return nullptr;
  return ZyCVideoUtils::imageFromPixelBuffer(buffer);
}

void* NativePixelFrameImplV2::GetCVPixelBuffer() const {
  if (!image_ || GetBufferType() != kBufferTypePixelBuffer)
    return nullptr;
  ImageStorageCV* storage =
      ImageStorage::AsPtr<ImageStorageCV>(image_->storage.get());
  return storage ? storage->GetCVPixelBuffer() : nullptr;
}

}  // namespace video
}  // namespace mavel
