// LocalVideoManager: the room's local video streams (big, sub) and the
// custom-data stream, with their capture, encoding and publishing. The
// pipeline calls it for every local video operation; it picks the stream
// of the given API stream type or fans the call out, and gives the video
// streams their default encoder settings when their producers are made.
// Owned by the pipeline (reference counted); made on the pipeline's
// creating thread, it works on the pipeline's runner and has no lock.
#ifndef SDK_VEXA_MEDIA_LOCAL_VIDEO_MANAGER_H_
#define SDK_VEXA_MEDIA_LOCAL_VIDEO_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <unordered_map>

#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "sdk/vexa/media/local_video_stream.h"
#include "vexa/engine/engine.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace dashboard {
class VexaDashboardLogManager;
}  // namespace dashboard

namespace vexa {

class LocalCustomStream;
class PipelineClientWrapper;
class VideoDataClient;

class LocalVideoManager
    : public mav_base::RefCountedThreadSafe<LocalVideoManager> {
 public:
  using ImageHandle = LocalVideoStream::ImageHandle;

  LocalVideoManager(std::shared_ptr<PipelineClientWrapper> clients,
                    scoped_refptr<PlatformDispatcher> dispatcher,
                    scoped_refptr<OnlineLogger> logger,
                    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner);
  LocalVideoManager(const LocalVideoManager&) = delete;
  LocalVideoManager& operator=(const LocalVideoManager&) = delete;

  void SetNetworkEngine(mav_base::WeakPtr<::vexa::Engine> engine);
  // Makes the producers of the big and the sub stream and gives each its
  // default encoder settings.
  void CreateVideoProducer(bool use_new_producer);
  void SetVideoDataClient(std::weak_ptr<VideoDataClient> client);
  // Empty for a type without a stream (small, custom).
  std::shared_ptr<LocalVideoStream> GetVideoStream(
      internal::VexaVideoStreamType type);
  std::shared_ptr<LocalCustomStream> custom_stream() const {
    return custom_stream_;
  }
  void AddEncodedVideoFrameCallback(
      internal::VexaVideoStreamType type,
      std::shared_ptr<EncodedVideoFrameCallback> callback);
  void RemoveEncodedVideoFrameCallback(
      internal::VexaVideoStreamType type,
      std::shared_ptr<EncodedVideoFrameCallback> callback);
  void StartCapture(internal::VexaVideoStreamType type,
                    const video::VideoCaptureParams& params);
  void StopCapture(internal::VexaVideoStreamType type,
                   video::VideoSourceType source);
  // Stops publishing of every stream and the capture of the video streams.
  void StopAll();
  // Whether the local streams publish to the room.
  void EnablePublish(bool enable);
  // The video streams only; the custom-data stream keeps its state.
  void MuteAll(bool mute);
  // Type 3 is the custom-data stream.
  void Mute(internal::VexaVideoStreamType type, bool mute);
  // The small stream rides on the big one.
  void EnableSmallVideoStream(bool enable);
  void SetEncodeParams(internal::VexaVideoStreamType type,
                       const internal::VexaVideoEncParams& params);
  void SetVideoMuteImage(internal::VexaVideoStreamType type,
                         ImageHandle image,
                         uint32_t fps);
  void EnableBlackFrame(internal::VexaVideoStreamType type,
                        const video::VideoCaptureParams& params,
                        bool enable);
  void SendSEIMsg(const CopyOnWriteBuffer& payload, int32_t repeat_count);
  void SetSeiPayloadType(int payload_type);
  void SendCustomData(const CopyOnWriteBuffer& data);

 private:
  friend class mav_base::RefCountedThreadSafe<LocalVideoManager>;
  ~LocalVideoManager();

  std::unordered_map<int32_t, std::shared_ptr<LocalVideoStream>> streams_;
  std::shared_ptr<LocalCustomStream> custom_stream_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_VIDEO_MANAGER_H_
