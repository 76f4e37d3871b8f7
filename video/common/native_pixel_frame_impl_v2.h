// NativePixelFrameImplV2: the native frame over exactly one pixel holder, a
// shared ImageFrame or a shared PixelTextureFrame; see NativePixelFrame for
// the threading. Pixel-buffer images (type 4) are kept by the platform's
// ImageStorageCV.
#ifndef VIDEO_COMMON_NATIVE_PIXEL_FRAME_IMPL_V2_H_
#define VIDEO_COMMON_NATIVE_PIXEL_FRAME_IMPL_V2_H_

#include <list>
#include <memory>

#include "video/common/native_pixel_frame.h"

namespace mavel {
namespace video {

// Getters answer from whichever of texture_ and image_ is set, and an empty image holder still
// answers, with width 0 and an unknown format. The pts, metadata, regions and capture information
// belong to the frame object, not to the pixels, so two frames over one holder can carry different
// values.
class NativePixelFrameImplV2 : public NativePixelFrame {
 public:
  // The constructors differ by pointer type alone, so a bare nullptr is ambiguous; an empty holder
  // has to be passed as a typed shared_ptr.
  explicit NativePixelFrameImplV2(std::shared_ptr<PixelTextureFrame> texture);
  explicit NativePixelFrameImplV2(std::shared_ptr<ImageFrame> image);
  NativePixelFrameImplV2(const NativePixelFrameImplV2&) = delete;
  NativePixelFrameImplV2& operator=(const NativePixelFrameImplV2&) = delete;
  ~NativePixelFrameImplV2() override;

  // The clone shares the pixel holder but gets its own metadata record, so later setters on either
  // frame leave the other as it was. If the source has no record, the clone gets an empty one, not
  // null.
  std::shared_ptr<NativePixelFrame> ShadowClone() const override;
  void SetMetaData(const PixelFrameMetaData& meta_data) override;
  void SetRoiConfig(const std::list<RoiConfigInfo>& roi) override;
  void SetPts(int64_t pts) override;
  void SetCapturedFrameInfo(const CapturedFrameInfo& info) override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  int64_t GetPts() const override;
  CapturedFrameInfo GetCapturedFrameInfo() const override;
  int32_t GetPixelFormat() const override;
  int32_t GetBufferType() const override;
  int32_t GetRotation() const override;
  mav_base::Optional<I420Info> GetI420Info() const override;
  std::list<RoiConfigInfo> GetRoiConfig() const override;
  std::shared_ptr<const PixelFrameMetaData> GetMetaData() const override;
  int32_t GetColorRange() const override;
  int32_t GetColorSpace() const override;
  NativeTexture GetNativeTexture() const override;
  uint32_t GetBufferLength() const override;
  uint8_t* GetBufferAddress() const override;
  void CopyExtraInfo(const NativePixelFrame& other) override;
  std::shared_ptr<const ImageFrame> LockImageFrame() const override;
  std::shared_ptr<PixelTextureFrame> GetPixelTextureFrame() const override;
  std::shared_ptr<void> GetNativeImage() const override;
  void* GetCVPixelBuffer() const override;

 private:
  int64_t pts_ = 0;
  std::shared_ptr<PixelTextureFrame> texture_;
  std::shared_ptr<ImageFrame> image_;
  // Null until metadata is set or copied in, so readers of a new frame must check for null before
  // looking at the optional members.
  std::shared_ptr<PixelFrameMetaData> meta_data_;
  std::list<RoiConfigInfo> roi_;
  CapturedFrameInfo captured_info_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_NATIVE_PIXEL_FRAME_IMPL_V2_H_
