#include "shims/opengles/eagl_context.h"

#include <stdlib.h>

#include <thread>

#include "gtest/gtest.h"
#include "shims/opengles/gles.h"

#if defined(MAV_TSAN_MESA_SUPPRESSIONS)
// Mesa's own threads, as the named suppression file says.
extern "C" const char* __tsan_default_options() {
  return "suppressions=" MAV_TSAN_MESA_SUPPRESSIONS;
}
#endif

namespace zy_shim {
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

}  // namespace
}  // namespace zy_shim
