#include "video/mac/graphics/gl/zyc_shaders.h"

#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"

namespace mavel {
namespace {

using ZyCShadersTest = testing_gl::GlTest;

TEST_F(ZyCShadersTest, EveryTextBuildsWithItsVertexText) {
  struct Case {
    const char* name;
    const char* vertex;
    const char* fragment;
    std::vector<const char*> samplers;
  } const kCases[] = {
      {"basic",
       ZyCShaders::basicVertex(),
       ZyCShaders::basicFragment(),
       {"inputImageTexture"}},
      {"nv12",
       ZyCShaders::basicVertex(),
       ZyCShaders::nv12RenderFragment(),
       {"yTexture", "uTexture"}},
      {"i420",
       ZyCShaders::basicVertex(),
       ZyCShaders::i420RenderFragment(),
       {"yTexture", "uTexture", "vTexture"}},
      {"rgb",
       ZyCShaders::basicVertex(),
       ZyCShaders::rgbRenderFragment(),
       {"rgbaTexture"}},
      {"rgb swapped",
       ZyCShaders::basicVertex(),
       ZyCShaders::rgbSwapChannelsRenderFragment(),
       {"rgbaTexture"}},
      {"blend",
       ZyCShaders::twoInputVertex(),
       ZyCShaders::blendFragment(),
       {"inputImageTexture", "inputImageTexture2"}},
      {"soft beautify",
       ZyCShaders::basicVertex(),
       ZyCShaders::softBeautifyFragment(),
       {"inputImageTexture"}},
      {"mask",
       ZyCShaders::basicVertex(),
       ZyCShaders::maskFragment(),
       {"inputImageTexture"}},
      {"smooth horizontal",
       ZyCShaders::smoothHorizontalVertex(),
       ZyCShaders::smoothHorizontalFragment(),
       {"inputImageTexture"}},
      {"smooth vertical",
       ZyCShaders::smoothVerticalVertex(),
       ZyCShaders::smoothVerticalFragment(),
       {"inputImageTexture", "inputImageTexture2"}},
      {"smooth mix",
       ZyCShaders::twoInputVertex(),
       ZyCShaders::smoothMixFragment(),
       {"inputImageTexture", "inputImageTexture2"}},
  };
  RunGl([&] {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      std::shared_ptr<ZyCGlProgram> program =
          ZyCGlProgram::initWithVertex(c.vertex, c.fragment);
      ASSERT_TRUE(program);
      EXPECT_NE(ZyCGlProgram::kNoLocation,
                program->attributeIndexOf("position"));
      for (const char* sampler : c.samplers)
        EXPECT_NE(ZyCGlProgram::kNoLocation, program->uniformIndexOf(sampler))
            << sampler;
    }
  });
}

}  // namespace
}  // namespace mavel
