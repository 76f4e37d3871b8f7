// EngineGlobals: the process-wide state behind Engine's static operations:
// the start-up parameters, whether the start-up has run, and the server
// environment last chosen. The process-wide services that the start-up
// starts and the environment choice drives are reached through Services, so
// that tests can make their own EngineGlobals over recording services.
//
// Every operation may be called from any thread. Initialize runs under
// `init_lock_`, which also guards the parameters; the started flag and the
// environment are atomics, read without the lock (SetEnv may run during
// Initialize).
#ifndef VEXA_ENGINE_ENGINE_GLOBALS_H_
#define VEXA_ENGINE_ENGINE_GLOBALS_H_

#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/persist_storage.h"
#include "vexa/engine/engine.h"
#include "vexa/internal/vexa_conversions.h"

namespace vexa {

class EngineGlobals {
 public:
  // The process-wide services; the default one reaches the real ones.
  class Services {
   public:
    virtual ~Services() = default;
    // The start-up, in the order Initialize calls them: the ping tool, the
    // signal-server resolver, the time service, the completion-report
    // channel.
    virtual void InitializePingTool() = 0;
    virtual void InitializeSignalServerResolver() = 0;
    virtual void StartTimeService() = 0;
    virtual void InitializeCompletionReportChannel() = 0;
    // The storage of the global domain.
    virtual scoped_refptr<mavel::PersistStorage> GetGlobalStorage() = 0;
    // The environment configuration's choice by name; the result is not
    // looked at.
    virtual void SetEnvByApi(uint32_t sdk_app_id, const char* name) = 0;
    // Resolves the signal servers of the configuration's current
    // environment again.
    virtual void ResolveSignalServers() = 0;
  };

  static std::unique_ptr<Services> CreateDefaultServices();
  // Over the default services; lives until the process ends.
  static EngineGlobals* GetInstance();

  explicit EngineGlobals(std::unique_ptr<Services> services);
  EngineGlobals(const EngineGlobals&) = delete;
  EngineGlobals& operator=(const EngineGlobals&) = delete;
  ~EngineGlobals();

  void Initialize(const Engine::GlobalInitParams& params);
  // The parameters an engine made now gets. Before Initialize: the error
  // line and the failed check are logged, and the parameters as they stand
  // go out with the global domain's storage when they have none.
  Engine::GlobalInitParams ParamsForCreate();
  void SetEnv(uint32_t sdk_app_id, ServerEnv env);

  bool initialized() const { return initialized_.load(); }
  ServerEnv current_env() const { return current_env_.load(); }
  Engine::GlobalInitParams params() const;

 private:
  const std::unique_ptr<Services> services_;
  mutable mav_base::Lock init_lock_;
  Engine::GlobalInitParams params_;  // Guarded by init_lock_.
  std::atomic<bool> initialized_{false};
  std::atomic<ServerEnv> current_env_{kServerEnvOfficial};
};

}  // namespace vexa

#endif  // VEXA_ENGINE_ENGINE_GLOBALS_H_
