/*
 * Ends a chain by reporting each result to a delegate, which is locked once per result so that it
 * stays alive until the call returns.
 */
#include "video/mac/Utils/Bindable/zyc_video_result_handler.h"

#include <utility>

namespace mavel {

ZyCVideoResultHandler::ZyCVideoResultHandler(
    std::weak_ptr<ZyCVideoResultHandlerDelegate> delegate)
    : delegate_(std::move(delegate)) {}

ZyCVideoResultHandler::~ZyCVideoResultHandler() = default;

std::shared_ptr<ZyIVideoBindable> ZyCVideoResultHandler::bindTo(
    std::shared_ptr<ZyIVideoBindable> next) {
  // With no stage returned, nothing can be chained after this one.
  return nullptr;
}

void ZyCVideoResultHandler::processVideoFrameResult(
    const std::shared_ptr<ZyCVideoFrameResult>& result) {
  std::shared_ptr<ZyCVideoResultHandlerDelegate> delegate = delegate_.lock();
  if (!delegate || !result)
    return;
  // An error wins: the frame is not looked at then.
  if (result->error())
    delegate->resultHandlerOnError(this, result->error());
  else
    delegate->resultHandlerDidProcessVideoFrame(this, result->videoFrame());
}

}  // namespace mavel
