/*
 * Checks on which thread, with which current context and in which app state GL blocks run, and
 * what contexts the factory makes. Blocks go through a context onto the queue it shares with the
 * fixture; results come back through captured variables, which are read after a synchronous call
 * has returned. The background test switches the app state in the middle, so its counts depend on
 * the order of the calls.
 */
#include "video/mac/graphics/gl/zyc_gl_context.h"

#include <atomic>

#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"

namespace mavel {
namespace {

using testing_gl::GlTest;

using ZyCGlContextTest = GlTest;

// Also covers two contexts on one queue. Running a block of one from within a block of the other
// must neither wait for the queue nor leave the wrong context current.
TEST_F(ZyCGlContextTest, BlocksRunOnTheQueueWithTheContextCurrent) {
  std::shared_ptr<zy_shim::EAGLContext> seen;
  bool on_queue = false;
  context_->syncRunGlCommands([&] {
    seen = zy_shim::EAGLContext::currentContext();
    on_queue = queue_->isInQueue();
  });
  EXPECT_EQ(context_->context(), seen);
  EXPECT_TRUE(on_queue);
  EXPECT_TRUE(context_->supportsSetUnpackRowLength());

  // Posted from the queue, a block runs at once; the thread's previous
  // context comes back afterwards.
  std::shared_ptr<ZyIGlContext> other =
      ZyCGlContextFactory::createContextWithQueue(queue_);
  ASSERT_TRUE(other);
  // The order of entries proves the nesting: the inner block has to push first, although it was
  // handed over by the asynchronous call, and the outer block then has to find its own context
  // restored.
  std::vector<std::shared_ptr<zy_shim::EAGLContext>> order;
  context_->syncRunGlCommands([&] {
    other->runGlCommands(
        [&] { order.push_back(zy_shim::EAGLContext::currentContext()); });
    order.push_back(zy_shim::EAGLContext::currentContext());
  });
  ASSERT_EQ(2u, order.size());
  EXPECT_EQ(other->context(), order[0]);
  EXPECT_EQ(context_->context(), order[1]);
}

// In the background a GL block is dropped, not postponed: the count is still zero after the queue
// has drained, and after the return to the foreground it rises by just the one new block. A caller
// that must react to the loss has to pass a handler.
TEST_F(ZyCGlContextTest, InTheBackgroundOnlyTheHandlerRuns) {
  testing_gl::SendAppToBackground();
  // Atomic because the blocks count on the queue while the test reads on its own thread.
  std::atomic<int> gl_blocks{0};
  std::atomic<int> handlers{0};
  std::shared_ptr<zy_shim::EAGLContext> current_in_handler;
  context_->runGlCommands([&] { ++gl_blocks; },
                          [&] {
                            current_in_handler =
                                zy_shim::EAGLContext::currentContext();
                            ++handlers;
                          });
  context_->syncRunGlCommands([&] { ++gl_blocks; });
  context_->runGlCommands([&] { ++gl_blocks; });
  // An empty synchronous block waits for the asynchronous ones posted before it, so the counts are
  // final when they are read.
  queue_->runSync([] {});
  EXPECT_EQ(0, gl_blocks.load());
  EXPECT_EQ(1, handlers.load());
  // The handler runs without a current context, so it must not make GL calls.
  EXPECT_FALSE(current_in_handler);

  testing_gl::MakeAppActive();
  context_->runGlCommands([&] { ++gl_blocks; }, [&] { ++handlers; });
  queue_->runSync([] {});
  EXPECT_EQ(1, gl_blocks.load());
  // Still 1 from the background call: when the GL block runs, its handler does not.
  EXPECT_EQ(1, handlers.load());
}

// The factory falls back to ES 2 instead of returning null, and the missing unpack row length is
// how users of the context notice the difference.
TEST_F(ZyCGlContextTest, Es2ContextWhenEs3IsRefused) {
  zy_shim::EAGLShimRefuseOpenGLES3(true);
  std::shared_ptr<ZyIGlContext> es2 =
      ZyCGlContextFactory::createContextWithQueue(queue_);
  ASSERT_TRUE(es2);
  EXPECT_EQ(zy_shim::kEAGLRenderingAPIOpenGLES2, es2->context()->API());
  EXPECT_FALSE(es2->supportsSetUnpackRowLength());
  // A shared context keeps the API and the share group of its origin.
  std::shared_ptr<ZyIGlContext> shared =
      ZyCGlContextFactory::createContextWithSharedContext(es2->context(),
                                                          queue_);
  ASSERT_TRUE(shared);
  EXPECT_EQ(zy_shim::kEAGLRenderingAPIOpenGLES2, shared->context()->API());
  EXPECT_EQ(es2->context()->sharegroup(), shared->context()->sharegroup());
}

// Video formats are told apart by whether their planes can become textures directly: BGRA and both
// NV12 ranges can, I420 and RGBA cannot. Asking for a plane beyond those of the buffer gives
// texture 0 and no crash.
TEST_F(ZyCGlContextTest, FastUploadFormatsAndPlaneTextures) {
  EXPECT_TRUE(ZyIGlContext::supportsFastTextureUpload(ZyEVideoFormatBGRA));
  EXPECT_TRUE(
      ZyIGlContext::supportsFastTextureUpload(ZyEVideoFormatNV12FullRange));
  EXPECT_TRUE(
      ZyIGlContext::supportsFastTextureUpload(ZyEVideoFormatNV12VideoRange));
  EXPECT_FALSE(
      ZyIGlContext::supportsFastTextureUpload(ZyEVideoFormatI420VideoRange));
  EXPECT_FALSE(ZyIGlContext::supportsFastTextureUpload(ZyEVideoFormatRGBA));

  zy_shim::CVPixelBufferRef bgra = testing_gl::MakeSolidBgra(8, 4, 1, 2, 3);
  RunGl([&] {
    EXPECT_NE(0u, context_->createTextureFromPixelBuffer(bgra, 0, GL_BGRA));
    // A plane the buffer lacks.
    EXPECT_EQ(0u, context_->createTextureFromPixelBuffer(bgra, 1, GL_BGRA));
  });
  zy_shim::CVPixelBufferRelease(bgra);
}

}  // namespace
}  // namespace mavel
