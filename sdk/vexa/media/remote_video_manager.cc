#include "sdk/vexa/media/remote_video_manager.h"

#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/vexa_dashboard_manager.h"

namespace mavel {
namespace vexa {

RemoteVideoManager::RemoteVideoManager(
    std::shared_ptr<PipelineClientWrapper> clients,
    scoped_refptr<PlatformDispatcher> dispatcher,
    scoped_refptr<OnlineLogger> logger,
    mav_base::WeakPtr<::vexa::Engine> engine,
    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
    bool use_new_consumer) {}

RemoteVideoManager::~RemoteVideoManager() = default;

void RemoteVideoManager::AddNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {}

void RemoteVideoManager::RemoveNetworkChannel(
    const ::vexa::internal::InnerChannelId& id,
    ::vexa::RemoveReason reason) {}

void RemoteVideoManager::SwitchNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {}

void RemoteVideoManager::SetServerConfig(const ServerVideoConfig& config) {}

void RemoteVideoManager::SetVideoDataClient(
    std::weak_ptr<VideoDataClient> client) {}

void RemoteVideoManager::RemoveAllConsumers() {}

}  // namespace vexa
}  // namespace mavel
