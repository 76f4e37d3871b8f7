/*
 * Works out the quad for drawing a video image: eight vertex floats and eight texture floats.
 * Setters such as setRotation() store a property, then updateOutputProperties() folds orientation,
 * rotation and mirror mode into outputRotation_ and outputMirror_, and updateCoords() writes the
 * vertices. Texture coordinates are lazy: textureCoords() asks outputTransform() for an index from
 * 0 to 7, compares it with the cached transform_, and copies and crops a table only on a mismatch.
 * Transforms are combined by table lookup, not by matrices.
 */
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "video/mac/Utils/Image/zyc_image_utils.h"

namespace mavel {

using zy_shim::CGRect;
using zy_shim::CGSize;

// Each table lists u,v pairs for the corners in strip order (-x,-y), (x,-y), (-x,y), (x,y).
// Entries must stay exactly 0 or 1, because textureCoords() replaces them with crop edges by
// testing for 0.
const float gNoRotationTextureCoordinates[8] = {0, 0, 1, 0, 0, 1, 1, 1};
const float gRotateRightTextureCoordinates[8] = {0, 1, 0, 0, 1, 1, 1, 0};
const float gRotateLeftTextureCoordinates[8] = {1, 0, 1, 1, 0, 0, 0, 1};
const float gRotate180TextureCoordinates[8] = {1, 1, 0, 1, 1, 0, 0, 0};
const float gHorizontalFlipTextureCoordinates[8] = {1, 0, 0, 0, 1, 1, 0, 1};
const float gVerticalFlipTextureCoordinates[8] = {0, 1, 1, 1, 0, 0, 1, 0};
const float gRotateRightHorizontalFlipTextureCoordinates[8] = {0, 0, 0, 1,
                                                               1, 0, 1, 1};
const float gRotateRightVerticalFlipTextureCoordinates[8] = {1, 1, 1, 0,
                                                             0, 1, 0, 0};

namespace {

// Columns: rotate90, rotate180, rotate270, verticalFlip, horizontalFlip.
constexpr uint64_t kAlgebra[8][5] = {
    {1, 3, 2, 5, 4}, {3, 2, 0, 7, 6}, {0, 1, 3, 6, 7}, {2, 0, 1, 4, 5},
    {7, 5, 6, 3, 0}, {6, 4, 7, 0, 3}, {4, 7, 5, 2, 1}, {5, 6, 4, 1, 2},
};

// The row is the current transform and the column the step applied after it: Apply(1, 3) gives 7,
// rotate right then vertical flip. A transform above 7 uses row 0; the column is not checked.
uint64_t Apply(uint64_t transform, int column) {
  return kAlgebra[transform > 7 ? 0 : transform][column];
}

}  // namespace

CGRect ZyCAspectFitRect(CGSize aspect, CGRect bounds) {
  // An aspect without area has no usable scale, so the result is an empty rectangle at the centre
  // of the bounds.
  if (aspect.width <= 0 || aspect.height <= 0)
    return CGRect{{bounds.origin.x + bounds.size.width / 2,
                   bounds.origin.y + bounds.size.height / 2},
                  {0, 0}};
  // The smaller ratio keeps both sides inside: 640x480 in 1280x720 gives min(2, 1.5) = 1.5, so
  // 960x720 at (160, 0).
  const double scale = std::min(bounds.size.width / aspect.width,
                                bounds.size.height / aspect.height);
  const double w = aspect.width * scale;
  const double h = aspect.height * scale;
  return zy_shim::CGRectMake(bounds.origin.x + (bounds.size.width - w) / 2,
                             bounds.origin.y + (bounds.size.height - h) / 2, w,
                             h);
}

ZyCVideoFrameCoords::ZyCVideoFrameCoords() {
  updateOutputProperties();
  updateCoords();
}

void ZyCVideoFrameCoords::setOrientation(uint32_t orientation) {
  if (orientation == orientation_)
    return;
  orientation_ = orientation;
  // This must come before updateCoords(), which reads outputRotation_ to decide whether width and
  // height swap.
  updateOutputProperties();
  updateCoords();
}

void ZyCVideoFrameCoords::setMirrorMode(uint64_t mirrorMode) {
  if (mirrorMode == mirrorMode_)
    return;
  mirrorMode_ = mirrorMode;
  updateOutputProperties();
  updateCoords();
}

void ZyCVideoFrameCoords::setRotation(uint64_t rotation) {
  if (rotation == rotation_)
    return;
  rotation_ = rotation;
  updateOutputProperties();
  updateCoords();
}

void ZyCVideoFrameCoords::setFillMode(uint64_t fillMode) {
  if (fillMode == fillMode_)
    return;
  fillMode_ = fillMode;
  updateCoords();
}

void ZyCVideoFrameCoords::setFlip(uint64_t flip) {
  if (flip == flip_)
    return;
  // transform_ needs no reset here: textureCoords() compares the transform on each call and so
  // notices the new flip.
  flip_ = flip;
  updateCoords();
}

void ZyCVideoFrameCoords::setInputSize(CGSize inputSize) {
  if (inputSize.width == inputSize_.width &&
      inputSize.height == inputSize_.height) {
    return;
  }
  inputSize_ = inputSize;
  updateCoords();
  // Crop edges are divided by the input size, so cached texture coordinates go stale even when the
  // transform stays the same.
  transform_.reset();
}

void ZyCVideoFrameCoords::setOutputSize(CGSize outputSize) {
  // Without an equality check, a call with an unchanged size also brings the vertices up to date
  // after setCropRect().
  outputSize_ = outputSize;
  updateCoords();
}

void ZyCVideoFrameCoords::setCropRect(CGRect cropRect) {
  if (cropRect.origin.x == cropRect_.origin.x &&
      cropRect.origin.y == cropRect_.origin.y &&
      cropRect.size.width == cropRect_.size.width &&
      cropRect.size.height == cropRect_.size.height) {
    return;
  }
  cropRect_ = cropRect;
  transform_.reset();
}

// A crop without area counts as none, so an empty rectangle turns cropping off.
bool ZyCVideoFrameCoords::hasCrop() const {
  return cropRect_.size.width > 0 && cropRect_.size.height > 0;
}

// Overwrites whatever setOutputMirror() stored and, for orientations 1 to 8, whatever
// setOutputRotation() stored.
void ZyCVideoFrameCoords::updateOutputProperties() {
  switch (orientation_) {
    case 1:
    case 3:
    case 6:
    case 8:
      outputMirror_ = mirrorMode_ == 1;
      break;
    default:
      // Auto mirrors the mirrored orientations and the unset one.
      outputMirror_ = mirrorMode_ != 2;
      break;
  }
  uint64_t k;
  switch (orientation_) {
    case 1:
    case 2:
      k = 0;
      break;
    case 3:
    case 4:
      k = 2;
      break;
    case 5:
    case 8:
      k = 1;
      break;
    case 6:
    case 7:
      k = 3;
      break;
    default:
      // Any other orientation leaves outputRotation_ at its last value, so rotation_ does not
      // enter it.
      return;
  }
  // Orientation 6 with rotation 2 gives (2 + 3) % 4 = 1, a single quarter turn.
  outputRotation_ = (rotation_ + k) % 4;
}

// Rotation and transform numbers differ: a half turn is rotation 2 but transform 3, and three
// quarter turns are rotation 3 but transform 2.
uint64_t ZyCVideoFrameCoords::transformOfRotation(uint64_t rotation) {
  switch (rotation) {
    case 1:
      return 1;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 0;
  }
}

uint64_t ZyCVideoFrameCoords::transformTransform(uint64_t transform,
                                                 uint64_t rotation) {
  switch (rotation) {
    case 1:
      return rotate90OfTransform(transform);
    case 2:
      return rotate180OfTransform(transform);
    case 3:
      return rotate270OfTransform(transform);
    default:
      return transform;
  }
}

uint64_t ZyCVideoFrameCoords::rotate90OfTransform(uint64_t t) {
  return Apply(t, 0);
}
uint64_t ZyCVideoFrameCoords::rotate180OfTransform(uint64_t t) {
  return Apply(t, 1);
}
uint64_t ZyCVideoFrameCoords::rotate270OfTransform(uint64_t t) {
  return Apply(t, 2);
}
uint64_t ZyCVideoFrameCoords::verticalFlipOfTransform(uint64_t t) {
  return Apply(t, 3);
}
uint64_t ZyCVideoFrameCoords::horizontalFlipOfTransform(uint64_t t) {
  return Apply(t, 4);
}

uint64_t ZyCVideoFrameCoords::mirrorOfTransform(uint64_t transform,
                                                uint32_t originOrientation,
                                                uint64_t outputRotation) {
  const bool landscape = ZyCImageUtils::isLandscape(originOrientation);
  const bool quarter = outputRotation == 1 || outputRotation == 3;
  // A quarter turn exchanges the image axes, so the flip is horizontal when landscape and quarter
  // agree and vertical when they differ.
  return landscape == quarter ? horizontalFlipOfTransform(transform)
                              : verticalFlipOfTransform(transform);
}

const float* ZyCVideoFrameCoords::textureCoordinatesOfTransform(
    uint64_t transform) {
  switch (transform) {
    case 1:
      return gRotateRightTextureCoordinates;
    case 2:
      return gRotateLeftTextureCoordinates;
    case 3:
      return gRotate180TextureCoordinates;
    case 4:
      return gHorizontalFlipTextureCoordinates;
    case 5:
      return gVerticalFlipTextureCoordinates;
    case 6:
      return gRotateRightHorizontalFlipTextureCoordinates;
    case 7:
      return gRotateRightVerticalFlipTextureCoordinates;
    default:
      return gNoRotationTextureCoordinates;
  }
}

uint64_t ZyCVideoFrameCoords::outputTransform() const {
  uint64_t t;
  // Here the order is turn, mirror, optional half turn, then flip. outputTransformVerticalFlip_
  // has no effect in this branch, and viewInLandscape_ has none in the other.
  if (!preorderFlip_) {
    t = transformOfRotation(outputRotation_);
    if (outputMirror_)
      t = mirrorOfTransform(t, orientation_, outputRotation_);
    if (ZyCImageUtils::isMirrored(orientation_) != outputMirror_ &&
        viewInLandscape_) {
      t = rotate180OfTransform(t);
    }
    switch (flip_) {
      case 1:
        return horizontalFlipOfTransform(t);
      case 2:
        return verticalFlipOfTransform(t);
      case 3:
        return rotate180OfTransform(t);
      default:
        return t;
    }
  }
  // The flip applies to the image before it is turned.
  switch (flip_) {
    case 1:
      t = 4;
      break;
    case 2:
      t = 5;
      break;
    case 3:
      t = 3;
      break;
    default:
      t = 0;
      break;
  }
  // Order matters: flip 1 with one quarter turn goes 4 to 7 here, while the branch above goes 1 to
  // 6.
  t = transformTransform(t, outputRotation_);
  if (outputMirror_)
    t = mirrorOfTransform(t, orientation_, outputRotation_);
  if (outputTransformVerticalFlip_)
    t = verticalFlipOfTransform(t);
  return t;
}

const float* ZyCVideoFrameCoords::rawTextureCoords() const {
  return textureCoordinatesOfTransform(outputTransform());
}

const float* ZyCVideoFrameCoords::textureCoords() {
  const uint64_t t = outputTransform();
  // Crop and input size are not part of this key, which is why their setters reset transform_.
  if (transform_ && *transform_ == t)
    return textureCoords_;
  transform_ = t;
  // Callers receive a pointer to this member array, so a later recomputation changes the values
  // they hold.
  memcpy(textureCoords_, textureCoordinatesOfTransform(t),
         sizeof(textureCoords_));
  if (!hasCrop() || inputSize_.width == 0 || inputSize_.height == 0)
    return textureCoords_;
  const float min_x = static_cast<float>(cropRect_.origin.x / inputSize_.width);
  const float min_y =
      static_cast<float>(cropRect_.origin.y / inputSize_.height);
  const float max_x = static_cast<float>(
      (cropRect_.origin.x + cropRect_.size.width) / inputSize_.width);
  const float max_y = static_cast<float>(
      (cropRect_.origin.y + cropRect_.size.height) / inputSize_.height);
  // The crop is given in unrotated input pixels, so it can replace u and v directly whatever the
  // transform. A crop at x 160, 320 wide, in a 640 wide input turns 0 into 0.25 and 1 into 0.75.
  for (int i = 0; i < 4; ++i) {
    textureCoords_[2 * i] = textureCoords_[2 * i] == 0 ? min_x : max_x;
    textureCoords_[2 * i + 1] = textureCoords_[2 * i + 1] == 0 ? min_y : max_y;
  }
  return textureCoords_;
}

void ZyCVideoFrameCoords::updateCoords() {
  // A zero side would lead to a division by an empty fit below, so the vertices keep their
  // previous values.
  if (inputSize_.width == 0 || inputSize_.height == 0)
    return;
  const CGSize source = hasCrop() ? cropRect_.size : inputSize_;
  const bool quarter = outputRotation_ == 1 || outputRotation_ == 3;
  const CGSize rotated = quarter ? CGSize{source.height, source.width}
                                 : CGSize{source.width, source.height};
  CGSize out = outputSize_;
  // Without an output size the source is its own output, which gives a full quad.
  if (out.width == 0 || out.height == 0)
    out = rotated;
  const CGRect fit = ZyCAspectFitRect(
      rotated, zy_shim::CGRectMake(0, 0, out.width, out.height));
  // The empty margins are measured in source pixels. For 640x360 in 1280x736 the bar is 8 output
  // pixels, so my = 360 * 8 / 736, about 3.9; that is within 8, and the image is stretched over
  // the bars in every fill mode.
  const double mx = rotated.width * fit.origin.x / out.width;
  const double my = rotated.height * fit.origin.y / out.height;
  const bool near_fit = (mx == 0 && my <= 8) || (my == 0 && mx <= 8);
  double x, y;
  if (near_fit || fillMode_ == 2) {
    x = 1;
    y = 1;
  } else if (fillMode_ == 1) {
    // 640x480 in 1280x720 fits as 960x720, giving x = 0.75 and y = 1. The cover case below gives x
    // = 1 and y = 1.33, and the part beyond 1 is clipped.
    x = fit.size.width / out.width;
    y = fit.size.height / out.height;
  } else {
    // The fit extent scaled up until the quad covers the output.
    x = out.height / fit.size.height;
    y = out.width / fit.size.width;
  }
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float v[8] = {-fx, -fy, fx, -fy, -fx, fy, fx, fy};
  memcpy(frameVertices_, v, sizeof(v));
}

bool ZyCVideoFrameCoords::isIdentical() {
  if (inputSize_.width != outputSize_.width ||
      inputSize_.height != outputSize_.height) {
    return false;
  }
  const float* tex = textureCoords();
  for (int i = 0; i < 8; ++i) {
    // Maps a texture coordinate from 0..1 to the device range -1..1. With the vertical flip flag,
    // v runs the other way, so transform 5 is the one that matches a full quad.
    const float expected = (i % 2 == 1 && outputTransformVerticalFlip_)
                               ? 1 - 2 * tex[i]
                               : 2 * tex[i] - 1;
    // Exact comparison works for a full image, since 0 and 1 map to exactly -1 and 1.
    if (frameVertices_[i] != expected)
      return false;
  }
  return true;
}

bool ZyCVideoFrameCoords::isTrimScaling() {
  if (isIdentical())
    return true;
  // What remains is an upright, uncropped image in cover mode, where drawing only scales and trims
  // the edges.
  if (outputTransform() != 0 || hasCrop())
    return false;
  return fillMode_ == 0;
}

std::string ZyCVideoFrameCoords::debugDescription() {
  std::string s = "Vertices: ";
  char number[32];
  for (float v : frameVertices_) {
    // snprintf cuts a number too long for the buffer instead of overrunning it.
    snprintf(number, sizeof(number), "%.2f, ", v);
    s += number;
  }
  s += "\nCoords: ";
  const float* tex = textureCoords();
  for (int i = 0; i < 8; ++i) {
    snprintf(number, sizeof(number), "%.2f, ", tex[i]);
    s += number;
  }
  return s;
}

ZyCRenderFrameCoords::ZyCRenderFrameCoords() = default;

}  // namespace mavel
