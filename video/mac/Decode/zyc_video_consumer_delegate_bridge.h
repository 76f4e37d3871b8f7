// ZyCVideoConsumerDelegateBridge: the pipeline's delegate on behalf of the
// engine-side facade. It turns pipeline events into the client's callbacks
// and statistics events; with the client gone an event is dropped, its
// statistics included.
//
// Owned by the facade, which outlives its use. Events arrive on the
// pipeline's queues; clearState comes from the owner's thread, so the last
// reported size is guarded by a lock.
#ifndef VIDEO_MAC_DECODE_ZYC_VIDEO_CONSUMER_DELEGATE_BRIDGE_H_
#define VIDEO_MAC_DECODE_ZYC_VIDEO_CONSUMER_DELEGATE_BRIDGE_H_

#include <stdint.h>

#include <memory>

#include "base/synchronization/lock.h"
#include "video/common/video_stats.h"
#include "video/common/video_stats_data_cache.h"
#include "video/mac/Decode/video_consumer.h"
#include "video/mac/Decode/zyc_video_consumer.h"

namespace mavel {

class ZyCVideoConsumerDelegateBridge : public ZyIVideoConsumerDelegate,
                                       public ZyCCustomVideoRendererDelegate {
 public:
  // initWithConsumer:withClient:withStats:statsDataCache:
  ZyCVideoConsumerDelegateBridge(
      const video::VideoConsumer* consumer,
      std::weak_ptr<video::VideoConsumer::Client> client,
      video::VideoStats* stats,
      std::shared_ptr<video::VideoStatsDataCache> cache);
  ~ZyCVideoConsumerDelegateBridge() override;

  // Forgets the last reported size.
  void clearState();

  void videoConsumerOnDecodeVideoFrame(
      ZyCVideoConsumer* consumer,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      size_t cacheCount,
      bool isFirst) override;
  void videoConsumerOnDecoderTypeChanged(ZyCVideoConsumer* consumer,
                                         uint64_t property) override;
  void videoConsumerDidDropVideoFrameInBackground(
      ZyCVideoConsumer* consumer,
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  void videoConsumerOnRenderVideoFrame(
      ZyCVideoConsumer* consumer,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      bool isFirst) override;
  void videoConsumerOnRenderFirstFrameInView(
      ZyCVideoConsumer* consumer,
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  void videoConsumerOnAppBecomeInactive(ZyCVideoConsumer* consumer,
                                        bool inactive) override;
  void videoConsumerOnError(ZyCVideoConsumer* consumer,
                            const ZyCErrorRef& error) override;
  // The custom renderer's frames.
  void onCustomRenderVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;

 private:
  const video::VideoConsumer* const consumer_;
  const std::weak_ptr<video::VideoConsumer::Client> client_;
  video::VideoStats* const stats_;
  mav_base::Lock lock_;
  int64_t width_ = 0;   // Guarded by lock_.
  int64_t height_ = 0;  // Guarded by lock_.
  const std::shared_ptr<video::VideoStatsDataCache> videoStatsDataCache_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_VIDEO_CONSUMER_DELEGATE_BRIDGE_H_
