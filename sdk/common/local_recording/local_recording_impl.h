// LocalRecordingImpl: the recorder behind LocalRecording::Create. Frames are
// checked and cached until the required streams have arrived; then the
// writer opens the file, both streams are aligned and rebased to zero, and
// timers interleave them into the writer (150 ms), fill audio gaps with
// silence (one frame period) and encode AAC (100 ms). When one stream of an
// audio-and-video recording stops (a muted audio, a lost video), the other
// waits for it at most kMaxInterleaveWaitMs of its own time and is then
// written alone, so that the waiting stream's cache stays bounded.
//
// Every step runs on the "recording" thread the constructor starts (or on
// the runner a test gives); all state lives there and needs no lock. Posted
// steps hold a plain pointer: the destructor stops and joins the thread
// before any member goes.
#ifndef SDK_COMMON_LOCAL_RECORDING_LOCAL_RECORDING_IMPL_H_
#define SDK_COMMON_LOCAL_RECORDING_LOCAL_RECORDING_IMPL_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/task/sequenced_task_runner.h"
#include "base/threading/thread.h"
#include "base/timer/timer.h"
#include "common_audio/base/audio_frame_ring_buffer.h"
#include "common_audio/codec/audio_encoder.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "sdk/common/local_recording/local_recording.h"
#include "sdk/common/local_recording/media_stream_writer.h"
#include "video/common/video_parser.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace recording {

class LocalRecordingImpl : public LocalRecording {
 public:
  // How long one stream waits for the other before it is written alone.
  static constexpr int64_t kMaxInterleaveWaitMs = 2000;

  using WriterFactory =
      std::function<scoped_refptr<MediaStreamWriter>(MediaFormat)>;

  // Starts the "recording" thread.
  explicit LocalRecordingImpl(Client* client);
  // For tests: runs on `task_runner` (the caller's sequence), timers read
  // `tick_clock`, writers come from `writer_factory` (the file writers when
  // null).
  LocalRecordingImpl(Client* client,
                     scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
                     const mav_base::TickClock* tick_clock,
                     WriterFactory writer_factory);
  LocalRecordingImpl(const LocalRecordingImpl&) = delete;
  LocalRecordingImpl& operator=(const LocalRecordingImpl&) = delete;

  // LocalRecording:
  void Start(const LocalRecordingInitialParams& params) override;
  void Stop() override;
  void WriteVideoFrame(std::unique_ptr<video::VideoFrame> frame) override;
  void WriteAudioFrame(std::unique_ptr<audio::AudioFrame> frame) override;

 private:
  ~LocalRecordingImpl() override;

  void StartImpl(const LocalRecordingInitialParams& params);
  void StopImpl();
  void WriteVideoFrameImpl(std::unique_ptr<video::VideoFrame> frame);
  void WriteAudioFrameImpl(std::unique_ptr<audio::AudioFrame> frame);
  // The final step: a last Stop, then the timers go on their sequence.
  void Shutdown();

  bool StreamHadArrived() const;
  void ResampleIfNeeded(audio::AudioFrame* frame);
  bool encoding() const { return audio_encoder_ != nullptr; }
  void StartMuxerIfNeeded();
  void GenerateMutedFrame();
  void SendMetaDataToMuxer();
  void SendVideoMetaDataToMuxer();
  void SendAudioMetaDataToMuxer();
  void FrameAlignByTimestamp();
  void ComputeTimestampOffset();
  bool FrameCachePreprocessing();
  void StartAudioProcessTimer();
  void Process();
  void CheckAndAddMutedFrame();
  bool DoCheckAndAddMutedFrame();
  void EncodeAudioFrameOnTimer();
  bool EncodeAudioFrame();
  bool DoProcess(bool flush);
  // Writes the oldest frames of a stream whose partner has none waiting,
  // down to kMaxInterleaveWaitMs; false when a write failed for good.
  bool WriteAlonePastTheWait();
  int32_t ProcessVideoFrame(std::unique_ptr<video::VideoFrame> frame);
  int32_t ProcessAudioFrame(std::unique_ptr<audio::AudioFrame> frame);
  bool CheckStreamWriteFailed(int32_t result);
  bool FlushRemainingData();
  void ReportProgress();
  void ErrorHandling(Error error);
  void Reset();
  uint64_t RecordedDuration() const;
  float MutedFrameMs() const;
  // Into the PCM ring for the encoder, or ready to write.
  void MoveAudioOn(std::unique_ptr<audio::AudioFrame> frame);

  Client* const client_;
  std::unique_ptr<mav_base::Thread> thread_;
  scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;
  const mav_base::TickClock* const tick_clock_;
  const WriterFactory writer_factory_;

  scoped_refptr<MediaStreamWriter> writer_;
  std::unique_ptr<audio::AudioEncoderInterface> audio_encoder_;
  // The encoder looks one frame ahead: its first frame gives nothing.
  bool encoder_primed_ = false;
  uint32_t previous_chunk_ts_ = 0;
  std::unique_ptr<audio::AudioResampleInterface> resampler_;
  std::unique_ptr<video::VideoParser> video_parser_;
  std::map<uint64_t, std::unique_ptr<video::VideoFrame>> video_cache_;
  std::map<uint64_t, std::unique_ptr<audio::AudioFrame>> audio_cache_;
  std::map<uint64_t, std::unique_ptr<audio::AudioFrame>> audio_ready_;
  // One warning each time a stream starts being written alone.
  bool writing_alone_ = false;
  std::unique_ptr<audio::AudioFrameRingBuffer> pcm_buffer_;
  std::unique_ptr<audio::AudioFrame> muted_frame_;

  bool started_ = false;
  bool video_arrived_ = false;
  bool audio_arrived_ = false;
  bool muxer_started_ = false;
  // The writer opened a file at `path_` for this recording.
  bool file_created_ = false;
  int64_t last_video_pts_ = -1;
  int64_t last_audio_ts_ = -1;
  int64_t timestamp_offset_ = 0;
  int64_t next_audio_ts_ = 0;
  int64_t last_video_written_ = 0;
  int64_t last_audio_written_end_ = 0;
  bool audio_written_ = false;
  int32_t write_failures_ = 0;
  std::optional<std::pair<uint32_t, uint32_t>> resolution_;

  bool need_add_mute_frame_ = false;
  int32_t media_format_ = kMediaFormatUnsupported;
  uint32_t record_type_ = 0;
  int32_t callback_interval_ = -1;
  std::string path_;

  std::unique_ptr<mav_base::RepeatingTimer> process_timer_;
  std::unique_ptr<mav_base::RepeatingTimer> progress_timer_;
  std::unique_ptr<mav_base::RepeatingTimer> audio_timer_;
  std::unique_ptr<mav_base::OneShotTimer> audio_timer_delay_;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_LOCAL_RECORDING_IMPL_H_
