// ZyCVideoRenderViewFactory: makes the render view the OpenGL view renderer
// draws into. The view belongs to the rendering subsystem, which installs
// its maker (the OpenGL render view made with a queue and a GL context);
// until then the factory makes none. Any thread: the maker is guarded by a
// lock that is not held while it runs.
#ifndef VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_VIEW_FACTORY_H_
#define VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_VIEW_FACTORY_H_

#include <functional>
#include <memory>

#include "shims/uikit/ui_view.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {

class ZyCVideoRenderViewFactory {
 public:
  using Maker = std::function<std::shared_ptr<zy_shim::UIView>(
      std::shared_ptr<ZyCDispatchQueue>,
      std::shared_ptr<ZyIGlContext>)>;

  // A new OpenGL render view, or null when no maker is installed.
  static std::shared_ptr<zy_shim::UIView> createRenderViewWithQueue(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyIGlContext> context);
  // Installed by the rendering subsystem; an empty maker removes it.
  static void setRenderViewMaker(Maker maker);
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_VIEW_FACTORY_H_
