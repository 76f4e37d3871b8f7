// LocalVideoManager: the room's local video streams (big, small and sub),
// their capture, preview, encoding and publishing. Owned by the pipeline
// (reference counted); made on the pipeline's creating thread, it works on
// the pipeline's runner.
#ifndef SDK_VEXA_MEDIA_LOCAL_VIDEO_MANAGER_H_
#define SDK_VEXA_MEDIA_LOCAL_VIDEO_MANAGER_H_

#include <memory>

#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "vexa/engine/engine.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace dashboard {
class VexaDashboardLogManager;
}  // namespace dashboard

namespace vexa {

class PipelineClientWrapper;
class VideoDataClient;

class LocalVideoManager
    : public mav_base::RefCountedThreadSafe<LocalVideoManager> {
 public:
  LocalVideoManager(std::shared_ptr<PipelineClientWrapper> clients,
                    scoped_refptr<PlatformDispatcher> dispatcher,
                    scoped_refptr<OnlineLogger> logger,
                    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner);
  LocalVideoManager(const LocalVideoManager&) = delete;
  LocalVideoManager& operator=(const LocalVideoManager&) = delete;

  void SetNetworkEngine(mav_base::WeakPtr<::vexa::Engine> engine);
  // Makes the video producer of the main stream.
  void CreateVideoProducer(bool use_new_producer);
  void SetVideoDataClient(std::weak_ptr<VideoDataClient> client);
  // Whether the local streams publish to the room.
  void EnablePublish(bool enable);
  // Stops every local stream.
  void StopAll();
  void MuteAll(bool mute);
  void SetSeiPayloadType(int payload_type);

 private:
  friend class mav_base::RefCountedThreadSafe<LocalVideoManager>;
  ~LocalVideoManager();

  mav_base::WeakPtr<::vexa::Engine> engine_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_VIDEO_MANAGER_H_
