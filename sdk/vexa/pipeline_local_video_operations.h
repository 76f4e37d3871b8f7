// PipelineLocalVideoOperations: the room pipeline's local video
// operations: the preview and its render parameters, camera and custom
// capture, screen sharing with its system audio, muting and the mute
// image, the encoder's parameters, rotation, mirror and gravity sensor, the
// small stream, custom preprocessing, the watermark, the black stream, the
// capture info of the experimental API and the device manager's camera
// calls.
//
// Owned by the pipeline, which it reaches through Host. The operations may
// be called on any thread: each writes its API line on the caller's thread
// and runs its work on the runner, bound to this object's weak pointer. An
// invalid stream type is refused on the caller's thread.
#ifndef SDK_VEXA_PIPELINE_LOCAL_VIDEO_OPERATIONS_H_
#define SDK_VEXA_PIPELINE_LOCAL_VIDEO_OPERATIONS_H_

#include <memory>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/pipeline_interface.h"
#include "vexa/engine/engine.h"
#include "video/capturer/video_producer.h"

namespace mavel {
namespace vexa {

class LocalAudioManager;
class LocalVideoManager;
class VexaDashboardManager;

class PipelineLocalVideoOperations {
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
    virtual LocalVideoManager* GetLocalVideoManager() = 0;
    // Screen sharing captures the system's audio through it.
    virtual LocalAudioManager* GetLocalAudioManager() = 0;
    // Thread-safe; the local user's sub-stream panel.
    virtual VexaDashboardManager* GetDashboardManager() = 0;
    // The stream types whose capture asks for an unlimited GOP (runner).
    virtual int GetUnlimitedGopMask() const = 0;
    virtual scoped_refptr<OnlineLogger> GetLogger() = 0;
    // The pipeline's name in its own log lines.
    virtual std::string GetLogName() const = 0;
    // The API line, local and online; the one that stays local.
    virtual void LogApi(const std::string& line) = 0;
    virtual void LogApiLocal(const std::string& line) = 0;
    // The API use count, any thread.
    virtual void AddApiKeyPathPoint(const ::vexa::KeyPathPoint& point) = 0;
  };

  PipelineLocalVideoOperations(
      Host* host,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  PipelineLocalVideoOperations(const PipelineLocalVideoOperations&) = delete;
  PipelineLocalVideoOperations& operator=(const PipelineLocalVideoOperations&) =
      delete;
  ~PipelineLocalVideoOperations();

  void StartLocalPreview(bool front_camera, ViewHandle view);
  void UpdateLocalView(StreamType type, ViewHandle view);
  void SetLocalRenderParams(StreamType type, const video::RenderParams& params);
  void StopLocalPreview();
  void SetCaptureParams(StreamType type,
                        const video::VideoCaptureParams& params);
  void SetHomeOrientation(video::Orientation orientation);
  void EnableCustomVideoCapture(StreamType type, bool enable);
  void SendCustomVideoData(StreamType type,
                           std::shared_ptr<video::NativePixelFrame> frame);
  void StartScreenCapture(StreamType type,
                          const video::VideoCaptureParams& params);
  void StopScreenCapture(StreamType type, video::VideoSourceType source);
  void PauseScreenCapture(StreamType type);
  void ResumeScreenCapture(StreamType type);
  void SetSystemAudioLoopbackVolume(unsigned volume);
  void MuteLocalVideo(StreamType type, bool mute);
  void SetVideoMuteImage(StreamType type, ImageHandle image, unsigned fps);
  void SetVideoEncoderParam(StreamType type,
                            const internal::VexaVideoEncParams& params);
  void SetVideoEncoderRotation(StreamType type, video::VideoRotation rotation);
  void SetVideoEncoderMirror(StreamType type, bool mirror);
  void SetGSensor(StreamType type, video::GSensorMode mode);
  void EnableSmallVideoStream(bool enable);
  void EnableVideoCustomPreprocess(bool enable,
                                   StreamType type,
                                   video::PixelFormat format,
                                   video::BufferType buffer);
  void SetWatermark(StreamType type,
                    ImageHandle image,
                    double x,
                    double y,
                    double width,
                    bool visible_on_local_preview);
  void EnableBlackStream(StreamType type,
                         video::VideoCaptureParams params,
                         bool enable);
  void GetCaptureInfo(
      StreamType type,
      mav_base::OnceCallback<void(scoped_refptr<video::ScopedVideoProducer>,
                                  video::VideoSourceType)> callback);
  void SetCaptureInfo(StreamType type,
                      mav_base::Optional<video::VideoSourceType> source,
                      scoped_refptr<video::ScopedVideoProducer> producer);
  // The device manager's camera calls (the big stream).
  void SetCaptureParams(const video::VideoCaptureParams& params);
  void SetCameraFocusPosition(int x, int y);

 private:
  Host* const host_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  mav_base::WeakPtrFactory<PipelineLocalVideoOperations> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_LOCAL_VIDEO_OPERATIONS_H_
