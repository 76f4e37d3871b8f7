/*
 * Holds the process-wide setup that engines share: the global parameters, the one-time start of
 * the supporting services and the current server environment. Initialize fills params_ and starts
 * the services once, and ParamsForCreate then hands out copies for new engines. SetEnv may come
 * before or after it and triggers the lookup of the signal servers. All outside work goes through
 * the Services interface, whose default version forwards to the singletons.
 */
#include "vexa/engine/engine_globals.h"

#include <string>
#include <utility>

#include "base/debug/stack_trace.h"
#include "base/logging.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/ntp_service.h"
#include "vexa/ping/ping_tool.h"
#include "vexa/signal_server_resolver.h"
#include "vexa/stats/completion_reporter.h"

namespace vexa {

namespace {

// Keeps no state of its own; a different Services can be given to the EngineGlobals constructor
// instead.
class DefaultServices : public EngineGlobals::Services {
 public:
  void InitializePingTool() override { PingTool::GetInstance()->Initialize(); }
  void InitializeSignalServerResolver() override {
    SignalServerResolver::GetInstance()->Initialize();
  }
  void StartTimeService() override {
    mavel::NtpService::GetInstance()->StartBySDKInternal();
  }
  void InitializeCompletionReportChannel() override {
    GetCompletionReportChannel()->Initialize();
  }
  scoped_refptr<mavel::PersistStorage> GetGlobalStorage() override {
    return mavel::PersistStorageFactory::GetStorage(
        mavel::PersistStorageFactory::kGlobalDomain);
  }
  void SetEnvByApi(uint32_t sdk_app_id, const char* name) override {
    mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(sdk_app_id, name);
  }
  // Reads the environment at the time of the call, so SetEnvByApi has to come first for a new one
  // to count.
  void ResolveSignalServers() override {
    SignalServerResolver::GetInstance()->StartResolve(
        mavel::EnvironmentConfig::GetInstance()->GetVexaEnvInfo());
  }
};

}  // namespace

std::unique_ptr<EngineGlobals::Services>
EngineGlobals::CreateDefaultServices() {
  return std::make_unique<DefaultServices>();
}

// Created on first use, which C++ makes thread-safe, and never deleted, so it stays usable while
// other statics are destroyed at exit.
EngineGlobals* EngineGlobals::GetInstance() {
  static EngineGlobals* const instance =
      new EngineGlobals(CreateDefaultServices());
  return instance;
}

EngineGlobals::EngineGlobals(std::unique_ptr<Services> services)
    : services_(std::move(services)) {}

EngineGlobals::~EngineGlobals() = default;

void EngineGlobals::Initialize(const Engine::GlobalInitParams& params) {
  mav_base::AutoLock lock(init_lock_);
  // Later calls change nothing: their parameters are ignored, even if they differ from the first
  // ones.
  if (initialized_.load())
    return;
  params_ = params;
  if (!params_.storage)
    params_.storage = services_->GetGlobalStorage();
  services_->InitializePingTool();
  services_->InitializeSignalServerResolver();
  services_->StartTimeService();
  services_->InitializeCompletionReportChannel();
  // Set last, because SetEnv reads the flag without taking init_lock_ and must not see it before
  // the services are started.
  initialized_.store(true);
}

Engine::GlobalInitParams EngineGlobals::ParamsForCreate() {
  // Under the lock: an Initialize under way on another thread finishes
  // first.
  mav_base::AutoLock lock(init_lock_);
  // Works on a copy, so the storage filled in below for an early caller is not kept in params_.
  Engine::GlobalInitParams params = params_;
  if (!initialized_.load()) {
    LOG(ERROR) << "Engine::Initialize() must be called firstly before "
                  "Engine::Create()";
    LOG(ERROR) << "Check failed: global_initialized. \n"
               << mav_base::debug::StackTrace().ToString();
    // The signal manager reads its storage at once; without one it would
    // have nothing to read.
    if (!params.storage)
      params.storage = services_->GetGlobalStorage();
  }
  return params;
}

void EngineGlobals::SetEnv(uint32_t sdk_app_id, ServerEnv env) {
  LOG(INFO) << "SdkAppId:" << sdk_app_id
            << ", Environment type:" << EnvToString(env);
  if (env == kServerEnvCustom) {
    LOG(INFO) << "Can not set custom environment";
  } else {
    // The cast carries the number over unchanged, so both enums must give the same environment the
    // same value.
    services_->SetEnvByApi(
        sdk_app_id, mavel::EnvironmentConfig::EnvToString(
                        static_cast<mavel::EnvironmentConfig::EnvType>(env))
                        .c_str());
  }
  // Swapping and reading the old value is one step, so no change by another thread is missed in
  // between. Once initialized, setting the same environment twice resolves only the first time;
  // before that, every call resolves.
  const ServerEnv previous = current_env_.exchange(env);
  if (previous != env || !initialized_.load())
    services_->ResolveSignalServers();
}

Engine::GlobalInitParams EngineGlobals::params() const {
  mav_base::AutoLock lock(init_lock_);
  return params_;
}

}  // namespace vexa
