// ZyCVideoBindableParallelGroup: one input fanned out to several
// sub-chains (the producer's one encode chain per stream). Each filter is
// bound to the group's next stage, so one input yields one result per
// filter downstream, in filter order; with no filters the result goes
// straight on.
//
// The filter list and the next stage are kept under a lock; a delivery
// works on a copy of the list taken under it, so adding or removing a
// filter during a delivery (from a filter, or from the owner's queue)
// leaves that delivery as it began. No stage is called under the lock.
#ifndef VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_PARALLEL_GROUP_H_
#define VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_PARALLEL_GROUP_H_

#include <memory>
#include <vector>

#include "base/synchronization/lock.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable.h"

namespace mavel {

class ZyCVideoBindableParallelGroup : public ZyIVideoBindable {
 public:
  using Filters = std::vector<std::shared_ptr<ZyIVideoBindable>>;

  ZyCVideoBindableParallelGroup();
  // initWithFilters: the filters are bound at the group's bindTo.
  explicit ZyCVideoBindableParallelGroup(Filters filters);
  ~ZyCVideoBindableParallelGroup() override;

  // Binds every filter to `next`; returns `next`, or the group when empty.
  std::shared_ptr<ZyIVideoBindable> bindTo(
      std::shared_ptr<ZyIVideoBindable> next) override;
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override;

  // A filter already present is ignored; a new one is bound to the next
  // stage.
  void addFilter(const std::shared_ptr<ZyIVideoBindable>& filter);
  // A present filter is removed and bound to no stage.
  void removeFilter(const std::shared_ptr<ZyIVideoBindable>& filter);

  Filters filters() const;
  std::shared_ptr<ZyIVideoBindable> nextBindable() const;

 private:
  mutable mav_base::Lock lock_;
  Filters filters_;                                 // Guarded by lock_.
  std::shared_ptr<ZyIVideoBindable> nextBindable_;  // Guarded by lock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_PARALLEL_GROUP_H_
