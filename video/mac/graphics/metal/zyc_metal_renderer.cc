#include "video/mac/graphics/metal/zyc_metal_renderer.h"

#include <string.h>

#include <map>
#include <mutex>

#include "video/common/video_defines.h"
#include "video/mac/graphics/gl/zyc_bgra_drawer.h"
#include "video/mac/graphics/metal/zyc_metal_shaders.h"

namespace mavel {
namespace {

using zy_shim::CVPixelBufferRef;

const char kNV12Fragment[] = R"MSL(typedef struct {
  float3x3 matrix;
  float3 offset;
} ColorConversion;
fragment float4 fragmentFunc(Varyings in [[stage_in]],
    texture2d<float, access::sample> yTexture [[texture(0)]],
    texture2d<float, access::sample> cbcrTexture [[texture(1)]],
    constant ColorConversion &colorConversion [[buffer(0)]]) {
  constexpr sampler s(address::clamp_to_edge, filter::linear);
  float3 ycbcr = float3(yTexture.sample(s, in.texcoord).r,
                        cbcrTexture.sample(s, in.texcoord).rg);
  float3 rgb = colorConversion.matrix * (ycbcr + colorConversion.offset);
  return float4(rgb, 1.0);
})MSL";

const char kI420Fragment[] = R"MSL(typedef struct {
  float3x3 matrix;
  float3 offset;
} ColorConversion;
fragment float4 fragmentFunc(Varyings in [[stage_in]],
    texture2d<float, access::sample> yTexture [[texture(0)]],
    texture2d<float, access::sample> cbTexture [[texture(1)]],
    texture2d<float, access::sample> crTexture [[texture(2)]],
    constant ColorConversion &colorConversion [[buffer(0)]]) {
  constexpr sampler s(address::clamp_to_edge, filter::linear);
  float3 ycbcr = float3(yTexture.sample(s, in.texcoord).r,
                        cbTexture.sample(s, in.texcoord).r,
                        crTexture.sample(s, in.texcoord).r);
  float3 rgb = colorConversion.matrix * (ycbcr + colorConversion.offset);
  return float4(rgb, 1.0);
})MSL";

void YuvToRgb(const zy_shim::MTLShimBindings& b,
              const float ycbcr[3],
              float rgba[4]) {
  SimdColorConversion cc;
  memcpy(&cc, b.buffers[0], sizeof(cc));
  const float in[3] = {ycbcr[0] + cc.offset[0], ycbcr[1] + cc.offset[1],
                       ycbcr[2] + cc.offset[2]};
  for (int r = 0; r < 3; ++r)
    rgba[r] = cc.matrix[r] * in[0] + cc.matrix[4 + r] * in[1] +
              cc.matrix[8 + r] * in[2];
  rgba[3] = 1;
}

void Nv12Fragment(const zy_shim::MTLShimBindings& b,
                  float u,
                  float v,
                  float rgba[4]) {
  if (!b.buffers[0])
    return;
  float y[4], c[4];
  zy_shim::MTLShimSample(b.textures[0], u, v, y);
  zy_shim::MTLShimSample(b.textures[1], u, v, c);
  const float ycbcr[3] = {y[0], c[0], c[1]};
  YuvToRgb(b, ycbcr, rgba);
}

void I420Fragment(const zy_shim::MTLShimBindings& b,
                  float u,
                  float v,
                  float rgba[4]) {
  if (!b.buffers[0])
    return;
  float y[4], cb[4], cr[4];
  zy_shim::MTLShimSample(b.textures[0], u, v, y);
  zy_shim::MTLShimSample(b.textures[1], u, v, cb);
  zy_shim::MTLShimSample(b.textures[2], u, v, cr);
  const float ycbcr[3] = {y[0], cb[0], cr[0]};
  YuvToRgb(b, ycbcr, rgba);
}

void RegisterYuvShaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    zy_shim::MTLArgument arg;
    arg.name = "colorConversion";
    arg.index = 0;
    arg.bufferDataType = zy_shim::MTLDataTypeStruct;
    arg.bufferDataSize = sizeof(SimdColorConversion);
    RegisterMetalShaderSource(kNV12Fragment, &Nv12Fragment, {arg});
    RegisterMetalShaderSource(kI420Fragment, &I420Fragment, {arg});
  });
}

bool IsNv12(zy_shim::OSType f) {
  return f == zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         f == zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}
bool IsI420(zy_shim::OSType f) {
  return f == zy_shim::kCVPixelFormatType_420YpCbCr8Planar ||
         f == zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange;
}

}  // namespace

ZyCMetalPixelBufferUploader* ZyCMetalBaseRenderer::pixelBufferUploader() {
  if (!pixelBufferUploader_)
    pixelBufferUploader_ =
        std::make_unique<ZyCMetalPixelBufferUploader>(context_);
  return pixelBufferUploader_.get();
}

ZyCMetalYuvRenderer::ZyCMetalYuvRenderer(
    std::shared_ptr<ZyCMetalContext> context,
    bool i420)
    : ZyCMetalBaseRenderer(std::move(context)), i420_(i420) {}

const char* ZyCMetalYuvRenderer::FragmentSource(bool i420) {
  return i420 ? kI420Fragment : kNV12Fragment;
}

std::shared_ptr<ZyCMetalRenderKernel> ZyCMetalYuvRenderer::renderKernel() {
  if (!renderKernel_) {
    RegisterYuvShaders();
    renderKernel_ = ZyCMetalRenderKernel::kernelWithSource(
        ZyCMetalShaders::buildShaderSourceWithFragmentSource(
            FragmentSource(i420_)),
        context(), ZyCMetalShaders::defaultVertexFuncName(),
        ZyCMetalShaders::defaultFragmentFuncName());
  }
  return renderKernel_;
}

void ZyCMetalYuvRenderer::uploadPixelBuffer(CVPixelBufferRef pixelBuffer) {
  colorConversion_ = video::GetColorConversionFromPixelBuffer(pixelBuffer);
  textures_ = pixelBufferUploader()->uploadPixelBuffer(pixelBuffer);
}

void ZyCMetalYuvRenderer::uploadNativePixelFrame(
    const std::shared_ptr<video::NativePixelFrame>& frame) {
  if (!frame)
    return;
  colorConversion_ =
      video::GetColorConversion(frame->GetColorSpace(), frame->GetColorRange());
  textures_ = pixelBufferUploader()->uploadNativePixelFrame(frame);
}

std::shared_ptr<zy_shim::MTLCommandBuffer> ZyCMetalYuvRenderer::drawToTarget(
    ZyCMetalRenderTarget* target,
    ZyCRenderCoordinate* coordinate) {
  if (textures_.empty() || !colorConversion_)
    return nullptr;
  std::shared_ptr<ZyCMetalRenderKernel> kernel = renderKernel();
  if (!kernel)
    return nullptr;
  const std::map<std::string, ZyCMetalParameter> parameters = {
      {"colorConversion", {nullptr, colorConversion_}}};
  return kernel->renderTextures(textures_, target, &parameters, coordinate);
}

void ZyCMetalRGBRenderer::uploadPixelBuffer(CVPixelBufferRef pixelBuffer) {
  const char* channel = pixelBuffer
                            ? zy_shim::CVBufferGetAttachment(
                                  pixelBuffer, kZyColorChannelKey, nullptr)
                            : nullptr;
  swapColorChannels_ = channel && strcmp(channel, kZyColorRGBAValue) == 0;
  textures_ = pixelBufferUploader()->uploadPixelBuffer(pixelBuffer);
}

void ZyCMetalRGBRenderer::uploadNativePixelFrame(
    const std::shared_ptr<video::NativePixelFrame>& frame) {
  textures_ = pixelBufferUploader()->uploadNativePixelFrame(frame);
}

std::shared_ptr<zy_shim::MTLCommandBuffer> ZyCMetalRGBRenderer::drawToTarget(
    ZyCMetalRenderTarget* target,
    ZyCRenderCoordinate* coordinate) {
  if (textures_.empty() || !context())
    return nullptr;
  std::shared_ptr<ZyCMetalRenderKernel> kernel =
      swapColorChannels_ ? context()->sharedRGBARenderKernel()
                         : context()->sharedBGRARenderKernel();
  if (!kernel)
    return nullptr;
  return kernel->renderTextures(textures_, target, nullptr, coordinate);
}

std::shared_ptr<zy_shim::MTLCommandBuffer>
ZyCMetalRGBRenderer::drawMetalTexture(
    std::shared_ptr<zy_shim::MTLTexture> texture,
    ZyCMetalRenderTarget* target,
    ZyCRenderCoordinate* coordinate) {
  if (!texture || !context())
    return nullptr;
  std::shared_ptr<ZyCMetalRenderKernel> kernel =
      context()->sharedBGRARenderKernel();
  if (!kernel)
    return nullptr;
  return kernel->renderTextures({std::move(texture)}, target, nullptr,
                                coordinate);
}

void ZyCMetalRenderer::updateRenderWithFormatIfNeed(zy_shim::OSType format) {
  uint64_t type = kBase;
  if (IsNv12(format))
    type = kNV12;
  else if (format == zy_shim::kCVPixelFormatType_32BGRA)
    type = kRGB;
  else if (IsI420(format))
    type = kI420;
  if (rendererImpl_ && rendererImpl_->rendererType() == type)
    return;
  switch (type) {
    case kNV12:
      rendererImpl_ = std::make_unique<ZyCMetalYuvRenderer>(context_, false);
      break;
    case kI420:
      rendererImpl_ = std::make_unique<ZyCMetalYuvRenderer>(context_, true);
      break;
    case kRGB:
      rendererImpl_ = std::make_unique<ZyCMetalRGBRenderer>(context_);
      break;
    default:
      rendererImpl_.reset();
  }
}

void ZyCMetalRenderer::uploadPixelBuffer(CVPixelBufferRef pixelBuffer) {
  if (!pixelBuffer)
    return;
  updateRenderWithFormatIfNeed(
      zy_shim::CVPixelBufferGetPixelFormatType(pixelBuffer));
  if (rendererImpl_)
    rendererImpl_->uploadPixelBuffer(pixelBuffer);
}

void ZyCMetalRenderer::uploadNativePixelFrame(
    const std::shared_ptr<video::NativePixelFrame>& frame) {
  if (!frame)
    return;
  const int32_t f = frame->GetPixelFormat();
  updateRenderWithFormatIfNeed(
      f == video::kPixelFormatNV12
          ? zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
      : f == video::kPixelFormatI420
          ? zy_shim::kCVPixelFormatType_420YpCbCr8Planar
          : zy_shim::kCVPixelFormatType_32BGRA);
  if (rendererImpl_)
    rendererImpl_->uploadNativePixelFrame(frame);
}

std::shared_ptr<zy_shim::MTLCommandBuffer> ZyCMetalRenderer::drawToTarget(
    ZyCMetalRenderTarget* target,
    ZyCRenderCoordinate* coordinate) {
  return rendererImpl_ ? rendererImpl_->drawToTarget(target, coordinate)
                       : nullptr;
}

std::shared_ptr<zy_shim::MTLCommandBuffer> ZyCMetalRenderer::drawMetalTexture(
    std::shared_ptr<zy_shim::MTLTexture> texture,
    ZyCMetalRenderTarget* target,
    ZyCRenderCoordinate* coordinate) {
  updateRenderWithFormatIfNeed(zy_shim::kCVPixelFormatType_32BGRA);
  return rendererImpl_ ? rendererImpl_->drawMetalTexture(std::move(texture),
                                                         target, coordinate)
                       : nullptr;
}

}  // namespace mavel
