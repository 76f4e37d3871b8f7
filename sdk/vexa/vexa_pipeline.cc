#include "sdk/vexa/vexa_pipeline.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <span>
#include <utility>

#include "audio/audio_callback_interface.h"
#include "audio/audio_engine.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/dump/dump_writer.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/system/system_info.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/vexa/experimental_api_invoker.h"
#include "sdk/vexa/media/audio_custom_track.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/pipeline_local_video.h"
#include "sdk/vexa/pipeline_notification_receiver.h"
#include "sdk/vexa/pipeline_remote_video.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "sdk/vexa/vexa_server_config_storage_helper.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "vexa/stats/channel_stats.h"

namespace mavel {
namespace vexa {

namespace {

constexpr char kDomainPrefix[] = "com.mavel.vexa.";
constexpr char kGlobalSdkAppIdKey[] = "com.mavel.vexa.global.sdkappid";

std::atomic<bool> g_is_global_init{false};

std::mutex& GlobalInitMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

Pipeline::GlobalInitSteps& GlobalSteps() {
  static auto* steps = new Pipeline::GlobalInitSteps;
  return *steps;
}

std::mutex& EngineFactoryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

Pipeline::EngineFactory& EngineFactoryOverride() {
  static auto* factory = new Pipeline::EngineFactory;
  return *factory;
}

Pipeline::EngineFactory CurrentEngineFactory() {
  std::lock_guard<std::mutex> lock(EngineFactoryMutex());
  Pipeline::EngineFactory factory = EngineFactoryOverride();
  if (!factory.create)
    factory.create = mav_base::BindRepeating(&::vexa::Engine::Create);
  if (!factory.destroy)
    factory.destroy = mav_base::BindRepeating(&::vexa::Engine::Destroy);
  return factory;
}

std::mutex& PipelineMutex() {
  // Never destroyed: GetSingleton may run while statics go away.
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::weak_ptr<Pipeline>& MainPipeline() {
  static std::weak_ptr<Pipeline> pipeline;
  return pipeline;
}

}  // namespace

Pipeline::GlobalInitSteps::GlobalInitSteps() = default;
Pipeline::GlobalInitSteps::GlobalInitSteps(const GlobalInitSteps&) = default;
Pipeline::GlobalInitSteps& Pipeline::GlobalInitSteps::operator=(
    const GlobalInitSteps&) = default;
Pipeline::GlobalInitSteps::~GlobalInitSteps() = default;

Pipeline::EngineFactory::EngineFactory() = default;
Pipeline::EngineFactory::EngineFactory(const EngineFactory&) = default;
Pipeline::EngineFactory& Pipeline::EngineFactory::operator=(
    const EngineFactory&) = default;
Pipeline::EngineFactory::~EngineFactory() = default;

// static
void Pipeline::Initialize(const GlobalInitParams& params) {
  if (g_is_global_init.load(std::memory_order_acquire))
    return;
  // The faces call this while they are made, possibly on several threads
  // at once: one start, and every caller returns after it.
  std::lock_guard<std::mutex> lock(GlobalInitMutex());
  if (g_is_global_init.load(std::memory_order_relaxed))
    return;
  EnvironmentConfig* env = EnvironmentConfig::GetInstance();
  EnvironmentConfig::CdnConfigEnvInfo cdn = env->GetCdnConfigEnvInfo();
  MavBase::InitParams base;
  base.argc = params.argc;
  base.argv = params.argv;
  base.log_path = params.log_dir;
  if (env->EnvHasBeenSetByAPI())
    base.server_config_address = cdn.path;
  base.server_config_key =
      cdn.dec_key.empty() ? cdn::CdnConfigDecKey() : cdn.dec_key;

  const GlobalInitSteps& steps = GlobalSteps();
  if (steps.start_base)
    steps.start_base.Run(base);
  else
    MavBase::Initialize(base);
  if (steps.start_room_engine)
    steps.start_room_engine.Run();
  else
    ::vexa::Engine::Initialize(::vexa::Engine::GlobalInitParams());
  if (steps.start_audio_engine)
    steps.start_audio_engine.Run();
  else
    audio::AudioEngine::GetInstance()->Initialize();
  g_is_global_init.store(true, std::memory_order_release);
}

// static
std::shared_ptr<Pipeline> Pipeline::GetSingleton() {
  std::lock_guard<std::mutex> lock(PipelineMutex());
  std::shared_ptr<Pipeline> pipeline = MainPipeline().lock();
  if (pipeline)
    return pipeline;
  pipeline = CreateNewPipeline();
  MainPipeline() = pipeline;
  return pipeline;
}

// static
std::shared_ptr<Pipeline> Pipeline::CreateNewPipeline() {
  scoped_refptr<mav_base::SequencedTaskRunner> runner =
      core::GetMainQueueTaskRunner();
  // Teardown always runs on the main queue, whoever lets go last.
  std::shared_ptr<Pipeline> pipeline(new Pipeline(runner), [](Pipeline* p) {
    core::GetMainQueueTaskRunner()->DeleteSoon(FROM_HERE, p);
  });
  // Now that the pipeline is shared the managers can reach it; nobody else
  // has them yet.
  pipeline->audio_effect_manager_->SetManagerProxy(pipeline);
  pipeline->device_manager_->SetManagerProxy(pipeline, pipeline);
  // The system volume type goes to the quality manager while the pipeline
  // lives.
  std::weak_ptr<Pipeline> weak = pipeline;
  pipeline->device_manager_->SetVolumeTypeTarget(
      [weak](audio::AudioDeviceSystemVolumeType type) {
        if (std::shared_ptr<Pipeline> live = weak.lock())
          live->audio_quality_manager_->SetSystemVolumeType(type);
      });
  return pipeline;
}

// static
void Pipeline::SetGlobalInitStepsForTesting(const GlobalInitSteps& steps) {
  std::lock_guard<std::mutex> lock(GlobalInitMutex());
  GlobalSteps() = steps;
}

// static
void Pipeline::SetEngineFactoryForTesting(const EngineFactory& factory) {
  std::lock_guard<std::mutex> lock(EngineFactoryMutex());
  EngineFactoryOverride() = factory;
}

// static
void Pipeline::SetLogLevel(internal::VexaLogLevel level) {
  LogSetting::SetLogLevel(TransferVexaLogLevel(level));
}

// static
void Pipeline::SetConsoleLogEnabled(bool enabled) {
  LogSetting::SetConsoleLogEnabled(enabled);
}

// static
void Pipeline::SetLogCompressEnabled(bool enabled) {
  LogSetting::SetLogCompressEnabled(enabled);
}

// static
void Pipeline::SetLogFilePath(const std::string& path) {
  LogSetting::SetLogPath(path);
}

Pipeline::Pipeline(scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : client_wrapper_(std::make_shared<PipelineClientWrapper>()),
      engine_factory_(CurrentEngineFactory()),
      runner_(runner ? std::move(runner)
                     : scoped_refptr<mav_base::SequencedTaskRunner>(
                           core::GetMainQueueTaskRunner())) {
  DoInitSync();
  // Operations posted after the constructor queue behind the second half.
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoInitAsync, weak_factory_.GetWeakPtr()));
}

Pipeline::~Pipeline() {
  Uninit();
}

void Pipeline::DoInitSync() {
  logger_ = OnlineLogger::CreateOnlineLogger(0);
  if (logger_)
    logger_->SetModuleApiLogEnabled(false);
  dispatcher_ = PlatformDispatcher::Create();
  audio_engine_ = audio::AudioEngine::GetInstance();
  audio_quality_manager_ = std::make_unique<audio::AudioQualityManager>();
  // The managers call back through weak pointers, which the pipeline being
  // built cannot hand out yet (CreateNewPipeline hands them over).
  device_manager_ = std::make_shared<manager::DeviceManager>(
      audio_engine_->GetDevice(), logger_, runner_,
      std::weak_ptr<manager::ManagerProxyInterface>(),
      std::weak_ptr<manager::DeviceManager::Client>(), dispatcher_,
      audio_quality_manager_.get());
  dashboard_manager_ = mav_base::MakeRefCounted<VexaDashboardManager>();
  local_video_manager_ = mav_base::MakeRefCounted<LocalVideoManager>(
      client_wrapper_, dispatcher_, logger_, dashboard_manager_, runner_);
  audio_effect_manager_ = std::make_shared<manager::AudioEffectManager>(
      logger_, dispatcher_, std::weak_ptr<manager::ManagerProxyInterface>(),
      runner_);
  remote_audio_manager_ = std::make_unique<RemoteAudioManager>(audio_engine_);
  recording_wrapper_ =
      LocalRecordingWrapper::Create(this, local_video_manager_, runner_);
  invoker_ = std::make_unique<ExperimentalApiInvoker>(
      audio_engine_, local_video_manager_, recording_wrapper_, this, logger_,
      runner_);
}

void Pipeline::DoInitAsync() {
  engine_ = engine_factory_.create.Run(this, logger_);
  mav_base::WeakPtr<::vexa::Engine> engine;
  if (engine_) {
    engine_weak_factory_ =
        std::make_unique<mav_base::WeakPtrFactory<::vexa::Engine>>(engine_);
    engine = engine_weak_factory_->GetWeakPtr();
    engine_created_ = true;
  }
  local_video_manager_->SetNetworkEngine(engine);
  invoker_->SetNetworkEngine(engine);
  if (audio::AudioDevice* device = audio_engine_->GetDevice())
    device->AddObserver(this);
  video::CameraDeviceManager::GetInstance()->AddObserver(this);
  device_manager_->CreateAudioDeviceValidator();
  local_video_manager_->CreateVideoProducer(false);
  remote_video_manager_ = std::make_unique<RemoteVideoManager>(
      client_wrapper_, dispatcher_, logger_, engine, dashboard_manager_, false);
  invoker_->SetRemoteVideoManager(remote_video_manager_.get());
  audio_effect_manager_->AddAudioBgmManagerNotify();
  remote_audio_manager_->SetNetworkEngine(engine_);
  local_audio_manager_ = std::make_unique<LocalAudioManager>(
      audio_engine_, engine_, audio_quality_manager_.get(),
      audio_effect_manager_, dispatcher_, client_wrapper_, runner_);
  // Music publishes through the local audio stream while it plays.
  audio_effect_manager_->AddBgmStateObserver(local_audio_manager_.get());
  invoker_->SetLocalAudioManager(local_audio_manager_.get());
  recording_wrapper_->SetLocalAudioManager(local_audio_manager_.get());
  custom_track_ = std::make_unique<AudioCustomTrack>(local_audio_manager_.get(),
                                                     audio_engine_);
  invoker_->SetAudioCustomTrack(custom_track_.get());
  notification_receiver_ = PipelineNotificationReceiver::Create();
  exit_helper_.mic_running = false;
  const std::string domain = GetPersistStorageDomain();
  DoApplyPersistentStorageAudioConfig(domain);
  DoApplyPersistentStorageBaseConfig(domain);
  ServerVideoConfig video = VexaServerConfigStorageHelper::GetServerVideoConfig(
      PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain));
  unlimited_gop_mask_ = video.unlimited_gop;
}

std::string Pipeline::GetPersistStorageDomain() const {
  if (sdk_app_id_ != 0)
    return kDomainPrefix + std::to_string(sdk_app_id_);
  mav_base::Optional<uint32_t> stored =
      PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
          ->GetUint32(kGlobalSdkAppIdKey);
  if (stored) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__,
               false, this)
            .stream()
        << kPipelineLogTag
        << " GetPersistDomain with persis_sdk_app_id: " << *stored;
    return kDomainPrefix + std::to_string(*stored);
  }
  return PersistStorageFactory::kGlobalDomain;
}

void Pipeline::DoApplyPersistentStorageAudioConfig(const std::string& domain) {
  ServerAudioConfig config =
      VexaServerConfigStorageHelper::GetServerAudioConfig(
          PersistStorageFactory::GetStorage(domain));
  audio_engine_->SetServerConfig(config);
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kPipelineLogTag << " " << ::vexa::ServerAudioConfigToString(config);
}

// static
void Pipeline::DoApplyPersistentStorageBaseConfig(const std::string& domain) {
  ServerBaseConfig config = VexaServerConfigStorageHelper::GetServerBaseConfig(
      PersistStorageFactory::GetStorage(domain));
  DumpWriter::GetInstance()->SetServerConfig(
      mav_base::Optional<ServerBaseConfig>(config));
}

void Pipeline::Uninit() {
  audio_data_client_.reset();
  audio_reports_.SetAudioDataClient(std::weak_ptr<AudioDataClient>());
  video_data_client_.reset();
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kPipelineLogTag << "run sync uninit task";
  DoClearRunningModuleWhenExit();
  audio_operations_.CleanVolumeLimiters();
  audio_reports_.DetachAudioFrameNotification();
  if (audio::AudioDevice* device =
          audio_engine_ ? audio_engine_->GetDevice() : nullptr) {
    device->RemoveObserver(this);
  }
  video::CameraDeviceManager::GetInstance()->RemoveObserver(this);
  if (audio_effect_manager_) {
    if (local_audio_manager_)
      audio_effect_manager_->RemoveBgmStateObserver(local_audio_manager_.get());
    audio_effect_manager_->Destroy();
  }
  local_video_manager_.reset();
  remote_video_manager_.reset();
  custom_track_.reset();
  local_audio_manager_.reset();
  remote_audio_manager_.reset();
  audio_effect_manager_.reset();
  device_manager_.reset();
  if (recording_wrapper_) {
    recording_wrapper_->Destroy();
    recording_wrapper_.reset();
  }
  if (notification_receiver_) {
    notification_receiver_->Stop();
    notification_receiver_.reset();
  }
  if (engine_weak_factory_)
    engine_weak_factory_->InvalidateWeakPtrs();
  if (engine_) {
    engine_factory_.destroy.Run(engine_);
    engine_ = nullptr;
  }
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kPipelineLogTag << "sync uninit task done";
}

void Pipeline::DoClearRunningModuleWhenExit() {
  if (engine_)
    engine_->LeaveRoom();
  audio_operations_.DoStopLocalAudio();
}

void Pipeline::AddClient(std::weak_ptr<PipelineClient> client) {
  client_wrapper_->AddClient(std::move(client));
}

void Pipeline::RemoveClient(std::weak_ptr<PipelineClient> client) {
  client_wrapper_->RemoveClient(std::move(client));
}

void Pipeline::AttachDispatchThread(zy_shim::dispatch_queue_t queue) {
  dispatcher_->AttachThread(queue);
}

void Pipeline::SetVideoDataClient(std::weak_ptr<VideoDataClient> client) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             std::weak_ptr<VideoDataClient> client) {
            if (!self)
              return;
            self->video_data_client_ = client;
            if (self->remote_video_manager_)
              self->remote_video_manager_->SetVideoDataClient(client);
            if (self->local_video_manager_)
              self->local_video_manager_->SetVideoDataClient(client);
          },
          weak_factory_.GetWeakPtr(), std::move(client)));
}

void Pipeline::SetAudioDataClient(std::weak_ptr<AudioDataClient> client) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::weak_ptr<AudioDataClient> client) {
                          if (!self)
                            return;
                          self->audio_reports_.SetAudioDataClient(client);
                          self->audio_data_client_ = std::move(client);
                        },
                        weak_factory_.GetWeakPtr(), std::move(client)));
}

bool Pipeline::UsesNewProducerAndConsumer() {
  return false;
}

void Pipeline::AddApiKeyPathPoint(const ::vexa::KeyPathPoint& point) {
  if (engine_created_) {
    engine_->AddKeyPathPoint(point);
    return;
  }
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoAddKeyPathPoint,
                                       weak_factory_.GetWeakPtr(), point));
}

void Pipeline::DoAddKeyPathPoint(const ::vexa::KeyPathPoint& point) {
  if (engine_)
    engine_->AddKeyPathPoint(point);
}

void Pipeline::LogApi(const std::string& line) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << line;
}

std::string Pipeline::ToString() const {
  return (logger_ ? logger_->ToString() : std::string()) + "[API]";
}

void Pipeline::PostToClients(
    mav_base::OnceCallback<void(PipelineClientWrapper*)> task) {
  // The wrapper travels with the task: callbacks already posted still
  // arrive after the pipeline is gone.
  dispatcher_->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> wrapper,
             mav_base::OnceCallback<void(PipelineClientWrapper*)> task) {
            std::move(task).Run(wrapper.get());
          },
          client_wrapper_, std::move(task)));
}

void Pipeline::DoAddMonitorEvent(uint32_t id, uint32_t first) {
  if (engine_) {
    engine_->AddMonitorEvent(CreateEventReport(
        id, std::string(), first, mav_base::nullopt, ::vexa::kStreamTypeAudio));
  }
}

void Pipeline::OnServerConfig(const ::vexa::VexaServerConfig& config) {
  auto global =
      PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain);
  global->Put(kGlobalSdkAppIdKey, sdk_app_id_);
  global->Commit();
  auto domain = PersistStorageFactory::GetStorage(GetPersistStorageDomain());
  using Helper = VexaServerConfigStorageHelper;
  if (config.audio)
    Helper::SetAudioPersistStorage(domain, *config.audio);
  if (config.audio_play)
    Helper::SetAudioPlayPersistStorage(domain, *config.audio_play);
  if (config.video) {
    Helper::SetVideoPersistStorage(domain, *config.video);
    Helper::SetVideoPersistStorage(global, *config.video);
    global->Commit();
  }
  if (config.base)
    Helper::SetBasePersistStorage(domain, *config.base);
  if (config.extra_ability)
    Helper::SetExtraPersistStorage(domain, *config.extra_ability);
  domain->Commit();
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::HandleServerConfig,
                                       weak_factory_.GetWeakPtr(), config));
}

std::shared_ptr<manager::AudioEffectManager> Pipeline::GetAudioEffectManager() {
  return audio_effect_manager_;
}

std::shared_ptr<manager::DeviceManager> Pipeline::GetDeviceManager() {
  return device_manager_;
}

void Pipeline::ShowDebugView(bool show) {
  // The dashboard manager locks itself.
  dashboard_manager_->ShowDashboard(show);
}

std::string Pipeline::CallExperimentalAPI(const std::string& json) {
  ExperimentalApiInvoker::AddLog(logger_, json);
  if (ExperimentalApiInvoker::NeedExecuteWithoutThreadSwitch(json))
    return invoker_->CallAPI(json);
  // The result of a command run here or on the runner is dropped: only the
  // caller-thread commands answer.
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           const std::string& json) {
                          if (self)
                            self->invoker_->CallAPI(json);
                        },
                        weak_factory_.GetWeakPtr(), json));
  return {};
}

void Pipeline::LogApiLocal(const std::string& line) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, false,
             this)
          .stream()
      << line;
}

void Pipeline::LocalDashboardLog(::vexa::StreamType kind,
                                 const std::string& text) {
  dashboard_manager_->AppendDashboardLog(
      dashboard_manager_->GetDashboardLocalUser(), kind, text);
}

void Pipeline::OnJoinRoomServerConfig(
    const ::vexa::JoinRoomServerConfig& config) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::HandleJoinRoomServerConfig,
                                       weak_factory_.GetWeakPtr(), config));
}

void Pipeline::HandleJoinRoomServerConfig(::vexa::JoinRoomServerConfig config) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << "OnJoinRoomServerConfig HEVC on: " << (config.hevc_encode_on ? 1 : 0);
  if (!local_video_manager_)
    return;
  for (StreamType type :
       {internal::kVexaVideoStreamTypeBig, internal::kVexaVideoStreamTypeSub}) {
    if (auto stream = local_video_manager_->GetVideoStream(type))
      stream->EnableHevc(config.hevc_encode_on, kHevcEnableFlagServer);
  }
}

void Pipeline::HandleServerConfig(::vexa::VexaServerConfig config) {
  if (config.audio)
    audio_engine_->SetServerConfig(*config.audio);
  if (config.video) {
    if (remote_video_manager_)
      remote_video_manager_->SetServerConfig(*config.video);
    for (StreamType type : {internal::kVexaVideoStreamTypeBig,
                            internal::kVexaVideoStreamTypeSub}) {
      if (auto stream = local_video_manager_
                            ? local_video_manager_->GetVideoStream(type)
                            : nullptr)
        stream->SetServerConfig(*config.video);
    }
  }
  if (config.base)
    DumpWriter::GetInstance()->SetServerConfig(config.base);
}

void Pipeline::QueryBeautyInterface(void** out) {
  *out = static_cast<BeautyInterface*>(&beauty_);
}

}  // namespace vexa
}  // namespace mavel
