// ZyCShaders: the program's own shader texts (OpenGL ES shading language
// 1.00, one line each): the render texts of the drawers and filters and
// the effect texts of the beauty, smoothing and watermark filters.
// Attributes are `position` and `inputTextureCoordinate` (and
// `inputTextureCoordinate2`); samplers `inputImageTexture` and
// `inputImageTexture2` unless a drawer names its planes.
//
// Constant texts; any thread.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_SHADERS_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_SHADERS_H_

namespace mavel {

class ZyCShaders {
 public:
  // Render texts.
  static const char* basicVertex();
  static const char* twoInputVertex();
  static const char* basicFragment();
  static const char* nv12RenderFragment();
  static const char* i420RenderFragment();
  static const char* rgbRenderFragment();
  static const char* rgbSwapChannelsRenderFragment();

  // Effect texts.
  static const char* smoothHorizontalVertex();
  static const char* smoothVerticalVertex();
  static const char* blendFragment();
  static const char* softBeautifyFragment();
  static const char* maskFragment();
  static const char* smoothHorizontalFragment();
  static const char* smoothVerticalFragment();
  static const char* smoothMixFragment();
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_SHADERS_H_
