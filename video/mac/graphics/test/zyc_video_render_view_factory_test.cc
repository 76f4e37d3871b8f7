#include "video/mac/graphics/zyc_video_render_view_factory.h"

#include "gtest/gtest.h"
#include "video/mac/graphics/test/scoped_render_view_maker.h"

namespace mavel {
namespace {

class FakeRenderView : public zy_shim::UIView {
 public:
  FakeRenderView(std::shared_ptr<ZyCDispatchQueue> queue,
                 std::shared_ptr<ZyIGlContext> context)
      : queue(std::move(queue)), context(std::move(context)) {}
  std::shared_ptr<ZyCDispatchQueue> queue;
  std::shared_ptr<ZyIGlContext> context;
};

TEST(ZyCVideoRenderViewFactoryTest, MakesTheInstalledViewWithQueueAndContext) {
  auto queue = std::make_shared<ZyCDispatchQueue>("test.renderView");
  EXPECT_FALSE(
      ZyCVideoRenderViewFactory::createRenderViewWithQueue(queue, nullptr));
  {
    // Out again when the scope ends, even when an assertion stops the test.
    testing_gl::ScopedRenderViewMaker installed(
        [](std::shared_ptr<ZyCDispatchQueue> q, std::shared_ptr<ZyIGlContext> c)
            -> std::shared_ptr<zy_shim::UIView> {
          return std::make_shared<FakeRenderView>(std::move(q), std::move(c));
        });
    std::shared_ptr<zy_shim::UIView> a =
        ZyCVideoRenderViewFactory::createRenderViewWithQueue(queue, nullptr);
    std::shared_ptr<zy_shim::UIView> b =
        ZyCVideoRenderViewFactory::createRenderViewWithQueue(queue, nullptr);
    ASSERT_TRUE(a);
    EXPECT_NE(a, b);  // a new view per call
    EXPECT_EQ(static_cast<FakeRenderView*>(a.get())->queue, queue);
  }
  // An empty maker removes the installed one.
  EXPECT_FALSE(
      ZyCVideoRenderViewFactory::createRenderViewWithQueue(queue, nullptr));
}

}  // namespace
}  // namespace mavel
