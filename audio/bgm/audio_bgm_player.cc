/*
 * Plays one music id: control calls are posted to the player's task runner, where the Do methods
 * change state, while the mixer pulls blocks through GetPlayoutFrame. A reader decodes into a
 * cache driven by a decode timer; a pull reads the cache and passes the audio through the scratch
 * stage, the pitch shifter and the channel choice. A check timer compares the position with the
 * decoded length to report progress, loop or end. Preload must succeed before Start has effect.
 * lock_ guards the cache and effect stages that pulls share with the sequence; callback_lock_
 * guards the callback.
 */
#include "audio/bgm/audio_bgm_player.h"

#include <math.h>
#include <string.h>

#include <cstdlib>

#include <algorithm>
#include <functional>
#include <utility>

#include "audio/bgm/audio_file_reader_apple.h"
#include "audio/bgm/audio_reader_pcm.h"
#include "audio/task_runner_factory.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"

namespace mavel {
namespace audio {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Less than this left in the cache: a decode error is acted on.
constexpr int64_t kMinBufferedBytes = 3840;
constexpr int kPreloadProgressIntervalMs = 20;
constexpr char kResumedFromErrorText[] =
    "Bgm resume from error and complete playing.";

using AbnormalEventCallback =
    std::function<void(ZyAbnormalEvent, const std::string&)>;

std::unique_ptr<AudioFileReaderInterface> OpenReader(
    const AudioBgmPlayer::ReaderOpener& open_reader,
    const std::string& path) {
  if (open_reader)
    return open_reader(path);
  return AudioFileReaderFactory::CreateAndOpen(path);
}

}  // namespace

// The later members read env_, and members are built in declaration order, so env_ must stay
// declared ahead of them in the class.
AudioBgmPlayer::AudioBgmPlayer(int64_t id,
                               scoped_refptr<ShortPcmCache> cache,
                               AudioBgmNotifyCallback* callback,
                               Environment environment)
    : id_(id),
      env_(std::move(environment)),
      task_runner_(env_.task_runner ? env_.task_runner
                                    : TaskRunnerFactory::CreateTaskRunner(
                                          mav_base::TaskPriority::HIGHEST)),
      preload_gate_(kPreloadProgressIntervalMs, env_.tick_clock),
      short_cache_(std::move(cache)),
      callback_(callback),
      pitch_shifter_(env_.make_pitch_shifter
                         ? env_.make_pitch_shifter()
                         : AudioPitchShifterEffectorInterface::Create()),
      check_timer_(env_.tick_clock) {
  // The check timer must tick on the same sequence as the Do methods, as its handler changes
  // params_ without a lock.
  check_timer_.SetTaskRunner(task_runner_);
  work_frame_.SetSampleRate(kRate);
  work_frame_.SetChannels(kChannels);
}

AudioBgmPlayer::~AudioBgmPlayer() = default;

// The bound reference keeps the player alive until the task has run, even if the manager has let
// go meanwhile. Arguments travel by value, so the caller's params may die right after the call.
// With no task runner the request is logged and dropped.
template <typename Method, typename... Args>
void AudioBgmPlayer::PostToSequence(Method method, Args... args) {
  if (!task_runner_) {
    LOG(ERROR) << "bgm player " << id_ << " has no sequence";
    return;
  }
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(method, scoped_refptr<AudioBgmPlayer>(this),
                                    std::move(args)...));
}

void AudioBgmPlayer::Preload(const AudioBgmParams& params) {
  PostToSequence(&AudioBgmPlayer::DoPreload, params);
}
void AudioBgmPlayer::Start() {
  PostToSequence(&AudioBgmPlayer::DoStart);
}
void AudioBgmPlayer::Stop() {
  PostToSequence(&AudioBgmPlayer::DoStop);
}
void AudioBgmPlayer::Pause() {
  PostToSequence(&AudioBgmPlayer::DoPause);
}
void AudioBgmPlayer::Resume() {
  PostToSequence(&AudioBgmPlayer::DoResume);
}
void AudioBgmPlayer::Seek(int64_t ms) {
  PostToSequence(&AudioBgmPlayer::DoSeek, ms);
}
void AudioBgmPlayer::SetActiveSoundChannel(AudioBgmActiveSoundChannel channel) {
  PostToSequence(&AudioBgmPlayer::DoSetActiveSoundChannel, channel);
}
void AudioBgmPlayer::SetPitch(float pitch) {
  PostToSequence(&AudioBgmPlayer::DoSetPitch, pitch);
}
void AudioBgmPlayer::SetSpeedRate(float rate) {
  PostToSequence(&AudioBgmPlayer::DoSetSpeedRate, rate);
}
void AudioBgmPlayer::SetScratchSpeedRate(float rate) {
  PostToSequence(&AudioBgmPlayer::DoSetScratchSpeedRate, rate);
}
void AudioBgmPlayer::SetPlayoutVolume(int volume) {
  PostToSequence(&AudioBgmPlayer::DoSetPlayoutVolume, volume);
}
void AudioBgmPlayer::SetPublishVolume(int volume) {
  PostToSequence(&AudioBgmPlayer::DoSetPublishVolume, volume);
}
void AudioBgmPlayer::SetPublishOn(bool on) {
  PostToSequence(&AudioBgmPlayer::DoSetPublishOn, on);
}

void AudioBgmPlayer::Destroy() {
  {
    // The callback goes at once, not in the posted task. Events are raised with this lock held, so
    // one in progress finishes before the pointer is cleared, and none reaches the callback after
    // Destroy returns.
    mav_base::AutoLock lock(callback_lock_);
    callback_ = nullptr;
  }
  PostToSequence(&AudioBgmPlayer::DoDestroy);
}

// static
int64_t AudioBgmPlayer::GetDurationByPath(const std::string& path,
                                          const ReaderOpener& open_reader) {
  std::unique_ptr<AudioFileReaderInterface> reader =
      OpenReader(open_reader, path);
  if (!reader) {
    LOG(WARNING) << "GetDurationByPath open failed. path=" << path;
    return -1;
  }
  const int64_t duration = reader->GetDuration();
  LOG(INFO) << "GetDurationByPath opened, duration=" << duration;
  reader->Close();
  return duration;
}

// static
std::string AudioBgmPlayer::BlockStatsText(int64_t bitrate,
                                           int64_t bytes_read,
                                           int64_t play_ms,
                                           int64_t stall_ms) {
  const int64_t expect = bitrate / 1024;
  int64_t actual = 0;
  // A zero play time would divide by zero, so 0 is reported instead. 2048000 bytes over 10000 ms
  // give 2048000 / 10 / 1024 = 200.
  if (bytes_read != 0 && play_ms != 0) {
    actual =
        static_cast<int64_t>(static_cast<float>(bytes_read) /
                             (static_cast<float>(play_ms) / 1000.0f) / 1024.0f);
  }
  return "Play end and block occurred. expect_download_speed: " +
         std::to_string(expect) +
         "kB/s, actual_download_speed: " + std::to_string(actual) +
         "kB/s; total_play_duration:" + std::to_string(play_ms) +
         "ms, total_block_duration:" + std::to_string(stall_ms) + "ms.";
}

std::unique_ptr<AudioFileReaderInterface>
AudioBgmPlayer::OpenFileReaderWithCache(const std::string& path) {
  if (short_cache_) {
    std::optional<BufferT<uint8_t>> clip = short_cache_->Get(path);
    if (clip) {
      auto reader = std::make_unique<AudioReaderPcm>(std::move(*clip));
      if (reader->Open(path))
        return reader;
    }
  }
  return OpenReader(env_.open_reader, path);
}

void AudioBgmPlayer::NotifyOpenFailed(const std::string& message) {
  // A failed open is reported twice, as a preload error and as a start with the same code, so a
  // caller waiting for either hears of it.
  NotifyPreloadError(kBgmErrorOpenFailed, message);
  NotifyStart(kBgmErrorOpenFailed, message);
}

void AudioBgmPlayer::DoPreload(const AudioBgmParams& params) {
  if (state_.load() != kStopped || destroyed_) {
    LOG(WARNING) << "DoPreload failed. current status not stopped";
    return;
  }
  params_ = params;
  preload_gate_.Reset();
  preload_error_sent_ = false;
  last_preload_percent_ = 0;

  std::unique_ptr<AudioFileReaderInterface> reader =
      OpenFileReaderWithCache(params_.path);
  if (!reader) {
    NotifyOpenFailed("Fail to open the file." + params_.path);
    return;
  }
  reader->SetDecodeDataCallback(this);
  reader->SetRawDataCallback(this);
  reader->SetOutputAudioParameters(kRate, kChannels);
  const int64_t duration = reader->GetDuration();
  if (duration <= 0) {
    NotifyOpenFailed("The duration of the file is invalid." + params_.path);
    return;
  }
  // The range is normalised before use: for a file of 180000 ms, start -5 and end 0 become 0 and
  // 180000, and a negative preload length becomes the whole duration. A range left empty or
  // reversed, such as 60000 to 30000, fails the preload.
  if (params_.start_time_ms < 0)
    params_.start_time_ms = 0;
  if (params_.end_time_ms <= 0 || params_.end_time_ms >= duration)
    params_.end_time_ms = duration;
  if (params_.preload_length_ms < 0)
    params_.preload_length_ms = static_cast<int32_t>(duration);
  if (params_.start_time_ms >= params_.end_time_ms) {
    NotifyOpenFailed("start time[" + std::to_string(params_.start_time_ms) +
                     "] greater than end time[" +
                     std::to_string(params_.end_time_ms) + "]");
    return;
  }

  // The old reader goes only after the new cache (which points at it) took
  // the old one's place.
  std::unique_ptr<AudioFileReaderInterface> old_reader = std::move(reader_);
  reader_ = std::move(reader);
  reader_->SeekTo(params_.start_time_ms);
  bool cache_ok = false;
  {
    // Pulls read the position and the cache under lock_, so these change together.
    // decoded_duration_ms_ counts from cache_start_ms_, which is why both are set here.
    mav_base::AutoLock lock(lock_);
    precise_ = params_.enable_seek_precisely;
    cache_start_ms_ = params_.start_time_ms;
    position_ms_.store(params_.start_time_ms);
    decoded_duration_ms_ = 0;
    decode_finished_ = false;
    cache_ = std::make_unique<AudioBgmCache>(
        reader_.get(), duration, params_.preload_length_ms,
        params_.start_time_ms, params_.end_time_ms,
        params_.enable_seek_precisely, env_.tick_clock);
    cache_->SetDecodeTimerTaskRunner(task_runner_);
    cache_ok = cache_->Init();
  }
  if (!cache_ok) {
    NotifyOpenFailed("Fail to open the file. track init failed!" +
                     params_.path);
    return;
  }
  StartDecodeTimer();
  total_duration_ms_.store(duration);
  bitrate_ = reader_->GetBitrate();
  // Only a whole short file is captured as a clip: a partial range would later be replayed as if
  // it were the full file. Files already in the short cache are not captured again.
  capturing_ = short_cache_ && !short_cache_->Get(params_.path) &&
               params_.start_time_ms == 0 && params_.end_time_ms == duration &&
               params_.cache_clean_mode == 0 && duration <= kMaxShortDurationMs;
  capture_.SetSize(0);
  if (capturing_)
    capture_.EnsureCapacity(ShortPcmCache::kMaxClipBytes);
  // Set last, so that a failed step above leaves the player stopped and Start without effect.
  state_.store(kPreloaded);
}

void AudioBgmPlayer::OnDecodeData(const AudioFrame* frame) {
  if (!frame)
    return;
  AudioBgmCache* cache = cache_.get();
  if (cache)
    cache->WriteFrame(frame);
  if (capturing_) {
    capture_.AppendData(frame->GetData(), frame->GetSize());
    if (capture_.size() > ShortPcmCache::kMaxClipBytes) {
      capturing_ = false;
      capture_.SetSize(0);
    }
  }
  const int channels = std::max(1, static_cast<int>(frame->GetChannels()));
  const int rate = std::max(1, static_cast<int>(frame->GetSampleRate()));
  // Bytes to time for 16-bit samples: 1920 bytes of stereo are 480 frames, 10 ms at 48000 Hz. The
  // max() calls above keep the divisors from being zero.
  const float ms = static_cast<float>(frame->GetSize() / channels / 2) *
                   1000.0f / static_cast<float>(rate);
  int64_t decoded = 0;
  {
    mav_base::AutoLock lock(lock_);
    decoded_duration_ms_ += ms;
    decoded = static_cast<int64_t>(decoded_duration_ms_) + cache_start_ms_;
  }
  // The range may end before the file does, so reaching end_time_ms counts as finished decoding
  // here; OnDecodeEndOfFile covers the other way to finish.
  if (decoded >= params_.end_time_ms) {
    {
      mav_base::AutoLock lock(lock_);
      decode_finished_ = true;
    }
    NotifyPreloadProgress(100);
    StopDecodeTimer();
    return;
  }
  if (preload_gate_.ShouldGo()) {
    // Progress is measured within the chosen range: with start 10000, end 70000 and decoding at
    // 25000, 15000 * 100 / 60000 gives 25.
    const int64_t range = params_.end_time_ms - params_.start_time_ms;
    const int percent =
        range <= 0 ? 0
                   : static_cast<int>(std::min<int64_t>(
                         100, (decoded - params_.start_time_ms) * 100 / range));
    NotifyPreloadProgress(percent);
  }
}

void AudioBgmPlayer::OnDecodeEndOfFile() {
  StopDecodeTimer();
  {
    mav_base::AutoLock lock(lock_);
    decode_finished_ = true;
  }
  if (capturing_) {
    // Four bytes make one stereo frame: 1920000 bytes are 480000 frames, 10000 ms. A capture that
    // differs from the reported duration by more than 999 ms is not stored, as it would not stand
    // for the whole file.
    const int64_t captured_ms =
        static_cast<int64_t>(capture_.size() / 4) * 1000 / kRate;
    if (short_cache_ &&
        std::abs(captured_ms - total_duration_ms_.load()) <= 999) {
      short_cache_->Put(params_.path,
                        BufferT<uint8_t>(capture_.data(), capture_.size()));
    }
    capturing_ = false;
    capture_.SetSize(0);
  }
  NotifyPreloadProgress(100);
}

void AudioBgmPlayer::OnRawData(const void* /*data*/, uint32_t size) {
  bytes_read_ += size;
}

void AudioBgmPlayer::DoStart() {
  if (state_.load() == kStopped)
    return;
  // Starting goes back to start_time_ms, also from pause or while playing. From a preloaded or
  // paused state, the seek comes before kPlaying is set, so that no pull reads from the older
  // position.
  SeekInternal(params_.start_time_ms);
  StartCheckTimer();
  state_.store(kPlaying);
  NotifyStart(kBgmErrorNone, std::string());
}

void AudioBgmPlayer::StartCheckTimer() {
  check_timer_.Start(
      FROM_HERE,
      mav_base::TimeDelta::FromMilliseconds(kProgressCheckIntervalMs), this,
      &AudioBgmPlayer::OnPlayProcessCheckTimer);
}

void AudioBgmPlayer::OnPlayProcessCheckTimer() {
  int64_t position = 0, cache_start = 0, last_frame_ms = 0;
  double decoded = 0;
  bool finished = false;
  {
    mav_base::AutoLock lock(lock_);
    position = position_ms_.load();
    cache_start = cache_start_ms_;
    decoded = decoded_duration_ms_;
    finished = decode_finished_;
    last_frame_ms = last_frame_ms_;
  }
  // The end is reached when the next block would run past what was decoded. With 10000 ms decoded
  // from 0 and 10 ms blocks, position 9990 gives 10000 and play goes on; position 10000 gives
  // 10010 and ends it. Until decoding has finished, a shortfall is just a stall.
  if (finished &&
      decoded < static_cast<double>(position + last_frame_ms - cache_start)) {
    NotifyProgress(total_duration_ms_.load());
    if (params_.loop_count != 0) {
      // loop_count is the number of repeats: 2 reports OnPlayLoop with 1, then with 0, and the
      // music has played three times when the end comes. A negative count moves away from zero, so
      // the music keeps repeating.
      --params_.loop_count;
      NotifyLoop(params_.loop_count);
      SeekInternal(params_.start_time_ms);
      if (!params_.enable_seek_precisely)
        StartDecodeTimer();
    } else {
      StopInternal(false);
      NotifyEnd(kBgmErrorNone, std::string());
    }
    return;
  }
  // Progress goes out on the first tick and then on each tenth one; StopInternal sets the count
  // back.
  progress_tick_ = (progress_tick_ + 1) % 10;
  if (progress_tick_ == 1)
    NotifyProgress(position);
}

void AudioBgmPlayer::DoPause() {
  if (state_.load() != kPlaying)
    return;
  // Pulls test the state first, so they give nothing from here on; the position and the cache are
  // kept for DoResume.
  state_.store(kPaused);
  check_timer_.Stop();
  StopDecodeTimer();
}

void AudioBgmPlayer::DoResume() {
  if (state_.load() != kPaused)
    return;
  StartDecodeTimer();
  StartCheckTimer();
  state_.store(kPlaying);
}

void AudioBgmPlayer::DoStop() {
  // Unlike the natural end, an asked-for stop raises no OnPlayEnd, though block statistics may
  // still be sent.
  if (state_.load() != kStopped)
    StopInternal(false);
}

void AudioBgmPlayer::DoSeek(int64_t ms) {
  if (state_.load() == kStopped)
    return;
  // Keeps the target in the played range: with 10000 to 60000, a seek to 5000 goes to 10000 and
  // one to 90000 goes to 60000.
  const int64_t target =
      std::min(params_.end_time_ms, std::max(ms, params_.start_time_ms));
  if (target == position_ms_.load())
    return;
  SeekInternal(target);
}

bool AudioBgmPlayer::SeekInternal(int64_t target_ms) {
  const bool precise = params_.enable_seek_precisely;
  {
    mav_base::AutoLock lock(lock_);
    // In precise mode the cache is repositioned and the decoded audio kept; its positions count
    // from the range start, so 25000 in a range from 10000 is 15000. Otherwise the cache is
    // emptied and the counters restart at the target.
    if (precise) {
      position_ms_.store(target_ms);
      if (cache_)
        cache_->SeekToPosInMs(target_ms - params_.start_time_ms);
    } else {
      decode_finished_ = false;
      decoded_duration_ms_ = 0;
      cache_start_ms_ = target_ms;
      position_ms_.store(target_ms);
      if (cache_) {
        cache_->StopDecodeTimer();
        cache_->ResetCache();
      }
    }
    // Both stages can hold audio from before the jump, which would otherwise sound after it.
    pitch_shifter_->Restart();
    if (scratch_)
      scratch_->Clean();
  }
  if (precise)
    return true;
  // The reader moves only after the decode timer was stopped and the cache emptied, so audio from
  // the old position is not taken for the new one.
  const bool ok = reader_ && reader_->SeekTo(target_ms);
  StartDecodeTimer();
  return ok;
}

void AudioBgmPlayer::StopInternal(bool from_error) {
  {
    mav_base::AutoLock lock(lock_);
    state_.store(kStopped);
    check_timer_.Stop();
    if (cache_)
      cache_->StopDecodeTimer();
    // Mode 1 keeps the decoded audio and its counters and goes back to kPreloaded, so Start works
    // again without a new Preload. In any other mode the player needs one.
    if (params_.cache_clean_mode == 1) {
      state_.store(kPreloaded);
    } else {
      if (cache_)
        cache_->ResetCache();
      decoded_duration_ms_ = 0;
      decode_finished_ = false;
      last_progress_ms_ = -1;
    }
  }
  progress_tick_ = 0;
  const int64_t play_ms = play_ms_.load();
  const int64_t stall_ms = stall_ms_.load();
  // Statistics are sent only if at least one pull found no data; the totals then start afresh for
  // the next play.
  if (play_ms != 0 && stall_ms != 0) {
    NotifyBlockStatsWhenPlayEnd(
        BlockStatsText(bitrate_, bytes_read_, play_ms, stall_ms));
  }
  play_ms_.store(0);
  stall_ms_.store(0);
  bytes_read_ = 0;
  // Reports that playing stopped without an error after a reader restart. The task captures
  // nothing from the player, which may be gone when it runs.
  if (!from_error && restarted_once_) {
    if (mavel::DispatchQueue* queue = core::GetMainQueue()) {
      queue->ForceAsync(FROM_HERE, std::function<void()>([] {
                          core::BroadcastEvent<AbnormalEventCallback>(
                              core::NotificationId::kAudioAbnormalEvent,
                              std::string(),
                              kZyAbnormalEventBgmResumedFromError,
                              std::string(kResumedFromErrorText));
                        }));
    }
  }
}

void AudioBgmPlayer::StopOnError(const std::string& message) {
  StopInternal(true);
  NotifyPreloadError(kBgmErrorDecodeFailed, message);
  NotifyEnd(kBgmErrorDecodeFailed, message);
}

void AudioBgmPlayer::OnDecodeError(int /*code*/, const std::string& message) {
  if (total_duration_ms_.load() <= kMaxShortDurationMs ||
      params_.enable_seek_precisely) {
    StopOnError(message);
    return;
  }
  // While 3840 bytes, 20 ms of 48 kHz stereo, are still cached, the error is passed over, as it
  // cannot be heard yet. A restart already waiting covers further errors.
  if (restart_pending_ ||
      (cache_ && cache_->GetAvailableReadSize() >= kMinBufferedBytes)) {
    return;
  }
  // INT64_MIN means no restart yet and is tested first, since subtracting it from the time would
  // overflow. Once more than kRestartResetUs has passed since the last restart, the full number of
  // attempts is given back.
  if (last_restart_us_ == INT64_MIN ||
      NowUs() - last_restart_us_ > kRestartResetUs) {
    restarts_remaining_ = kMaxRestarts;
  } else if (restarts_remaining_ <= 0) {
    StopOnError(message);
    return;
  }
  restart_pending_ = true;
  // The attempts used so far pick the wait: entry 0 for the first restart, entry 1 after one
  // attempt.
  task_runner_->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&AudioBgmPlayer::DoRestartBgmReader,
                         scoped_refptr<AudioBgmPlayer>(this), message),
      mav_base::TimeDelta::FromSeconds(
          kRestartWaitIntervalSec[kMaxRestarts - restarts_remaining_]));
}

void AudioBgmPlayer::DoRestartBgmReader(const std::string& message) {
  // The player may have been stopped or destroyed during the wait; then nothing is reopened and no
  // attempt is used up.
  if (state_.load() != kStopped && reader_ && !destroyed_) {
    --restarts_remaining_;
    restarted_once_ = true;
    LOG(WARNING) << "Restart bgm reader on error. remaining_restart_count:"
                 << restarts_remaining_;
    reader_->Close();
    bool ok = reader_->Open(params_.path);
    if (ok)
      ok = SeekInternal(position_ms_.load());
    if (!ok) {
      // restart_pending_ stays set while another attempt is queued, so OnDecodeError does not
      // queue a second one beside it.
      if (restarts_remaining_ > 0) {
        task_runner_->PostDelayedTask(
            FROM_HERE,
            mav_base::BindOnce(&AudioBgmPlayer::DoRestartBgmReader,
                               scoped_refptr<AudioBgmPlayer>(this), message),
            mav_base::TimeDelta::FromSeconds(
                kRestartWaitIntervalSec[kMaxRestarts - restarts_remaining_]));
        return;
      }
      restart_pending_ = false;
      StopOnError(message);
      return;
    }
  }
  restart_pending_ = false;
  last_restart_us_ = NowUs();
}

int64_t AudioBgmPlayer::NowUs() const {
  const mav_base::TimeTicks now = env_.tick_clock ? env_.tick_clock->NowTicks()
                                                  : mav_base::TimeTicks::Now();
  return now.ToInternalValue();
}

void AudioBgmPlayer::StartDecodeTimer() {
  if (cache_)
    cache_->StartDecodeTimer();
}

void AudioBgmPlayer::StopDecodeTimer() {
  if (cache_)
    cache_->StopDecodeTimer();
}

void AudioBgmPlayer::DoSetActiveSoundChannel(
    AudioBgmActiveSoundChannel channel) {
  active_channel_.store(channel);
}
// The shifter is also used by the playout thread's pulls.
void AudioBgmPlayer::DoSetPitch(float pitch) {
  mav_base::AutoLock lock(lock_);
  pitch_shifter_->SetPitch(pitch);
}
void AudioBgmPlayer::DoSetSpeedRate(float rate) {
  mav_base::AutoLock lock(lock_);
  // Rates outside 0.5 to 2 are pulled to the nearer limit: 3.0 becomes 2.0.
  pitch_shifter_->SetSpeedRate(std::clamp(rate, 0.5f, 2.0f));
}
// The scratch stage is made here, on the player's sequence, the first time
// a rate other than 1 is asked for, not in a pull; it stays from then on.
void AudioBgmPlayer::DoSetScratchSpeedRate(float rate) {
  if (fabsf(rate - 1.0f) > 0.00001f) {
    bool made = false;
    {
      mav_base::AutoLock lock(lock_);
      made = scratch_ != nullptr;
    }
    if (!made) {
      std::unique_ptr<AudioScratchEffector> scratch =
          env_.make_scratch ? env_.make_scratch()
                            : AudioScratchEffector::Create();
      scratch->SetScratchEffectEnabled(true);
      mav_base::AutoLock lock(lock_);
      scratch_ = std::move(scratch);
    }
  }
  scratch_speed_rate_.store(rate);
}
void AudioBgmPlayer::DoSetPlayoutVolume(int volume) {
  playout_volume_.store(volume);
}
void AudioBgmPlayer::DoSetPublishVolume(int volume) {
  publish_volume_.store(volume);
}
void AudioBgmPlayer::DoSetPublishOn(bool on) {
  params_.publish = on;
  publish_.store(on);
}

void AudioBgmPlayer::DoDestroy() {
  destroyed_ = true;
  check_timer_.AbandonAndStop();
  // Declared ahead of the lock so that the cache is destroyed after lock_ is released; pulls find
  // a null cache_ from then on.
  std::unique_ptr<AudioBgmCache> cache;
  {
    mav_base::AutoLock lock(lock_);
    if (cache_)
      cache_->ResetCache();
    // The cache's decode timer belongs to this sequence: it goes here,
    // whichever thread drops the player's last reference.
    cache = std::move(cache_);
  }
}

AudioBgmMixer::BgmFrameInfo AudioBgmPlayer::GetPlayoutFrame(int sample_rate,
                                                            int frame_ms) {
  AudioBgmMixer::BgmFrameInfo info;
  info.playout_volume = playout_volume_.load();
  info.publish_volume = publish_volume_.load();
  info.publish = publish_.load();
  info.has_data = false;
  // Held for the whole block, so the cache work of a seek or stop falls between pulls, not within
  // one.
  mav_base::AutoLock lock(lock_);
  work_frame_.SetSampleRate(sample_rate);
  work_frame_.SetChannels(kChannels);
  info.frame = &work_frame_;
  if (state_.load() != kPlaying)
    return info;
  ProcessData(frame_ms, &info);
  // Each pull while playing adds to the play time, and one without data also to the stall time:
  // 1000 pulls of 10 ms with 30 empty give 10000 and 300.
  play_ms_.fetch_add(frame_ms);
  if (!info.has_data)
    stall_ms_.fetch_add(frame_ms);
  return info;
}

void AudioBgmPlayer::ProcessData(int frame_ms,
                                 AudioBgmMixer::BgmFrameInfo* info) {
  last_frame_ms_ = frame_ms;
  AudioFrame* frame = info->frame;
  if (pitch_shifter_->NeedProcessed()) {
    // The shifter may need several input blocks for one output block, so it is fed until it can
    // give one or the cache runs out.
    for (;;) {
      if (pitch_shifter_->RecvFrameInto(frame_ms, frame)) {
        info->has_data = true;
        ConvertActiveSoundChannel(frame);
        return;
      }
      if (GetScratchEffectFrame(frame_ms, frame) <= 0)
        return;
      pitch_shifter_->PutFrame(frame);
    }
  }
  if (GetScratchEffectFrame(frame_ms, frame) > 0)
    info->has_data = true;
  ConvertActiveSoundChannel(frame);
}

int64_t AudioBgmPlayer::GetScratchEffectFrame(int frame_ms, AudioFrame* frame) {
  const float rate = scratch_speed_rate_.load();
  if (scratch_ && scratch_->IsScratchEffectEnabled()) {
    scratch_->SetSpeedRate(rate);
    // The same feeding loop one stage earlier, from the cache into the scratch effector. A result
    // of 0 means the cache ran dry before a block was complete.
    for (;;) {
      if (scratch_->RecvFrameInto(frame_ms, frame))
        return static_cast<int64_t>(frame->GetSize());
      AudioFrame& input = scratch_input_;
      input.SetSampleRate(frame->GetSampleRate());
      input.SetChannels(frame->GetChannels());
      if (ReadCache(frame_ms, &input) <= 0)
        return 0;
      scratch_->PutFrame(&input);
    }
  }
  return ReadCache(frame_ms, frame);
}

int64_t AudioBgmPlayer::ReadCache(int frame_ms, AudioFrame* frame) {
  if (!cache_)
    return 0;
  // Backward reading needs precise mode and a scratch rate at or below 0.00001. The position
  // follows the audio read, not the time played: two forward reads of 10 ms behind one pull move
  // it by 20 ms, and a backward read takes 10 ms off.
  const bool forward = scratch_speed_rate_.load() > 0.00001f || !precise_;
  const int64_t bytes = cache_->ReadFrame(frame_ms, frame, forward);
  if (bytes > 0)
    position_ms_.fetch_add(forward ? frame_ms : -frame_ms);
  return bytes;
}

void AudioBgmPlayer::ConvertActiveSoundChannel(AudioFrame* frame) const {
  const int channel = active_channel_.load();
  if (frame->GetChannels() != 2 || frame->GetSize() == 0 ||
      channel == kBgmSoundChannelBoth) {
    return;
  }
  int16_t* pcm = frame->GetMutablePcm();
  const size_t frames = frame->GetSize() / 4;
  for (size_t i = 0; i < frames; ++i) {
    int16_t& left = pcm[2 * i];
    int16_t& right = pcm[2 * i + 1];
    switch (channel) {
      case kBgmSoundChannelLeft:
        right = left;
        break;
      case kBgmSoundChannelRight:
        left = right;
        break;
      case kBgmSoundChannelMean:
        // The sum is formed as int, so loud samples do not overflow: 1000 and -400 give 300, and
        // 32767 twice gives 32767.
        left = right = static_cast<int16_t>((left + right) / 2);
        break;
      default:
        return;
    }
  }
}

void AudioBgmPlayer::NotifyStart(int code, const std::string& message) {
  mav_base::AutoLock lock(callback_lock_);
  if (!callback_)
    return;
  LOG(INFO) << "Play start id:" << id_ << " code:" << code;
  callback_->OnPlayStart(id_, code, message);
}

void AudioBgmPlayer::NotifyEnd(int code, const std::string& message) {
  mav_base::AutoLock lock(callback_lock_);
  if (!callback_)
    return;
  LOG(INFO) << "Play end id:" << id_ << " code:" << code;
  callback_->OnPlayEnd(id_, code, message);
}

void AudioBgmPlayer::NotifyProgress(int64_t position_ms) {
  mav_base::AutoLock lock(callback_lock_);
  // The same position twice in a row is sent once, for example during a stall.
  if (!callback_ || position_ms == last_progress_ms_)
    return;
  callback_->OnPlayProgress(id_, position_ms, total_duration_ms_.load());
  last_progress_ms_ = position_ms;
}

void AudioBgmPlayer::NotifyLoop(int remaining) {
  mav_base::AutoLock lock(callback_lock_);
  if (callback_)
    callback_->OnPlayLoop(id_, remaining);
}

void AudioBgmPlayer::NotifyPreloadProgress(int percent) {
  mav_base::AutoLock lock(callback_lock_);
  // After 100 nothing more is sent until DoPreload resets the percentage, so the final value goes
  // out once although both ways to finish decoding report it.
  if (!callback_ || last_preload_percent_ >= 100)
    return;
  callback_->OnPreloadProgress(id_, percent);
  last_preload_percent_ = percent;
}

void AudioBgmPlayer::NotifyPreloadError(int code, const std::string& message) {
  mav_base::AutoLock lock(callback_lock_);
  // One preload raises at most one error; a later decode failure is then told by OnPlayEnd alone.
  if (!callback_ || preload_error_sent_)
    return;
  preload_error_sent_ = true;
  callback_->OnPreloadError(id_, code, message);
}

void AudioBgmPlayer::NotifyBlockStatsWhenPlayEnd(const std::string& text) {
  mav_base::AutoLock lock(callback_lock_);
  if (!callback_) {
    LOG(WARNING) << text;
    return;
  }
  callback_->onBlockStatsWhenPlayEnd(id_, text);
}

}  // namespace audio
}  // namespace mavel
