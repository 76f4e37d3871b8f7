#include "video/mac/Preprocess/zyc_lumo_filter.h"

#include <math.h>

#include <algorithm>

namespace mavel {

LmBeautyBlurFilter::LmBeautyBlurFilter(std::shared_ptr<ZyIGlContext> context)
    : ZyCBeautifyBaseFilter(context),
      lumoBeautyBlurFilter1_(std::make_unique<ZyCBeautifyBaseFilter>(context)),
      lumoBeautyBlurFilter2_(std::make_unique<ZyCBeautifyBaseFilter>(context)) {
  for (ZyCBeautifyBaseFilter* pass :
       {lumoBeautyBlurFilter1_.get(), lumoBeautyBlurFilter2_.get()}) {
    pass->setVertexShaderString(blurVertexText());
    pass->setFragmentShaderString(blurFragmentText());
    pass->setDelegate(this);
    pass->setSharesOutputWithPixelBuffer(false);
  }
}

// static
const char* LmBeautyBlurFilter::blurVertexText() {
  return "attribute vec4 position; attribute vec4 inputTextureCoordinate; "
         "uniform float texelWidthOffset; uniform float texelHeightOffset; "
         "varying vec2 textureCoordinate; varying vec2 blurCoordinates[8]; "
         "void main() { gl_Position = position; vec2 offsetStep = "
         "vec2(texelWidthOffset, texelHeightOffset); textureCoordinate = "
         "inputTextureCoordinate.xy; for (int k = 0; k < 4; k++) { "
         "blurCoordinates[2 * k] = inputTextureCoordinate.xy - float(k + 1) "
         "* offsetStep; blurCoordinates[2 * k + 1] = inputTextureCoordinate.xy "
         "+ "
         "float(k + 1) * offsetStep; } }";
}

// A sum times 0.1111 rather than a division by nine.
// static
const char* LmBeautyBlurFilter::blurFragmentText() {
  return "precision mediump float; uniform sampler2D inputImageTexture; "
         "varying highp vec2 textureCoordinate; varying highp vec2 "
         "blurCoordinates[8]; void main() { vec3 sum = "
         "texture2D(inputImageTexture, textureCoordinate).rgb; for (int k = "
         "0; k < 8; k++) { sum += texture2D(inputImageTexture, "
         "blurCoordinates[k]).rgb; } gl_FragColor = vec4(sum * 0.1111, 1.0); "
         "}";
}

std::shared_ptr<ZyCVideoFrame> LmBeautyBlurFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<ZyCVideoFrame> vertical =
      lumoBeautyBlurFilter1_->processVideoFrame(frame);
  if (!vertical)
    return nullptr;
  return lumoBeautyBlurFilter2_->processVideoFrame(vertical);
}

void LmBeautyBlurFilter::setOutputSize(ZyCSize size) {
  ZyCBeautifyBaseFilter::setOutputSize(size);
  lumoBeautyBlurFilter1_->setOutputSize(size);
  lumoBeautyBlurFilter2_->setOutputSize(size);
}

void LmBeautyBlurFilter::setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                                              ZyCSize fboSize) {
  ZyCGlProgram* program = filter->program().get();
  if (!program || fboSize.width <= 0 || fboSize.height <= 0)
    return;
  if (filter == lumoBeautyBlurFilter1_.get()) {
    program->setFloat(0, "texelWidthOffset");
    program->setFloat(
        static_cast<float>(verticalTexelSpacing_ / fboSize.height),
        "texelHeightOffset");
  } else if (filter == lumoBeautyBlurFilter2_.get()) {
    program->setFloat(
        static_cast<float>(horizontalTexelSpacing_ / fboSize.width),
        "texelWidthOffset");
    program->setFloat(0, "texelHeightOffset");
  }
}

LmBeautySmoothFilter::LmBeautySmoothFilter(
    std::shared_ptr<ZyIGlContext> context)
    : ZyCThreeInputFilter(std::move(context)), sharpenSize_{360, 640} {}

std::string LmBeautySmoothFilter::vertexShaderString() const {
  return "attribute vec4 position; attribute vec4 inputTextureCoordinate; "
         "attribute vec4 inputTextureCoordinate2; attribute vec4 "
         "inputTextureCoordinate3; uniform float texelWidthOffset; uniform "
         "float texelHeightOffset; varying vec2 textureCoordinate; varying "
         "vec2 neighbours[8]; void main() { gl_Position = position; vec2 c = "
         "inputTextureCoordinate.xy; float tw = texelWidthOffset; float th = "
         "texelHeightOffset; textureCoordinate = c; neighbours[0] = c - "
         "vec2(tw, 0.0); neighbours[1] = c + vec2(tw, 0.0); neighbours[2] = "
         "c - vec2(0.0, th); neighbours[3] = c + vec2(0.0, th); neighbours[4] "
         "= c + vec2(tw, th); neighbours[5] = c - vec2(tw, th); neighbours[6] "
         "= c + vec2(-tw, th); neighbours[7] = c - vec2(-tw, th); }";
}

// The whitening weight is the degree itself, capped at 0.8.
std::string LmBeautySmoothFilter::fragmentShaderString() const {
  return "precision mediump float; varying highp vec2 textureCoordinate; "
         "varying highp vec2 neighbours[8]; uniform sampler2D "
         "inputImageTexture; uniform sampler2D inputImageTexture2; uniform "
         "sampler2D inputImageTexture3; uniform float blurStrength; uniform "
         "float sharpenStrength; uniform float whitenStrength; uniform float "
         "redStrength; const mat3 saturateMatrix = mat3(1.1102, -0.0598, "
         "-0.061, -0.0774, 1.0826, -0.1186, -0.0228, -0.0228, 1.1772); void "
         "main() { vec4 i = texture2D(inputImageTexture, textureCoordinate); "
         "vec3 m = texture2D(inputImageTexture2, textureCoordinate).rgb; "
         "vec3 v = texture2D(inputImageTexture3, textureCoordinate).rgb; "
         "float p = clamp((min(i.r, m.r - 0.1) - 0.2) * 4.0, 0.0, 1.0); "
         "float mv = (v.r + v.g + v.b) / 3.0; float k = (1.0 - mv / (mv + "
         "0.1)) * p; vec3 smoothed = mix(i.rgb, m, k * blurStrength); vec3 "
         "axial = vec3(0.0); vec3 diagonal = vec3(0.0); for (int n = 0; n < "
         "4; n++) { axial += texture2D(inputImageTexture, "
         "neighbours[n]).rgb; diagonal += texture2D(inputImageTexture, "
         "neighbours[n + 4]).rgb; } vec3 hp = i.rgb - (0.25 * i.rgb + 0.125 "
         "* axial + 0.0625 * diagonal); vec3 sharpened = clamp(smoothed + "
         "hp.g + hp * max(0.0, mv - 0.05) / (mv + 0.1), 0.0, 1.0); vec3 sc = "
         "clamp(mix(smoothed, sharpened, sharpenStrength), 0.0, 1.0); vec3 w "
         "= (sc - 0.5) * (1.0 + whitenStrength * 0.125) + 0.5; highp float d "
         "= 4.0 * max(max(w.r, w.g), w.b) * whitenStrength + 0.00001; w = "
         "log(1.0 + d * w) / log(d + 1.0); w = mix(sc, w, min(d, 0.8)); "
         "vec3 u = mix(w, w * saturateMatrix, redStrength * 0.7); "
         "gl_FragColor = vec4(u, i.a); }";
}

void LmBeautySmoothFilter::setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                                                ZyCSize fboSize) {
  ZyCGlProgram* p = program().get();
  if (sharpenSize_.width != 0 || sharpenSize_.height != 0) {
    p->setFloat(static_cast<float>(1.0 / sharpenSize_.width),
                "texelWidthOffset");
    p->setFloat(static_cast<float>(1.0 / sharpenSize_.height),
                "texelHeightOffset");
  } else if (fboSize.width > 0 && fboSize.height > 0) {
    p->setFloat(static_cast<float>(1.0 / fboSize.width), "texelWidthOffset");
    p->setFloat(static_cast<float>(1.0 / fboSize.height), "texelHeightOffset");
  }
  p->setFloat(static_cast<float>(blurStrength_), "blurStrength");
  p->setFloat(static_cast<float>(0.3 * blurStrength_ * blurStrength_),
              "sharpenStrength");
  p->setFloat(static_cast<float>(whitenStrength_), "whitenStrength");
  p->setFloat(static_cast<float>(redStrength_), "redStrength");
}

ZyCLumoFilter::ZyCLumoFilter(std::shared_ptr<ZyIGlContext> context)
    : ZyCBeautifyBaseFilter(context),
      smoothBlurFilter_(std::make_unique<LmBeautyBlurFilter>(context)),
      borderBlurFilter_(std::make_unique<LmBeautyBlurFilter>(context)),
      borderFilter_(std::make_unique<ZyCTwoInputFilter>(context)),
      smoothFilter_(std::make_unique<LmBeautySmoothFilter>(context)) {
  for (LmBeautyBlurFilter* blur :
       {smoothBlurFilter_.get(), borderBlurFilter_.get()}) {
    blur->setVerticalTexelSpacing(1.5f);
    blur->setHorizontalTexelSpacing(1.5f);
  }
  borderFilter_->setVertexShaderString(differenceVertexText());
  borderFilter_->setFragmentShaderString(differenceFragmentText());
  borderFilter_->setSharesOutputWithPixelBuffer(false);
}

// The second coordinate is declared for the two-input draw, not read.
// static
const char* ZyCLumoFilter::differenceVertexText() {
  return "attribute vec4 position; attribute vec4 inputTextureCoordinate; "
         "attribute vec4 inputTextureCoordinate2; varying vec2 "
         "textureCoordinate; void main() { gl_Position = position; "
         "textureCoordinate = inputTextureCoordinate.xy; }";
}

// A difference of 1/7.07 already saturates.
// static
const char* ZyCLumoFilter::differenceFragmentText() {
  return "precision mediump float; varying highp vec2 textureCoordinate; "
         "uniform sampler2D inputImageTexture; uniform sampler2D "
         "inputImageTexture2; void main() { vec3 d = "
         "(texture2D(inputImageTexture, textureCoordinate).rgb - "
         "texture2D(inputImageTexture2, textureCoordinate).rgb) * 7.07; "
         "gl_FragColor = vec4(min(d * d, vec3(1.0)), 1.0); }";
}

// static
ZyCSize ZyCLumoFilter::reducedSize(double width, double height) {
  const double shortSide = std::min(width, height);
  if (shortSide <= 0)
    return {width, height};
  const double t = std::min(360.0 / shortSide, 1.0);
  return {round(width * t), round(height * t)};
}

std::shared_ptr<ZyCVideoFrame> ZyCLumoFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (!frame || !frame->textureData())
    return nullptr;
  const ZyCSize reduced =
      reducedSize(static_cast<double>(frame->textureData()->width()),
                  static_cast<double>(frame->textureData()->height()));
  borderFilter_->setOutputSize(reduced);
  smoothBlurFilter_->setOutputSize(reduced);
  borderBlurFilter_->setOutputSize(reduced);
  smoothFilter_->setBlurStrength(beautyLevel());
  smoothFilter_->setWhitenStrength(whitenessLevel());
  smoothFilter_->setRedStrength(ruddinessLevel());
  std::shared_ptr<ZyCVideoFrame> mean =
      smoothBlurFilter_->processVideoFrame(frame);
  if (!mean)
    return nullptr;
  std::shared_ptr<ZyCVideoFrame> diff =
      borderFilter_->processVideoFrame(frame, mean);
  if (!diff)
    return nullptr;
  std::shared_ptr<ZyCVideoFrame> var =
      borderBlurFilter_->processVideoFrame(diff);
  if (!var)
    return nullptr;
  return smoothFilter_->processVideoFrame1(frame, mean, var);
}

}  // namespace mavel
