/*
 * Tests how the view supplies drawables to its delegate. Each display() calls Drawer, which asks
 * for the descriptor, encodes an empty pass and presents, so any pixel read back comes from the
 * clear. The other tests count layer resizes and take drawables away.
 */
#include "video/mac/graphics/metal/zyc_mtk_view.h"

#include "gtest/gtest.h"

namespace mavel {
namespace {

using namespace zy_shim;

// Draws as a Metal renderer would: asks for the descriptor and skips the
// frame without one.
class Drawer : public ZyCMTKViewDelegate {
 public:
  void drawInZyCMTKView(ZyCMTKView* view) override {
    ++draws;
    const MTLRenderPassDescriptor* descriptor = view->renderPassDescriptor();
    if (!descriptor) {
      ++skipped;
      return;
    }
    // A second request within one display gives the same drawable.
    EXPECT_EQ(view->currentDrawable(), view->currentDrawable());
    // Keeps the drawable alive after the view lets go of it, so the tests can inspect it.
    lastDrawable = view->currentDrawable();
    auto commands = view->device()->newCommandQueue()->commandBuffer();
    commands->renderCommandEncoderWithDescriptor(*descriptor)->endEncoding();
    commands->presentDrawable(view->currentDrawable());
    commands->commit();
  }
  int draws = 0, skipped = 0;
  std::shared_ptr<CAMetalDrawable> lastDrawable;
};

TEST(ZyCMTKViewTest, DrawsIntoAClearedDrawableSizedByTheScale) {
  auto view = std::make_shared<ZyCMTKView>(CGRect{{0, 0}, {8, 4}},
                                           MTLCreateSystemDefaultDevice());
  auto drawer = std::make_shared<Drawer>();
  view->setDelegate(drawer);
  view->setScaleFactor(2);
  // Marks the layer size as changed, so display() applies the scaled size: 8 points at scale 2
  // give 16 pixels.
  view->setLayerSizeDidUpdate(true);
  view->display();
  ASSERT_EQ(drawer->draws, 1);
  ASSERT_TRUE(drawer->lastDrawable);
  EXPECT_EQ(drawer->lastDrawable->texture()->width(), 16u);
  EXPECT_EQ(drawer->lastDrawable->presentCount(), 1);
  uint8_t px[4];
  drawer->lastDrawable->texture()->getBytes(px, 4, MTLRegionMake2D(3, 3, 1, 1),
                                            0);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 255);  // opaque black
  // The drawable is dropped after each display.
  std::shared_ptr<CAMetalDrawable> first = drawer->lastDrawable;
  view->display();
  EXPECT_NE(drawer->lastDrawable, first);
}

TEST(ZyCMTKViewTest, SameDrawableSizeDoesNotResizeTheLayer) {
  auto view = std::make_shared<ZyCMTKView>(CGRect{{0, 0}, {8, 4}},
                                           MTLCreateSystemDefaultDevice());
  view->setLayerSizeDidUpdate(true);
  view->display();
  // The baseline is taken after the first display, so the initial sizing is not counted.
  const int sets = view->metalLayer().shimDrawableSizeSets();
  view->setDrawableSize({8, 4});
  view->display();
  EXPECT_EQ(view->metalLayer().shimDrawableSizeSets(), sets);
  view->setDrawableSize({10, 4});
  view->display();
  EXPECT_EQ(view->metalLayer().shimDrawableSizeSets(), sets + 1);
  EXPECT_EQ(view->metalLayer().drawableSize().width, 10u);
}

TEST(ZyCMTKViewTest, WithoutADrawableTheDescriptorIsNull) {
  auto view = std::make_shared<ZyCMTKView>(CGRect{{0, 0}, {8, 4}},
                                           MTLCreateSystemDefaultDevice());
  auto drawer = std::make_shared<Drawer>();
  view->setDelegate(drawer);
  view->setLayerSizeDidUpdate(true);
  CAMetalLayerShimSetNoDrawables(true);
  view->display();
  // The switch is global to the shim, so it is restored before any check and before the next
  // display.
  CAMetalLayerShimSetNoDrawables(false);
  EXPECT_EQ(drawer->skipped, 1);
  EXPECT_FALSE(drawer->lastDrawable);
  view->display();
  // The count stays at 1, so the view recovers once drawables are available again.
  EXPECT_EQ(drawer->skipped, 1);
}

}  // namespace
}  // namespace mavel
