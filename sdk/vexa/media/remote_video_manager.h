// RemoteVideoManager: the room's remote video and custom-data streams, one
// per channel id, bound to the channels the room engine announces and to
// the views the app sets. Owned by the pipeline; made and used on the
// pipeline's runner.
#ifndef SDK_VEXA_MEDIA_REMOTE_VIDEO_MANAGER_H_
#define SDK_VEXA_MEDIA_REMOTE_VIDEO_MANAGER_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "mavel_base/core/server_config.h"
#include "vexa/channel/remote_channel.h"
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

class RemoteVideoManager {
 public:
  RemoteVideoManager(
      std::shared_ptr<PipelineClientWrapper> clients,
      scoped_refptr<PlatformDispatcher> dispatcher,
      scoped_refptr<OnlineLogger> logger,
      mav_base::WeakPtr<::vexa::Engine> engine,
      scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
      bool use_new_consumer);
  RemoteVideoManager(const RemoteVideoManager&) = delete;
  RemoteVideoManager& operator=(const RemoteVideoManager&) = delete;
  ~RemoteVideoManager();

  // Binds the channel to the stream of its id, made when needed.
  void AddNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  // Acts only when a stream of that id exists.
  void RemoveNetworkChannel(const ::vexa::internal::InnerChannelId& id,
                            ::vexa::RemoveReason reason);
  void SwitchNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  void SetServerConfig(const ServerVideoConfig& config);
  void SetVideoDataClient(std::weak_ptr<VideoDataClient> client);
  void RemoveAllConsumers();
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_REMOTE_VIDEO_MANAGER_H_
