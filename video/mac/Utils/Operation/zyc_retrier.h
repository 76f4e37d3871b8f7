// ZyCRetrier: counts retries up to a limit (the hardware encoder re-creates
// its compression session at most three times after encode errors). The
// count is never reset.
//
// Used from its owner's queue; not locked.
#ifndef VIDEO_MAC_UTILS_OPERATION_ZYC_RETRIER_H_
#define VIDEO_MAC_UTILS_OPERATION_ZYC_RETRIER_H_

#include <stdint.h>

#include <functional>
#include <memory>

namespace mavel {

class ZyCRetrier {
 public:
  static std::shared_ptr<ZyCRetrier> retrierWithLimitCount(int64_t n);

  explicit ZyCRetrier(int64_t limit) : limitCount_(limit) {}

  // Below the limit: counts one more and runs `retry`; otherwise runs
  // `onReachLimit`. An absent block runs nothing.
  void retry(const std::function<void()>& retry,
             const std::function<void()>& onReachLimit);

  int64_t retryCount() const { return retryCount_; }
  int64_t limitCount() const { return limitCount_; }

 private:
  int64_t retryCount_ = 0;
  int64_t limitCount_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_OPERATION_ZYC_RETRIER_H_
