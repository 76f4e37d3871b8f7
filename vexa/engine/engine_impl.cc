#include "vexa/engine/engine_impl.h"

#include <utility>

namespace vexa {

EngineImpl::EngineImpl(Engine::Client* client,
                       Engine::TransportDelegate* transport_delegate,
                       scoped_refptr<mavel::OnlineLogger> logger)
    : callback_wrapper_(client),
      transport_delegate_(transport_delegate),
      logger_(logger ? std::move(logger)
                     : mavel::OnlineLogger::CreateOnlineLogger(0)) {}

EngineImpl::~EngineImpl() = default;

bool EngineImpl::Init(const GlobalInitParams& params,
                      mavel::EnvironmentConfig* /*environment*/,
                      PingTool* /*ping_tool*/) {
  global_params_ = params;
  return true;
}

void EngineImpl::ReleaseEngine(bool /*force*/) {
  callback_wrapper_.EnableCallback(false);
  delete this;
}

}  // namespace vexa
