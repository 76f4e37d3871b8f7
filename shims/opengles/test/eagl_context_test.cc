#include "shims/opengles/eagl_context.h"

#include <stdlib.h>

#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "shims/opengles/eagl_layer.h"
#include "shims/opengles/gles.h"

#if defined(MAV_TSAN_MESA_SUPPRESSIONS)
// Mesa's own threads, as the named suppression file says.
extern "C" const char* __tsan_default_options() {
  return "suppressions=" MAV_TSAN_MESA_SUPPRESSIONS;
}
#endif

namespace zy_shim {
namespace eagl_context_test {
namespace {

// llvmpipe would start a thread per core for every context.
const bool kFewRasterThreads = setenv("LP_NUM_THREADS", "2", 0) == 0;

class EAGLContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kFewRasterThreads);
    if (!EAGLShimIsAvailable())
      GTEST_SKIP() << "no EGL display with OpenGL ES";
  }
  void TearDown() override {
    EAGLShimRefuseOpenGLES3(false);
    EAGLContext::setCurrentContext(nullptr);
  }
};

TEST_F(EAGLContextTest, OffersEs3AndEs2AndRefusesEs3OnlyWhenAsked) {
  std::shared_ptr<EAGLContext> es3 =
      EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3);
  ASSERT_TRUE(es3);
  EXPECT_EQ(kEAGLRenderingAPIOpenGLES3, es3->API());
  EXPECT_FALSE(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES1));

  EAGLShimRefuseOpenGLES3(true);
  EXPECT_FALSE(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3));
  std::shared_ptr<EAGLContext> es2 =
      EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(es2);
  EXPECT_EQ(kEAGLRenderingAPIOpenGLES2, es2->API());
  ASSERT_TRUE(EAGLContext::setCurrentContext(es2));
  EXPECT_NE(nullptr, glGetString(GL_VERSION));
}

TEST_F(EAGLContextTest, CurrentContextIsPerThreadAndOnOneThreadAtATime) {
  std::shared_ptr<EAGLContext> context =
      EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3);
  ASSERT_TRUE(context);
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
  EXPECT_EQ(context, EAGLContext::currentContext());
  bool other_took_it = true;
  std::shared_ptr<EAGLContext> other_current;
  std::thread([&] {
    other_current = EAGLContext::currentContext();
    other_took_it = EAGLContext::setCurrentContext(context);
  }).join();
  EXPECT_FALSE(other_current);
  EXPECT_FALSE(other_took_it);

  ASSERT_TRUE(EAGLContext::setCurrentContext(nullptr));
  EXPECT_FALSE(EAGLContext::currentContext());
  std::thread([&] {
    other_took_it = EAGLContext::setCurrentContext(context);
    EAGLContext::setCurrentContext(nullptr);
  }).join();
  EXPECT_TRUE(other_took_it);
}

TEST_F(EAGLContextTest, ContextsOfOneShareGroupSeeEachOthersTextures) {
  std::shared_ptr<EAGLContext> first =
      EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3);
  ASSERT_TRUE(first);
  std::shared_ptr<EAGLContext> second =
      EAGLContext::initWithAPI(first->API(), first->sharegroup());
  std::shared_ptr<EAGLContext> alone =
      EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3);
  ASSERT_TRUE(second);
  ASSERT_TRUE(alone);
  EXPECT_EQ(first->sharegroup(), second->sharegroup());
  EXPECT_NE(first->sharegroup(), alone->sharegroup());

  ASSERT_TRUE(EAGLContext::setCurrentContext(first));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  ASSERT_TRUE(EAGLContext::setCurrentContext(second));
  EXPECT_TRUE(glIsTexture(texture));
  ASSERT_TRUE(EAGLContext::setCurrentContext(alone));
  EXPECT_FALSE(glIsTexture(texture));
}

// A present observer sees each image as it is presented, in order, until
// it is removed; the layer keeps the last one either way.
TEST_F(EAGLContextTest, PresentObserverSeesEveryPresentedImage) {
  std::shared_ptr<EAGLContext> context =
      EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3);
  ASSERT_TRUE(context);
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
  auto layer = std::make_shared<CAEAGLLayer>();
  layer->setBounds(CGRectMake(0, 0, 4, 2));
  GLuint framebuffer = 0;
  GLuint renderbuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                            GL_RENDERBUFFER, renderbuffer);
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer));
  struct Seen {
    uint8_t red;
    size_t width;
    size_t height;
  };
  std::vector<Seen> seen;
  layer->SetPresentObserver(
      [&seen](const uint8_t* rgba, size_t width, size_t height) {
        seen.push_back({rgba[0], width, height});
      });
  for (const float red : {1.0f, 0.0f, 1.0f}) {
    if (red == 0.0f)
      layer->SetPresentObserver(nullptr);
    glClearColor(red, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    if (red == 0.0f) {
      std::vector<uint8_t> kept;
      size_t w = 0, h = 0;
      ASSERT_TRUE(layer->CopyPresentedImage(&kept, &w, &h));
      EXPECT_EQ(0, kept[0]);
      layer->SetPresentObserver(
          [&seen](const uint8_t* rgba, size_t width, size_t height) {
            seen.push_back({rgba[0], width, height});
          });
    }
  }
  ASSERT_EQ(2u, seen.size());
  for (const Seen& s : seen) {
    EXPECT_EQ(255, s.red);
    EXPECT_EQ(4u, s.width);
    EXPECT_EQ(2u, s.height);
  }
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteFramebuffers(1, &framebuffer);
}

}  // namespace
}  // namespace eagl_context_test
}  // namespace zy_shim
