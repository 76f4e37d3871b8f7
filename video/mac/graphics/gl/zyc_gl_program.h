// ZyCGlProgram: one linked GL program of a vertex and a fragment shader
// text, with its uniform and attribute locations looked up in GL once per
// name (a name the program lacks is asked again each time).
//
// Shared by its owner with the GL blocks that drop it. Made, used and
// destroyed on its GL context's queue with the context
// current.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_GL_PROGRAM_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_GL_PROGRAM_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "shims/opengles/gles.h"

namespace mavel {

class ZyCGlProgram {
 public:
  static constexpr uint32_t kNoLocation = 0xFFFFFFFF;

  // initWithVertex:fragment:; null when a shader does not compile or the
  // program does not link (the log goes to the console, then "Failed to
  // create program" to the video logger).
  static std::shared_ptr<ZyCGlProgram> initWithVertex(
      const std::string& vertex,
      const std::string& fragment);

  ZyCGlProgram(const ZyCGlProgram&) = delete;
  ZyCGlProgram& operator=(const ZyCGlProgram&) = delete;
  ~ZyCGlProgram();

  void use();
  // The location, or kNoLocation.
  uint32_t uniformIndexOf(const std::string& name);
  uint32_t attributeIndexOf(const std::string& name);
  // Of the current program.
  void setInt(int value, const std::string& forUniformName);
  void setFloat(float value, const std::string& forUniformName);
  void setVec2(const float value[2], const std::string& forUniformName);
  void setVec4(const float value[4], const std::string& forUniformName);

  GLuint program() const { return program_; }
  // The locations cached so far, by name.
  const std::map<std::string, uint32_t>& uniforms() const { return uniforms_; }
  const std::map<std::string, uint32_t>& attributes() const {
    return attributes_;
  }

 private:
  explicit ZyCGlProgram(GLuint program);

  GLuint program_ = 0;
  std::map<std::string, uint32_t> uniforms_;
  std::map<std::string, uint32_t> attributes_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_GL_PROGRAM_H_
