// Stand-in for Metal's texture protocol: the size a texture reports. The
// renderer classes that make textures implement it.
//
// Immutable after creation; any thread.
#ifndef SHIMS_METAL_MTL_TEXTURE_H_
#define SHIMS_METAL_MTL_TEXTURE_H_

#include <stddef.h>

namespace zy_shim {

class MTLTexture {
 public:
  virtual ~MTLTexture() = default;
  virtual size_t width() const = 0;
  virtual size_t height() const = 0;
};

}  // namespace zy_shim

#endif  // SHIMS_METAL_MTL_TEXTURE_H_
