// ScopedRenderViewMaker: holds a render view maker in the process-wide
// factory for one scope and takes it out again at the end, so the maker a
// test installs (itself, or through a renderer that installs its own) does
// not reach the tests that run after it. Nothing installs a maker before
// main, so "none installed" is the state every test starts from.
#ifndef VIDEO_MAC_GRAPHICS_TEST_SCOPED_RENDER_VIEW_MAKER_H_
#define VIDEO_MAC_GRAPHICS_TEST_SCOPED_RENDER_VIEW_MAKER_H_

#include <utility>

#include "video/mac/graphics/zyc_video_render_view_factory.h"

namespace mavel {
namespace testing_gl {

class ScopedRenderViewMaker {
 public:
  // Leaves the factory as it is until something installs a maker.
  ScopedRenderViewMaker() = default;
  explicit ScopedRenderViewMaker(ZyCVideoRenderViewFactory::Maker maker) {
    ZyCVideoRenderViewFactory::setRenderViewMaker(std::move(maker));
  }
  ScopedRenderViewMaker(const ScopedRenderViewMaker&) = delete;
  ScopedRenderViewMaker& operator=(const ScopedRenderViewMaker&) = delete;
  ~ScopedRenderViewMaker() {
    ZyCVideoRenderViewFactory::setRenderViewMaker(nullptr);
  }
};

}  // namespace testing_gl
}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_TEST_SCOPED_RENDER_VIEW_MAKER_H_
