// ZyCRenderCoordinate: the vertex data a Metal draw takes from frame
// coordinates: four (x, y) positions and one or more arrays of four (u, v)
// texture coordinates. Implemented by ZyCRenderFrameCoords; read on the
// drawing queue.
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_RENDER_COORDINATE_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_RENDER_COORDINATE_H_

#include <stdint.h>

namespace mavel {

class ZyCRenderCoordinate {
 public:
  virtual ~ZyCRenderCoordinate() = default;
  // 4 × (x, y) floats, or null for the default quad.
  virtual const float* positionVertexBytes() const = 0;
  virtual uint64_t texcoordVertexCount() const = 0;
  // 4 × (u, v) floats, or null for the default coordinates.
  virtual const float* texcoordVertexAtIndex(uint64_t index) = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_RENDER_COORDINATE_H_
