#include "sdk/vexa/pipeline_remote_video.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/log_message.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "video/mac/Decode/video_consumer.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
namespace vexa {
namespace {

constexpr uint32_t kRemoteViewReport = 4015;

void AddViewReport(::vexa::Engine* engine,
                   const std::string& user_id,
                   ::vexa::StreamType type,
                   bool started) {
  engine->AddMonitorEvent(CreateEventReport(
      kRemoteViewReport, user_id, started ? 1u : 0u, mav_base::nullopt, type));
}

}  // namespace

::vexa::internal::InnerChannelId RemoteVideoChannelId(
    const std::string& user_id,
    internal::VexaVideoStreamType type) {
  ::vexa::internal::InnerChannelId id;
  id.user_id = user_id;
  id.stream_type = TransferVexaVideoStreamType(type);
  return id;
}

void StartOneRemoteView(RemoteVideoManager* manager,
                        ::vexa::Engine* engine,
                        const std::string& user_id,
                        internal::VexaVideoStreamType type,
                        bool typed,
                        PipelineInterface::ViewHandle view) {
  const ::vexa::StreamType engine_type = TransferVexaVideoStreamType(type);
  if (engine)
    AddViewReport(engine, user_id, engine_type, true);
  if (manager) {
    manager->GetConsumer(RemoteVideoChannelId(user_id, type))
        ->SetDisplayView(std::move(view));
  }
  if (!engine)
    return;
  if (typed)
    engine->Subscribe(user_id, engine_type, true);
  else
    engine->Subscribe(user_id, mav_base::nullopt, true);
}

void StopOneRemoteView(RemoteVideoManager* manager,
                       ::vexa::Engine* engine,
                       const std::string& user_id,
                       internal::VexaVideoStreamType type,
                       bool remove_view) {
  const ::vexa::StreamType engine_type = TransferVexaVideoStreamType(type);
  if (engine) {
    AddViewReport(engine, user_id, engine_type, false);
    engine->Unsubscribe(user_id, engine_type, true);
  }
  const ::vexa::internal::InnerChannelId id =
      RemoteVideoChannelId(user_id, type);
  if (remove_view && manager && manager->HasConsumer(id))
    manager->GetConsumer(id)->SetDisplayView(nullptr);
}

void ReportEmptyRemoteUserId(const char* operation,
                             scoped_refptr<OnlineLogger> logger,
                             const void* address,
                             PlatformDispatcher* dispatcher,
                             std::shared_ptr<PipelineClientWrapper> clients) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger, operation, true,
             address)
          .stream()
      << "user_id"
      << " param invalid";
  if (!dispatcher || !clients)
    return;
  const std::string message =
      std::string("[API][") + operation + "]:invalid param " + "user_id";
  dispatcher->DispatchAsync(
      FROM_HERE, mav_base::BindOnce(
                     [](std::shared_ptr<PipelineClientWrapper> clients,
                        std::string message) {
                       clients->OnError(
                           static_cast<PipelineClient::ZyMavelError>(-2),
                           message);
                     },
                     std::move(clients), message));
}

PipelineInterface::ImageHandle EmptyImageHandle() {
  return std::make_shared<video::ObjcWrapper<PipelineInterface::UIImage>>(
      nullptr, false);
}

}  // namespace vexa
}  // namespace mavel
