#include "video/mac/Preprocess/zyc_sharp_filter.h"

namespace mavel {

std::string ZyCSharpFilter::vertexShaderString() const {
  return "attribute vec4 position; attribute vec4 inputTextureCoordinate; "
         "uniform float imageWidthFactor; uniform float imageHeightFactor; "
         "uniform float sharpness; varying vec2 textureCoordinate; varying "
         "vec2 leftTextureCoordinate; varying vec2 rightTextureCoordinate; "
         "varying vec2 topTextureCoordinate; varying vec2 "
         "bottomTextureCoordinate; varying float centerMultiplier; varying "
         "float edgeMultiplier; void main() { gl_Position = position; vec2 "
         "widthStep = vec2(imageWidthFactor, 0.0); vec2 heightStep = "
         "vec2(0.0, imageHeightFactor); textureCoordinate = "
         "inputTextureCoordinate.xy; leftTextureCoordinate = "
         "inputTextureCoordinate.xy - widthStep; rightTextureCoordinate = "
         "inputTextureCoordinate.xy + widthStep; topTextureCoordinate = "
         "inputTextureCoordinate.xy + heightStep; bottomTextureCoordinate = "
         "inputTextureCoordinate.xy - heightStep; centerMultiplier = 1.0 + "
         "4.0 * sharpness; edgeMultiplier = sharpness; }";
}

std::string ZyCSharpFilter::fragmentShaderString() const {
  return "precision highp float; varying vec2 textureCoordinate; varying "
         "vec2 leftTextureCoordinate; varying vec2 rightTextureCoordinate; "
         "varying vec2 topTextureCoordinate; varying vec2 "
         "bottomTextureCoordinate; varying float centerMultiplier; varying "
         "float edgeMultiplier; uniform sampler2D inputImageTexture; void "
         "main() { vec4 o = texture2D(inputImageTexture, textureCoordinate); "
         "vec3 around = texture2D(inputImageTexture, "
         "leftTextureCoordinate).rgb + texture2D(inputImageTexture, "
         "rightTextureCoordinate).rgb + texture2D(inputImageTexture, "
         "topTextureCoordinate).rgb + texture2D(inputImageTexture, "
         "bottomTextureCoordinate).rgb; vec3 sharp = o.rgb * "
         "centerMultiplier - around * edgeMultiplier; gl_FragColor = "
         "vec4(mix(o.rgb, sharp, o.a), 1.0); }";
}

void ZyCSharpFilter::setUniformsForFilter(ZyCBeautifyBaseFilter* filter,
                                          ZyCSize fboSize) {
  if (fboSize.width <= 0 || fboSize.height <= 0)
    return;
  program()->setFloat(static_cast<float>(sharpness_), "sharpness");
  program()->setFloat(static_cast<float>(1.0 / fboSize.width),
                      "imageWidthFactor");
  program()->setFloat(static_cast<float>(1.0 / fboSize.height),
                      "imageHeightFactor");
}

}  // namespace mavel
