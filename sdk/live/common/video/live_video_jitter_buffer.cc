/*
 * Holds received video frames and hands them to the client at a pace set by their DTS and the
 * audio clock. PushFrame queues a frame and starts a repeating timer; each tick pops the front
 * frame once next_pop_ms_ has come and the video time source allows it, then CheckTimer picks the
 * tick rate. ComputeNextPopTime derives the next time from the DTS gap, the lateness and a speed
 * rate. SEI frames wait in their own list until playback reaches them. When video lags or the
 * cache grows too large, frames are dropped up to a key frame.
 */
#include "sdk/live/common/video/live_video_jitter_buffer.h"

#include <math.h>

#include <algorithm>
#include <sstream>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"

namespace mavel {
namespace live {

namespace {

constexpr int kLogGateMs = 2000;
constexpr int64_t kKeyFrameRequestIntervalMs = 2000;
constexpr int64_t kCacheSampleIntervalMs = 200;
// Shorter stalls are not added to the block statistics.
constexpr int64_t kCountedStallMs = 601;
constexpr int64_t kAudioStaleMs = 1000;
constexpr int64_t kLagDropMs = 3000;
constexpr int64_t kMaxGopSpanMs = 30000;
constexpr int64_t kMaxDecoderCacheMs = 2000;
constexpr int32_t kLowLatencyFps = 35;
constexpr int64_t kAbnormalTickMs = 30;

// x is not older than y, for 32-bit timestamps that wrap.
bool NotOlder(uint32_t x, uint32_t y) {
  // The subtraction wraps, so x = 5 and y = 0xFFFFFFFB give 10, and x counts as newer across the
  // wrap. At exactly half the range both directions would look negative, so the larger number is
  // taken as the newer.
  const uint32_t d = x - y;
  if (d == 0x80000000u)
    return x > y;
  return static_cast<int32_t>(d) >= 0;
}

bool Newer(uint32_t x, uint32_t y) {
  return !NotOlder(y, x);
}

// Frame times are 64-bit while the sync sources report 32 bits, so they are compared modulo 2^32.
uint32_t Low32(int64_t v) {
  return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

bool IsKey(const video::VideoFrame& f) {
  return f.frame_type == video::kVideoFrameTypeIDR;
}

bool IsSEI(const video::VideoFrame& f) {
  return f.frame_type == video::kVideoFrameTypeSEI;
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

std::string LiveVideoJitterBuffer::Stats::ToDebugString() const {
  std::ostringstream s;
  s << "output_fps=" << output_fps << " held_pop_count=" << held_pop_count
    << " stream_fps=" << stream_fps
    << " cache_duration_ms=" << cache_duration_ms
    << " cache_and_decoder_duration_ms=" << cache_and_decoder_duration_ms
    << " cache_frame_count=" << cache_frame_count
    << " received_frame_count=" << received_frame_count
    << " received_fps=" << received_fps
    << " avg_cache_frame_count=" << avg_cache_frame_count
    << " avg_cache_duration_ms=" << avg_cache_duration_ms
    << " avg_cache_and_decoder_duration_ms="
    << avg_cache_and_decoder_duration_ms
    << " dropped_frame_count=" << dropped_frame_count
    << " av_diff_ms=" << av_diff_ms
    << " block_duration_ms=" << block_duration_ms
    << " block_percent=" << block_percent
    << " dts_rollback_total_ms=" << dts_rollback_total_ms
    << " dts_rollback_count=" << dts_rollback_count
    << " pop_late_total_ms=" << pop_late_total_ms
    << " pop_late_absorbed_ms=" << pop_late_absorbed_ms;
  return s.str();
}

// static
const char* LiveVideoJitterBuffer::TimerModeName(TimerMode mode) {
  switch (mode) {
    case kTimerFast:
      return "Fast";
    case kTimerNormal:
      return "Normal";
    case kTimerLowLatency:
      return "LowLatency";
  }
  return "Unknown";
}

// static
int LiveVideoJitterBuffer::TimerModeIntervalMs(TimerMode mode) {
  switch (mode) {
    case kTimerFast:
      return 1;
    case kTimerNormal:
      return 15;
    case kTimerLowLatency:
      return 5;
  }
  return 15;
}

// The client and the time sources are kept as raw pointers and used from the timer callback, so
// they must outlive this object; each may be null. A null clock falls back to the default tick
// clock.
LiveVideoJitterBuffer::LiveVideoJitterBuffer(
    Mode mode,
    Client* client,
    VideoSyncTimeSourceInterface* video_time_source,
    AudioSyncTimeSourceInterface* audio_time_source,
    const mav_base::TickClock* clock,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : mode_(mode),
      client_(client),
      video_time_source_(video_time_source),
      audio_time_source_(audio_time_source),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      runner_(std::move(runner)),
      timer_(clock_),
      sync_log_gate_(kLogGateMs, clock_),
      audio_log_gate_(kLogGateMs, clock_),
      decoder_log_gate_(kLogGateMs, clock_),
      push_meter_(1000, 1000),
      pop_meter_(1000, 1000) {
  if (runner_)
    timer_.SetTaskRunner(runner_);
}

LiveVideoJitterBuffer::~LiveVideoJitterBuffer() {
  // The timer calls back with a raw pointer to this object.
  timer_.Stop();
}

int64_t LiveVideoJitterBuffer::NowMs() const {
  return clock_->NowMs();
}

void LiveVideoJitterBuffer::SetMaxCacheDuration(unsigned ms) {
  max_cache_duration_ms_ = ms;
}

void LiveVideoJitterBuffer::StartTimer(TimerMode mode) {
  timer_mode_ = mode;
  timer_.Start(FROM_HERE,
               mav_base::TimeDelta::FromMilliseconds(TimerModeIntervalMs(mode)),
               this, &LiveVideoJitterBuffer::TimeLoopPopFrame);
}

// Forgets the last tick and the abnormal count, so the gap across a restart is not measured as a
// slow tick.
void LiveVideoJitterBuffer::RestartTimer(TimerMode mode) {
  timer_.Stop();
  last_tick_ms_ = 0;
  abnormal_tick_count_ = 0;
  StartTimer(mode);
  LOG(INFO) << ToString() << "Reboot timer. mode:" << TimerModeName(mode)
            << " interval:" << TimerModeIntervalMs(mode);
}

void LiveVideoJitterBuffer::PushFrame(
    std::unique_ptr<video::VideoFrame> frame) {
  // Also brings the timer back after Reset, which leaves it stopped.
  if (!timer_.IsRunning())
    StartTimer(kTimerFast);
  if (!frame)
    return;
  const int64_t now = NowMs();

  if (mode_ == kModeFrameIndex) {
    const int64_t index = static_cast<int64_t>(frame->frame_index);
    // Frames at or before the last popped index come too late to go out in order. Reset puts that
    // index at -1, so 0 is accepted again.
    if (index <= last_pop_frame_index_) {
      LOG(WARNING) << ToString() << "Drop expired frame. frame_id:" << index
                   << " dts:" << frame->dts
                   << " last_frame_id:" << last_pop_frame_index_
                   << " last_dts:" << last_pop_dts_;
      return;
    }
    if (IsSEI(*frame)) {
      // SEI frames leave here, before the key frame gate, so they are kept even while video waits
      // for an IDR frame.
      MakeRoomForSEI();
      // Goes in front of the first newer pts, so equal ones keep arrival order.
      auto it = std::find_if(sei_frames_.begin(), sei_frames_.end(),
                             [&](const auto& s) {
                               return Newer(Low32(s->pts), Low32(frame->pts));
                             });
      sei_frames_.insert(it, std::move(frame));
      return;
    }
  } else {
    if (IsSEI(*frame)) {
      MakeRoomForSEI();
      sei_frames_.push_back(std::move(frame));
      return;
    }
    if (!frames_.empty()) {
      const video::VideoFrame& last = *frames_.back();
      // An equal DTS counts as a rollback of 0 ms. The frame is still queued; only the statistics
      // change.
      if (NotOlder(Low32(last.dts), Low32(frame->dts))) {
        ++dts_rollback_count_;
        dts_rollback_total_ms_ +=
            static_cast<int32_t>(Low32(last.dts) - Low32(frame->dts));
        LOG(WARNING) << ToString()
                     << "Frame dts rollback. [last dts:" << last.dts
                     << " pts:" << last.pts << "][current dts:" << frame->dts
                     << " pts:" << frame->pts << "]";
      }
    }
  }

  if (!got_key_frame_) {
    // Frames before the first IDR frame are discarded, as they depend on one that is not here. The
    // client is asked for a key frame at the first such push, then again only on a push more than
    // 2000 ms later.
    if (!IsKey(*frame)) {
      LOG(WARNING) << ToString() << "Waiting for IDR Frame.";
      if (last_key_frame_request_ms_ == 0 ||
          now - last_key_frame_request_ms_ > kKeyFrameRequestIntervalMs) {
        last_key_frame_request_ms_ = now;
        if (client_)
          client_->OnRequestKeyFrame();
      }
      return;
    }
    got_key_frame_ = true;
    LOG(INFO) << ToString() << "Recv first IDR frame.";
  }

  bool at_front = false;
  if (mode_ == kModeFrameIndex) {
    const uint64_t index = frame->frame_index;
    // Keeps the cache sorted by index: with 5, 7 and 8 held, 6 goes before 7, and a second 7 is
    // dropped.
    auto it = std::find_if(frames_.begin(), frames_.end(), [&](const auto& f) {
      return f->frame_index >= index;
    });
    if (it != frames_.end() && (*it)->frame_index == index) {
      LOG(WARNING) << ToString() << "Drop same index frame.";
      return;
    }
    at_front = it == frames_.begin();
    frames_.insert(it, std::move(frame));
  } else {
    frames_.push_back(std::move(frame));
  }
  at_front = at_front || frames_.size() == 1;

  push_meter_.Update(1, now);
  ++received_frame_count_;
  // Pops may be held for long: the cache's own rules bound it on push.
  const size_t before = frames_.size();
  DropWhenLagAudio();
  DropWhenCacheTooLarge();
  SampleCache(now);
  // The planned pop time rests on the front frame's DTS, so it is redone when a push or a drop may
  // have changed the front. Lateness is 0, as it was counted at the last pop.
  if (at_front || frames_.size() != before)
    ComputeNextPopTime(0);
}

// Called before an insert, to leave room for one more. It warns once per overflow; the warning is
// armed again when a call finds room.
void LiveVideoJitterBuffer::MakeRoomForSEI() {
  if (sei_frames_.size() < kMaxSeiFrames) {
    sei_overflow_warned_ = false;
    return;
  }
  if (!sei_overflow_warned_) {
    sei_overflow_warned_ = true;
    LOG(WARNING) << ToString() << "SEI list full (" << kMaxSeiFrames
                 << "), dropping the oldest.";
  }
  while (sei_frames_.size() >= kMaxSeiFrames) {
    sei_frames_.pop_front();
    ++sei_dropped_total_;
  }
}

void LiveVideoJitterBuffer::SampleCache(int64_t now) {
  if (last_sample_ms_ != 0 && now - last_sample_ms_ < kCacheSampleIntervalMs)
    return;
  last_sample_ms_ = now;
  sample_cache_sum_ += GetJitterCacheDuration();
  sample_cache_decoder_sum_ += GetJitterAndDecoderCacheDuration();
  sample_frames_sum_ += static_cast<int64_t>(frames_.size());
  ++sample_count_;
}

void LiveVideoJitterBuffer::TimeLoopPopFrame() {
  const int64_t now = NowMs();
  // A stall runs from when the cache is seen empty to the next tick that finds a frame. From 1000
  // to 1500 is 500 ms and is ignored; from 1000 to 1700 adds all 700 ms, at its end.
  if (!frames_.empty()) {
    if (block_begin_ms_ != 0) {
      const int64_t d = now - block_begin_ms_;
      if (d >= kCountedStallMs)
        block_duration_ms_ += d;
      block_begin_ms_ = 0;
    }
  } else if (block_begin_ms_ == 0) {
    block_begin_ms_ = now;
  }

  // Without a video time source the state is NotWritable, so ticks pop nothing.
  const video::WritableState state =
      video_time_source_ ? video_time_source_->GetWritableState()
                         : video::kWritableStateNotWritable;
  if (now >= next_pop_ms_ && !frames_.empty()) {
    if (state == video::kWritableStateNotWritable ||
        state == video::kWritableStateBusy) {
      // Counts ticks, not frames: one held frame adds one for each due tick it waits.
      ++held_pop_count_;
    } else {
      PopFront(now);
    }
  }
  CheckTimer(state);
}

void LiveVideoJitterBuffer::PopFront(int64_t now) {
  std::unique_ptr<video::VideoFrame> frame = std::move(frames_.front());
  frames_.pop_front();
  has_last_pop_dts_ = true;
  last_pop_dts_ = frame->dts;
  last_pop_ms_ = now;
  UpdateFrameRate(frame->dts);
  // SEI due by now goes out before the frame itself. Playing audio sets the time; otherwise the
  // frame's pts does.
  DeliverSEI(IsAudioPlaying() ? AudioTimestamp()
                              : static_cast<uint64_t>(frame->pts));
  last_pop_frame_index_ = static_cast<int64_t>(frame->frame_index);
  if (client_)
    client_->OnFrame(std::move(frame));
  pop_meter_.Update(1, now);
  // Drops come before the next time is computed, because they can change the front frame.
  DropWhenLagAudio();
  DropWhenCacheTooLarge();
  const int64_t late = (next_pop_ms_ != 0 && next_pop_ms_ < last_pop_ms_)
                           ? last_pop_ms_ - next_pop_ms_
                           : 0;
  ComputeNextPopTime(late);
}

// Plans the front frame's pop from the previous one, taking lateness off the DTS gap. With a gap
// of 40 and 10 ms late, 30 goes to OutputInterval; 50 ms late gives an interval of 0, with 40
// counted as absorbed and the other 10 not carried on. A DTS that does not advance also gives 0.
void LiveVideoJitterBuffer::ComputeNextPopTime(int64_t late) {
  pop_late_total_ms_ += late;
  if (frames_.empty())
    return;
  const int64_t next_dts = frames_.front()->dts;
  int64_t interval = 0;
  if (has_last_pop_dts_ && last_pop_dts_ < next_dts) {
    const int64_t gap = next_dts - last_pop_dts_;
    if (late < gap) {
      pop_late_absorbed_ms_ += late;
      interval = OutputInterval(gap - late);
    } else {
      pop_late_absorbed_ms_ += gap;
    }
  } else if (has_last_pop_dts_) {
    LOG(WARNING) << ToString()
                 << "Invalid output interval.[last dts:" << last_pop_dts_
                 << "][next dts:" << next_dts << "]";
  }
  next_pop_ms_ = last_pop_ms_ + interval;

  const uint32_t v = VideoTimestamp();
  const uint32_t a = AudioTimestamp();
  if (v != 0 && a != 0 &&
      std::abs(static_cast<int64_t>(static_cast<int32_t>(a - v))) >= 1000 &&
      sync_log_gate_.ShouldGo()) {
    LOG(WARNING) << ToString() << "[VideoRenderTs:" << v
                 << "][AudioPlayTs:" << a
                 << "][AvSyncDiff:" << static_cast<int32_t>(a - v)
                 << "][OutputInterval:" << interval
                 << "][SpeedRate:" << speed_rate_
                 << "][TimerInterval:" << NowMs() - last_check_ms_ << "]";
  }
}

// Turns a DTS gap into a waiting time: a gap of 30 at rate 1.5 waits 20 ms. The result is held
// within 5 to 1000 ms, whatever the gap.
int64_t LiveVideoJitterBuffer::OutputInterval(int64_t gap) {
  const int64_t tolerance = IsAudioPlaying() ? std::max<int64_t>(50, gap)
                                             : std::max<int64_t>(200, gap);
  const float rate = ComputeSpeedRate(tolerance);
  speed_rate_ = rate;
  const int64_t interval = static_cast<int64_t>(static_cast<float>(gap) / rate);
  return std::clamp<int64_t>(interval, 5, 1000);
}

// Without audio, only an overfull cache speeds playback up. With audio, video that is level or
// behind is sped up if 3 frames and 221 ms are cached: to 1.5, or to 2.2 when behind by the
// tolerance or more. Video ahead is slowed: with a tolerance of 50, being 100 ahead gives 0.9 and
// 250 ahead gives 0.7.
float LiveVideoJitterBuffer::ComputeSpeedRate(int64_t tolerance) {
  const uint32_t v = VideoTimestamp();
  const uint32_t a = AudioTimestamp();
  const uint32_t t = static_cast<uint32_t>(tolerance);
  if (!IsAudioPlaying()) {
    return GetJitterCacheDuration() > tolerance + max_cache_duration_ms_ ? 1.2f
                                                                         : 1.0f;
  }
  if (NotOlder(a, v)) {
    if (frames_.size() >= 3 && GetJitterCacheDuration() >= 221)
      return NotOlder(a, v + t) ? 2.2f : 1.5f;
    return 1.0f;
  }
  if (NotOlder(v, a + t + 200))
    return 0.7f;
  if (NotOlder(v, a + t))
    return 0.9f;
  return 1.0f;
}

// Audio counts as playing while its timestamp has changed within the last 1000 ms, as seen by
// these calls. A call stores a changed timestamp and its time, so this check has a side effect.
bool LiveVideoJitterBuffer::IsAudioPlaying() {
  if (!audio_time_source_)
    return false;
  const int64_t now = NowMs();
  const uint32_t ts = audio_time_source_->GetPlayingTimestamp();
  if (ts != last_audio_timestamp_) {
    last_audio_timestamp_ = ts;
    audio_timestamp_changed_ms_ = now;
    return true;
  }
  if (now - audio_timestamp_changed_ms_ <= kAudioStaleMs)
    return true;
  if (ts != 0 && audio_log_gate_.ShouldGo()) {
    LOG(WARNING) << ToString() << "Audio timestamp hasn't updated after "
                 << now - audio_timestamp_changed_ms_ << " ms.";
  }
  return false;
}

uint32_t LiveVideoJitterBuffer::VideoTimestamp() const {
  return video_time_source_ ? video_time_source_->GetRenderingTimestamp() : 0;
}

uint32_t LiveVideoJitterBuffer::AudioTimestamp() const {
  return audio_time_source_ ? audio_time_source_->GetPlayingTimestamp() : 0;
}

// Measures over six popped frames, that is five gaps: 200 ms of DTS gives 5 * 1000 / 200 = 25 fps.
// The seventh frame opens a new window. If the DTS did not advance, the former rate stays.
void LiveVideoJitterBuffer::UpdateFrameRate(int64_t dts) {
  ++fps_window_count_;
  if (fps_window_count_ == 1) {
    fps_window_start_dts_ = dts;
    return;
  }
  if (fps_window_count_ < 6)
    return;
  if (dts > fps_window_start_dts_) {
    const double fps =
        5.0 * 1000.0 / static_cast<double>(dts - fps_window_start_dts_);
    stream_fps_ = static_cast<int32_t>(std::clamp<long>(lround(fps), 1, 200));
  }
  fps_window_count_ = 0;
}

// Skips whole GOPs when audio is more than 3000 ms ahead of the rendered video. It acts only with
// a key frame at the front, so what is left still starts with one. With GOPs starting at pts 0,
// 2000 and 4000 and audio at 3500, the first two go; the last cached GOP is never dropped here.
void LiveVideoJitterBuffer::DropWhenLagAudio() {
  if (frames_.empty() || !IsKey(*frames_.front()))
    return;
  const uint32_t v = VideoTimestamp();
  const uint32_t a = AudioTimestamp();
  if (v == 0 || a == 0 || !Newer(a, v + static_cast<uint32_t>(kLagDropMs)))
    return;
  LOG(INFO) << ToString() << "Current cache size:" << frames_.size()
            << " duration:" << GetJitterCacheDuration() << " before drop.";
  size_t dropped = 0;
  while (!frames_.empty() && !NotOlder(Low32(frames_.front()->pts), a)) {
    const size_t n = DropFrontGop();
    if (n == 0)
      break;
    dropped += n;
  }
  lag_dropped_total_ += static_cast<int64_t>(dropped);
  LOG(INFO) << ToString() << "Drop " << dropped << " when lag audio too much.";
}

size_t LiveVideoJitterBuffer::DropFrontGop() {
  auto first = std::find_if(frames_.begin(), frames_.end(),
                            [](const auto& f) { return IsKey(*f); });
  if (first == frames_.end())
    return 0;
  // Without a following key frame the GOP may still be growing, and frames arriving later would
  // depend on the dropped ones.
  auto next = std::find_if(std::next(first), frames_.end(),
                           [](const auto& f) { return IsKey(*f); });
  if (next == frames_.end())
    return 0;
  const size_t n = static_cast<size_t>(std::distance(first, next));
  const int64_t first_pts = (*first)->pts;
  const int64_t last_pts = (*std::prev(next))->pts;
  frames_.erase(first, next);
  dropped_frame_count_ += static_cast<int32_t>(n);
  LOG(WARNING) << ToString() << "Drop the front gop frames, size:" << n
               << " first pts : " << first_pts << " last pts:" << last_pts;
  // SEI belonging to the dropped frames is still delivered.
  DeliverSEI(static_cast<uint64_t>(last_pts));
  return n;
}

void LiveVideoJitterBuffer::DropWhenCacheTooLarge() {
  const int32_t duration = GetJitterCacheDuration();
  if (duration < kMaxCacheLimitMs && frames_.size() <= kMaxCacheFrames)
    return;
  auto key = std::find_if(frames_.rbegin(), frames_.rend(),
                          [](const auto& f) { return IsKey(*f); });
  // base() points one past the found key frame, so prev lands on it: in K P P K P that is index 3,
  // and the three frames before it go. With no key frame at all, the whole cache goes.
  auto keep = key == frames_.rend() ? frames_.end() : std::prev(key.base());
  // One GOP longer than the frame bound: nothing short of it can be kept,
  // so the cache starts again at the next key frame.
  if (keep == frames_.begin() && frames_.size() > kMaxCacheFrames)
    keep = frames_.end();
  // Said only when something goes: the rule also runs on every push.
  if (keep == frames_.begin())
    return;
  LOG(WARNING) << ToString() << "Current duration:" << duration
               << " before drop frames.";
  size_t n = 0;
  int64_t last_pts = 0;
  if (keep == frames_.end()) {
    n = frames_.size();
    last_pts = frames_.back()->pts;
    frames_.clear();
    // Frames that follow would lack their key frame, so PushFrame must wait for a new one.
    got_key_frame_ = false;
  } else {
    n = static_cast<size_t>(std::distance(frames_.begin(), keep));
    last_pts = (*std::prev(keep))->pts;
    frames_.erase(frames_.begin(), keep);
  }
  dropped_frame_count_ += static_cast<int32_t>(n);
  cache_dropped_total_ += static_cast<int64_t>(n);
  DeliverSEI(static_cast<uint64_t>(last_pts));
  LOG(WARNING) << ToString() << "Drop frame when cache too much.size:" << n
               << " output_pts:" << last_pts
               << ".current duration:" << GetJitterCacheDuration();
}

void LiveVideoJitterBuffer::DeliverSEI(uint64_t up_to) {
  const uint32_t t = Low32(static_cast<int64_t>(up_to));
  while (!sei_frames_.empty()) {
    const video::VideoFrame& oldest = *sei_frames_.front();
    const video::VideoFrame& newest = *sei_frames_.back();
    // SEI normally goes out up to time t. If the newest DTS is below the oldest, the list spans a
    // jump back, so the oldest go out whatever their time, until the list runs forward again.
    if (newest.dts >= oldest.dts) {
      if (Newer(Low32(oldest.pts), t))
        break;
    } else {
      LOG(INFO) << ToString() << "SEI roll back, current dst: " << oldest.dts
                << " latest dts: " << newest.dts
                << " sei count: " << sei_frames_.size();
    }
    std::unique_ptr<video::VideoFrame> sei = std::move(sei_frames_.front());
    sei_frames_.pop_front();
    auto payload = std::make_unique<CopyOnWriteBuffer>(sei->data.cdata(),
                                                       sei->data.size());
    if (client_)
      client_->OnSEIMessage(static_cast<int>(sei->sei_payload_type),
                            std::move(payload));
  }
}

// Gives the DTS span of the cache, without the last frame's own length: 0, 40 and 80 give 80. With
// GOPs 9000, 9040 and 0, 40, 80 the spans add up to 40 + 80 = 120. In that second way, frames
// ahead of the first key frame and spans over 30000 ms are left out.
int32_t LiveVideoJitterBuffer::GetJitterCacheDuration() {
  if (frames_.size() < 2)
    return 0;
  const int64_t front = frames_.front()->dts;
  const int64_t back = frames_.back()->dts;
  if (front < back)
    return Clamp32(back - front);
  // The DTS ran backwards inside the cache: add up each GOP's own span.
  int64_t total = 0;
  size_t i = 0;
  while (i < frames_.size() && !IsKey(*frames_[i]))
    ++i;
  while (i < frames_.size()) {
    size_t j = i + 1;
    while (j < frames_.size() && !IsKey(*frames_[j]))
      ++j;
    const int64_t start = frames_[i]->dts;
    const int64_t last = frames_[j - 1]->dts;
    const int64_t span = last - start;
    if (span < 0) {
      LOG(WARNING) << ToString() << "Dts rollback in gop. last:" << last
                   << " start:" << start;
    } else if (span <= kMaxGopSpanMs) {
      total += span;
    }
    i = j;
  }
  return Clamp32(total);
}

// Estimates what was handed on but is not rendered yet: front pts 5000 with 4880 being rendered
// gives 120. A value above 2000 may be logged but is still returned.
int32_t LiveVideoJitterBuffer::DecoderCacheDuration() {
  if (frames_.empty())
    return 0;
  const uint32_t v = VideoTimestamp();
  const int64_t pts = frames_.front()->pts;
  if (v == 0 || static_cast<int64_t>(v) >= pts)
    return 0;
  const int64_t d = pts - v;
  if (d > kMaxDecoderCacheMs && decoder_log_gate_.ShouldGo())
    LOG(ERROR) << ToString() << "Invalid decoder cache duration:" << d;
  return Clamp32(d);
}

int32_t LiveVideoJitterBuffer::GetJitterAndDecoderCacheDuration() {
  return Clamp32(static_cast<int64_t>(GetJitterCacheDuration()) +
                 DecoderCacheDuration());
}

// Runs at the end of each tick. Unknown and NotWritable slow a Fast timer to Normal, and other
// states bring Fast back. While the state stays calm, LowLatency is kept, since no branch leads
// from it straight to Normal.
void LiveVideoJitterBuffer::CheckTimer(video::WritableState state) {
  const int64_t now = NowMs();
  last_check_ms_ = now;
  const bool calm = state == video::kWritableStateUnknown ||
                    state == video::kWritableStateNotWritable;
  if (calm && timer_mode_ == kTimerFast) {
    RestartTimer(kTimerNormal);
    return;
  }
  if (!calm && timer_mode_ != kTimerFast) {
    RestartTimer(kTimerFast);
    return;
  }
  if (stream_fps_ >= kLowLatencyFps && timer_mode_ != kTimerLowLatency) {
    LOG(INFO) << ToString()
              << "Reboot timer to low latency when the fps exceeds 35.[fps:"
              << stream_fps_ << "]";
    RestartTimer(kTimerLowLatency);
    return;
  }
  // Three ticks in a row that come more than 30 ms after the one before show that the 15 ms timer
  // is not keeping time, so the 5 ms one is tried. One timely tick clears the count.
  if (stream_fps_ < kLowLatencyFps && timer_mode_ == kTimerNormal) {
    if (last_tick_ms_ != 0) {
      if (now - last_tick_ms_ > kAbnormalTickMs)
        ++abnormal_tick_count_;
      else
        abnormal_tick_count_ = 0;
    }
    last_tick_ms_ = now;
    if (abnormal_tick_count_ >= 3) {
      LOG(INFO) << ToString()
                << "Reboot timer to low latency mode when timer is abnormal.";
      RestartTimer(kTimerLowLatency);
    }
  }
}

// Reading also clears: the counters cover the time since the previous call, so two callers would
// each see only part of them.
LiveVideoJitterBuffer::Stats LiveVideoJitterBuffer::GetStats() {
  const int64_t now = NowMs();
  Stats s;
  const mav_base::Optional<uint32_t> out_fps = pop_meter_.Rate(now);
  const mav_base::Optional<uint32_t> in_fps = push_meter_.Rate(now);
  s.output_fps = out_fps.has_value() ? static_cast<int32_t>(*out_fps) : 0;
  s.received_fps = in_fps.has_value() ? static_cast<int32_t>(*in_fps) : 0;
  s.held_pop_count = held_pop_count_;
  s.stream_fps = stream_fps_;
  s.cache_duration_ms = GetJitterCacheDuration();
  s.cache_and_decoder_duration_ms = GetJitterAndDecoderCacheDuration();
  s.cache_frame_count = static_cast<int32_t>(frames_.size());
  s.received_frame_count = received_frame_count_;
  if (sample_count_ > 0) {
    s.avg_cache_frame_count = Clamp32(sample_frames_sum_ / sample_count_);
    s.avg_cache_duration_ms = Clamp32(sample_cache_sum_ / sample_count_);
    s.avg_cache_and_decoder_duration_ms =
        Clamp32(sample_cache_decoder_sum_ / sample_count_);
  }
  s.dropped_frame_count = dropped_frame_count_;
  const uint32_t v = VideoTimestamp();
  const uint32_t a = AudioTimestamp();
  s.av_diff_ms = (v != 0 && a != 0) ? static_cast<int32_t>(a - v) : 0;
  // The first call after Reset has no start time to measure from, so the block figures stay at
  // their defaults. Later, 700 ms blocked in 2000 gives 35 percent.
  if (last_stats_ms_ != 0) {
    s.block_duration_ms = Clamp32(block_duration_ms_);
    const int64_t elapsed = now - last_stats_ms_;
    s.block_percent =
        elapsed > 0 ? Clamp32(block_duration_ms_ * 100 / elapsed) : 0;
  }
  last_stats_ms_ = now;
  s.dts_rollback_total_ms = Clamp32(dts_rollback_total_ms_);
  s.dts_rollback_count = dts_rollback_count_;
  s.pop_late_total_ms = Clamp32(pop_late_total_ms_);
  s.pop_late_absorbed_ms = Clamp32(pop_late_absorbed_ms_);
  ClearStats();
  return s;
}

// block_begin_ms_ is left alone, so a stall in progress is still measured in full.
void LiveVideoJitterBuffer::ClearStats() {
  held_pop_count_ = 0;
  received_frame_count_ = 0;
  dropped_frame_count_ = 0;
  sample_count_ = 0;
  sample_frames_sum_ = 0;
  sample_cache_sum_ = 0;
  sample_cache_decoder_sum_ = 0;
  block_duration_ms_ = 0;
  dts_rollback_total_ms_ = 0;
  dts_rollback_count_ = 0;
  pop_late_total_ms_ = 0;
  pop_late_absorbed_ms_ = 0;
}

// Discards frames and SEI without delivering them. The timer stays stopped until the next
// PushFrame, and video then waits for an IDR frame again.
void LiveVideoJitterBuffer::Reset() {
  LOG(INFO) << ToString() << "Reset";
  timer_.Stop();
  timer_mode_ = kTimerFast;
  last_tick_ms_ = 0;
  abnormal_tick_count_ = 0;
  frames_.clear();
  sei_frames_.clear();
  got_key_frame_ = false;
  last_audio_timestamp_ = 0;
  audio_timestamp_changed_ms_ = 0;
  last_key_frame_request_ms_ = 0;
  last_pop_ms_ = 0;
  next_pop_ms_ = 0;
  has_last_pop_dts_ = false;
  last_pop_dts_ = 0;
  speed_rate_ = 0.0f;
  fps_window_start_dts_ = 0;
  fps_window_count_ = 0;
  stream_fps_ = 0;
  ClearStats();
  last_sample_ms_ = 0;
  block_begin_ms_ = 0;
  last_stats_ms_ = 0;
  push_meter_.Reset();
  pop_meter_.Reset();
  sync_log_gate_.Reset();
  audio_log_gate_.Reset();
  last_pop_frame_index_ = -1;
}

std::optional<uint64_t> LiveVideoJitterBuffer::PeekLastIDRFramePts() const {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (IsKey(**it))
      return static_cast<uint64_t>((*it)->pts);
  }
  return std::nullopt;
}

// Cuts the cache from the key frame with this pts to its end; PeekLastIDRFramePts gives such a
// pts. Cutting at a key frame leaves the frames before it decodable. Returns false, with nothing
// changed, when none matches.
bool LiveVideoJitterBuffer::EraseFrame(uint64_t pts) {
  auto it = std::find_if(frames_.begin(), frames_.end(), [&](const auto& f) {
    return IsKey(*f) && static_cast<uint64_t>(f->pts) == pts;
  });
  if (it == frames_.end())
    return false;
  frames_.erase(it, frames_.end());
  LOG(INFO) << ToString() << "Erase frames success. erased frame pts:" << pts
            << " left list size:" << frames_.size();
  // Nothing is left for later frames to build on, so a key frame is required again, and the stall
  // starts now, not at the next tick.
  if (frames_.empty()) {
    got_key_frame_ = false;
    if (block_begin_ms_ == 0)
      block_begin_ms_ = NowMs();
  }
  // SEI from the cut on goes too: for 2000, one at 1960 stays and one at 2040 goes. A pts of 0
  // leaves the list alone.
  if (pts != 0) {
    auto sei = std::find_if(
        sei_frames_.begin(), sei_frames_.end(), [&](const auto& s) {
          return NotOlder(Low32(s->pts), Low32(static_cast<int64_t>(pts)));
        });
    sei_frames_.erase(sei, sei_frames_.end());
  }
  return true;
}

}  // namespace live
}  // namespace mavel
