// PipelineRemoteVideoOperations: the room pipeline's remote video
// operations: remote views and their render parameters, background
// decoding, muting a user's or every video stream, the preferred and the
// per-user stream types, custom rendering and snapshots.
//
// Owned by the pipeline, which it reaches through Host. The operations may
// be called on any thread: each writes its API line on the caller's thread
// and runs its work on the runner, bound to this object's weak pointer. A
// refused call (an empty user id, an invalid stream type) is answered on
// the caller's thread.
#ifndef SDK_VEXA_PIPELINE_REMOTE_VIDEO_OPERATIONS_H_
#define SDK_VEXA_PIPELINE_REMOTE_VIDEO_OPERATIONS_H_

#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/pipeline_interface.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {

class LocalVideoManager;
class PipelineClientWrapper;
class RemoteVideoManager;

class PipelineRemoteVideoOperations {
 public:
  using StreamType = internal::VexaVideoStreamType;
  using ViewHandle = PipelineInterface::ViewHandle;
  using ImageHandle = PipelineInterface::ImageHandle;

  // What the operations need of the pipeline. The media objects are null
  // before the pipeline's second half and after its teardown.
  class Host {
   public:
    virtual ~Host() = default;

    // The room engine (runner).
    virtual ::vexa::Engine* GetEngine() = 0;
    virtual RemoteVideoManager* GetRemoteVideoManager() = 0;
    // For snapshots of the local streams.
    virtual LocalVideoManager* GetLocalVideoManager() = 0;
    virtual scoped_refptr<OnlineLogger> GetLogger() = 0;
    // The pipeline's name in its own log lines.
    virtual std::string GetLogName() const = 0;
    // Where refusals and snapshots are answered.
    virtual scoped_refptr<PlatformDispatcher> GetDispatcher() = 0;
    virtual std::shared_ptr<PipelineClientWrapper> GetClientWrapper() = 0;
    // The users the room engine reported online (runner).
    virtual std::vector<std::string> GetRemoteUserIds() const = 0;
    // The API line, local and online.
    virtual void LogApi(const std::string& line) = 0;
    // The API use count, any thread.
    virtual void AddApiKeyPathPoint(const ::vexa::KeyPathPoint& point) = 0;
  };

  PipelineRemoteVideoOperations(
      Host* host,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  PipelineRemoteVideoOperations(const PipelineRemoteVideoOperations&) = delete;
  PipelineRemoteVideoOperations& operator=(
      const PipelineRemoteVideoOperations&) = delete;
  ~PipelineRemoteVideoOperations();

  void StartRemoteView(const std::string& user_id,
                       StreamType type,
                       ViewHandle view);
  void StartRemoteView(const std::string& user_id, ViewHandle view);
  void UpdateRemoteView(const std::string& user_id,
                        StreamType type,
                        ViewHandle view);
  void SetRemoteRenderParams(const std::string& user_id,
                             StreamType type,
                             const video::RenderParams& params);
  void EnableBackgroundDecoding(const std::string& user_id,
                                StreamType type,
                                bool enable);
  void StopRemoteView(std::string user_id,
                      StreamType type,
                      bool clear_last_frame);
  void StopRemoteView(std::string user_id, bool clear_last_frame);
  void StopAllRemoteView(bool clear_last_frame);
  void MuteRemoteVideoStream(const std::string& user_id,
                             StreamType type,
                             bool mute);
  void MuteAllRemoteVideoStreams(bool mute);
  // A remote user's picture, or the local stream's for an empty user id.
  void SnapshotVideo(const std::string& user_id,
                     StreamType type,
                     video::SnapshotSourceType source,
                     mav_base::OnceCallback<void(ImageHandle)> callback);
  void SetPriorRemoteVideoStreamType(StreamType type);
  void SetRemoteVideoStreamType(const std::string& user_id, StreamType type);
  void EnableVideoCustomRender(bool enable,
                               const std::string& user_id,
                               StreamType type,
                               video::PixelFormat format,
                               video::BufferType buffer);

 private:
  Host* const host_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  mav_base::WeakPtrFactory<PipelineRemoteVideoOperations> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_REMOTE_VIDEO_OPERATIONS_H_
