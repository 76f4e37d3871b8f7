#include "sdk/vexa/media/local_video_manager.h"

#include <utility>

#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/vexa_dashboard_manager.h"

namespace mavel {
namespace vexa {

LocalVideoManager::LocalVideoManager(
    std::shared_ptr<PipelineClientWrapper> clients,
    scoped_refptr<PlatformDispatcher> dispatcher,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {}

LocalVideoManager::~LocalVideoManager() = default;

void LocalVideoManager::SetNetworkEngine(
    mav_base::WeakPtr<::vexa::Engine> engine) {
  engine_ = std::move(engine);
}

void LocalVideoManager::CreateVideoProducer(bool use_new_producer) {}

void LocalVideoManager::SetVideoDataClient(
    std::weak_ptr<VideoDataClient> client) {}

void LocalVideoManager::EnablePublish(bool enable) {}

void LocalVideoManager::StopAll() {}

void LocalVideoManager::MuteAll(bool mute) {}

void LocalVideoManager::SetSeiPayloadType(int payload_type) {}

}  // namespace vexa
}  // namespace mavel
