// LiveRecorder: records the stream a live player plays into an MP4 file.
// Encoded video from the network and the mixed PCM the player plays go to
// the engine's local recorder (which encodes AAC and writes the file);
// start, progress and completion go to the client. A file can only begin
// at a key frame: the video frames before a recording's first one are
// dropped here, and that wait is logged and counted (key_frame_wait), so a
// file shorter than asked for says why.
//
// Owned by the player core through a shared pointer (posted tasks hold it
// weakly). StartRecord, StopRecord and the start and completion reports
// run on the player runner; frames arrive on the streams' threads and
// progress on the local recorder's thread, straight to the client.
// `lock_` guards the recording flag, the current local recording and the
// path: a frame takes a reference under it and writes outside it, so a stop
// on the player runner never releases a recording a frame is writing to.
#ifndef SDK_LIVE_COMMON_RECORDING_LIVE_RECORDER_H_
#define SDK_LIVE_COMMON_RECORDING_LIVE_RECORDER_H_

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "sdk/common/local_recording/local_recording.h"
#include "sdk/live/common/live_frame_callbacks.h"

namespace mavel {
namespace live {

class LiveRecorder : public recording::LocalRecording::Client,
                     public EncodedVideoFrameCallback,
                     public MixAudioFrameCallback,
                     public std::enable_shared_from_this<LiveRecorder> {
 public:
  class Client {
   public:
    virtual void OnLiveRecordingStart(int error, const std::string& path) = 0;
    virtual void OnLiveRecordingProgress(long long progress,
                                         const std::string& path) = 0;
    virtual void OnLiveRecordingComplete(int error,
                                         const std::string& path) = 0;
    virtual ~Client() = default;
  };

  using RecordingFactory =
      std::function<scoped_refptr<recording::LocalRecording>(
          recording::LocalRecording::Client* client)>;

  static std::shared_ptr<LiveRecorder> Create(
      Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  // With the local recordings made by `factory` (tests).
  static std::shared_ptr<LiveRecorder> Create(
      Client* client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner,
      RecordingFactory factory);

  // The current (or last) recording's wait for its first key frame.
  struct KeyFrameWait {
    bool waiting = false;  // Frames came, none of them a key frame yet.
    uint64_t dropped_frames = 0;
    int64_t stream_ms = 0;  // From the first frame seen to the key frame.
  };

  ~LiveRecorder() override;
  LiveRecorder(const LiveRecorder&) = delete;
  LiveRecorder& operator=(const LiveRecorder&) = delete;

  // `unused` is not read; `interval` is the progress period in ms.
  void StartRecord(const std::string& path, int unused, int interval);
  void StopRecord();
  KeyFrameWait key_frame_wait();

  // EncodedVideoFrameCallback, MixAudioFrameCallback (streams' threads):
  void OnEncodedFrame(std::unique_ptr<video::VideoFrame> frame) override;
  void OnMixFrame(const audio::AudioFrame& frame) override;

  // recording::LocalRecording::Client (local recorder's thread):
  void OnRecordingStart(recording::LocalRecording* recording,
                        recording::LocalRecording::Error error) override;
  void OnRecordingProgress(recording::LocalRecording* recording,
                           uint64_t duration_ms) override;
  void OnRecordingComplete(recording::LocalRecording* recording,
                           recording::LocalRecording::Error error,
                           uint64_t duration_ms,
                           uint64_t size) override;

 private:
  LiveRecorder(Client* client,
               scoped_refptr<mav_base::SequencedTaskRunner> runner,
               RecordingFactory factory);

  // The current local recording while recording, else null.
  scoped_refptr<recording::LocalRecording> Current();
  void RecordingCompleted(recording::LocalRecording* recording, int error);

  mav_base::Lock lock_;
  bool recording_ = false;  // Guarded by lock_.
  std::string path_;        // Guarded by lock_.
  Client* client_;          // Guarded by lock_; cleared on destruction.
  // Player runner only.
  std::unordered_map<std::string, scoped_refptr<recording::LocalRecording>>
      finishing_;
  scoped_refptr<recording::LocalRecording> local_recording_;  // lock_.
  // Where the next audio block begins in the file's time, -1 before the
  // first block of a recording; guarded by lock_.
  int64_t next_audio_ms_ = -1;
  // Guarded by lock_; reset by each start.
  bool key_frame_seen_ = false;
  int64_t first_video_pts_ = -1;
  KeyFrameWait key_frame_wait_;
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  const RecordingFactory factory_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_RECORDING_LIVE_RECORDER_H_
