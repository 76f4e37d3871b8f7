// LocalRecording: writes a media file on the device from the frames its
// caller hands over during a call or a stream: encoded video (H.264/H.265,
// Annex B, parameter sets in band on key frames) and audio (16-bit PCM as a
// rule). It waits for the streams the record type asks for, aligns and
// rebases them, converts audio to 48 kHz mono (AAC where the file needs
// it) and reports start, progress and completion to its client.
//
// Public calls may come from any thread; they only post to the recorder's
// own thread "recording", where the client is called. The client is not
// owned and must outlive the recorder.
#ifndef SDK_COMMON_LOCAL_RECORDING_LOCAL_RECORDING_H_
#define SDK_COMMON_LOCAL_RECORDING_LOCAL_RECORDING_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/audio_frame.h"
#include "sdk/common/local_recording/media_format.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace recording {

struct LocalRecordingInitialParams {
  std::string path;  // UTF-8
  int32_t media_format = kMediaFormatMp4;
  // Period of the progress callbacks in ms; 0 or less: none.
  int32_t callback_interval = -1;
  // Fill gaps in the audio with silent frames.
  bool need_add_mute_frame = false;
  // 0 audio only, 1 video only, 2 audio and video.
  uint32_t record_type = 0;
};

class LocalRecording : public mav_base::RefCountedThreadSafe<LocalRecording> {
 public:
  enum Error : int32_t {
    kErrorNone = 0,
    kErrorAlreadyStarted = 1,
    // Media format 0 (or above 5), or a video frame in RPS mode.
    kErrorUnsupported = 2,
    kErrorAudioEncoder = 3,
    // The file did not open, 31 writes in a row failed, or the writer's
    // Stop failed.
    kErrorStreamWriter = 5,
    kErrorResolutionChanged = 6,
    kErrorInvalidTimestamp = 7,
    // Stop before the required streams arrived; nothing was written.
    kErrorStreamsNotArrived = 8,
  };

  class Client {
   public:
    virtual void OnRecordingStart(LocalRecording* recording, Error error) = 0;
    virtual void OnRecordingProgress(LocalRecording* recording,
                                     uint64_t duration_ms) = 0;
    // `size` is the stream writer's Stop result (bytes; what it counts
    // depends on the writer).
    virtual void OnRecordingComplete(LocalRecording* recording,
                                     Error error,
                                     uint64_t duration_ms,
                                     uint64_t size) = 0;

   protected:
    virtual ~Client() = default;
  };

  static scoped_refptr<LocalRecording> Create(Client* client);

  virtual void Start(const LocalRecordingInitialParams& params) = 0;
  virtual void Stop() = 0;
  // Null frames, frames without data and payloads of 3 bytes or less are
  // dropped here with an error line.
  virtual void WriteVideoFrame(std::unique_ptr<video::VideoFrame> frame) = 0;
  // Null frames and frames without data are dropped here.
  virtual void WriteAudioFrame(std::unique_ptr<audio::AudioFrame> frame) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<LocalRecording>;
  virtual ~LocalRecording() = default;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_LOCAL_RECORDING_H_
