// LocalRecordingWrapper: the room's audio recording and local (audio and
// video) recording, reporting to its client (the pipeline). Shared by the
// pipeline; made on the pipeline's creating thread, it works on the
// pipeline's runner.
#ifndef SDK_VEXA_MEDIA_LOCAL_RECORDING_WRAPPER_H_
#define SDK_VEXA_MEDIA_LOCAL_RECORDING_WRAPPER_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"

namespace mavel {
namespace vexa {

class LocalAudioManager;
class LocalVideoManager;

class LocalRecordingWrapper {
 public:
  class Client {
   public:
    virtual void OnLocalRecordBegin(int32_t code, const std::string& path) = 0;
    virtual void OnLocalRecording(int64_t duration_ms,
                                  const std::string& path) = 0;
    virtual void OnLocalRecordComplete(int32_t code,
                                       const std::string& path) = 0;
    virtual void OnAudioRecordingFailed(int32_t code) = 0;

   protected:
    virtual ~Client() = default;
  };

  static std::shared_ptr<LocalRecordingWrapper> Create(
      Client* client,
      scoped_refptr<LocalVideoManager> local_video,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);

  LocalRecordingWrapper(const LocalRecordingWrapper&) = delete;
  LocalRecordingWrapper& operator=(const LocalRecordingWrapper&) = delete;
  ~LocalRecordingWrapper();

  void SetLocalAudioManager(LocalAudioManager* local_audio);
  void StopAudioRecording();
  void StopLocalRecording();
  // Ends every recording; the client hears nothing afterwards.
  void Destroy();

 private:
  LocalRecordingWrapper(Client* client,
                        scoped_refptr<LocalVideoManager> local_video,
                        scoped_refptr<mav_base::SequencedTaskRunner> runner);

  Client* client_;
  LocalAudioManager* local_audio_ = nullptr;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_RECORDING_WRAPPER_H_
