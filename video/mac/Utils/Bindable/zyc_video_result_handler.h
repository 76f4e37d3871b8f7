// ZyCVideoResultHandler: the end of every chain. It turns each result into
// one call of its delegate (kept weakly; with none the result is dropped):
// the error of a failed result, or the frame of a good one. It binds to
// nothing.
//
// Called on whatever thread delivers the result; it keeps no other state.
#ifndef VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_RESULT_HANDLER_H_
#define VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_RESULT_HANDLER_H_

#include <memory>

#include "video/mac/Utils/Bindable/zyc_video_bindable.h"

namespace mavel {

class ZyCVideoResultHandler;

// Both calls are optional; the defaults do nothing.
class ZyCVideoResultHandlerDelegate {
 public:
  virtual ~ZyCVideoResultHandlerDelegate() = default;
  virtual void resultHandlerOnError(ZyCVideoResultHandler* handler,
                                    const ZyCErrorRef& error) {}
  virtual void resultHandlerDidProcessVideoFrame(
      ZyCVideoResultHandler* handler,
      const std::shared_ptr<ZyCVideoFrame>& frame) {}
};

class ZyCVideoResultHandler : public ZyIVideoBindable {
 public:
  // initWithDelegate:
  explicit ZyCVideoResultHandler(
      std::weak_ptr<ZyCVideoResultHandlerDelegate> delegate);
  ~ZyCVideoResultHandler() override;

  // Binds nothing and returns no stage.
  std::shared_ptr<ZyIVideoBindable> bindTo(
      std::shared_ptr<ZyIVideoBindable> next) override;
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override;

  std::shared_ptr<ZyCVideoResultHandlerDelegate> delegate() const {
    return delegate_.lock();
  }

 private:
  const std::weak_ptr<ZyCVideoResultHandlerDelegate> delegate_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_RESULT_HANDLER_H_
