// Stand-in for Metal's texture protocol: the size a texture reports and the
// copy of its pixels into memory. The renderer classes that make textures
// implement it.
//
// Immutable after creation; any thread.
#ifndef SHIMS_METAL_MTL_TEXTURE_H_
#define SHIMS_METAL_MTL_TEXTURE_H_

#include <stddef.h>

namespace zy_shim {

struct MTLOrigin {
  size_t x, y, z;
};
struct MTLSize {
  size_t width, height, depth;
};
struct MTLRegion {
  MTLOrigin origin;
  MTLSize size;
};

inline MTLRegion MTLRegionMake2D(size_t x,
                                 size_t y,
                                 size_t width,
                                 size_t height) {
  return {{x, y, 0}, {width, height, 1}};
}

class MTLTexture {
 public:
  virtual ~MTLTexture() = default;
  virtual size_t width() const = 0;
  virtual size_t height() const = 0;
  // Copies `region` of mipmap level `mipmapLevel` into `pixelBytes`, rows
  // `bytesPerRow` apart, in the texture's own pixel layout.
  virtual void getBytes(void* pixelBytes,
                        size_t bytesPerRow,
                        MTLRegion region,
                        size_t mipmapLevel) const = 0;
};

}  // namespace zy_shim

#endif  // SHIMS_METAL_MTL_TEXTURE_H_
