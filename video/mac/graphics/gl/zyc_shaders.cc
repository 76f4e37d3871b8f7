#include "video/mac/graphics/gl/zyc_shaders.h"

#include <string>

namespace mavel {

namespace {

// Pieces several effect texts share.
constexpr char kRgb2Hsv[] =
    "highp vec3 rgb2hsv(highp vec3 c) { highp vec4 K = vec4(0.0, -1.0 / 3.0, "
    "2.0 / 3.0, -1.0); highp vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, "
    "K.xy), step(c.b, c.g)); highp vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, "
    "p.yzx), step(p.x, c.r)); highp float d = q.x - min(q.w, q.y); highp "
    "float e = 1.0e-10; return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), "
    "d / (q.x + e), q.x); } ";
constexpr char kSaturateMatrix[] =
    "const highp mat3 saturateMatrix = mat3(1.1102, -0.0598, -0.061, "
    "-0.0774, 1.0826, -0.1186, -0.0228, -0.0228, 1.1772); ";

}  // namespace

const char* ZyCShaders::basicVertex() {
  return "attribute vec4 position; attribute vec4 inputTextureCoordinate; "
         "varying vec2 textureCoordinate; void main() { gl_Position = "
         "position; textureCoordinate = inputTextureCoordinate.xy; }";
}

const char* ZyCShaders::twoInputVertex() {
  return "attribute vec4 position; attribute vec4 inputTextureCoordinate; "
         "attribute vec4 inputTextureCoordinate2; varying vec2 "
         "textureCoordinate; varying vec2 textureCoordinate2; void main() { "
         "gl_Position = position; textureCoordinate = "
         "inputTextureCoordinate.xy; textureCoordinate2 = "
         "inputTextureCoordinate2.xy; }";
}

const char* ZyCShaders::basicFragment() {
  return "varying highp vec2 textureCoordinate; uniform sampler2D "
         "inputImageTexture; void main() { gl_FragColor = "
         "texture2D(inputImageTexture, textureCoordinate); }";
}

const char* ZyCShaders::rgbRenderFragment() {
  return "varying highp vec2 textureCoordinate; uniform sampler2D "
         "rgbaTexture; void main() { mediump vec3 rgb = "
         "texture2D(rgbaTexture, textureCoordinate).rgb; gl_FragColor = "
         "vec4(rgb, 1); }";
}

const char* ZyCShaders::rgbSwapChannelsRenderFragment() {
  return "varying highp vec2 textureCoordinate; uniform sampler2D "
         "rgbaTexture; void main() { mediump vec3 rgb = "
         "texture2D(rgbaTexture, textureCoordinate).bgr; gl_FragColor = "
         "vec4(rgb, 1); }";
}

// The chroma plane is a luminance-alpha texture: red is Cb, alpha Cr.
const char* ZyCShaders::nv12RenderFragment() {
  return "varying highp vec2 textureCoordinate; uniform sampler2D yTexture; "
         "uniform sampler2D uTexture; uniform mediump mat3 "
         "colorConversionMatrix; uniform mediump vec3 colorConversionOffset; "
         "void main() { mediump vec3 yuv; yuv.x = texture2D(yTexture, "
         "textureCoordinate).r; yuv.yz = texture2D(uTexture, "
         "textureCoordinate).ra; mediump vec3 rgb = colorConversionMatrix * "
         "(yuv + colorConversionOffset); gl_FragColor = vec4(rgb, 1); }";
}

const char* ZyCShaders::i420RenderFragment() {
  return "varying highp vec2 textureCoordinate; uniform sampler2D yTexture; "
         "uniform sampler2D uTexture; uniform sampler2D vTexture; uniform "
         "mediump mat3 colorConversionMatrix; uniform mediump vec3 "
         "colorConversionOffset; void main() { mediump vec3 yuv; yuv.x = "
         "texture2D(yTexture, textureCoordinate).r; yuv.y = "
         "texture2D(uTexture, textureCoordinate).r; yuv.z = "
         "texture2D(vTexture, textureCoordinate).r; mediump vec3 rgb = "
         "colorConversionMatrix * (yuv + colorConversionOffset); "
         "gl_FragColor = vec4(rgb, 1); }";
}

const char* ZyCShaders::smoothHorizontalVertex() {
  return "attribute vec4 position; attribute vec4 inputTextureCoordinate; "
         "uniform mediump float texelWidthOffset; uniform mediump float "
         "texelHeightOffset; varying highp vec2 blurCoordinates[5]; void "
         "main() { gl_Position = position; highp vec2 offsetStep = "
         "vec2(texelWidthOffset, texelHeightOffset); for (int k = 0; k < 5; "
         "k++) { blurCoordinates[k] = inputTextureCoordinate.xy + "
         "vec2(float(k - 2), 0.0) * offsetStep; } }";
}

const char* ZyCShaders::smoothHorizontalFragment() {
  return "precision highp float; uniform sampler2D inputImageTexture; "
         "varying highp vec2 blurCoordinates[5]; void main() { vec4 sum = "
         "vec4(0.0); for (int k = 0; k < 5; k++) { sum += "
         "texture2D(inputImageTexture, blurCoordinates[k]); } gl_FragColor "
         "= sum / 5.0; }";
}

// Five vertical taps on input 1; a nine-tap cross on input 2.
const char* ZyCShaders::smoothVerticalVertex() {
  return "attribute vec4 position; attribute vec4 inputTextureCoordinate; "
         "attribute vec4 inputTextureCoordinate2; uniform mediump float "
         "texelWidthOffset; uniform mediump float texelHeightOffset; varying "
         "highp vec2 blurCoordinates[5]; varying highp vec2 "
         "blurCoordinates2[9]; void main() { gl_Position = position; highp "
         "vec2 offsetStep = vec2(texelWidthOffset, texelHeightOffset); for "
         "(int k "
         "= 0; k < 5; k++) { blurCoordinates[k] = inputTextureCoordinate.xy "
         "+ vec2(0.0, float(k - 2)) * offsetStep; blurCoordinates2[k] = "
         "inputTextureCoordinate2.xy + vec2(0.0, float(k - 2)) * offsetStep; } "
         "blurCoordinates2[5] = inputTextureCoordinate2.xy + vec2(-2.0, 0.0) "
         "* offsetStep; blurCoordinates2[6] = inputTextureCoordinate2.xy + "
         "vec2(-1.0, 0.0) * offsetStep; blurCoordinates2[7] = "
         "inputTextureCoordinate2.xy + vec2(1.0, 0.0) * offsetStep; "
         "blurCoordinates2[8] = inputTextureCoordinate2.xy + vec2(2.0, 0.0) "
         "* offsetStep; }";
}

const char* ZyCShaders::smoothVerticalFragment() {
  return "precision highp float; uniform sampler2D inputImageTexture; "
         "uniform sampler2D inputImageTexture2; uniform highp float "
         "smoothDegree; varying highp vec2 blurCoordinates[5]; varying highp "
         "vec2 blurCoordinates2[9]; void main() { vec4 sum = vec4(0.0); for "
         "(int k = 0; k < 5; k++) { sum += texture2D(inputImageTexture, "
         "blurCoordinates[k]); } vec4 result = sum / 5.0; float var = 0.0; "
         "float maskSum = 0.0; for (int k = 0; k < 9; k++) { vec4 s = "
         "texture2D(inputImageTexture2, blurCoordinates2[k]); float d = s.g "
         "- result.g; var += d * d; maskSum += s.a; } var = var / 9.0; float "
         "alpha = 1.0 - var / (var + 0.0036 * smoothDegree + 0.00001); float "
         "mask = maskSum / 9.0; gl_FragColor = vec4(result.rgb, mask * "
         "alpha); }";
}

const char* ZyCShaders::maskFragment() {
  static const std::string text =
      std::string(
          "precision highp float; varying highp vec2 textureCoordinate; "
          "uniform sampler2D inputImageTexture; ") +
      kRgb2Hsv +
      "float isSkin(vec3 c) { float y = (0.182604 * c.r + 0.614526 * c.g "
      "+ 0.061976 * c.b + 0.0625) * 255.0; float cb = (-0.100640 * c.r - "
      "0.338688 * c.g + 0.439327 * c.b + 0.5) * 255.0 - 109.0; float cr = "
      "(0.440654 * c.r - 0.400285 * c.g - 0.040370 * c.b + 0.5) * 255.0 - "
      "152.0; float x1 = ((819.0 * cr - 614.0 * cb) / 32.0 + 51.0) * 41.0 "
      "/ 1024.0; float y1 = ((819.0 * cr + 614.0 * cb) / 32.0 + 77.0) * "
      "73.0 / 1024.0; float value = x1 * x1 + y1 * y1; if (y < 100.0) { "
      "return value < 700.0 ? 1.0 : 0.0; } return value < 850.0 ? 1.0 : "
      "0.0; } void main() { vec4 source = texture2D(inputImageTexture, "
      "textureCoordinate); vec3 m = (source.rgb - 0.5) * 1.25 + 0.5; vec3 "
      "hsv = rgb2hsv(m); float degree = 10.0 * hsv.z + 0.00001; m = "
      "log(1.0 + degree * m) / log(degree + 1.0); hsv = rgb2hsv(m); float "
      "alpha = max(hsv.z, (hsv.z + isSkin(source.rgb)) * 0.5); "
      "gl_FragColor = vec4(source.rgb, alpha); }";
  return text.c_str();
}

const char* ZyCShaders::smoothMixFragment() {
  static const std::string text =
      std::string(
          "precision highp float; varying highp vec2 textureCoordinate; "
          "varying highp vec2 textureCoordinate2; uniform sampler2D "
          "inputImageTexture; uniform sampler2D inputImageTexture2; uniform "
          "highp float whiteDegree; uniform highp float ruddyDegree; ") +
      kRgb2Hsv + kSaturateMatrix +
      "void main() { vec4 smoothPixel = texture2D(inputImageTexture, "
      "textureCoordinate); vec4 source = texture2D(inputImageTexture2, "
      "textureCoordinate2); vec4 s = vec4(mix(source.rgb, smoothPixel.rgb, "
      "smoothPixel.a), smoothPixel.a); vec4 w = s; w.rgb = (s.rgb - 0.5) * "
      "(1.0 + "
      "whiteDegree * 0.125) + 0.5; vec3 hsv = rgb2hsv(w.rgb); float k = "
      "4.0 * hsv.z * whiteDegree + 0.00001; w.rgb = log(1.0 + k * w.rgb) "
      "/ log(k + 1.0); w = mix(s, w, min(whiteDegree, 0.8)); vec3 ruddy = "
      "mix(w.rgb, w.rgb * saturateMatrix, ruddyDegree * 0.7); "
      "gl_FragColor = vec4(ruddy, 1.0 - smoothPixel.a); }";
  return text.c_str();
}

const char* ZyCShaders::softBeautifyFragment() {
  static const std::string text =
      std::string(
          "precision highp float; varying highp vec2 textureCoordinate; "
          "uniform sampler2D inputImageTexture; uniform highp vec2 "
          "singleStepOffset; uniform highp vec4 params; uniform highp float "
          "brightness; uniform highp float mixRatio; ") +
      kSaturateMatrix +
      "const highp vec3 W = vec3(0.299, 0.587, 0.114); float hardLight("
      "float c) { if (c <= 0.5) { return c * c * 2.0; } return 1.0 - (1.0 "
      "- c) * (1.0 - c) * 2.0; } float tap(vec2 o) { return "
      "texture2D(inputImageTexture, textureCoordinate + singleStepOffset "
      "* o).g; } void main() { vec3 centre = texture2D(inputImageTexture, "
      "textureCoordinate).rgb; float sum = centre.g * 22.0; sum += tap("
      "vec2(0.0, -10.0)) + tap(vec2(0.0, 10.0)) + tap(vec2(-10.0, 0.0)) + "
      "tap(vec2(10.0, 0.0)) + tap(vec2(5.0, -8.0)) + tap(vec2(5.0, 8.0)) "
      "+ tap(vec2(-5.0, 8.0)) + tap(vec2(-5.0, -8.0)) + tap(vec2(8.0, "
      "-5.0)) + tap(vec2(8.0, 5.0)) + tap(vec2(-8.0, 5.0)) + tap(vec2("
      "-8.0, -5.0)); sum += 2.0 * (tap(vec2(0.0, -6.0)) + tap(vec2(0.0, "
      "6.0)) + tap(vec2(6.0, 0.0)) + tap(vec2(-6.0, 0.0)) + tap(vec2(-4.0, "
      "-4.0)) + tap(vec2(-4.0, 4.0)) + tap(vec2(4.0, -4.0)) + tap(vec2("
      "4.0, 4.0))); sum += 3.0 * (tap(vec2(-2.0, -2.0)) + tap(vec2(-2.0, "
      "2.0)) + tap(vec2(2.0, -2.0)) + tap(vec2(2.0, 2.0))); float blurred "
      "= sum / 62.0; float highPass = centre.g - blurred + 0.5; for (int "
      "i = 0; i < 5; i++) { highPass = hardLight(highPass); } float alpha "
      "= dot(centre, W); vec3 smoothed = centre + (centre - "
      "vec3(highPass)) * alpha * 0.1; smoothed = mix(centre, smoothed, "
      "params.r); vec3 light = 1.0 - (1.0 - smoothed) * (1.0 - smoothed); "
      "vec3 white = mix(smoothed, light, alpha); white = mix(smoothed, "
      "white, params.g); vec3 sat = white * saturateMatrix; sat = "
      "mix(white, sat, params.b * 0.7); gl_FragColor = vec4(sat, 1.0); }";
  return text.c_str();
}

// The overlay is premultiplied: its colour is divided by its alpha (a
// fully transparent pixel counts as alpha 1).
const char* ZyCShaders::blendFragment() {
  return "varying highp vec2 textureCoordinate; varying highp vec2 "
         "textureCoordinate2; uniform sampler2D inputImageTexture; uniform "
         "sampler2D inputImageTexture2; uniform lowp float mixturePercent; "
         "void main() { lowp vec4 base = texture2D(inputImageTexture, "
         "textureCoordinate); lowp vec4 overlay = "
         "texture2D(inputImageTexture2, textureCoordinate2); lowp float a = "
         "overlay.a; if (a == 0.0) { a = 1.0; } lowp vec3 colour = "
         "overlay.rgb / a; gl_FragColor = vec4(mix(base.rgb, colour, "
         "overlay.a * mixturePercent), base.a); }";
}

}  // namespace mavel
