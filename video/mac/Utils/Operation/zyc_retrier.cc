#include "video/mac/Utils/Operation/zyc_retrier.h"

namespace mavel {

std::shared_ptr<ZyCRetrier> ZyCRetrier::retrierWithLimitCount(int64_t n) {
  return std::make_shared<ZyCRetrier>(n);
}

void ZyCRetrier::retry(const std::function<void()>& retry,
                       const std::function<void()>& onReachLimit) {
  if (retryCount_ < limitCount_) {
    ++retryCount_;
    if (retry)
      retry();
  } else if (onReachLimit) {
    onReachLimit();
  }
}

}  // namespace mavel
