// ZyCMetalShaders: the shading-language texts of the Metal renderers (a
// pass-through vertex function and the fragment functions), and the
// assembly of a full source from them. Texts are data; on Linux each
// assembled source the renderers compile is bound to C++ functions
// (RegisterMetalShaderSource). Class operations only; any thread.
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_SHADERS_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_SHADERS_H_

#include <string>
#include <vector>

#include "shims/metal/metal.h"

namespace mavel {

class ZyCMetalShaders {
 public:
  static const char* defaultVertexFuncName() { return "vertexFunc"; }
  static const char* defaultFragmentFuncName() { return "fragmentFunc"; }
  static const char* basicVertexFunc();
  static const char* twoInputVertexFunc();
  static const char* bgraFragmentFunc();
  static const char* rgbaFragmentFunc();
  // "#include <metal_stdlib>\n<vertex>\n<fragment>".
  static std::string buildShaderSourceWithFragmentSource(
      const std::string& fragment);
  static std::string buildShaderSourceWithVertexSource(
      const std::string& vertex,
      const std::string& fragment);
};

// Binds the source built from `fragmentText` (with the basic vertex text)
// to the pass-through vertex function and `fragment`, whose buffer
// arguments are `arguments`. Idempotent.
void RegisterMetalShaderSource(const std::string& fragmentText,
                               zy_shim::MTLShimFragment fragment,
                               std::vector<zy_shim::MTLArgument> arguments);
// The BGRA and RGBA (red and blue exchanged) sources.
void RegisterMetalRgbShaders();

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_SHADERS_H_
