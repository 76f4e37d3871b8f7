#include "tools/kora-probe/room_media/room_video_sinks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/avfoundation/av_capture_session.h"
#include "video/common/video_consumer_impl.h"
#include "video/mac/Decode/zyc_video_consumer.h"

namespace kora_probe {
namespace room_video {

void DecodingSink::Start(std::shared_ptr<DecodingSink> self) {
  // The probe is an app in the foreground: the consumer decodes only then.
  mavel::ZyCAppStateMonitor::start();
  mavel::ZyCAppStateMonitor::sharedInstance()->setIsActive(true);
  mavel::video::ConsumerExtraParams params;
  params.text = "room-video";
  consumer_ = mavel::video::ScopedVideoConsumer::Create(self, &params);
  (*consumer_)->SetDecoderStrategy(mavel::video::kDecoderStrategySoftwareFirst);
  (*consumer_)
      ->EnableCustomRender(true, mavel::video::kPixelFormatI420,
                           mavel::video::kBufferTypeByteBuffer);
  (*consumer_)->Start();
}

void DecodingSink::Deliver(const mavel::video::VideoFrame& frame) {
  if (consumer_)
    (*consumer_)->DeliverFrame(std::make_unique<mavel::video::VideoFrame>(frame));
}

bool DecodingSink::Finish() {
  if (consumer_) {
    static_cast<mavel::video::VideoConsumerImpl*>(consumer_->get())
        ->pipeline_for_testing()
        ->flush();
    (*consumer_)->Stop(false);
    static_cast<mavel::video::VideoConsumerImpl*>(consumer_->get())
        ->pipeline_for_testing()
        ->flush();
  }
  mav_base::AutoLock hold(lock_);
  const bool ok = !yuv_ || fclose(yuv_) == 0;
  yuv_ = nullptr;
  finished_ = true;
  return ok;
}

void DecodingSink::OnCustomRenderFrame(
    const mavel::video::VideoConsumer*,
    std::shared_ptr<mavel::video::NativePixelFrame> frame) {
  if (!frame)
    return;
  mav_base::Optional<mavel::video::I420Info> info = frame->GetI420Info();
  if (!info)
    return;
  mav_base::AutoLock hold(lock_);
  if (finished_)
    return;
  if (yuv_) {
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? (info->width + 1) / 2 : info->width;
      const int h = plane ? (info->height + 1) / 2 : info->height;
      for (int y = 0; y < h; ++y) {
        fwrite(
            info->planes[plane] + static_cast<size_t>(y) * info->strides[plane],
            1, static_cast<size_t>(w), yuv_);
      }
    }
  }
  const uint64_t n = decoded_.fetch_add(1);
  if (counter_lines_) {
    uint32_t counter = 0;
    uint32_t capture = 0;
    if (zy_shim::FrameStampOfPicture(info->planes[0],
                                     static_cast<size_t>(info->strides[0]),
                                     info->width, info->height, &counter,
                                     &capture) &&
        ages_ms_.size() < kMaxAges) {
      ages_ms_.push_back(
          (zy_shim::FrameStampClockMs() - static_cast<int64_t>(capture)) &
          0x3fff);
    }
    counter_lines_("frame n=" + std::to_string(n) +
                   " counter=" + std::to_string(counter));
  }
}

std::string DecodingSink::GlassLine() {
  mav_base::AutoLock hold(lock_);
  std::vector<int64_t> ages = ages_ms_;
  std::sort(ages.begin(), ages.end());
  auto at = [&](double q) {
    return ages.empty() ? 0
                        : ages[std::min(ages.size() - 1,
                                        static_cast<size_t>(q * ages.size()))];
  };
  return "glass frames=" + std::to_string(ages.size()) +
         " p50_ms=" + std::to_string(at(0.5)) +
         " p95_ms=" + std::to_string(at(0.95));
}

void ProbeVideoReceiver::OnReceiveVideoFrame_WT(
    std::unique_ptr<mavel::video::VideoFrame> frame) {
  if (!frame)
    return;
  mav_base::AutoLock hold(lock_);
  if (closed_)
    return;
  const uint64_t n = frames_++;
  if (payloads_ && frame->data.size() > 0)
    fwrite(frame->data.cdata(), 1, frame->data.size(), payloads_);
  if (lines_) {
    fprintf(lines_, "n=%llu type=%d ts=%lld size=%zu at=%lld\n",
            static_cast<unsigned long long>(n), frame->frame_type,
            static_cast<long long>(frame->pts), frame->data.size(),
            static_cast<long long>(
                (mav_base::TimeTicks::Now() - start_).InMilliseconds()));
  }
  if (decoder_)
    decoder_->Deliver(*frame);
}

bool ProbeVideoReceiver::Close() {
  mav_base::AutoLock hold(lock_);
  bool ok = true;
  if (payloads_)
    ok = fclose(payloads_) == 0 && ok;
  if (lines_)
    ok = fclose(lines_) == 0 && ok;
  payloads_ = nullptr;
  lines_ = nullptr;
  closed_ = true;
  return ok;
}

}  // namespace room_video
}  // namespace kora_probe
