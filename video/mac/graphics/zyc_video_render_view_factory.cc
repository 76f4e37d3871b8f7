#include "video/mac/graphics/zyc_video_render_view_factory.h"

#include "base/synchronization/lock.h"

namespace mavel {
namespace {

struct MakerSlot {
  mav_base::Lock lock;
  ZyCVideoRenderViewFactory::Maker maker;  // Guarded by lock.
};

MakerSlot& Slot() {
  static MakerSlot* slot = new MakerSlot;
  return *slot;
}

}  // namespace

std::shared_ptr<zy_shim::UIView>
ZyCVideoRenderViewFactory::createRenderViewWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context) {
  Maker maker;
  {
    mav_base::AutoLock hold(Slot().lock);
    maker = Slot().maker;
  }
  return maker ? maker(std::move(queue), std::move(context)) : nullptr;
}

void ZyCVideoRenderViewFactory::setRenderViewMaker(Maker maker) {
  mav_base::AutoLock hold(Slot().lock);
  Slot().maker = std::move(maker);
}

}  // namespace mavel
