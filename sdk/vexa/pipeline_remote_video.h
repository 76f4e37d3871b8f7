// The shared steps of the pipeline's remote video operations: the channel
// id of a user's stream, starting and stopping one remote view, and the
// error answer to an empty user id. Free functions over the pieces the
// pipeline hands them; the work functions run on the pipeline's runner,
// the error answer on the caller's thread.
#ifndef SDK_VEXA_PIPELINE_REMOTE_VIDEO_H_
#define SDK_VEXA_PIPELINE_REMOTE_VIDEO_H_

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "sdk/vexa/pipeline_interface.h"
#include "vexa/engine/engine.h"
#include "vexa/internal/internal_types.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;

namespace vexa {

class PipelineClientWrapper;
class RemoteVideoManager;

// The user's stream of `type` as the remote video manager keys it.
::vexa::internal::InnerChannelId RemoteVideoChannelId(
    const std::string& user_id,
    internal::VexaVideoStreamType type);

// Event 4015 with 1, the view to the stream's consumer, then the
// subscription: of `type` when `typed`, else of the user's big stream with
// no preferred type.
void StartOneRemoteView(RemoteVideoManager* manager,
                        ::vexa::Engine* engine,
                        const std::string& user_id,
                        internal::VexaVideoStreamType type,
                        bool typed,
                        PipelineInterface::ViewHandle view);

// Event 4015 with 0, the unsubscription, and with `remove_view` an empty
// view for a stream that exists (no stream is made).
void StopOneRemoteView(RemoteVideoManager* manager,
                       ::vexa::Engine* engine,
                       const std::string& user_id,
                       internal::VexaVideoStreamType type,
                       bool remove_view);

// The error line of an empty user id and OnError(-2) to the clients.
void ReportEmptyRemoteUserId(const char* operation,
                             scoped_refptr<OnlineLogger> logger,
                             const void* address,
                             PlatformDispatcher* dispatcher,
                             std::shared_ptr<PipelineClientWrapper> clients);

// A handle to no image: what a snapshot that fails answers.
PipelineInterface::ImageHandle EmptyImageHandle();

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_REMOTE_VIDEO_H_
