/*
 * Holds the encoded frames of one video stream in frame id order and hands them to the client at a
 * pace derived from their pts gaps and the decider's speed rate. PushFrame inserts a frame and may
 * run HandleFrames at once; otherwise HandleFrames runs as a delayed task that pops at most one
 * video frame, works out the next due time and posts itself again. SEI frames wait in a queue of
 * their own and leave with the video frame whose pts reaches theirs. A last_output_pts_ of 0 means
 * there is no pacing reference, so the next frame may leave without waiting. Only the statistics
 * are locked; the rest has to stay on one sequence.
 */
#include "vexa/video/video_jitter_buffer.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/default_tick_clock.h"
#include "mavel_base/core/seq_num_unwrapper.h"

namespace vexa {

namespace {

constexpr int kLogIntervalMs = 10000;
// An audio timestamp that has stood still for less than this still counts as playing.
constexpr int64_t kAudioPlayingHoldMs = 1000;
// A longer distance between the newest and the rendered pts is reported as 0.
constexpr int64_t kMaxCacheDurationMs = 20000;
constexpr int64_t kBigJumpMs = 10000;
constexpr int64_t kSummaryMs = 20000;
constexpr int64_t kCustomDataMaxDelayMs = 50;
constexpr int kLateRunsForPolling = 3;
// Used while the decider has no frame rate to derive a threshold from.
constexpr int kDefaultLateThresholdMs = 20;

bool AtOrAfter(uint32_t x, uint32_t y) {
  return mavel::AheadOrAt<uint32_t>(x, y);
}

uint32_t Pts32(const mavel::video::VideoFrame& frame) {
  return static_cast<uint32_t>(frame.pts);
}

int64_t UnwrappedPts(const mavel::video::VideoFrame& frame) {
  return static_cast<int64_t>(frame.unwrapped_pts);
}

}  // namespace

VideoJitterBuffer::VideoJitterBuffer(
    KeyFrameRequestSender* key_frame_sender,
    AudioSyncTimeSourceInterface* audio,
    VideoSyncTimeSourceInterface* video,
    const internal::InnerChannelId& channel_id,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : key_frame_sender_(key_frame_sender),
      audio_(audio),
      video_(video),
      channel_id_(channel_id),
      logger_(std::move(logger)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      decider_(this, audio, video, clock_),
      same_frame_throtter_(kLogIntervalMs, clock_),
      unwritable_throtter_(kLogIntervalMs, clock_),
      sync_info_throtter_(kLogIntervalMs, clock_),
      output_rate_(1000, 1000.0f) {
  cache_params_.min_cache = 300;
  cache_params_.max_cache = 1500;
  decider_.SetCacheParams(cache_params_);
  // Without a starting point, the first check would measure the summary period from the clock's
  // zero tick.
  last_summary_ms_ = NowMs();
}

// Reset reports a status, so a client that is still set must be alive here or be removed with
// SetClient(nullptr) beforehand.
VideoJitterBuffer::~VideoJitterBuffer() {
  Reset();
}

int64_t VideoJitterBuffer::NowMs() const {
  return (clock_->NowTicks() - mav_base::TimeTicks()).InMilliseconds();
}

std::string VideoJitterBuffer::ToString() const {
  return std::string("[remote-vexa]") +
         (logger_ ? logger_->ToString() : std::string()) +
         channel_id_.ToString();
}

bool VideoJitterBuffer::IsCustomData() const {
  return channel_id_.stream_type == kStreamTypeCustomData;
}

void VideoJitterBuffer::UpdateId(const internal::InnerChannelId& channel_id) {
  channel_id_ = channel_id;
}

// A null client stops output: the next handler run returns without posting another. Setting a
// client clears the pacing reference, so that the first frame leaves at once, and posts the
// handler instead of calling it, so that no frame is delivered from inside this call.
void VideoJitterBuffer::SetClient(Client* client) {
  LOG(INFO) << ToString() << (client ? "set receiver" : "remove receiver");
  client_ = client;
  if (!client_)
    return;
  last_output_pts_ = 0;
  PostHandler(0);
}

void VideoJitterBuffer::SetCacheParams(const CacheParams& params) {
  cache_params_ = params;
  decider_.SetCacheParams(params);
}

// Serves both as the delay of the block check and as the length of silence that check demands.
void VideoJitterBuffer::SetBlockJudgmentTime(unsigned ms) {
  block_judgment_ms_ = ms;
}

void VideoJitterBuffer::SetAVSyncMaxMs(unsigned ms) {
  decider_.SetAVSyncMaxMs(ms);
}

void VideoJitterBuffer::UpdateFinalLoss(unsigned loss) {
  decider_.UpdateFinalLoss(loss);
}

void VideoJitterBuffer::UpdateReferenceFinderDropFrames(int dropped) {
  decider_.UpdateReferenceFinderDropFrames(dropped);
}

// Reports the stop but keeps the cached frames; the next released frame reports playing again.
void VideoJitterBuffer::ResetOutputStatus() {
  NotifyBufferStatusChange(StreamOutputStatus::kStatusStopped);
}

VideoJitterBuffer::Stats VideoJitterBuffer::GetStats() const {
  mav_base::AutoLock hold(stats_lock_);
  return stats_;
}

void VideoJitterBuffer::PushFrame(
    std::unique_ptr<mavel::video::VideoFrame> frame) {
  if (!frame)
    return;
  // With nobody to take frames, a new key frame makes everything before it pointless, so the cache
  // restarts there.
  if (!client_ && frame->frame_type == mavel::video::kVideoFrameTypeIDR) {
    cache_.clear();
    sei_cache_.clear();
  }
  // Runs before the insertion. If it empties the cache, the new frame must itself be a key frame
  // to get in.
  DropFramesIfNeeded();
  if (frame->frame_type == mavel::video::kVideoFrameTypeSEI)
    InsertSeiFrame(std::move(frame));
  else
    InsertVideoFrame(std::move(frame));
}

// Trims only when the cache is both long in frames and long in time. With the constructor's
// max_cache of 1500, the span must reach 4500 ms.
void VideoJitterBuffer::DropFramesIfNeeded() {
  if (cache_.size() < kMaxCacheFrames)
    return;
  if (GetBufferCacheMs() < 3 * static_cast<int64_t>(cache_params_.max_cache))
    return;
  // The newest key frame other than the oldest frame.
  auto key = cache_.end();
  // The search stops short of the front, since cutting at a key frame already there would drop
  // nothing.
  for (auto it = std::prev(cache_.end()); it != cache_.begin(); --it) {
    if ((*it)->frame_type == mavel::video::kVideoFrameTypeIDR) {
      key = it;
      break;
    }
  }
  uint32_t last_dropped_pts = 0;
  if (key != cache_.end()) {
    last_dropped_pts = Pts32(**std::prev(key));
    cache_.erase(cache_.begin(), key);
  } else {
    last_dropped_pts = Pts32(*cache_.back());
    cache_.clear();
    // With no key frame left to start from, the frames that follow have no usable reference, so
    // the gate in InsertVideoFrame closes until the next key frame.
    key_frame_seen_ = false;
  }
  // SEI frames are still delivered although the video frames they belong to are dropped.
  HandleSei(last_dropped_pts);
  // The old reference lies before the cut; pacing from it would wait out the whole dropped span.
  last_output_pts_ = 0;
  LOG(WARNING) << ToString() << "Dropped frames: " << cache_.size();
}

// Keeps the queue in pts order, with equal pts in order of arrival. On overflow the frame with the
// oldest pts goes, which can be the one just inserted.
void VideoJitterBuffer::InsertSeiFrame(
    std::unique_ptr<mavel::video::VideoFrame> frame) {
  // Arms the warning again only once the queue is down to half, so that a queue hovering around
  // its limit logs once and not for each frame.
  if (sei_cache_.size() <= kMaxSeiFrames / 2)
    sei_overflow_ = false;
  const uint32_t pts = Pts32(*frame);
  auto it = std::find_if(sei_cache_.begin(), sei_cache_.end(),
                         [pts](const auto& sei) {
                           return mavel::AheadOf<uint32_t>(Pts32(*sei), pts);
                         });
  sei_cache_.insert(it, std::move(frame));
  if (sei_cache_.size() <= kMaxSeiFrames)
    return;
  sei_cache_.pop_front();
  ++sei_dropped_;
  if (!sei_overflow_) {
    sei_overflow_ = true;
    LOG(WARNING) << ToString() << "SEI cache full (" << kMaxSeiFrames
                 << "), dropping the oldest; dropped so far: " << sei_dropped_;
  }
}

void VideoJitterBuffer::InsertVideoFrame(
    std::unique_ptr<mavel::video::VideoFrame> frame) {
  if (!key_frame_seen_) {
    if (frame->frame_type != mavel::video::kVideoFrameTypeIDR) {
      LOG(WARNING) << ToString() << "Request key frame.";
      // Each frame refused here sends a request, until a key frame arrives.
      key_frame_sender_->RequestKeyFrame(kKeyFrameRequestReasonStuck);
      return;
    }
    key_frame_seen_ = true;
  }
  const uint64_t id = frame->unwrapped_frame_id;
  // The first entry with an equal or higher id is both the place to insert and the only candidate
  // for a duplicate.
  auto it = std::find_if(cache_.begin(), cache_.end(), [id](const auto& f) {
    return f->unwrapped_frame_id >= id;
  });
  if (it != cache_.end() && (*it)->unwrapped_frame_id == id) {
    if (same_frame_throtter_.ShouldGo()) {
      const mavel::video::VideoFrame& prev = **it;
      LOG(WARNING) << ToString()
                   << "Drop the same frame. previous frame: {frame_id:"
                   << prev.frame_index << " gop_id:" << prev.gop_index
                   << " ref_id:" << prev.reference_frame_index
                   << " pts:" << prev.unwrapped_pts
                   << "}, current frame: {frame_id:" << frame->frame_index
                   << " gop_id:" << frame->gop_index
                   << " ref_id:" << frame->reference_frame_index
                   << " pts:" << frame->unwrapped_pts << "}";
    }
    return;
  }
  // Taken before the insertion, because afterwards begin() would be the new frame itself.
  const bool at_front = it == cache_.begin();
  cache_.insert(it, std::move(frame));
  ++input_frames_;
  decider_.NotifyValidFrameReceived();
  // The handler does not repost itself on an empty cache, so the first frame has to restart it,
  // and the pending block check no longer applies. A new front frame among others makes the
  // planned due time stale. A frame placed further back changes nothing about the next output.
  if (cache_.size() == 1) {
    block_task_.Cancel();
    RunHandlerNow();
  } else if (at_front) {
    RunHandlerNow();
  }
}

// Replaces the pending run with an immediate one, so the client can receive a frame from inside
// PushFrame. The due time is renewed first because the front frame has changed, and the -1
// arguments keep this run out of the timer lateness check.
void VideoJitterBuffer::RunHandlerNow() {
  handler_task_.Cancel();
  UpdateNextPopFrameTimestamp();
  HandleFrames(-1, -1);
}

// Resetting the cancelable callback drops the run posted before, so at most one is pending. The
// post time and delay travel along to let the run measure how late it is.
void VideoJitterBuffer::PostHandler(int64_t delay_ms) {
  const int64_t now = NowMs();
  handler_task_.Reset(mav_base::BindOnce(&VideoJitterBuffer::HandleFrames,
                                         weak_factory_.GetWeakPtr(), now,
                                         delay_ms));
  mav_base::SequencedTaskRunnerHandle::Get()->PostDelayedTask(
      FROM_HERE, handler_task_.callback(),
      mav_base::TimeDelta::FromMilliseconds(delay_ms));
}

// One pass of the output loop. Lateness is measured first because the due time computed after the
// pop subtracts it. A return for lack of a client or of frames posts nothing; SetClient or the
// next insertion into an empty cache starts the loop again.
void VideoJitterBuffer::HandleFrames(int64_t post_time_ms, int64_t delay_ms) {
  CheckDelayedTask(post_time_ms, delay_ms);
  decider_.UpdateReceivedFrameStats();
  if (!client_ || cache_.empty())
    return;
  UpdateStats();
  decider_.AdjustAudioJitterBufferCache();
  auto alive = weak_factory_.GetWeakPtr();
  const bool released = PopFrameIfNeeded();
  // The client may have reset or removed us from OutputFrame.
  if (!alive || !client_)
    return;
  if (!cache_.empty()) {
    // The front frame is a different one after a pop, so the due time is worked out again before
    // the delay is taken from it.
    UpdateNextPopFrameTimestamp();
    const int64_t now = NowMs();
    int64_t delay =
        last_output_pts_ == 0 ? 0 : std::max<int64_t>(0, next_output_ms_ - now);
    // Polling changes only how often the due time is checked, not the due time itself.
    if (high_frequency_)
      delay = kPollMs;
    // Custom data follows the audio position, which may reach the frame before the computed due
    // time. A frame due in 400 ms is therefore looked at every 50 ms.
    if (IsCustomData())
      delay = std::min(delay, kCustomDataMaxDelayMs);
    // A run that let nothing out (a refusing sink, audio not there yet)
    // would otherwise come straight back.
    if (!released)
      delay = std::max<int64_t>(delay, kPollMs);
    PostHandler(delay);
  } else {
    block_task_.Reset(mav_base::BindOnce(&VideoJitterBuffer::CheckVideoIsBlock,
                                         weak_factory_.GetWeakPtr()));
    mav_base::SequencedTaskRunnerHandle::Get()->PostDelayedTask(
        FROM_HERE, block_task_.callback(),
        mav_base::TimeDelta::FromMilliseconds(block_judgment_ms_));
  }
  // The snapshot taken before the pop would show the frame that just left
  // for as long as no further run comes (a stream that stopped).
  UpdateStats();
  CheckIsAbnormal();
  // Has to come last: IsVideoPlaying compares against this value, and the statistics and checks
  // above would otherwise see rendering as stopped.
  last_video_rendering_pts_ = video_ ? video_->GetRenderingTimestamp() : 0;
}

// Compares the real start of a posted run with the planned one. Posted at 1000 with a delay of 40
// and run at 1065, it is 25 ms late; at 25 fps the threshold is 40, so that counts as on time.
// Three late runs in a row switch to polling.
void VideoJitterBuffer::CheckDelayedTask(int64_t post_time_ms,
                                         int64_t delay_ms) {
  if (post_time_ms < 0 || delay_ms < 0)
    return;
  const int64_t lateness =
      std::max<int64_t>(0, NowMs() - post_time_ms - delay_ms);
  const int fps = decider_.GetEvaluateFps();
  const int threshold = fps > 0 ? 1000 / fps : kDefaultLateThresholdMs;
  const bool late = lateness >= threshold;
  if (!high_frequency_) {
    // Kept even below the threshold, so that the next interval can make up for small delays too.
    lateness_ms_ = lateness;
    if (!late) {
      late_count_ = 0;
    } else if (++late_count_ >= kLateRunsForPolling) {
      high_frequency_ = true;
      on_time_count_ = 0;
      LOG(WARNING) << ToString()
                   << "Delayed task continuous abnormal, switch to high "
                      "frequency post delayed task.";
    }
    return;
  }
  // Polling every 5 ms: the timers are watched still, and a run of on-time
  // ones brings the paced delays back.
  if (late) {
    on_time_count_ = 0;
  } else if (++on_time_count_ >= kOnTimeRunsToLeavePolling) {
    high_frequency_ = false;
    late_count_ = 0;
    on_time_count_ = 0;
    LOG(INFO) << ToString()
              << "Delayed task back on time, switch to normal post delayed "
                 "task.";
  }
}

// Needs a non-empty cache. Custom data waits for the audio position to reach its pts while audio
// plays; in other cases the clock decides.
bool VideoJitterBuffer::IsTimeToPopFrame() {
  if (IsCustomData() && IsAudioPlaying()) {
    return AtOrAfter(audio_->GetPlayingTimestamp(), Pts32(*cache_.front()));
  }
  return NowMs() >= next_output_ms_;
}

// Releases at most one video frame and returns whether it did. On a refusal the frame stays at the
// front for the next run.
bool VideoJitterBuffer::PopFrameIfNeeded() {
  if (cache_.empty())
    return false;
  if (last_output_pts_ != 0 && !IsTimeToPopFrame())
    return false;
  // Custom data does not depend on the video sink's state. Without a video source the state is -1,
  // which lets the frame pass.
  if (!IsCustomData()) {
    const int state = video_ ? video_->GetWritableState() : -1;
    if (state == mavel::video::kWritableStateNotWritable ||
        state == mavel::video::kWritableStateBusy) {
      ++unwritable_count_;
      if (unwritable_throtter_.ShouldGo()) {
        LOG(WARNING) << ToString()
                     << "Pop frame failed, video module is unwritable, "
                        "total_unwritable_count:"
                     << unwritable_count_;
      }
      return false;
    }
  }
  // Reported while the frame is still cached, since the client may call Reset from the callback.
  NotifyBufferStatusChange(StreamOutputStatus::kStatusPlaying);
  if (cache_.empty())
    return false;  // the status report reset us
  std::unique_ptr<mavel::video::VideoFrame> frame = std::move(cache_.front());
  cache_.pop_front();
  const uint32_t pts = Pts32(*frame);
  decider_.EvaluateFps(frame->unwrapped_pts);
  // Newest first, so the cap drops the oldest entry.
  decoder_cache_.push_front(pts);
  if (decoder_cache_.size() > kMaxDecoderCacheEntries)
    decoder_cache_.pop_back();
  const int64_t now = NowMs();
  // The bookkeeping is done before the client gets the frame. A Reset from inside OutputFrame
  // would otherwise be overwritten by values from before it.
  last_output_pts_ = UnwrappedPts(*frame);
  voutput_pts_ = pts;
  has_output_ = true;
  last_output_ms_ = now;
  ++output_frames_;
  {
    mav_base::AutoLock hold(stats_lock_);
    stats_.voutput_pts = pts;
    output_rate_.Update(1, now);
  }
  // SEI frames up to this pts reach the client ahead of the video frame.
  HandleSei(pts);
  client_->OutputFrame(std::move(frame));
  return true;
}

// Sets the due time of the front frame, counted from the last output and not from now. With pts
// 1000 last, 1040 next and a run 10 ms late, 30 ms go into the interval calculation. A gap that is
// not positive, or no longer than the lateness, makes the frame due at once.
void VideoJitterBuffer::UpdateNextPopFrameTimestamp() {
  if (cache_.empty() || last_output_pts_ == 0)
    return;
  const int64_t gap = UnwrappedPts(*cache_.front()) - last_output_pts_;
  int interval = 0;
  if (gap <= 0) {
    LOG(WARNING) << ToString() << "Invalid pts gap, last pts unwrapped:"
                 << last_output_pts_
                 << ", next pts unwrapped:" << UnwrappedPts(*cache_.front());
  } else if (gap > lateness_ms_) {
    interval = AdjustOutputInterval(gap - lateness_ms_);
  }
  // A sink that asks for data gets the next frame without pacing.
  if (video_ &&
      video_->GetWritableState() == mavel::video::kWritableStateWritable) {
    interval = 0;
  }
  interval_ms_ = interval;
  next_output_ms_ = last_output_ms_ + interval;
  // Used up here, so that one late run shortens only one interval.
  lateness_ms_ = 0;
}

// Divides the pts gap by the speed rate: 40 ms at 1.25 becomes 32 ms before the clamp. The cap
// keeps large gaps within the integer types used, and the decider is given at least 50 even for
// shorter gaps.
int VideoJitterBuffer::AdjustOutputInterval(int64_t gap_ms) {
  const int64_t capped = std::min<int64_t>(gap_ms, 1 << 30);
  float speed =
      decider_.CalculateSpeedRate(static_cast<unsigned>(std::max<int64_t>(
          capped, 50)));
  // Written as a negation so that NaN falls back to 1 as well as zero and negative rates.
  if (!(speed > 0))
    speed = 1.0f;
  speed_rate_ = speed;
  const int64_t interval =
      static_cast<int64_t>(static_cast<double>(capped) / speed);
  return static_cast<int>(
      std::clamp<int64_t>(interval, kMinIntervalMs, kMaxIntervalMs));
}

// Without a client the due SEI frames are removed all the same. The queue and the client are read
// anew on each pass, as the callback may change both.
void VideoJitterBuffer::HandleSei(uint32_t pts) {
  while (!sei_cache_.empty() && AtOrAfter(pts, Pts32(*sei_cache_.front()))) {
    std::unique_ptr<mavel::video::VideoFrame> sei =
        std::move(sei_cache_.front());
    sei_cache_.pop_front();
    if (client_)
      client_->OutputFrame(std::move(sei));
  }
}

// Tests everything again when the timer fires: only a stream that was playing, has an empty cache
// and has been silent for the full time is reported as loading.
void VideoJitterBuffer::CheckVideoIsBlock() {
  if (cache_.empty() && has_output_ &&
      status_ == StreamOutputStatus::kStatusPlaying &&
      NowMs() - last_output_ms_ >= static_cast<int64_t>(block_judgment_ms_)) {
    NotifyBufferStatusChange(StreamOutputStatus::kStatusLoading);
  }
}

void VideoJitterBuffer::NotifyBufferStatusChange(uint32_t status) {
  if (status == status_)
    return;
  StreamOutputStatus out;
  out.user_id = channel_id_.user_id;
  out.tinyid = channel_id_.tinyid;
  out.stream_type = channel_id_.stream_type;
  out.status = status;
  out.reason = StreamOutputStatus::kReasonDataFlow;
  // Loading is dated back to the last output, when the gap began, and not to the moment it was
  // detected.
  out.time_ms = static_cast<uint64_t>(
      status == StreamOutputStatus::kStatusLoading ? last_output_ms_ : NowMs());
  // Stored before the callback, so that a nested call with the same status returns early.
  status_ = status;
  if (client_)
    client_->OnOutputStatus(out);
}

// Writes log messages only and does not alter playback.
void VideoJitterBuffer::CheckIsAbnormal() {
  if (!cache_.empty() && last_output_pts_ != 0) {
    const int64_t current = UnwrappedPts(*cache_.front());
    const int64_t interval = current - last_output_pts_;
    if (interval >= kBigJumpMs) {
      // A single jump passes quietly; the error starts with the second run that sees one. Runs
      // with an empty cache or no pacing reference leave the count as it is.
      if (++big_jump_count_ >= 2) {
        LOG(ERROR) << ToString() << " PTS interval is too large"
                   << ", pts_interval:" << interval
                   << ", prev_pts:" << last_output_pts_
                   << ", current_pts:" << current
                   << ", big_jump_frame_count:" << big_jump_count_;
      }
    } else {
      big_jump_count_ = 0;
    }
  }
  const uint32_t render = video_ ? video_->GetRenderingTimestamp() : 0;
  const uint32_t playing = audio_ ? audio_->GetPlayingTimestamp() : 0;
  const uint32_t received = audio_ ? audio_->GetReceivedTimestamp() : 0;
  const int64_t duration = GetVideoCacheDuration();
  const int64_t render_gap = AvRenderGap();
  // The throttle is asked last, so that its turn is not spent on a run with nothing to report.
  if ((duration > cache_params_.max_cache || llabs(render_gap) > 200) &&
      sync_info_throtter_.ShouldGo()) {
    LOG(WARNING) << ToString() << "Sync info: vrender_pts: " << render
                 << ", aplay_pts: " << playing << ", areceived_pts:" << received
                 << ", voutput_pts: " << voutput_pts_
                 << ", vcache_duration: " << duration
                 << ", vcache_frames: " << cache_.size()
                 << ", vnext_output_pts: "
                 << (cache_.empty() ? 0 : Pts32(*cache_.front()))
                 << ", vnext_output_interval: " << interval_ms_
                 << ", speed_rate: " << speed_rate_;
  }
  const int64_t now = NowMs();
  if (now - last_summary_ms_ >= kSummaryMs) {
    if (abs(input_frames_ - output_frames_) > 10) {
      LOG(INFO) << ToString() << "input " << input_frames_ << " frames, output "
                << output_frames_ << " frames in last "
                << (now - last_summary_ms_) / 1000
                << "s, vrender_pts: " << render << ", aplay_pts: " << playing
                << ", areceived_pts:" << received
                << ", vcache_duration:" << duration
                << ", speed_rate:" << speed_rate_;
    }
    // The counters restart with each period, whether or not a summary was logged.
    input_frames_ = 0;
    output_frames_ = 0;
    last_summary_ms_ = now;
  }
}

// Gathers the values first and takes the lock only to publish them, so GetStats is held up just
// for the copy.
void VideoJitterBuffer::UpdateStats() {
  Stats s;
  s.cache_duration_ms = GetVideoCacheDuration();
  s.cache_frames = static_cast<int>(cache_.size());
  s.cache_span_ms = GetBufferCacheMs();
  s.voutput_pts = voutput_pts_;
  s.av_network_gap_ms = AvNetworkGap();
  s.av_render_gap_ms = AvRenderGap();
  mav_base::AutoLock hold(stats_lock_);
  stats_ = s;
}

// Remembers when the playing timestamp last moved, so a call can change state. A timestamp of 0
// means not playing; one unchanged for 999 ms still counts as playing, at 1000 ms it does not.
bool VideoJitterBuffer::IsAudioPlaying() {
  if (!audio_)
    return false;
  const uint32_t playing = audio_->GetPlayingTimestamp();
  if (playing == 0)
    return false;
  const int64_t now = NowMs();
  if (playing != last_audio_playing_pts_) {
    last_audio_playing_pts_ = playing;
    audio_changed_ms_ = now;
    return true;
  }
  return now - audio_changed_ms_ < kAudioPlayingHoldMs;
}

// True if the rendering timestamp differs from the one stored at the end of the last full handler
// run.
bool VideoJitterBuffer::IsVideoPlaying() {
  return video_ && video_->GetRenderingTimestamp() != last_video_rendering_pts_;
}

int64_t VideoJitterBuffer::GetBufferCacheMs() const {
  if (cache_.empty())
    return 0;
  // The cache is ordered by frame id, so the pts may run backwards; a negative span is reported as
  // 0.
  const int64_t span =
      UnwrappedPts(*cache_.back()) - UnwrappedPts(*cache_.front());
  return span > 0 ? span : 0;
}

// Measures how much video lies ahead of the viewer. While rendering moves, it runs from the
// rendered pts to the newest one and so includes frames already handed out: newest 5000 and
// rendered 4600 give 400. With rendering still, it counts from the last output, and before any
// output it is the span of the cache.
int64_t VideoJitterBuffer::GetVideoCacheDuration() {
  if (last_output_pts_ == 0)
    return GetBufferCacheMs();
  if (IsVideoPlaying()) {
    const uint32_t newest = cache_.empty() ? voutput_pts_ : Pts32(*cache_.back());
    // The signed cast of the unsigned difference survives a pts wrap: 5 minus 4294967290 gives 11.
    const int64_t duration =
        static_cast<int32_t>(newest - video_->GetRenderingTimestamp());
    return duration <= kMaxCacheDurationMs ? duration : 0;
  }
  if (cache_.empty())
    return 0;
  return UnwrappedPts(*cache_.back()) - last_output_pts_;
}

// Counts frames handed out but not yet rendered, removing the rendered ones on the way. While
// rendering stands still it returns 0 and leaves the list untouched.
int VideoJitterBuffer::GetDecoderCacheFrameCount() {
  if (!IsVideoPlaying())
    return 0;
  const uint32_t render = video_->GetRenderingTimestamp();
  decoder_cache_.erase(
      std::remove_if(decoder_cache_.begin(), decoder_cache_.end(),
                     [render](uint32_t pts) { return AtOrAfter(render, pts); }),
      decoder_cache_.end());
  return static_cast<int>(decoder_cache_.size());
}

uint32_t VideoJitterBuffer::GetMinPtsFromCacheFrames() {
  return cache_.empty() ? 0 : Pts32(*cache_.front());
}

uint32_t VideoJitterBuffer::GetMaxPtsFromCacheFrames() {
  return cache_.empty() ? 0 : Pts32(*cache_.back());
}

int VideoJitterBuffer::GetJitterBufferCacheFrameCount() {
  return static_cast<int>(cache_.size());
}

// Distance between the last output video pts and the audio position, without direction. A 0 can
// also mean that it cannot be measured, for instance when either side is not playing.
int64_t VideoJitterBuffer::AvNetworkGap() {
  if (!audio_ || audio_->IsAudioMixedByServer() || !IsAudioPlaying() ||
      !IsVideoPlaying() || !has_output_) {
    return 0;
  }
  return llabs(static_cast<int32_t>(voutput_pts_ -
                                    audio_->GetPlayingTimestamp()));
}

// Signed, unlike AvNetworkGap: positive means video is ahead. Video at 5200 and audio at 5000 give
// 200, which is just not enough for the sync warning.
int64_t VideoJitterBuffer::AvRenderGap() {
  if (!audio_ || audio_->IsAudioMixedByServer() || !IsAudioPlaying() ||
      !IsVideoPlaying() || !has_output_) {
    return 0;
  }
  return static_cast<int32_t>(video_->GetRenderingTimestamp() -
                              audio_->GetPlayingTimestamp());
}

// Returns to the state before the first frame but keeps the client, the channel id and the cache
// parameters. The tasks are cancelled first so that none runs on the emptied cache.
void VideoJitterBuffer::Reset() {
  handler_task_.Cancel();
  block_task_.Cancel();
  lateness_ms_ = 0;
  late_count_ = 0;
  on_time_count_ = 0;
  high_frequency_ = false;
  cache_.clear();
  sei_cache_.clear();
  key_frame_seen_ = false;
  last_audio_playing_pts_ = 0;
  audio_changed_ms_ = 0;
  last_video_rendering_pts_ = 0;
  last_output_pts_ = 0;
  voutput_pts_ = 0;
  has_output_ = false;
  last_output_ms_ = 0;
  next_output_ms_ = 0;
  decoder_cache_.clear();
  input_frames_ = 0;
  output_frames_ = 0;
  unwritable_count_ = 0;
  big_jump_count_ = 0;
  decider_.Reset();
  NotifyBufferStatusChange(StreamOutputStatus::kStatusStopped);
  // Set after the report, so that whatever status follows, even another stop, differs from it and
  // is sent.
  status_ = StreamOutputStatus::kStatusNone;
  interval_ms_ = 0;
  speed_rate_ = 1.0f;
  // Locked only after the status callback, in which the client may call GetStats and take the same
  // lock.
  mav_base::AutoLock hold(stats_lock_);
  stats_ = Stats();
  output_rate_.Reset();
}

}  // namespace vexa
