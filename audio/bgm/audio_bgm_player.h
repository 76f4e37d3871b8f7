// AudioBgmPlayer: plays one music file for one id of the music manager. It
// opens the file with a reader, decodes it ahead of playback into its
// decoded-music cache, hands 48 kHz stereo frames to the music mixer when
// the engine's playout pulls, keeps a position inside a start-to-end window
// with a loop count, restarts the reader of a long file after decode errors
// and reports its events to one notify callback (the manager).
//
// Shared (thread-safe reference count) by the manager's map, the mixer's
// track list and its own posted tasks. The public operations post their
// work to the player's sequence and return at once; the getters read atomic
// fields. GetPlayoutFrame runs on the playout thread under `lock_`, which
// guards the state changes of stop and seek, the position, the cache start,
// the decoded duration and the `cache_` pointer (reset and released under
// it). The cache's contents are guarded by the cache's own lock: the decoded
// frames are written into it on the sequence without `lock_`.
// `callback_lock_` guards the notify callback and is held while an event is
// raised, so that after Destroy no event leaves the player.
#ifndef AUDIO_BGM_AUDIO_BGM_PLAYER_H_
#define AUDIO_BGM_AUDIO_BGM_PLAYER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "audio/bgm/audio_bgm_cache.h"
#include "audio/bgm/audio_bgm_manager_interface.h"
#include "audio/bgm/audio_bgm_mixer.h"
#include "audio/bgm/audio_file_reader_interface.h"
#include "audio/bgm/audio_pitch_shifter_effector_interface.h"
#include "audio/bgm/audio_scratch_effector.h"
#include "audio/bgm/short_pcm_cache.h"
#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/tick_clock.h"
#include "base/timer/timer.h"
#include "common_audio/base/audio_types.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/buffer.h"

namespace mavel {
namespace audio {

// Opens a music path; null when it cannot be opened.
using AudioBgmReaderOpener =
    std::function<std::unique_ptr<AudioFileReaderInterface>(
        const std::string& path)>;

// Where a music player runs; the defaults are the production ones.
struct AudioBgmPlayerEnvironment {
  // Null: a new worker-pool sequence per player.
  scoped_refptr<mav_base::SequencedTaskRunner> task_runner;
  // Null: the system's monotonic clock (timers and the restart schedule).
  const mav_base::TickClock* tick_clock = nullptr;
  // Null: the audio file reader factory.
  AudioBgmReaderOpener open_reader;
  // Null: the stages' own Create().
  std::function<std::unique_ptr<AudioPitchShifterEffectorInterface>()>
      make_pitch_shifter;
  std::function<std::unique_ptr<AudioScratchEffector>()> make_scratch;
};

class AudioBgmPlayer : public AudioDecodeCallback,
                       public AudioFileReaderInterface::RawDataCallback,
                       public AudioBgmMixer::BgmTrack {
 public:
  using ReaderOpener = AudioBgmReaderOpener;
  using Environment = AudioBgmPlayerEnvironment;

  enum State : int32_t {
    kPreloaded = 0,
    kPlaying = 1,
    kPaused = 2,
    kStopped = 3,
  };

  static constexpr int kProgressCheckIntervalMs = 20;
  // The waits before the first, second and third reader restart.
  static constexpr int kRestartWaitIntervalSec[3] = {1, 3, 5};
  static constexpr int kMaxRestarts = 3;
  // Restarts are counted again once this long passed since the last one.
  static constexpr int64_t kRestartResetUs = 5000000;
  // Files up to this long stop at their first decode error.
  static constexpr int64_t kMaxShortDurationMs = 30000;
  static constexpr int kDefaultVolume = 60;

  // `cache` (may be null) is the manager's short-clip cache; `callback`
  // (may be null) must stay valid until Destroy.
  AudioBgmPlayer(int64_t id,
                 scoped_refptr<ShortPcmCache> cache,
                 AudioBgmNotifyCallback* callback,
                 Environment environment = {});
  AudioBgmPlayer(const AudioBgmPlayer&) = delete;
  AudioBgmPlayer& operator=(const AudioBgmPlayer&) = delete;

  // Posted to the player's sequence.
  void Preload(const AudioBgmParams& params);
  void Start();
  void Stop();
  void Pause();
  void Resume();
  void Seek(int64_t ms);
  void SetActiveSoundChannel(AudioBgmActiveSoundChannel channel);
  void SetPitch(float pitch);
  void SetSpeedRate(float rate);
  void SetScratchSpeedRate(float rate);
  void SetPlayoutVolume(int volume);
  void SetPublishVolume(int volume);
  void SetPublishOn(bool on);
  // Detaches the callback at once (no event from now on), then clears the
  // decoded music on the sequence.
  void Destroy();

  int GetPlayoutVolume() const { return playout_volume_.load(); }
  int GetPublishVolume() const { return publish_volume_.load(); }
  int64_t GetTotalDurationInMs() const { return total_duration_ms_.load(); }
  int64_t GetCurrentPositionInMs() const { return position_ms_.load(); }
  State state() const { return static_cast<State>(state_.load()); }
  int64_t id() const { return id_; }

  // The duration of the file in ms, or -1 when no reader opens it.
  static int64_t GetDurationByPath(const std::string& path,
                                   const ReaderOpener& open_reader = nullptr);
  // The text reported when a play that stalled ends.
  static std::string BlockStatsText(int64_t bitrate,
                                    int64_t bytes_read,
                                    int64_t play_ms,
                                    int64_t stall_ms);

  // AudioDecodeCallback (from the reader, on the sequence):
  void OnDecodeData(const AudioFrame* frame) override;
  void OnDecodeError(int code, const std::string& message) override;
  void OnDecodeEndOfFile() override;
  // AudioFileReaderInterface::RawDataCallback:
  void OnRawData(const void* data, uint32_t size) override;
  // AudioBgmMixer::BgmTrack (on the playout thread):
  AudioBgmMixer::BgmFrameInfo GetPlayoutFrame(int sample_rate,
                                              int frame_ms) override;

 private:
  ~AudioBgmPlayer() override;

  template <typename Method, typename... Args>
  void PostToSequence(Method method, Args... args);

  void DoPreload(const AudioBgmParams& params);
  void DoStart();
  void DoStop();
  void DoPause();
  void DoResume();
  void DoSeek(int64_t ms);
  void DoSetActiveSoundChannel(AudioBgmActiveSoundChannel channel);
  void DoSetPitch(float pitch);
  void DoSetSpeedRate(float rate);
  void DoSetScratchSpeedRate(float rate);
  void DoSetPlayoutVolume(int volume);
  void DoSetPublishVolume(int volume);
  void DoSetPublishOn(bool on);
  void DoDestroy();
  void DoRestartBgmReader(const std::string& message);

  std::unique_ptr<AudioFileReaderInterface> OpenFileReaderWithCache(
      const std::string& path);
  void NotifyOpenFailed(const std::string& message);
  void StartCheckTimer();
  void OnPlayProcessCheckTimer();
  bool SeekInternal(int64_t target_ms);
  void StopInternal(bool from_error);
  void StopOnError(const std::string& message);
  void StartDecodeTimer();
  void StopDecodeTimer();
  int64_t NowUs() const;

  // Under `lock_`, on the playout thread.
  void ProcessData(int frame_ms, AudioBgmMixer::BgmFrameInfo* info);
  int64_t GetScratchEffectFrame(int frame_ms, AudioFrame* frame);
  int64_t ReadCache(int frame_ms, AudioFrame* frame);
  void ConvertActiveSoundChannel(AudioFrame* frame) const;

  void NotifyStart(int code, const std::string& message);
  void NotifyEnd(int code, const std::string& message);
  void NotifyProgress(int64_t position_ms);
  void NotifyLoop(int remaining);
  void NotifyPreloadProgress(int percent);
  void NotifyPreloadError(int code, const std::string& message);
  void NotifyBlockStatsWhenPlayEnd(const std::string& text);

  const int64_t id_;
  const Environment env_;
  const scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;

  // Sequence only, unless said otherwise.
  AudioBgmParams params_;
  std::atomic<int32_t> state_{kStopped};
  std::atomic<int64_t> total_duration_ms_{0};
  int64_t bitrate_ = 0;

  mav_base::Lock lock_;
  std::atomic<int64_t> position_ms_{0};
  int64_t last_frame_ms_ = 0;  // `lock_`
  std::atomic<int> playout_volume_{kDefaultVolume};
  std::atomic<int> publish_volume_{kDefaultVolume};
  std::atomic<bool> publish_{true};
  int progress_tick_ = 0;
  int64_t last_progress_ms_ = -1;
  bool precise_ = false;            // `lock_`
  int64_t cache_start_ms_ = 0;      // `lock_`
  bool decode_finished_ = false;    // `lock_`
  double decoded_duration_ms_ = 0;  // `lock_`
  std::atomic<int64_t> stall_ms_{0};
  std::atomic<int64_t> play_ms_{0};
  int64_t bytes_read_ = 0;
  bool restart_pending_ = false;
  int restarts_remaining_ = kMaxRestarts;
  int64_t last_restart_us_ = INT64_MIN;
  bool restarted_once_ = false;
  bool destroyed_ = false;
  bool preload_error_sent_ = false;
  int last_preload_percent_ = 0;
  Throtter preload_gate_;

  const scoped_refptr<ShortPcmCache> short_cache_;
  bool capturing_ = false;
  BufferT<uint8_t> capture_;

  mav_base::Lock callback_lock_;
  AudioBgmNotifyCallback* callback_;  // `callback_lock_`

  std::unique_ptr<AudioFileReaderInterface> reader_;
  // The pointer: `lock_` (made on the sequence); the contents: the cache's
  // own lock.
  std::unique_ptr<AudioBgmCache> cache_;
  std::unique_ptr<AudioPitchShifterEffectorInterface> pitch_shifter_;
  std::unique_ptr<AudioScratchEffector> scratch_;  // `lock_`
  std::atomic<float> scratch_speed_rate_{1.0f};
  std::atomic<int> active_channel_{kBgmSoundChannelBoth};

  mav_base::RepeatingTimer check_timer_;

  // The playout thread's frame, handed to the mixer by pointer.
  AudioFrame work_frame_;  // `lock_`
  // What the cache gives the scratch stage, kept from pull to pull.
  AudioFrame scratch_input_;  // `lock_`
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_PLAYER_H_
