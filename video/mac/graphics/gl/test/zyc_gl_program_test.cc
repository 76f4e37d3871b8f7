/*
 * Builds shader programs from source and checks what happens when a stage fails to compile and how
 * names are turned into locations. Building and lookups run in RunGl blocks, as they need a
 * current context. Failures are seen in two places, the null program and the captured console log,
 * while the lookup caches are seen through the sizes of uniforms and attributes.
 */
#include "video/mac/graphics/gl/zyc_gl_program.h"

#include "testing/console_log_capture.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {
namespace {

using testing_gl::GlTest;

using ZyCGlProgramTest = GlTest;

// Counts the places where the text occurs. The search resumes one character after a match, so
// overlapping matches count too: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// One stage is broken at a time with the other one valid, so either failure alone has to prevent
// the program.
TEST_F(ZyCGlProgramTest, ShaderThatDoesNotCompileGivesNoProgram) {
  struct Case {
    const char* name;
    const char* vertex;
    const char* fragment;
  } const kCases[] = {
      {"fragment", ZyCShaders::basicVertex(), "void main() { oops; }"},
      {"vertex", "void main() { gl_Position = nothing; }",
       ZyCShaders::basicFragment()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ZyCGlProgram> program;
    // Capturing starts before the build and is read right after it, so the log holds the messages
    // of this case alone.
    mav_testing::CaptureConsoleLog();
    RunGl(
        [&] { program = ZyCGlProgram::initWithVertex(c.vertex, c.fragment); });
    const std::string log = mav_testing::GetCapturedConsoleLog();
    EXPECT_FALSE(program);
    // The failure is to be logged once, not once per stage, along with the compiler's own text,
    // which contains "error".
    EXPECT_EQ(1u, Count(log, "Failed to create program")) << log;
    EXPECT_NE(std::string::npos, log.find("error")) << log;
  }
}

TEST_F(ZyCGlProgramTest, LocationsAreAskedOfGlOncePerPresentName) {
  RunGl([&] {
    std::shared_ptr<ZyCGlProgram> program = ZyCGlProgram::initWithVertex(
        ZyCShaders::basicVertex(), ZyCShaders::basicFragment());
    ASSERT_TRUE(program);
    EXPECT_NE(0u, program->program());
    program->use();
    const uint32_t sampler = program->uniformIndexOf("inputImageTexture");
    EXPECT_NE(ZyCGlProgram::kNoLocation, sampler);
    EXPECT_EQ(sampler, program->uniformIndexOf("inputImageTexture"));
    EXPECT_EQ(ZyCGlProgram::kNoLocation, program->uniformIndexOf("absent"));
    EXPECT_EQ(ZyCGlProgram::kNoLocation, program->uniformIndexOf("absent"));
    // Two names were asked for, twice each, yet one entry is stored: a found location is kept, a
    // missing name is not. The attribute cache below follows the same rule.
    EXPECT_EQ(1u, program->uniforms().size());
    EXPECT_NE(ZyCGlProgram::kNoLocation, program->attributeIndexOf("position"));
    EXPECT_EQ(ZyCGlProgram::kNoLocation, program->attributeIndexOf("absent"));
    EXPECT_EQ(1u, program->attributes().size());
    // Setting at an unknown location is ignored by GL.
    program->setInt(0, "inputImageTexture");
    program->setFloat(1, "absent");
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
  });
}

}  // namespace
}  // namespace mavel
