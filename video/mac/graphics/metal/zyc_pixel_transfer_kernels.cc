#include "video/mac/graphics/metal/zyc_pixel_transfer_kernels.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <mutex>

#include "shims/metal/metal.h"

namespace mavel {
namespace {

using zy_shim::MTLShimBindings;
using zy_shim::MTLTexture;

const char kSource[] = R"MSL(#include <metal_stdlib>
using namespace metal;

struct ColorConversion {
  float Kr;
  float Kb;
  float yOffset;
  float yMulti;
  float uvOffset;
  float uvMulti;
};

constexpr sampler kSampler(address::clamp_to_edge, filter::linear,
                           coord::normalized);

static float2 centreOf(uint2 gid, uint2 size) {
  return (float2(gid) * 2.0 + 1.0) / (float2(size) * 2.0);
}

static float lumaOf(float3 rgb, constant ColorConversion &cc) {
  float kg = 1.0 - cc.Kr - cc.Kb;
  return rgb.r * cc.Kr + rgb.g * kg + rgb.b * cc.Kb;
}

static float2 chromaOf(texture2d<float, access::sample> src, uint2 gid,
                       uint2 size, constant ColorConversion &cc) {
  float3 sum = src.sample(kSampler, centreOf(gid, size)).rgb +
               src.sample(kSampler, centreOf(gid + uint2(1, 0), size)).rgb +
               src.sample(kSampler, centreOf(gid + uint2(0, 1), size)).rgb +
               src.sample(kSampler, centreOf(gid + uint2(1, 1), size)).rgb;
  float3 rgb = sum * 0.25;
  float ya = lumaOf(rgb, cc);
  float cb = (rgb.b - ya) / (1.0 - cc.Kb) * cc.uvMulti + cc.uvOffset;
  float cr = (rgb.r - ya) / (1.0 - cc.Kr) * cc.uvMulti + cc.uvOffset;
  return float2(cb, cr);
}

kernel void kernelRGBToI420(
    texture2d<float, access::sample> src [[texture(0)]],
    texture2d<float, access::write> yTex [[texture(1)]],
    texture2d<float, access::write> uTex [[texture(2)]],
    texture2d<float, access::write> vTex [[texture(3)]],
    constant ColorConversion &colorConversion [[buffer(0)]],
    uint2 gid [[thread_position_in_grid]]) {
  uint2 size = uint2(yTex.get_width(), yTex.get_height());
  if (gid.x >= size.x || gid.y >= size.y) return;
  float3 rgb = src.sample(kSampler, centreOf(gid, size)).rgb;
  float y = lumaOf(rgb, colorConversion) * colorConversion.yMulti +
            colorConversion.yOffset;
  yTex.write(float4(y, 0, 0, 1), gid);
  if ((gid.x & 1) == 0 && (gid.y & 1) == 0) {
    float2 cbcr = chromaOf(src, gid, size, colorConversion);
    uTex.write(float4(cbcr.x, 0, 0, 1), gid / 2);
    vTex.write(float4(cbcr.y, 0, 0, 1), gid / 2);
  }
}

kernel void kernelRGBToNV12(
    texture2d<float, access::sample> src [[texture(0)]],
    texture2d<float, access::write> yTex [[texture(1)]],
    texture2d<float, access::write> uvTex [[texture(2)]],
    constant ColorConversion &colorConversion [[buffer(0)]],
    uint2 gid [[thread_position_in_grid]]) {
  uint2 size = uint2(yTex.get_width(), yTex.get_height());
  if (gid.x >= size.x || gid.y >= size.y) return;
  float3 rgb = src.sample(kSampler, centreOf(gid, size)).rgb;
  float y = lumaOf(rgb, colorConversion) * colorConversion.yMulti +
            colorConversion.yOffset;
  yTex.write(float4(y, 0, 0, 1), gid);
  if ((gid.x & 1) == 0 && (gid.y & 1) == 0) {
    float2 cbcr = chromaOf(src, gid, size, colorConversion);
    uvTex.write(float4(cbcr, 0, 1), gid / 2);
  }
}

kernel void kernelNV12ToI420(
    texture2d<float, access::sample> srcY [[texture(0)]],
    texture2d<float, access::sample> srcUV [[texture(1)]],
    texture2d<float, access::write> yTex [[texture(2)]],
    texture2d<float, access::write> uTex [[texture(3)]],
    texture2d<float, access::write> vTex [[texture(4)]],
    uint2 gid [[thread_position_in_grid]]) {
  uint2 size = uint2(yTex.get_width(), yTex.get_height());
  if (gid.x >= size.x || gid.y >= size.y) return;
  float2 pos = centreOf(gid, size);
  yTex.write(float4(srcY.sample(kSampler, pos).r, 0, 0, 1), gid);
  if ((gid.x & 1) == 0 && (gid.y & 1) == 0) {
    float2 cbcr = srcUV.sample(kSampler, pos).rg;
    uTex.write(float4(cbcr.x, 0, 0, 1), gid / 2);
    vTex.write(float4(cbcr.y, 0, 0, 1), gid / 2);
  }
}

kernel void kernelI420ToI420(
    texture2d<float, access::sample> srcY [[texture(0)]],
    texture2d<float, access::sample> srcU [[texture(1)]],
    texture2d<float, access::sample> srcV [[texture(2)]],
    texture2d<float, access::write> yTex [[texture(3)]],
    texture2d<float, access::write> uTex [[texture(4)]],
    texture2d<float, access::write> vTex [[texture(5)]],
    uint2 gid [[thread_position_in_grid]]) {
  uint2 size = uint2(yTex.get_width(), yTex.get_height());
  if (gid.x >= size.x || gid.y >= size.y) return;
  float2 pos = centreOf(gid, size);
  yTex.write(float4(srcY.sample(kSampler, pos).r, 0, 0, 1), gid);
  if ((gid.x & 1) == 0 && (gid.y & 1) == 0) {
    uTex.write(float4(srcU.sample(kSampler, pos).r, 0, 0, 1), gid / 2);
    vTex.write(float4(srcV.sample(kSampler, pos).r, 0, 0, 1), gid / 2);
  }
}
)MSL";

// Bilinear, clamp-to-edge sampling of unorm texels (channels 0..1 in the
// texture's own channel order; BGRA is returned as r, g, b).
struct Sampler {
  explicit Sampler(const MTLTexture* t)
      : bytes(t->shimBytes()),
        row(t->shimBytesPerRow()),
        w(static_cast<int>(t->width())),
        h(static_cast<int>(t->height())),
        format(t->pixelFormat()),
        bpp(static_cast<int>(zy_shim::MTLShimBytesPerPixel(format))) {}

  // Texel (x, y) within range, as 0..255 values.
  void Texel(int x, int y, float out[3]) const {
    const uint8_t* p = bytes + static_cast<size_t>(y) * row + x * bpp;
    if (format == zy_shim::MTLPixelFormatBGRA8Unorm) {
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
    } else {
      out[0] = p[0];
      out[1] = bpp > 1 ? p[1] : 0;
      out[2] = 0;
    }
  }

  // At normalised (u, v); 0..255 values.
  void Sample(float u, float v, float out[3]) const {
    const float px = u * w - 0.5f;
    const float py = v * h - 0.5f;
    const float fx0 = floorf(px);
    const float fy0 = floorf(py);
    const float ax = px - fx0;
    const float ay = py - fy0;
    const int x0 = Clamp(static_cast<int>(fx0), w);
    const int x1 = Clamp(static_cast<int>(fx0) + 1, w);
    const int y0 = Clamp(static_cast<int>(fy0), h);
    const int y1 = Clamp(static_cast<int>(fy0) + 1, h);
    float a[3], b[3], c[3], d[3];
    Texel(x0, y0, a);
    Texel(x1, y0, b);
    Texel(x0, y1, c);
    Texel(x1, y1, d);
    for (int i = 0; i < 3; ++i) {
      const float top = a[i] + (b[i] - a[i]) * ax;
      const float bottom = c[i] + (d[i] - c[i]) * ax;
      out[i] = top + (bottom - top) * ay;
    }
  }

  static int Clamp(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

  const uint8_t* bytes;
  size_t row;
  int w, h;
  zy_shim::MTLPixelFormat format;
  int bpp;
};

// 0..1 value written to a unorm texel.
inline uint8_t Unorm(float v) {
  if (!(v > 0))
    return 0;
  if (v >= 1)
    return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

struct Target {
  explicit Target(const MTLTexture* t)
      : bytes(t->shimBytes()),
        row(t->shimBytesPerRow()),
        w(static_cast<uint32_t>(t->width())),
        h(static_cast<uint32_t>(t->height())) {}
  uint8_t* At(uint32_t x, uint32_t y, int bpp) const {
    return bytes + static_cast<size_t>(y) * row + x * bpp;
  }
  uint8_t* bytes;
  size_t row;
  uint32_t w, h;
};

bool Bound(const MTLShimBindings& b, int count) {
  for (int i = 0; i < count; ++i) {
    if (!b.textures[i] || !b.textures[i]->shimBytes())
      return false;
  }
  return true;
}

inline uint8_t ClampToByte(float v) {
  return static_cast<uint8_t>(v < 0 ? 0.0f : (v > 255.0f ? 255.0f : v));
}

// The same-size case: every pixel centre falls on a texel centre, so the
// samples are the texels themselves and the colour record folds into
// per-channel coefficients (a row pair per chroma row).
template <int kChromaPlanes>
void DirectRgbRow(const ZyCColorConversionRecord& cc,
                  const Sampler& src,
                  const Target& luma,
                  const Target& cb,
                  const Target& cr,
                  uint32_t y,
                  uint32_t x_begin,
                  uint32_t x_end) {
  const float kg = 1.0f - cc.Kr - cc.Kb;
  const float yr = cc.Kr * cc.yMulti, yg = kg * cc.yMulti,
              yb = cc.Kb * cc.yMulti;
  const float yoff = cc.yOffset * 255.0f + 0.5f;
  const uint8_t* row0 = src.bytes + static_cast<size_t>(y) * src.row;
  uint8_t* yrow = luma.At(0, y, 1);
  for (uint32_t x = x_begin; x < x_end; ++x) {
    const uint8_t* p = row0 + 4 * x;
    yrow[x] = ClampToByte(p[2] * yr + p[1] * yg + p[0] * yb + yoff);
  }
  if (y & 1)
    return;
  const uint32_t y1 = y + 1 < luma.h ? y + 1 : luma.h - 1;
  const uint8_t* row1 = src.bytes + static_cast<size_t>(y1) * src.row;
  // Cb = (B - Y) / (1 - Kb) * uvMulti + uvOffset, a weighted sum of the
  // mean of the four texels; the same for Cr.
  const float sb = cc.uvMulti / (1.0f - cc.Kb) * 0.25f;
  const float sr = cc.uvMulti / (1.0f - cc.Kr) * 0.25f;
  const float br = -cc.Kr * sb, bg = -kg * sb, bb = (1.0f - cc.Kb) * sb;
  const float rr = (1.0f - cc.Kr) * sr, rg = -kg * sr, rb = -cc.Kb * sr;
  const float uvoff = cc.uvOffset * 255.0f + 0.5f;
  uint8_t* cbrow = cb.At(0, y / 2, kChromaPlanes == 1 ? 2 : 1);
  uint8_t* crrow = cr.At(0, y / 2, 1);
  for (uint32_t x = (x_begin + 1) & ~1u; x < x_end; x += 2) {
    const uint32_t x1 = x + 1 < luma.w ? x + 1 : luma.w - 1;
    const uint8_t* a = row0 + 4 * x;
    const uint8_t* b = row0 + 4 * x1;
    const uint8_t* c = row1 + 4 * x;
    const uint8_t* d = row1 + 4 * x1;
    const float r = float(a[2] + b[2] + c[2] + d[2]);
    const float g = float(a[1] + b[1] + c[1] + d[1]);
    const float bl = float(a[0] + b[0] + c[0] + d[0]);
    const uint8_t vb = ClampToByte(r * br + g * bg + bl * bb + uvoff);
    const uint8_t vr = ClampToByte(r * rr + g * rg + bl * rb + uvoff);
    if (kChromaPlanes == 1) {
      cbrow[x] = vb;
      cbrow[x + 1] = vr;
    } else {
      cbrow[x / 2] = vb;
      crrow[x / 2] = vr;
    }
  }
}

// BGRA to 4:2:0; `chroma_planes` 1 (interleaved) or 2 (Cb, Cr).
template <int kChromaPlanes>
void RgbRow(const MTLShimBindings& b,
            uint32_t y,
            uint32_t x_begin,
            uint32_t x_end) {
  if (!Bound(b, 2 + kChromaPlanes) || !b.buffers[0])
    return;
  ZyCColorConversionRecord cc;
  memcpy(&cc, b.buffers[0], sizeof(cc));
  const Sampler src(b.textures[0]);
  const Target luma(b.textures[1]);
  const Target cb(b.textures[2]);
  const Target cr(b.textures[kChromaPlanes == 2 ? 3 : 2]);
  if (y >= luma.h)
    return;
  if (x_end > luma.w)
    x_end = luma.w;
  const float kg = 1.0f - cc.Kr - cc.Kb;
  const float w2 = 2.0f * luma.w;
  const float h2 = 2.0f * luma.h;
  if (src.w == static_cast<int>(luma.w) && src.h == static_cast<int>(luma.h) &&
      src.format == zy_shim::MTLPixelFormatBGRA8Unorm) {
    DirectRgbRow<kChromaPlanes>(cc, src, luma, cb, cr, y, x_begin, x_end);
    return;
  }
  auto sample = [&](uint32_t sx, uint32_t sy, float out[3]) {
    src.Sample((2.0f * sx + 1) / w2, (2.0f * sy + 1) / h2, out);
  };
  const float inv = 1.0f / 255.0f;
  uint8_t* yrow = luma.At(0, y, 1);
  for (uint32_t x = x_begin; x < x_end; ++x) {
    float c[3];
    sample(x, y, c);
    yrow[x] =
        Unorm((c[0] * cc.Kr + c[1] * kg + c[2] * cc.Kb) * inv * cc.yMulti +
              cc.yOffset);
    if ((x & 1) || (y & 1))
      continue;
    float s[3] = {c[0], c[1], c[2]};
    float t[3];
    sample(x + 1, y, t);
    for (int i = 0; i < 3; ++i)
      s[i] += t[i];
    sample(x, y + 1, t);
    for (int i = 0; i < 3; ++i)
      s[i] += t[i];
    sample(x + 1, y + 1, t);
    const float r = (s[0] + t[0]) * 0.25f * inv;
    const float g = (s[1] + t[1]) * 0.25f * inv;
    const float bl = (s[2] + t[2]) * 0.25f * inv;
    const float ya = r * cc.Kr + g * kg + bl * cc.Kb;
    const float vb = (bl - ya) / (1.0f - cc.Kb) * cc.uvMulti + cc.uvOffset;
    const float vr = (r - ya) / (1.0f - cc.Kr) * cc.uvMulti + cc.uvOffset;
    if (kChromaPlanes == 1) {
      uint8_t* p = cb.At(x / 2, y / 2, 2);
      p[0] = Unorm(vb);
      p[1] = Unorm(vr);
    } else {
      *cb.At(x / 2, y / 2, 1) = Unorm(vb);
      *cr.At(x / 2, y / 2, 1) = Unorm(vr);
    }
  }
}

// 4:2:0 resampled into I420; `kSourcePlanes` 2 (NV12) or 3 (I420).
template <int kSourcePlanes>
void YuvRow(const MTLShimBindings& b,
            uint32_t y,
            uint32_t x_begin,
            uint32_t x_end) {
  if (!Bound(b, kSourcePlanes + 3))
    return;
  const Sampler sy(b.textures[0]);
  const Sampler su(b.textures[1]);
  const Sampler sv(b.textures[kSourcePlanes == 3 ? 2 : 1]);
  const Target luma(b.textures[kSourcePlanes]);
  const Target cb(b.textures[kSourcePlanes + 1]);
  const Target cr(b.textures[kSourcePlanes + 2]);
  if (y >= luma.h)
    return;
  if (x_end > luma.w)
    x_end = luma.w;
  const float inv = 1.0f / 255.0f;
  const float v = (2.0f * y + 1) / (2.0f * luma.h);
  for (uint32_t x = x_begin; x < x_end; ++x) {
    const float u = (2.0f * x + 1) / (2.0f * luma.w);
    float c[3];
    sy.Sample(u, v, c);
    *luma.At(x, y, 1) = Unorm(c[0] * inv);
    if ((x & 1) || (y & 1))
      continue;
    float p[3];
    su.Sample(u, v, p);
    *cb.At(x / 2, y / 2, 1) = Unorm(p[0] * inv);
    if (kSourcePlanes == 3)
      sv.Sample(u, v, p);
    *cr.At(x / 2, y / 2, 1) = Unorm((kSourcePlanes == 3 ? p[0] : p[1]) * inv);
  }
}

zy_shim::MTLShimFunctionDef Kernel(const char* name,
                                   zy_shim::MTLShimComputeRow row,
                                   bool takesColorConversion) {
  zy_shim::MTLShimFunctionDef def;
  def.name = name;
  def.functionType = zy_shim::MTLFunctionTypeKernel;
  def.compute = row;
  if (takesColorConversion) {
    zy_shim::MTLArgument arg;
    arg.name = "colorConversion";
    arg.index = 0;
    arg.bufferDataType = zy_shim::MTLDataTypeStruct;
    arg.bufferDataSize = sizeof(ZyCColorConversionRecord);
    def.arguments.push_back(arg);
  }
  return def;
}

}  // namespace

const char* PixelTransferKernelSource() {
  return kSource;
}

void RegisterPixelTransferKernels() {
  static std::once_flag once;
  std::call_once(once, [] {
    zy_shim::MTLShimRegisterLibrarySource(
        kSource, {Kernel(kKernelRGBToI420, &RgbRow<2>, true),
                  Kernel(kKernelRGBToNV12, &RgbRow<1>, true),
                  Kernel(kKernelNV12ToI420, &YuvRow<2>, false),
                  Kernel(kKernelI420ToI420, &YuvRow<3>, false)});
  });
}

}  // namespace mavel
