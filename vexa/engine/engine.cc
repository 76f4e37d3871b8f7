/*
 * Forwards the static operations of Engine to the process-wide EngineGlobals and
 * AppTerminateManager, or to EngineImpl, the class behind each engine created here. Initialize has
 * to run before the first Create, which takes its start-up parameters from EngineGlobals.
 */
#include "vexa/engine/engine.h"

#include <utility>

#include "mavel_base/core/environment_config.h"
#include "vexa/app_terminate_manager.h"
#include "vexa/engine/engine_globals.h"
#include "vexa/engine/engine_impl.h"
#include "vexa/ping/ping_tool.h"

namespace vexa {

void Engine::Initialize(const GlobalInitParams& params) {
  EngineGlobals::GetInstance()->Initialize(params);
}

Engine* Engine::Create(Client* client,
                       scoped_refptr<mavel::OnlineLogger> logger) {
  // No transport delegate and default hooks: this is the plain way in, and the longer Create below
  // takes both.
  return EngineImpl::Create(client, std::move(logger), nullptr,
                            EngineImpl::TestHooks());
}

EngineImpl* EngineImpl::Create(Engine::Client* client,
                               scoped_refptr<mavel::OnlineLogger> logger,
                               Engine::TransportDelegate* transport_delegate,
                               const TestHooks& hooks) {
  const GlobalInitParams params =
      EngineGlobals::GetInstance()->ParamsForCreate();
  EngineImpl* engine =
      new EngineImpl(client, transport_delegate, std::move(logger));
  // The hooks are set before Init, so they are already in place for whatever it starts.
  engine->SetTestHooks(hooks);
  engine->Init(params, mavel::EnvironmentConfig::GetInstance(),
               PingTool::GetInstance());
  return engine;
}

void Engine::Destroy(Engine* engine) {
  // Null is ignored. The engine is released, not deleted, since it may have to outlive this call
  // until its leave is done.
  if (engine)
    static_cast<EngineImpl*>(engine)->ReleaseEngine(false);
}

void Engine::SetEnv(uint32_t sdk_app_id, ServerEnv env) {
  EngineGlobals::GetInstance()->SetEnv(sdk_app_id, env);
}

void Engine::SetLeaveRoomOnTerminateEnable(bool enable) {
  AppTerminateManager::SetLeaveRoomOnTerminateEnable(enable);
}

}  // namespace vexa
