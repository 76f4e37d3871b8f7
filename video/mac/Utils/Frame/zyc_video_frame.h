// ZyCVideoFrame: the frame the platform video stages hand one another. It
// holds one payload, named by `type`: a pixel buffer (retained from
// initialisation or setPixelBuffer to destruction), a texture, a byte block
// or an encoded engine frame (owned until moveEncodedVideoFrame takes it).
// Times are 32-bit milliseconds; `orientation` is an EXIF code (1 upright,
// 3 turned 180 degrees, 6 turned 90, 8 turned 270), 1 after every
// initialiser.
//
// Made by std::shared_ptr through the init* operations (an empty result
// means no frame). No lock: one stage uses a frame at a time; stages that
// keep it for later hold it strongly.
#ifndef VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_H_
#define VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/common/pixel_frame_meta_data.h"
#include "video/common/video_defines.h"
#include "video/common/video_frame.h"
#include "video/mac/Utils/Frame/zyc_video_data_frame.h"
#include "video/mac/Utils/Frame/zyc_video_texture_frame.h"

namespace mavel {

// The payload kinds; the numbers are compared and stored across stages.
enum ZyEVideoFrameType : uint64_t {
  ZyEVideoFrameTypePixelBuffer = 0,
  ZyEVideoFrameTypeTexture = 1,
  ZyEVideoFrameTypeData = 2,
  ZyEVideoFrameTypeEncoded = 3,
};

class ZyCVideoFrame {
 public:
  using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

  // Kind 0 over the sample buffer's image buffer, stamped with the engine
  // clock; none without an image buffer.
  static std::shared_ptr<ZyCVideoFrame> initWithSampleBuffer(
      zy_shim::CMSampleBufferRef sampleBuffer);
  // Kind 0; none for an empty buffer.
  static std::shared_ptr<ZyCVideoFrame> initWithPixelBuffer(
      CVPixelBufferRef pixelBuffer,
      uint32_t pts);
  // Kind 1, pts 0.
  static std::shared_ptr<ZyCVideoFrame> initWithTexture(uint32_t texture,
                                                        uint64_t width,
                                                        uint64_t height);
  static std::shared_ptr<ZyCVideoFrame> initWithMetalTexture(
      std::shared_ptr<zy_shim::MTLTexture> texture,
      std::shared_ptr<ZyCMetalContext> context);
  // Kind 1 over the frame buffer (kept weakly).
  static std::shared_ptr<ZyCVideoFrame> initWithFrameBuffer(
      const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer,
      uint32_t pts);
  // Kind 2.
  static std::shared_ptr<ZyCVideoFrame> initWithDataFrame(
      std::shared_ptr<ZyCVideoDataFrame> dataFrame,
      uint32_t pts);
  // Kind 3: takes the encoded frame (the caller's owner is left empty);
  // pts and dts are the low 32 bits of the frame's.
  static std::shared_ptr<ZyCVideoFrame> initWithEncodedData(
      std::unique_ptr<video::VideoFrame> encodedData);

  ZyCVideoFrame();
  ZyCVideoFrame(const ZyCVideoFrame&) = delete;
  ZyCVideoFrame& operator=(const ZyCVideoFrame&) = delete;
  ~ZyCVideoFrame();

  // The owned encoded frame, still owned by this frame.
  video::VideoFrame* encodedData() const { return encodedData_.get(); }
  std::unique_ptr<video::VideoFrame> moveEncodedVideoFrame();

  uint32_t pts() const { return pts_; }
  void setPts(uint32_t pts) { pts_ = pts; }
  uint32_t dts() const { return dts_; }
  void setDts(uint32_t dts) { dts_ = dts; }
  uint32_t orientation() const { return orientation_; }
  void setOrientation(uint32_t orientation) { orientation_ = orientation; }
  uint64_t type() const { return type_; }
  void setType(uint64_t type) { type_ = type; }

  CVPixelBufferRef pixelBuffer() const { return pixelBuffer_; }
  // Retains the new buffer, then releases the old one; the kind stays.
  void setPixelBuffer(CVPixelBufferRef pixelBuffer);
  const std::shared_ptr<ZyCVideoTextureFrame>& textureData() const {
    return textureData_;
  }
  const std::shared_ptr<ZyCVideoDataFrame>& dataFrame() const {
    return dataFrame_;
  }

  // A copy of the shared record pointer; the setter stores a copy.
  std::shared_ptr<video::PixelFrameMetaData> metaData() const {
    return metaData_;
  }
  void setMetaData(std::shared_ptr<video::PixelFrameMetaData> metaData) {
    metaData_ = metaData;
  }

  // Set by the encoding side.
  const std::vector<video::RoiConfigInfo>& roiConfigArray() const {
    return roiConfigArray_;
  }
  void setRoiConfigArray(std::vector<video::RoiConfigInfo> roi) {
    roiConfigArray_ = std::move(roi);
  }

  // The pixel buffer's, else the texture's, else the data frame's, else 0.
  int64_t width() const;
  int64_t height() const;
  // The pixel buffer's ZyEVideoFormat, else the data frame's, else 0.
  uint64_t format() const;

 private:
  std::unique_ptr<video::VideoFrame> encodedData_;
  uint32_t pts_ = 0;
  uint32_t dts_ = 0;
  uint32_t orientation_ = 1;
  uint64_t type_ = ZyEVideoFrameTypePixelBuffer;
  CVPixelBufferRef pixelBuffer_ = nullptr;
  std::shared_ptr<ZyCVideoTextureFrame> textureData_;
  std::shared_ptr<ZyCVideoDataFrame> dataFrame_;
  std::shared_ptr<video::PixelFrameMetaData> metaData_;
  std::vector<video::RoiConfigInfo> roiConfigArray_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_H_
