#include "video/mac/graphics/metal/zyc_metal_shaders.h"

#include <mutex>

namespace mavel {
namespace {

const char kBasicVertex[] = R"MSL(using namespace metal;
typedef struct {
  packed_float2 position;
} Vertex;
typedef struct {
  packed_float2 texcoord;
} TexCoord;
typedef struct {
  float4 position [[position]];
  float2 texcoord;
} Varyings;
vertex Varyings vertexFunc(constant Vertex *verticies [[buffer(0)]],
                           constant TexCoord *texCoords [[buffer(1)]],
                           unsigned int vid [[vertex_id]]) {
  Varyings out;
  constant Vertex &v = verticies[vid];
  out.position = float4(float2(v.position), 0.0, 1.0);
  out.texcoord = texCoords[vid].texcoord;
  return out;
})MSL";

const char kTwoInputVertex[] = R"MSL(using namespace metal;
typedef struct {
  packed_float2 position;
} Vertex;
typedef struct {
  packed_float2 texcoord;
} TexCoord;
typedef struct {
  float4 position [[position]];
  float2 texcoord;
  float2 texcoord1;
} Varyings;
vertex Varyings vertexFunc(constant Vertex *verticies [[buffer(0)]],
                           constant TexCoord *texCoords [[buffer(1)]],
                           constant TexCoord *texCoords1 [[buffer(2)]],
                           unsigned int vid [[vertex_id]]) {
  Varyings out;
  constant Vertex &v = verticies[vid];
  out.position = float4(float2(v.position), 0.0, 1.0);
  out.texcoord = texCoords[vid].texcoord;
  out.texcoord1 = texCoords1[vid].texcoord;
  return out;
})MSL";

const char kBgraFragment[] =
    "fragment float4 fragmentFunc( Varyings in [[stage_in]], "
    "texture2d<float, access::sample> texture [[texture(0)]]) { constexpr "
    "sampler s(address::clamp_to_edge, filter::linear); return "
    "float4(texture.sample(s, in.texcoord).rgb, 1.0); }";

const char kRgbaFragment[] =
    "fragment float4 fragmentFunc( Varyings in [[stage_in]], "
    "texture2d<float, access::sample> texture [[texture(0)]]) { constexpr "
    "sampler s(address::clamp_to_edge, filter::linear); return "
    "float4(texture.sample(s, in.texcoord).bgr, 1.0); }";

void BgraFragment(const zy_shim::MTLShimBindings& b,
                  float u,
                  float v,
                  float rgba[4]) {
  zy_shim::MTLShimSample(b.textures[0], u, v, rgba);
  rgba[3] = 1;
}

void RgbaFragment(const zy_shim::MTLShimBindings& b,
                  float u,
                  float v,
                  float rgba[4]) {
  float c[4];
  zy_shim::MTLShimSample(b.textures[0], u, v, c);
  rgba[0] = c[2];
  rgba[1] = c[1];
  rgba[2] = c[0];
  rgba[3] = 1;
}

}  // namespace

const char* ZyCMetalShaders::basicVertexFunc() {
  return kBasicVertex;
}
const char* ZyCMetalShaders::twoInputVertexFunc() {
  return kTwoInputVertex;
}
const char* ZyCMetalShaders::bgraFragmentFunc() {
  return kBgraFragment;
}
const char* ZyCMetalShaders::rgbaFragmentFunc() {
  return kRgbaFragment;
}

std::string ZyCMetalShaders::buildShaderSourceWithFragmentSource(
    const std::string& fragment) {
  return buildShaderSourceWithVertexSource(kBasicVertex, fragment);
}

std::string ZyCMetalShaders::buildShaderSourceWithVertexSource(
    const std::string& vertex,
    const std::string& fragment) {
  return "#include <metal_stdlib>\n" + vertex + "\n" + fragment;
}

void RegisterMetalShaderSource(const std::string& fragmentText,
                               zy_shim::MTLShimFragment fragment,
                               std::vector<zy_shim::MTLArgument> arguments) {
  zy_shim::MTLShimFunctionDef vertexDef;
  vertexDef.name = ZyCMetalShaders::defaultVertexFuncName();
  vertexDef.functionType = zy_shim::MTLFunctionTypeVertex;
  zy_shim::MTLShimFunctionDef fragmentDef;
  fragmentDef.name = ZyCMetalShaders::defaultFragmentFuncName();
  fragmentDef.functionType = zy_shim::MTLFunctionTypeFragment;
  fragmentDef.fragment = fragment;
  fragmentDef.arguments = std::move(arguments);
  zy_shim::MTLShimRegisterLibrarySource(
      ZyCMetalShaders::buildShaderSourceWithFragmentSource(fragmentText),
      {vertexDef, fragmentDef});
}

void RegisterMetalRgbShaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterMetalShaderSource(kBgraFragment, &BgraFragment, {});
    RegisterMetalShaderSource(kRgbaFragment, &RgbaFragment, {});
  });
}

}  // namespace mavel
