// Stand-in for Metal's texture protocol: the size and pixel format a
// texture reports, the copy of its pixels into and out of memory. The CPU
// textures of metal.h implement it over their own or a pixel buffer's
// memory; tests may implement it over their own pixels.
//
// The size and format are fixed at creation; one user at a time writes the
// pixels.
#ifndef SHIMS_METAL_MTL_TEXTURE_H_
#define SHIMS_METAL_MTL_TEXTURE_H_

#include <stddef.h>
#include <stdint.h>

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

enum MTLPixelFormat : uint32_t {
  MTLPixelFormatInvalid = 0,
  MTLPixelFormatR8Unorm = 10,
  MTLPixelFormatRG8Unorm = 30,
  MTLPixelFormatBGRA8Unorm = 80,
};

class MTLTexture {
 public:
  virtual ~MTLTexture() = default;
  virtual size_t width() const = 0;
  virtual size_t height() const = 0;
  virtual MTLPixelFormat pixelFormat() const { return MTLPixelFormatInvalid; }
  // Copies `pixelBytes` (rows `bytesPerRow` apart) into `region`.
  virtual void replaceRegion(MTLRegion region,
                             size_t mipmapLevel,
                             const void* pixelBytes,
                             size_t bytesPerRow) {}
  // Linux only: the memory the CPU stand-in's kernels read and write; null
  // for textures without CPU memory.
  virtual uint8_t* shimBytes() const { return nullptr; }
  virtual size_t shimBytesPerRow() const { return 0; }
  // Copies `region` of mipmap level `mipmapLevel` into `pixelBytes`, rows
  // `bytesPerRow` apart, in the texture's own pixel layout.
  virtual void getBytes(void* pixelBytes,
                        size_t bytesPerRow,
                        MTLRegion region,
                        size_t mipmapLevel) const = 0;
};

}  // namespace zy_shim

#endif  // SHIMS_METAL_MTL_TEXTURE_H_
