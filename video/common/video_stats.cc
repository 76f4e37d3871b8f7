#include "video/common/video_stats.h"

#include <math.h>

#include <algorithm>
#include <sstream>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"

namespace mavel {
namespace video {

namespace {

constexpr int64_t kWindowMs = 1000;
constexpr int64_t kMaxGapMs = 30000;
constexpr int64_t kGapFloorMs = 200;
constexpr int64_t kEncodeHealthWarmupMs = 2000;
constexpr uint32_t kMaxProducerChainMs = 200;
constexpr uint32_t kMaxConsumerChainMs = 500;

mav_logging::LogConfig BlockLogConfig() {
  mav_logging::LogConfig config;
  config.interval_ms = 10000;
  config.lines_per_interval = 5;
  config.max_total_lines = 50;
  return config;
}

int64_t IntegerSqrt(int64_t v) {
  if (v <= 0)
    return 0;
  int64_t r = static_cast<int64_t>(sqrt(static_cast<double>(v)));
  while (r * r > v)
    --r;
  while ((r + 1) * (r + 1) <= v)
    ++r;
  return r;
}

}  // namespace

VideoStats::Callback::~Callback() = default;

void VideoStats::Summed::Add(int64_t v) {
  if (v == 0)
    return;
  sum += v;
  ++count;
  max = std::max(max, v);
}

VideoStats::VideoStats(const mav_base::TickClock* clock)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

VideoStats::~VideoStats() = default;

int64_t VideoStats::NowMs() const {
  return clock_->NowMs();
}

void VideoStats::SetCallback(Callback* callback) {
  // Waits for a call in progress, so the old client may go once this
  // returns.
  mav_base::AutoLock hold(callback_lock_);
  callback_ = callback;
}

void VideoStats::AddTickLocked(int32_t code, int64_t value, int64_t now) {
  CountTicksLocked(code, now);
  ticks_[code].push_back({now, value});
}

int32_t VideoStats::CountTicksLocked(int32_t code, int64_t now) {
  std::deque<Tick>& list = ticks_[code];
  while (!list.empty() && now - list.front().time_ms > kWindowMs)
    list.pop_front();
  return static_cast<int32_t>(list.size());
}

void VideoStats::PruneEncodedLocked(std::deque<EncodedTick>* ticks,
                                    int64_t now) {
  while (!ticks->empty() && now - ticks->front().time_ms > kWindowMs)
    ticks->pop_front();
}

void VideoStats::SendVideoStatsEvent(int32_t code, int64_t value) {
  mav_base::AutoLock lock(lock_);
  switch (code) {
    case kVideoStatsEventValue2000:
      value_2000_.sum += value;
      ++value_2000_.count;
      break;
    case kVideoStatsEventValue3000:
      stats_.value_3000 = value;
      break;
    case kVideoStatsEventValue4000:
      stats_.value_4000 = value;
      break;
    case kVideoStatsEventValue3004:
      value_3004_.Add(value);
      break;
    case kVideoStatsEventValue4004:
      value_4004_.Add(value);
      break;
    case kVideoStatsEventValue3005:
      stats_.value_3005 = value;
      break;
    case kVideoStatsEventValue4005:
      stats_.value_4005 = value;
      break;
    case kVideoStatsEventValue4006:
      stats_.value_4006 = value;
      break;
    case kVideoStatsEventValue4007:
      stats_.value_4007 = value;
      break;
    case kVideoStatsEventDecodedWidth:
      stats_.decoded_width = static_cast<int32_t>(value);
      break;
    case kVideoStatsEventDecodedHeight:
      stats_.decoded_height = static_cast<int32_t>(value);
      break;
    default:
      break;
  }
}

void VideoStats::SendVideoFrameEvent(int32_t code,
                                     const NativePixelFrame* frame) {
  RenderGap gap;
  {
    mav_base::AutoLock lock(lock_);
    gap = OnFrameEventLocked(code, frame);
  }
  ReportRenderGap(gap);
}

VideoStats::RenderGap VideoStats::OnFrameEventLocked(
    int32_t code,
    const NativePixelFrame* frame) {
  RenderGap gap;
  const int64_t now = NowMs();
  switch (code) {
    case kVideoStatsEventCaptureFrame:
    case kVideoStatsEventCustomFrame:
      AddTickLocked(code, 0, now);
      break;
    case kVideoStatsEventDecodedFrame:
      AddTickLocked(code, 0, now);
      ++stats_.decoded_frames;
      if (frame) {
        stats_.decoded_width = frame->GetWidth();
        stats_.decoded_height = frame->GetHeight();
      }
      break;
    case kVideoStatsEventRenderFrame:
      AddTickLocked(code, 0, now);
      ++stats_.rendered_frames;
      if (frame) {
        stats_.render_width = frame->GetWidth();
        stats_.render_height = frame->GetHeight();
      }
      gap = OnRenderedLocked(frame != nullptr, now);
      break;
    case kVideoStatsEventFrame6001:
      AddTickLocked(code, 0, now);
      ++stats_.frame_6001_count;
      break;
    default:
      break;
  }
  return gap;
}

void VideoStats::SendVideoFrameEvent(int32_t code, const VideoFrame& frame) {
  if (code == kVideoStatsEventRenderFrame) {
    RenderGap gap;
    {
      mav_base::AutoLock lock(lock_);
      const int64_t now = NowMs();
      AddTickLocked(code, 0, now);
      ++stats_.rendered_frames;
      gap = OnRenderedLocked(false, now);
    }
    ReportRenderGap(gap);
    return;
  }
  mav_base::AutoLock lock(lock_);
  const int64_t now = NowMs();
  if (code != kVideoStatsEventReceiveFrame)
    return;
  const int64_t bits = static_cast<int64_t>(frame.data.size()) * 8;
  AddTickLocked(code, bits, now);
  ++received_frames_;
  if (frame.frame_type == kVideoFrameTypeIDR && stats_.decoded_width > 0 &&
      stats_.decoded_height > 0) {
    const double pixels = static_cast<double>(stats_.decoded_width) *
                          static_cast<double>(stats_.decoded_height);
    downlink_quality_.Add((bits / 1024.0) / cbrt(pixels));
  }
  if (last_input_ms_.has_value() &&
      now - *last_input_ms_ > freeze_threshold_ms_) {
    stats_.input_freeze_ms += now - *last_input_ms_;
  }
  last_input_ms_ = now;
}

VideoStats::RenderGap VideoStats::OnRenderedLocked(bool native_frame,
                                                  int64_t now) {
  RenderGap out;
  if (last_render_ms_.has_value()) {
    const int64_t gap = std::min(now - *last_render_ms_, kMaxGapMs);
    if (gap > kGapFloorMs) {
      ++stats_.gaps_over_200ms;
      if (gap > 500)
        ++stats_.gaps_over_500ms;
      if (gap > 1000)
        ++stats_.gaps_over_1000ms;
      stats_.max_render_gap_ms = std::max(stats_.max_render_gap_ms, gap);
      out.gap_ms = gap;
      out.freeze = gap > freeze_threshold_ms_;
      out.native_frame = native_frame;
      out.now = now;
      if (out.freeze) {
        ++stats_.freeze_count;
        stats_.freeze_ms += gap;
        stats_.total_freeze_ms += gap;
        ++stats_.total_freeze_count;
      }
    }
  }
  last_render_ms_ = now;
  return out;
}

void VideoStats::ReportRenderGap(const RenderGap& render) {
  if (render.gap_ms == 0)
    return;
  // The client may read the collector from its callbacks: lock_ is free
  // here; callback_lock_ keeps the client alive until SetCallback returns.
  mav_base::AutoLock hold(callback_lock_);
  if (!callback_)
    return;
  if (render.freeze)
    callback_->OnRenderFreeze(render.gap_ms);
  if (!render.native_frame)
    return;
  const int64_t gap = render.gap_ms;
  const int64_t interval = callback_->GetAverageFrameInterval();
  const int64_t block = gap - interval;
  const bool counts = interval != 0 && block > kGapFloorMs;
  {
    mav_base::AutoLock lock(lock_);
    if (render.freeze) {
      block_gap_total_ms_ += gap;
      const int64_t play_time =
          play_time_ms_ +
          (play_start_ms_.has_value() ? render.now - *play_start_ms_ : 0);
      const int64_t render_total =
          stats_.total_rendering_block_ms + (counts ? block : 0);
      if (counts) {
        LOG_WITH_CONFIG(INFO, BlockLogConfig(), this)
            << "get block:" << gap << ", and render block:" << block
            << ", capture_interval:" << interval
            << ", block total:" << block_gap_total_ms_
            << ", render block total:" << render_total
            << ", play_time:" << play_time;
      } else {
        LOG_WITH_CONFIG(INFO, BlockLogConfig(), this)
            << "get block:" << gap << ", capture_interval:" << interval
            << ", block total:" << block_gap_total_ms_
            << ", play_time:" << play_time;
      }
    }
    if (counts) {
      stats_.total_rendering_block_ms += block;
      stats_.rendering_block_ms += block;
    }
  }
  if (counts)
    callback_->OnRenderingBlock(block);
}

void VideoStats::SendEncodedVideoFrameEvent(int32_t stream_type,
                                            const VideoFrame& frame) {
  mav_base::AutoLock lock(lock_);
  const int64_t now = NowMs();
  if (encode_started_ && !encode_start_ms_.has_value())
    encode_start_ms_ = now;
  std::deque<EncodedTick>& ticks = encoded_ticks_[stream_type];
  PruneEncodedLocked(&ticks, now);
  ticks.push_back({now, static_cast<int64_t>(frame.data.size()) * 8,
                   frame.width, frame.height});
}

void VideoStats::SetRenderFreezeThreshold(int64_t ms) {
  mav_base::AutoLock lock(lock_);
  freeze_threshold_ms_ = ms;
}

void VideoStats::ResetRenderFreezeLastTime() {
  mav_base::AutoLock lock(lock_);
  last_render_ms_.reset();
  last_input_ms_.reset();
}

void VideoStats::NotifyEncodeStart() {
  mav_base::AutoLock lock(lock_);
  encode_started_ = true;
  encode_start_ms_.reset();
}

void VideoStats::NotifyPlayStart() {
  mav_base::AutoLock lock(lock_);
  play_start_ms_ = NowMs();
  last_render_ms_.reset();
  last_input_ms_.reset();
}

void VideoStats::NotifyPlayEnd() {
  mav_base::AutoLock lock(lock_);
  if (play_start_ms_.has_value())
    play_time_ms_ += NowMs() - *play_start_ms_;
  play_start_ms_.reset();
}

void VideoStats::SetEncodeResolution(int32_t width, int32_t height) {
  mav_base::AutoLock lock(lock_);
  encode_resolution_ =
      IntegerSqrt(static_cast<int64_t>(width) * static_cast<int64_t>(height));
}

void VideoStats::SetEncodeFramerate(int32_t fps) {
  mav_base::AutoLock lock(lock_);
  encode_fps_ = fps;
}

void VideoStats::SetEncodeBitrate(int32_t kbps) {
  mav_base::AutoLock lock(lock_);
  encode_kbps_ = kbps;
}

void VideoStats::SetVideoSourceType(int32_t type) {
  mav_base::AutoLock lock(lock_);
  source_type_ = type;
}

void VideoStats::SetProducerProcessTimestamp(
    const ProducerChainTimestamp& timestamp) {
  // Unsigned differences: an output before the capture reads as far later
  // and is left out like a late one.
  if (timestamp.capture_time == 0 ||
      timestamp.encode_output_time - timestamp.capture_time >
          kMaxProducerChainMs) {
    return;
  }
  mav_base::AutoLock lock(lock_);
  preprocess_to_third_ms_.Add(static_cast<double>(timestamp.third_time) -
                              timestamp.preprocess_time);
  third_to_output_ms_.Add(static_cast<double>(timestamp.encode_output_time) -
                          timestamp.third_time);
  capture_to_encode_ms_.Add(timestamp.encode_output_time -
                            timestamp.capture_time);
}

void VideoStats::SetConsumerProcessTimestamp(
    const ConsumerChainTimestamp& timestamp) {
  if (timestamp.receive_time == 0 ||
      timestamp.render_time - timestamp.receive_time > kMaxConsumerChainMs) {
    return;
  }
  mav_base::AutoLock lock(lock_);
  receive_to_decode_ms_.Add(static_cast<double>(timestamp.decode_time) -
                            timestamp.receive_time);
  decode_to_render_ms_.Add(static_cast<double>(timestamp.render_time) -
                           timestamp.decode_time);
  receive_to_render_ms_.Add(timestamp.render_time - timestamp.receive_time);
}

void VideoStats::UpdateEncodeHealthLocked(int32_t stream_type, int64_t now) {
  if (stream_type == kVideoStreamTypeLow || !encode_start_ms_.has_value() ||
      now - *encode_start_ms_ < kEncodeHealthWarmupMs) {
    return;
  }
  const double fps = stats_.encode_fps;
  const double bits = static_cast<double>(stats_.encode_bits);
  if (encode_fps_ <= 0 || encode_kbps_ <= 0 || encode_resolution_ <= 0 ||
      fps == 0 || bits == 0 || source_type_ == 3) {
    return;
  }
  encode_fps_ratio_.Add(fps / encode_fps_);
  encode_bitrate_ratio_.Add(bits / (encode_kbps_ * 1024.0));
  encode_bits_per_pixel_.Add(
      bits / (fps * static_cast<double>(encode_resolution_) * 1024.0));
}

RangedStats VideoStats::GetRangedStats() {
  return GetRangedStats(kVideoStreamTypeHigh);
}

RangedStats VideoStats::GetRangedStats(int32_t stream_type) {
  mav_base::AutoLock lock(lock_);
  const int64_t now = NowMs();
  stats_.capture_fps = CountTicksLocked(kVideoStatsEventCaptureFrame, now);
  stats_.custom_fps = CountTicksLocked(kVideoStatsEventCustomFrame, now);
  stats_.value_2000_sum = value_2000_.sum;
  stats_.value_2000_count = value_2000_.count;

  std::deque<EncodedTick>& encoded = encoded_ticks_[stream_type];
  PruneEncodedLocked(&encoded, now);
  stats_.encode_fps = static_cast<int32_t>(encoded.size());
  stats_.encode_bits = 0;
  for (const EncodedTick& t : encoded)
    stats_.encode_bits += t.bits;
  if (!encoded.empty()) {
    stats_.encode_width = encoded.back().width;
    stats_.encode_height = encoded.back().height;
  }

  stats_.value_3004_max = value_3004_.max;
  stats_.value_3004_sum = value_3004_.sum;
  stats_.value_3004_count = value_3004_.count;
  stats_.receive_fps = CountTicksLocked(kVideoStatsEventReceiveFrame, now);
  stats_.decode_fps = CountTicksLocked(kVideoStatsEventDecodedFrame, now);
  stats_.value_4004_sum = value_4004_.sum;
  stats_.value_4004_count = value_4004_.count;
  stats_.value_4004_max = value_4004_.max;
  stats_.render_fps = CountTicksLocked(kVideoStatsEventRenderFrame, now);

  UpdateEncodeHealthLocked(stream_type, now);
  stats_.encode_bits_per_pixel = encode_bits_per_pixel_.value;
  stats_.encode_fps_ratio = encode_fps_ratio_.value;
  stats_.encode_bitrate_ratio = encode_bitrate_ratio_.value;
  stats_.capture_to_encode_ms = capture_to_encode_ms_.value;
  stats_.downlink_quality = downlink_quality_.value;
  stats_.receive_to_render_ms = receive_to_render_ms_.value;
  stats_.render_ratio =
      received_frames_ == 0
          ? 1.0
          : static_cast<double>(stats_.rendered_frames) / received_frames_;
  stats_.play_time_ms =
      play_time_ms_ + (play_start_ms_.has_value() ? now - *play_start_ms_ : 0);

  RangedStats snapshot = stats_;

  value_3004_ = Summed();
  value_4004_ = Summed();
  stats_.frame_6001_count = 0;
  stats_.max_render_gap_ms = 0;
  stats_.freeze_count = 0;
  stats_.freeze_ms = 0;
  stats_.input_freeze_ms = 0;
  stats_.gaps_over_200ms = 0;
  stats_.gaps_over_500ms = 0;
  stats_.gaps_over_1000ms = 0;
  stats_.rendering_block_ms = 0;
  return snapshot;
}

int32_t VideoStats::GetTicksInLastSecond(int32_t code) {
  mav_base::AutoLock lock(lock_);
  return CountTicksLocked(code, NowMs());
}

int32_t VideoStats::GetEncodingTicksInLastSecond(int32_t stream_type) {
  mav_base::AutoLock lock(lock_);
  std::deque<EncodedTick>& ticks = encoded_ticks_[stream_type];
  PruneEncodedLocked(&ticks, NowMs());
  return static_cast<int32_t>(ticks.size());
}

std::string RangedStats::ToDebugString() const {
  std::ostringstream out;
  auto opt = [](const mav_base::Optional<int64_t>& v) {
    return v.has_value() ? std::to_string(*v) : std::string("none");
  };
  out << "capture_fps=" << capture_fps << "\ncustom_fps=" << custom_fps
      << "\ntext=" << text << "\nvalue_2000_sum=" << value_2000_sum
      << "\nvalue_2000_count=" << value_2000_count
      << "\nvalue_3000=" << opt(value_3000) << "\nvalue_3005=" << value_3005
      << "\nencode_fps=" << encode_fps << "\nencode_width=" << encode_width
      << "\nencode_height=" << encode_height << "\nencode_bits=" << encode_bits
      << "\nvalue_3004_max=" << value_3004_max
      << "\nvalue_3004_sum=" << value_3004_sum
      << "\nvalue_3004_count=" << value_3004_count
      << "\nreceive_fps=" << receive_fps << "\nvalue_4000=" << opt(value_4000)
      << "\nvalue_4006=" << value_4006 << "\nvalue_4007=" << value_4007
      << "\ndecode_fps=" << decode_fps << "\ndecoded_width=" << decoded_width
      << "\ndecoded_height=" << decoded_height
      << "\ndecoded_frames=" << decoded_frames << "\nvalue_4005=" << value_4005
      << "\nframe_6001_count=" << frame_6001_count
      << "\nvalue_4004_sum=" << value_4004_sum
      << "\nvalue_4004_count=" << value_4004_count
      << "\nvalue_4004_max=" << value_4004_max << "\nrender_fps=" << render_fps
      << "\nrender_width=" << render_width
      << "\nrender_height=" << render_height
      << "\nmax_render_gap_ms=" << max_render_gap_ms
      << "\nfreeze_count=" << freeze_count << "\nfreeze_ms=" << freeze_ms
      << "\ninput_freeze_ms=" << input_freeze_ms
      << "\ngaps_over_200ms=" << gaps_over_200ms
      << "\ngaps_over_500ms=" << gaps_over_500ms
      << "\ngaps_over_1000ms=" << gaps_over_1000ms
      << "\nrendering_block_ms=" << rendering_block_ms
      << "\nrendered_frames=" << rendered_frames
      << "\ntotal_freeze_ms=" << total_freeze_ms
      << "\ntotal_freeze_count=" << total_freeze_count
      << "\ntotal_rendering_block_ms=" << total_rendering_block_ms
      << "\nplay_time_ms=" << play_time_ms
      << "\nencode_bits_per_pixel=" << encode_bits_per_pixel
      << "\nencode_fps_ratio=" << encode_fps_ratio
      << "\nencode_bitrate_ratio=" << encode_bitrate_ratio
      << "\ncapture_to_encode_ms=" << capture_to_encode_ms
      << "\ndownlink_quality=" << downlink_quality
      << "\nreceive_to_render_ms=" << receive_to_render_ms
      << "\nrender_ratio=" << render_ratio << "\n";
  return out.str();
}

}  // namespace video
}  // namespace mavel
