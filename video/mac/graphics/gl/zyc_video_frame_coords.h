// ZyCVideoFrameCoords: the quad every GL and Metal draw of a video image
// uses, 4 vertices drawn as a triangle strip: where its corners lie in
// device coordinates (fill mode, aspect) and which texture coordinates
// they carry (rotation, mirroring, flips, crop). Both arrays are worked
// out from a few properties and cached. Each drawer, filter and renderer
// owns one.
//
// Values: orientation is the EXIF code (1-8, 0 unset); rotations are
// quarter turns 0-3; mirror mode 0 auto, 1 enable, 2 disable; fill mode 0
// fill (cover), 1 fit (letterbox), 2 scale fill (stretch); flip bit 0
// horizontal, bit 1 vertical; transforms index the texture tables (0 none,
// 1 rotate right, 2 rotate left, 3 rotate 180, 4 horizontal flip, 5
// vertical flip, 6 rotate right + horizontal flip, 7 rotate right +
// vertical flip).
//
// Not locked: used on its owner's queue.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_VIDEO_FRAME_COORDS_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_VIDEO_FRAME_COORDS_H_

#include <stdint.h>

#include <optional>
#include <string>

#include "shims/uikit/cg_geometry.h"
#include "video/mac/graphics/metal/zyc_render_coordinate.h"

namespace mavel {

// The rectangle of aspect `aspect` that fills as much of `bounds` as it
// can, centred (the platform's aspect-fit rectangle).
zy_shim::CGRect ZyCAspectFitRect(zy_shim::CGSize aspect,
                                 zy_shim::CGRect bounds);

extern const float gNoRotationTextureCoordinates[8];
extern const float gRotateRightTextureCoordinates[8];
extern const float gRotateLeftTextureCoordinates[8];
extern const float gRotate180TextureCoordinates[8];
extern const float gHorizontalFlipTextureCoordinates[8];
extern const float gVerticalFlipTextureCoordinates[8];
extern const float gRotateRightHorizontalFlipTextureCoordinates[8];
extern const float gRotateRightVerticalFlipTextureCoordinates[8];

class ZyCVideoFrameCoords {
 public:
  using CGSize = zy_shim::CGSize;
  using CGRect = zy_shim::CGRect;

  ZyCVideoFrameCoords();

  // Each recomputes when its value changes (see the header comment of each
  // group); setInputSize also drops the cached texture coordinates.
  void setOrientation(uint32_t orientation);
  void setMirrorMode(uint64_t mirrorMode);
  void setRotation(uint64_t rotation);
  void setFillMode(uint64_t fillMode);
  void setFlip(uint64_t flip);
  void setInputSize(CGSize inputSize);
  // Always stores and updates the vertices.
  void setOutputSize(CGSize outputSize);
  // Drops the cached texture coordinates; the vertices follow at the next
  // setter that updates them.
  void setCropRect(CGRect cropRect);

  void setViewInLandscape(bool v) { viewInLandscape_ = v; }
  void setPreorderFlip(bool v) { preorderFlip_ = v; }
  void setOutputTransformVerticalFlip(bool v) {
    outputTransformVerticalFlip_ = v;
  }
  void setOutputRotation(uint64_t v) { outputRotation_ = v; }
  void setOutputMirror(bool v) { outputMirror_ = v; }
  void setTransform(std::optional<uint64_t> t) { transform_ = t; }
  void setVertices(const float* v) { verticesPointer_ = v; }

  // The 8 vertex floats: (-x,-y), (x,-y), (-x,y), (x,y).
  const float* vertices() const { return frameVertices_; }
  // The 8 texture coordinates, worked out again when needed.
  const float* textureCoords();
  // The table of the current output transform.
  const float* rawTextureCoords() const;

  uint64_t outputTransform() const;
  void updateOutputProperties();
  void updateCoords();

  bool isIdentical();
  bool isTrimScaling();
  std::string debugDescription();

  static uint64_t transformOfRotation(uint64_t rotation);
  static uint64_t transformTransform(uint64_t transform, uint64_t rotation);
  static uint64_t rotate90OfTransform(uint64_t transform);
  static uint64_t rotate180OfTransform(uint64_t transform);
  static uint64_t rotate270OfTransform(uint64_t transform);
  static uint64_t verticalFlipOfTransform(uint64_t transform);
  static uint64_t horizontalFlipOfTransform(uint64_t transform);
  static uint64_t mirrorOfTransform(uint64_t transform,
                                    uint32_t originOrientation,
                                    uint64_t outputRotation);
  static const float* textureCoordinatesOfTransform(uint64_t transform);

  bool viewInLandscape() const { return viewInLandscape_; }
  bool preorderFlip() const { return preorderFlip_; }
  bool outputTransformVerticalFlip() const {
    return outputTransformVerticalFlip_;
  }
  bool outputMirror() const { return outputMirror_; }
  uint32_t orientation() const { return orientation_; }
  uint64_t mirrorMode() const { return mirrorMode_; }
  uint64_t rotation() const { return rotation_; }
  uint64_t fillMode() const { return fillMode_; }
  uint64_t flip() const { return flip_; }
  uint64_t outputRotation() const { return outputRotation_; }
  const float* verticesPointer() const { return verticesPointer_; }
  std::optional<uint64_t> transform() const { return transform_; }
  CGSize inputSize() const { return inputSize_; }
  CGSize outputSize() const { return outputSize_; }
  CGRect cropRect() const { return cropRect_; }

 private:
  bool hasCrop() const;

  float frameVertices_[8] = {};
  float textureCoords_[8] = {};
  bool viewInLandscape_ = false;
  bool preorderFlip_ = false;
  bool outputTransformVerticalFlip_ = false;
  bool outputMirror_ = false;
  uint32_t orientation_ = 1;
  uint64_t mirrorMode_ = 2;
  uint64_t rotation_ = 0;
  uint64_t fillMode_ = 0;
  uint64_t flip_ = 0;
  uint64_t outputRotation_ = 0;
  const float* verticesPointer_ = nullptr;
  std::optional<uint64_t> transform_;
  CGSize inputSize_;
  CGSize outputSize_;
  CGRect cropRect_;
};

// The frame coordinates as the Metal render kernel reads them: one set of
// texture coordinates for every index.
class ZyCRenderFrameCoords : public ZyCRenderCoordinate {
 public:
  ZyCRenderFrameCoords();

  const float* positionVertexBytes() const override {
    return frameCoords_.vertices();
  }
  uint64_t texcoordVertexCount() const override { return 1; }
  const float* texcoordVertexAtIndex(uint64_t index) override {
    return frameCoords_.textureCoords();
  }
  ZyCVideoFrameCoords* frameCoords() { return &frameCoords_; }

 private:
  ZyCVideoFrameCoords frameCoords_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_VIDEO_FRAME_COORDS_H_
