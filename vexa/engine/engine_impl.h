// EngineImpl: the one implementation of Engine, one per room session. It
// owns the callback wrapper around its client and keeps the start-up
// parameters and the logger it was made with. So far it carries only what
// Engine::Create and Engine::Destroy need: building the object tree, the
// operations and the event handling come later.
//
// Lives on the thread that calls Init (its main runner); the wrapper may be
// called from any thread.
#ifndef VEXA_ENGINE_ENGINE_IMPL_H_
#define VEXA_ENGINE_ENGINE_IMPL_H_

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/engine/engine.h"
#include "vexa/engine/engine_callback_wrapper.h"

namespace vexa {

class PingTool;

class EngineImpl : public Engine {
 public:
  // `transport_delegate` may be null (the engine's own sockets); a null
  // `logger` makes the engine create its own.
  EngineImpl(Engine::Client* client,
             Engine::TransportDelegate* transport_delegate,
             scoped_refptr<mavel::OnlineLogger> logger);
  EngineImpl(const EngineImpl&) = delete;
  EngineImpl& operator=(const EngineImpl&) = delete;

  // Once, right after construction, on the thread that is to be the main
  // runner. Always true.
  bool Init(const GlobalInitParams& params,
            mavel::EnvironmentConfig* environment,
            PingTool* ping_tool);
  // The only way an engine ends: callbacks stop at once, then the engine is
  // deleted (there is no room leave yet to wait for, so `force` changes
  // nothing).
  void ReleaseEngine(bool force);

  scoped_refptr<mavel::OnlineLogger> GetLogger() const { return logger_; }
  const GlobalInitParams& global_params() const { return global_params_; }
  Engine::TransportDelegate* transport_delegate() const {
    return transport_delegate_;
  }
  // What the client is called through.
  EngineCallbackWrapper* callback() { return &callback_wrapper_; }

 private:
  ~EngineImpl() override;

  EngineCallbackWrapper callback_wrapper_;
  Engine::TransportDelegate* const transport_delegate_;
  GlobalInitParams global_params_;
  scoped_refptr<mavel::OnlineLogger> logger_;
};

}  // namespace vexa

#endif  // VEXA_ENGINE_ENGINE_IMPL_H_
