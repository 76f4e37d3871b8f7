#include "video/mac/Render/zyc_lcoal_render_callback_adapter.h"

#include <utility>

namespace mavel {

ZyCLcoalRenderCallbackAdapter::ZyCLcoalRenderCallbackAdapter(
    std::weak_ptr<video::VideoRenderer::Client> client)
    : client_(std::move(client)) {}

void ZyCLcoalRenderCallbackAdapter::videoRendererOnSizeChange(
    ZyILocalVideoRenderer*,
    zy_shim::CGSize size) {
  renderSize_ = size;
  if (auto client = client_.lock()) {
    client->OnSizeChange(static_cast<int32_t>(size.width),
                         static_cast<int32_t>(size.height));
  }
}

void ZyCLcoalRenderCallbackAdapter::videoRendererOnTouchPoint(
    ZyILocalVideoRenderer*,
    zy_shim::CGPoint point) {
  if (auto client = client_.lock()) {
    client->OnTouchPoint(static_cast<int32_t>(point.x),
                         static_cast<int32_t>(point.y),
                         static_cast<int32_t>(renderSize_.width),
                         static_cast<int32_t>(renderSize_.height));
  }
}

void ZyCLcoalRenderCallbackAdapter::videoRendererOnPinchScale(
    ZyILocalVideoRenderer*,
    double scale) {
  if (auto client = client_.lock())
    client->OnPinchScale(static_cast<float>(scale));
}

}  // namespace mavel
