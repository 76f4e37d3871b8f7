#include "video/common/video_stats_data_cache.h"

#include "mavel_base/core/pts.h"

namespace mavel {
namespace video {

VideoStatsDataCache::VideoStatsDataCache(const mav_base::TickClock* clock)
    : clock_(clock) {}

VideoStatsDataCache::~VideoStatsDataCache() = default;

uint32_t VideoStatsDataCache::NowMs() const {
  return clock_ ? static_cast<uint32_t>(clock_->NowMs()) : mavel::PTS::NowMs();
}

void VideoStatsDataCache::Mark(const NativePixelFrame& frame) {
  std::shared_ptr<const PixelFrameMetaData> meta = frame.GetMetaData();
  if (!meta || !meta->producer_chain_timestamp.has_value())
    return;
  const ProducerChainTimestamp& ts = *meta->producer_chain_timestamp;
  const ProducerEntry entry{ts.capture_time, ts.preprocess_time, NowMs()};
  mav_base::AutoLock lock(producer_lock_);
  producer_[frame.GetPts()] = entry;
}

void VideoStatsDataCache::Assign(VideoFrame* frame) {
  const uint32_t now = NowMs();
  mav_base::AutoLock lock(producer_lock_);
  // A key frame: the frames before it will not come out any more.
  if (frame->frame_type == kVideoFrameTypeIDR)
    producer_.erase(producer_.begin(), producer_.lower_bound(frame->pts));
  auto it = producer_.find(frame->pts);
  if (it == producer_.end())
    return;
  ProducerChainTimestamp ts;
  ts.capture_time = it->second.capture_time;
  ts.preprocess_time = it->second.preprocess_time;
  ts.third_time = it->second.mark_time;
  ts.encode_output_time = now;
  producer_.erase(it);
  frame->producer_chain_timestamp = ts;
}

void VideoStatsDataCache::Mark(const VideoFrame& frame) {
  if (!frame.consumer_chain_timestamp.has_value())
    return;
  const ConsumerChainTimestamp& ts = *frame.consumer_chain_timestamp;
  mav_base::AutoLock lock(consumer_lock_);
  consumer_[frame.pts] = {ts.receive_time, ts.render_time};
}

void VideoStatsDataCache::Assign(NativePixelFrame* frame) {
  const int64_t pts = frame->GetPts();
  ConsumerEntry entry;
  {
    mav_base::AutoLock lock(consumer_lock_);
    consumer_.erase(consumer_.begin(), consumer_.lower_bound(pts));
    auto it = consumer_.find(pts);
    if (it == consumer_.end())
      return;
    entry = it->second;
  }
  std::shared_ptr<const PixelFrameMetaData> old = frame->GetMetaData();
  PixelFrameMetaData meta = old ? *old : PixelFrameMetaData();
  ConsumerChainTimestamp ts;
  ts.receive_time = entry.receive_time;
  ts.decode_time = NowMs();
  ts.render_time = entry.render_time;
  meta.consumer_chain_timestamp = ts;
  frame->SetMetaData(meta);
}

}  // namespace video
}  // namespace mavel
