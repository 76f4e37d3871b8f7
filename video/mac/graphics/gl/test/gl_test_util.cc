/*
 * Sets up and tears down what a GL test needs: an active app, a queue with a context on it, and
 * pixel buffers with known content. App state and the shim's switches belong to the process, so
 * the fixture restores them after each test.
 */
#include "video/mac/graphics/gl/test/gl_test_util.h"

#include <stdlib.h>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_application_state.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"

#if defined(MAV_TSAN_MESA_SUPPRESSIONS)
// Mesa's own threads, as the named suppression file says.
extern "C" const char* __tsan_default_options() {
  // The macro must expand to a quoted string, as it is joined to the prefix at compile time.
  return "suppressions=" MAV_TSAN_MESA_SUPPRESSIONS;
}
#endif

namespace mavel {
namespace testing_gl {

namespace {

// llvmpipe would start a thread per core for every context.
const bool kFewRasterThreads = setenv("LP_NUM_THREADS", "2", 0) == 0;

}  // namespace

void MakeAppActive() {
  // Creates the monitor and runs pending main-queue work before asking for the state. The early
  // return avoids injecting a second activation.
  ZyCAppStateMonitor::sharedInstance();
  zy_shim::DispatchMainQueueDrain();
  if (ZyCAppStateMonitor::isAppActive())
    return;
  zy_shim::UIApplicationInjectWillEnterForeground();
  zy_shim::UIApplicationInjectDidBecomeActive();
}

void SendAppToBackground() {
  // Starts from the active state, so the two events below form a full transition whatever the
  // previous test left.
  MakeAppActive();
  zy_shim::UIApplicationInjectWillResignActive();
  zy_shim::UIApplicationInjectDidEnterBackground();
}

zy_shim::CVPixelBufferRef MakeBuffer(zy_shim::OSType type,
                                     size_t width,
                                     size_t height,
                                     const std::vector<uint8_t>& packed) {
  zy_shim::CVPixelBufferRef buffer = nullptr;
  zy_shim::CVPixelBufferCreate(nullptr, width, height, type, nullptr, &buffer);
  if (buffer) {
    // A failed copy marks the test as failed but still returns the buffer; only a failed creation
    // returns null.
    EXPECT_TRUE(ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
        packed.data(), packed.size(), buffer));
  }
  return buffer;
}

zy_shim::CVPixelBufferRef MakeSolidBgra(size_t width,
                                        size_t height,
                                        uint8_t b,
                                        uint8_t g,
                                        uint8_t r) {
  // Packed rows have no padding: 2 by 2 pixels take 16 bytes.
  std::vector<uint8_t> packed(width * height * 4);
  for (size_t i = 0; i < width * height; ++i) {
    packed[i * 4] = b;
    packed[i * 4 + 1] = g;
    packed[i * 4 + 2] = r;
    packed[i * 4 + 3] = 255;
  }
  return MakeBuffer(zy_shim::kCVPixelFormatType_32BGRA, width, height, packed);
}

std::vector<uint8_t> BgraAt(zy_shim::CVPixelBufferRef buffer, int x, int y) {
  const auto* base = static_cast<const uint8_t*>(
      zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
  // Rows may be padded, so y steps by the buffer's own row length. With 64 bytes per row, pixel
  // (1, 2) starts at byte 132. Coordinates are not checked.
  const uint8_t* p =
      base + y * zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, 0) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

void GlTest::SetUp() {
  // The variable was set during static initialisation, before a test makes a context; a value
  // already in the environment is kept.
  ASSERT_TRUE(kFewRasterThreads);
  if (!zy_shim::EAGLShimIsAvailable())
    GTEST_SKIP() << "no EGL display with OpenGL ES";
  MakeAppActive();
  queue_ = std::make_shared<ZyCDispatchQueue>("com.mavel.test.gl");
  context_ = ZyCGlContextFactory::createContextWithQueue(queue_);
  ASSERT_TRUE(context_);
}

void GlTest::TearDown() {
  // Runs after a skipped or failed SetUp too, when the context may still be null.
  MakeAppActive();
  zy_shim::EAGLShimRefuseOpenGLES3(false);
  context_.reset();
  queue_.reset();
}

void GlTest::RunGl(const std::function<void()>& block) {
  bool ran = false;
  context_->syncRunGlCommands([&] {
    block();
    ran = true;
  });
  // Without this check, a block that the context declined to run would let the test pass
  // unnoticed. The assertion leaves only this helper, not the calling test.
  ASSERT_TRUE(ran) << "the GL block did not run";
}

}  // namespace testing_gl
}  // namespace mavel
