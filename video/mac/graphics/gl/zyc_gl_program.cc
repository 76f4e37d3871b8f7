#include "video/mac/graphics/gl/zyc_gl_program.h"

#include "shims/foundation/ns_log.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {
namespace {

constexpr GLsizei kLogLength = 256;

// A compiled shader, or 0 (its log on the console).
GLuint CompileShader(GLenum type, const std::string& text) {
  const GLuint shader = glCreateShader(type);
  const GLchar* source = text.c_str();
  const GLint length = static_cast<GLint>(text.size());
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status)
    return shader;
  char log[kLogLength] = {};
  glGetShaderInfoLog(shader, kLogLength, nullptr, log);
  zy_shim::NSLog("%s", log);
  glDeleteShader(shader);
  return 0;
}

// Deletes the shaders however the build ends.
struct ShaderPair {
  GLuint vertex = 0;
  GLuint fragment = 0;
  ~ShaderPair() {
    if (vertex)
      glDeleteShader(vertex);
    if (fragment)
      glDeleteShader(fragment);
  }
};

}  // namespace

// static
std::shared_ptr<ZyCGlProgram> ZyCGlProgram::initWithVertex(
    const std::string& vertex,
    const std::string& fragment) {
  GLuint program = 0;
  {
    ShaderPair shaders;
    shaders.vertex = CompileShader(GL_VERTEX_SHADER, vertex);
    if (shaders.vertex)
      shaders.fragment = CompileShader(GL_FRAGMENT_SHADER, fragment);
    if (shaders.fragment) {
      program = glCreateProgram();
      glAttachShader(program, shaders.vertex);
      glAttachShader(program, shaders.fragment);
      glLinkProgram(program);
      glDetachShader(program, shaders.vertex);
      glDetachShader(program, shaders.fragment);
      GLint status = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &status);
      if (status != 1) {
        char log[kLogLength] = {};
        glGetProgramInfoLog(program, kLogLength, nullptr, log);
        zy_shim::NSLog("%s", log);
        glDeleteProgram(program);
        program = 0;
      }
    }
  }
  if (!program) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(4, "Failed to create program");
    return nullptr;
  }
  return std::shared_ptr<ZyCGlProgram>(new ZyCGlProgram(program));
}

ZyCGlProgram::ZyCGlProgram(GLuint program) : program_(program) {}

ZyCGlProgram::~ZyCGlProgram() {
  if (ZyCVideoUtils::isAppActive() && glIsProgram(program_))
    glDeleteProgram(program_);
}

void ZyCGlProgram::use() {
  glUseProgram(program_);
}

uint32_t ZyCGlProgram::uniformIndexOf(const std::string& name) {
  auto it = uniforms_.find(name);
  if (it != uniforms_.end())
    return it->second;
  const GLint location = glGetUniformLocation(program_, name.c_str());
  if (location == -1)
    return kNoLocation;
  uniforms_[name] = static_cast<uint32_t>(location);
  return static_cast<uint32_t>(location);
}

uint32_t ZyCGlProgram::attributeIndexOf(const std::string& name) {
  auto it = attributes_.find(name);
  if (it != attributes_.end())
    return it->second;
  const GLint location = glGetAttribLocation(program_, name.c_str());
  if (location == -1)
    return kNoLocation;
  attributes_[name] = static_cast<uint32_t>(location);
  return static_cast<uint32_t>(location);
}

void ZyCGlProgram::setInt(int value, const std::string& forUniformName) {
  glUniform1i(static_cast<GLint>(uniformIndexOf(forUniformName)), value);
}

void ZyCGlProgram::setFloat(float value, const std::string& forUniformName) {
  glUniform1f(static_cast<GLint>(uniformIndexOf(forUniformName)), value);
}

void ZyCGlProgram::setVec2(const float value[2],
                           const std::string& forUniformName) {
  glUniform2f(static_cast<GLint>(uniformIndexOf(forUniformName)), value[0],
              value[1]);
}

void ZyCGlProgram::setVec4(const float value[4],
                           const std::string& forUniformName) {
  glUniform4f(static_cast<GLint>(uniformIndexOf(forUniformName)), value[0],
              value[1], value[2], value[3]);
}

}  // namespace mavel
