// LocalRecordingWrapper: the room's audio recording (the call's audio to a
// file whose extension picks the format, started synchronously with a
// result code) and its local recording (local audio and/or the main video
// to MP4 or M4A, reported through start, progress and completion). It
// subscribes itself to the data feeds a recording needs, hands the data to
// the recorder and turns the recorder's events into its client's calls.
//
// Shared by the pipeline (its client); made on the pipeline's creating
// thread. Control and the recorder's start and completion run on the
// pipeline's runner; StartAudioRecording may be called from any thread
// (it waits for the runner, or runs there at once when called on it);
// data arrives on the audio, encoder and recorder threads. The recorders
// and the local-stream subscription are guarded by `lock_`.
#ifndef SDK_VEXA_MEDIA_LOCAL_RECORDING_WRAPPER_H_
#define SDK_VEXA_MEDIA_LOCAL_RECORDING_WRAPPER_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "audio/audio_callback_interface.h"
#include "audio/local_audio_stream_interface.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "common_audio/data_callback/audio_data_callbacks.h"
#include "sdk/common/local_recording/local_recording.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "sdk/vexa/media/local_video_stream.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace vexa {

class LocalAudioManager;
class LocalVideoManager;

class LocalRecordingWrapper
    : public recording::LocalRecording::Client,
      public EncodedVideoFrameCallback,
      public audio::LocalAudioStreamInterface::Observer,
      public audio::AudioMixedAllDataCallback,
      public audio::AudioPlayoutDataCallback,
      public std::enable_shared_from_this<LocalRecordingWrapper> {
 public:
  class Client {
   public:
    virtual void OnLocalRecordBegin(int32_t code, const std::string& path) = 0;
    virtual void OnLocalRecording(int64_t duration_ms,
                                  const std::string& path) = 0;
    virtual void OnLocalRecordComplete(int32_t code,
                                       const std::string& path) = 0;
    // `code` is the recorder's error.
    virtual void OnAudioRecordingFailed(int32_t code) = 0;

   protected:
    virtual ~Client() = default;
  };

  // Where the wrapper's recorders and feeds come from; tests give doubles.
  struct Seams {
    Seams();
    Seams(const Seams&);
    Seams& operator=(const Seams&);
    ~Seams();

    // Empty: LocalRecording::Create.
    mav_base::RepeatingCallback<scoped_refptr<recording::LocalRecording>(
        recording::LocalRecording::Client*)>
        make_recorder;
    // Null: the audio engine's.
    audio::AudioCallbackInterface* audio_callbacks = nullptr;
    // Adds (true) or removes (false) an observer of the local audio
    // stream. Empty: the local audio manager's stream.
    mav_base::RepeatingCallback<
        void(audio::LocalAudioStreamInterface::Observer*, bool)>
        local_stream;
    // Adds (true) or removes (false) the listener of the main video's
    // encoded frames. Empty: the local video manager's.
    mav_base::RepeatingCallback<void(std::shared_ptr<EncodedVideoFrameCallback>,
                                     bool)>
        encoded_video;
    // How long StartAudioRecording waits for the runner.
    mav_base::TimeDelta start_timeout = mav_base::TimeDelta::FromSeconds(3);
  };

  static std::shared_ptr<LocalRecordingWrapper> Create(
      Client* client,
      scoped_refptr<LocalVideoManager> local_video,
      scoped_refptr<mav_base::SequencedTaskRunner> runner,
      const Seams& seams = Seams());

  // The format a path's extension names (case-insensitive), else 0.
  static recording::MediaFormat ToRecordingMediaFormat(const std::string& path);
  // The room API's code of a recorder error.
  static int32_t ToErrorCode(int32_t error);

  LocalRecordingWrapper(const LocalRecordingWrapper&) = delete;
  LocalRecordingWrapper& operator=(const LocalRecordingWrapper&) = delete;
  ~LocalRecordingWrapper() override;

  void SetLocalAudioManager(LocalAudioManager* local_audio);
  // 0 started, -1 already started, -2 the file cannot be made, -3 an
  // unsupported format, -4 the start timed out.
  int StartAudioRecording(const internal::VexaAudioRecordingParams& params);
  // Any thread.
  void StopAudioRecording();
  // Runner; the result arrives as OnLocalRecordBegin.
  void StartLocalRecording(const internal::VexaLocalRecordingParams& params);
  void StopLocalRecording();
  // Ends every recording; the client hears nothing afterwards (runner).
  void Destroy();

  // EncodedVideoFrameCallback (encoder thread): the main local video.
  void OnEncodedFrame(internal::VexaVideoStreamType type,
                      std::unique_ptr<video::VideoFrame> frame) override;

  // recording::LocalRecording::Client (recorder thread):
  void OnRecordingStart(recording::LocalRecording* recording,
                        recording::LocalRecording::Error error) override;
  void OnRecordingProgress(recording::LocalRecording* recording,
                           uint64_t duration_ms) override;
  void OnRecordingComplete(recording::LocalRecording* recording,
                           recording::LocalRecording::Error error,
                           uint64_t duration_ms,
                           uint64_t size) override;

  // Data feeds (audio threads):
  void OnLocalAudioFrame(std::unique_ptr<audio::AudioFrame> frame) override;
  void OnMixedAllData(audio::AudioFrame* frame) override;
  void OnPlayoutData(audio::AudioFrame* frame) override;

 private:
  // Who uses the local stream observer.
  enum LocalStreamUsers : int {
    kLocalStreamNobody = 0,
    kLocalStreamAudioRecording = 1,
    kLocalStreamLocalRecording = 2,
    kLocalStreamBoth = 3,
  };

  LocalRecordingWrapper(Client* client,
                        scoped_refptr<LocalVideoManager> local_video,
                        scoped_refptr<mav_base::SequencedTaskRunner> runner,
                        const Seams& seams);

  void DoStartAudioRecording(recording::LocalRecordingInitialParams params,
                             int32_t content);
  void DoStopAudioRecording();
  void SubscribeAudioFeeds(int32_t content);
  void UnsubscribeAudioFeeds(int32_t content);
  void SubscribeLocalRecordingFeeds(int32_t record_type);
  void UnsubscribeLocalRecordingFeeds(int32_t record_type);
  void SubscribeLocalStream(int user);
  // `user` leaves the local stream observer.
  void UnsubscribeLocalStream(int user);
  void AddLocalStreamObserver(bool add);
  void AddEncodedVideoListener(bool add);
  void RecordingStart(scoped_refptr<recording::LocalRecording> recording,
                      int32_t error);
  void RecordingCompleted(scoped_refptr<recording::LocalRecording> recording,
                          int32_t error);
  audio::AudioCallbackInterface* AudioCallbacks();

  std::atomic<Client*> client_;
  const scoped_refptr<LocalVideoManager> local_video_;
  LocalAudioManager* local_audio_ = nullptr;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  const Seams seams_;
  // Runner only.
  int32_t audio_content_ = 0;
  bool audio_feeds_subscribed_ = false;
  int32_t local_record_type_ = 2;
  std::map<std::string, scoped_refptr<recording::LocalRecording>> releasing_;
  std::atomic<bool> audio_started_{false};

  mav_base::Lock lock_;
  // Replaced on the runner, read by the data and recorder threads.
  scoped_refptr<recording::LocalRecording> audio_recording_;  // lock_
  scoped_refptr<recording::LocalRecording> local_recording_;  // lock_
  std::string local_path_;                                    // lock_
  int local_stream_users_ = kLocalStreamNobody;               // lock_
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_RECORDING_WRAPPER_H_
