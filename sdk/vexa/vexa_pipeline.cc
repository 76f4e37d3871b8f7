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
  audio_data_faces_.SetClient(std::weak_ptr<AudioDataClient>());
  video_data_client_.reset();
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kPipelineLogTag << "run sync uninit task";
  DoClearRunningModuleWhenExit();
  audio_operations_.CleanVolumeLimiters();
  if (audio_frame_notification_)
    DoEnableAudioFrameNotification(false);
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
                          self->audio_data_faces_.SetClient(client);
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

LocalAudioManager* Pipeline::GetLocalAudioManager() {
  return local_audio_manager_.get();
}

RemoteAudioManager* Pipeline::GetRemoteAudioManager() {
  return remote_audio_manager_.get();
}

AudioCustomTrack* Pipeline::GetCustomTrack() {
  return custom_track_.get();
}

audio::AudioQualityManager* Pipeline::GetAudioQualityManager() {
  return audio_quality_manager_.get();
}

audio::AudioEngine* Pipeline::GetAudioEngine() {
  return audio_engine_;
}

::vexa::Engine* Pipeline::GetEngine() {
  return engine_;
}

scoped_refptr<OnlineLogger> Pipeline::GetLogger() {
  return logger_;
}

void Pipeline::SetMicRunning(bool running) {
  exit_helper_.mic_running = running;
}

void Pipeline::SetCustomAudioCaptureRunning(bool running) {
  exit_helper_.custom_audio_capture_running = running;
}

// The audio operations are PipelineAudioOperations'.

void Pipeline::StartLocalAudio(internal::VexaAudioQuality quality) {
  audio_operations_.StartLocalAudio(quality);
}

void Pipeline::SetAudioQuality(internal::VexaAudioQuality quality) {
  audio_operations_.SetAudioQuality(quality);
}

void Pipeline::StartLocalAudio() {
  audio_operations_.StartLocalAudio();
}

void Pipeline::StopLocalAudio() {
  audio_operations_.StopLocalAudio();
}

void Pipeline::SetAudioCaptureVolume(int volume) {
  audio_operations_.SetAudioCaptureVolume(volume);
}

int Pipeline::GetAudioCaptureVolume() const {
  return audio_operations_.GetAudioCaptureVolume();
}

void Pipeline::MuteLocalAudio(bool mute) {
  audio_operations_.MuteLocalAudio(mute);
}

void Pipeline::SetAudioPlayoutVolume(int volume) {
  audio_operations_.SetAudioPlayoutVolume(volume);
}

int Pipeline::GetAudioPlayoutVolume() const {
  return audio_operations_.GetAudioPlayoutVolume();
}

void Pipeline::SetRemoteAudioVolume(const std::string& user_id,
                                    unsigned volume) {
  audio_operations_.SetRemoteAudioVolume(user_id, volume);
}

int Pipeline::GetRemoteAudioVolume(const std::string& user_id) const {
  return audio_operations_.GetRemoteAudioVolume(user_id);
}

void Pipeline::MuteRemoteAudio(const std::string& user_id, bool mute) {
  audio_operations_.MuteRemoteAudio(user_id, mute);
}

void Pipeline::MuteAllRemoteAudio(bool mute) {
  audio_operations_.MuteAllRemoteAudio(mute);
}

void Pipeline::EnableAudioEarMonitoring(bool enable) {
  audio_operations_.EnableAudioEarMonitoring(enable);
}

void Pipeline::SetEarMonitoringVolume(int volume) {
  audio_operations_.SetEarMonitoringVolume(volume);
}

void Pipeline::SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type) {
  audio_operations_.SetSystemVolumeType(type);
}

void Pipeline::EnableCustomAudioCapture(bool enable) {
  audio_operations_.EnableCustomAudioCapture(enable);
}

void Pipeline::SendCustomAudioData(const audio::AudioFrame& frame) {
  audio_operations_.SendCustomAudioData(frame);
}

void Pipeline::SetRemoteAudioParallelParams(
    const ::vexa::RemoteAudioSelectorParams& params) {
  audio_operations_.SetRemoteAudioParallelParams(params);
}

void Pipeline::Enable3DSpatialAudioEffect(bool enable) {
  audio_operations_.Enable3DSpatialAudioEffect(enable);
}

void Pipeline::UpdateSelf3DSpatialPosition(int* position,
                                           float* axis_forward,
                                           float* axis_right,
                                           float* axis_up) {
  audio_operations_.UpdateSelf3DSpatialPosition(position, axis_forward,
                                                axis_right, axis_up);
}

void Pipeline::UpdateRemote3DSpatialPosition(const std::string& user_id,
                                             int* position) {
  audio_operations_.UpdateRemote3DSpatialPosition(user_id, position);
}

void Pipeline::Set3DSpatialReceivingRange(const std::string& user_id,
                                          int range) {
  audio_operations_.Set3DSpatialReceivingRange(user_id, range);
}

void Pipeline::EnableCustomAudioRendering(bool enable) {
  audio_operations_.EnableCustomAudioRendering(enable);
}

void Pipeline::GetCustomAudioRenderingFrame(audio::AudioFrame* frame) {
  audio_operations_.GetCustomAudioRenderingFrame(frame);
}

void Pipeline::EnableMixExternalAudioFrame(bool enable_publish,
                                           bool enable_playout) {
  audio_operations_.EnableMixExternalAudioFrame(enable_publish,
                                                enable_playout);
}

int Pipeline::MixExternalAudioFrame(const audio::AudioFrame& frame) {
  return audio_operations_.MixExternalAudioFrame(frame);
}

void Pipeline::SetMixExternalAudioVolume(int publish_volume,
                                         int playout_volume) {
  audio_operations_.SetMixExternalAudioVolume(publish_volume, playout_volume);
}

LocalVideoManager* Pipeline::GetLocalVideoManager() {
  return local_video_manager_.get();
}

RemoteVideoManager* Pipeline::GetRemoteVideoManager() {
  return remote_video_manager_.get();
}

LocalRecordingWrapper* Pipeline::GetRecordingWrapper() {
  return recording_wrapper_.get();
}

std::string Pipeline::GetLogName() const {
  return ToString();
}

int Pipeline::GetRole() const {
  return role_;
}

// The services are PipelineRoomServices'.

void Pipeline::SetSeiPayloadType(int payload_type) {
  room_services_.SetSeiPayloadType(payload_type);
}

void Pipeline::EnableReceiveSeiMessage(int payload_type, bool enable) {
  room_services_.EnableReceiveSeiMessage(payload_type, enable);
}

void Pipeline::OnJoinOtherRoom(const std::string& room_id,
                               const std::string& user_id,
                               ::vexa::NetworkError code,
                               const std::string& message) {
  room_services_.OnJoinOtherRoom(room_id, user_id, code, message);
}

void Pipeline::OnLeftOtherRoom(::vexa::NetworkError code,
                               const std::string& message) {
  room_services_.OnLeftOtherRoom(code, message);
}

void Pipeline::ConnectOtherRoom(const std::string& json) {
  room_services_.ConnectOtherRoom(json);
}

void Pipeline::DisconnectOtherRoom() {
  room_services_.DisconnectOtherRoom();
}

void Pipeline::StartPublishing(const std::string& stream_id, StreamType type) {
  room_services_.StartPublishing(stream_id, type);
}

void Pipeline::StopPublishing() {
  room_services_.StopPublishing();
}

void Pipeline::StartPublishCDNStream(
    const ::vexa::ThirdPartyCdnConfig& config) {
  room_services_.StartPublishCDNStream(config);
}

void Pipeline::StopPublishCDNStream() {
  room_services_.StopPublishCDNStream();
}

void Pipeline::SetMixTranscodingConfig(
    std::unique_ptr<::vexa::MixedTranscodingConfig> config) {
  room_services_.SetMixTranscodingConfig(std::move(config));
}

bool Pipeline::SendCustomCmdMsg(unsigned cmd_id,
                                const std::string& data,
                                bool reliable,
                                bool ordered) {
  return room_services_.SendCustomCmdMsg(cmd_id, data, reliable, ordered);
}

bool Pipeline::SendSEIMsg(const CopyOnWriteBuffer& data, int repeat_count) {
  return room_services_.SendSEIMsg(data, repeat_count);
}

int Pipeline::StartAudioRecording(
    const internal::VexaAudioRecordingParams& params) {
  return room_services_.StartAudioRecording(params);
}

void Pipeline::StopAudioRecording() {
  room_services_.StopAudioRecording();
}

void Pipeline::StartLocalRecording(
    const internal::VexaLocalRecordingParams& params) {
  room_services_.StartLocalRecording(params);
}

void Pipeline::StopLocalRecording() {
  room_services_.StopLocalRecording();
}

int Pipeline::StartSpeedTest(const ::vexa::SpeedTestParams& params) {
  return room_services_.StartSpeedTest(params);
}

void Pipeline::StopSpeedTest() {
  room_services_.StopSpeedTest();
}

void Pipeline::StartPublishMediaStream(
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  room_services_.StartPublishMediaStream(target, encoder_param, mixing_config);
}

void Pipeline::UpdatePublishMediaStream(
    const std::string& task_id,
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  room_services_.UpdatePublishMediaStream(task_id, target, encoder_param,
                                          mixing_config);
}

void Pipeline::StopPublishMediaStream(const std::string& task_id) {
  room_services_.StopPublishMediaStream(task_id);
}

void Pipeline::OnLocalRecordBegin(int32_t code, const std::string& path) {
  room_services_.OnLocalRecordBegin(code, path);
}

void Pipeline::OnLocalRecording(int64_t duration_ms, const std::string& path) {
  room_services_.OnLocalRecording(duration_ms, path);
}

void Pipeline::OnLocalRecordComplete(int32_t code, const std::string& path) {
  room_services_.OnLocalRecordComplete(code, path);
}

void Pipeline::OnAudioRecordingFailed(int32_t code) {
  room_services_.OnAudioRecordingFailed(code);
}

void Pipeline::OnMixedTranscodingStarted(::vexa::NetworkError code,
                                         const std::string& message) {
  room_services_.OnMixedTranscodingStarted(code, message);
}

void Pipeline::OnMixedTranscodingStopped(::vexa::NetworkError code,
                                         const std::string& message) {
  room_services_.OnMixedTranscodingStopped(code, message);
}

void Pipeline::OnCdnPublishingStarted(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {
  room_services_.OnCdnPublishingStarted(type, code, message);
}

void Pipeline::OnCdnPublishingStopped(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {
  room_services_.OnCdnPublishingStopped(type, code, message);
}

void Pipeline::OnThirdPartyCdnPublishingStarted(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {
  room_services_.OnThirdPartyCdnPublishingStarted(url, code, message);
}

void Pipeline::OnThirdPartyCdnPublishingStopped(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {
  room_services_.OnThirdPartyCdnPublishingStopped(url, code, message);
}

void Pipeline::OnStartPublishMediaStream(const std::string& task_id,
                                         ::vexa::NetworkError code,
                                         const std::string& message,
                                         const std::string& extra) {
  room_services_.OnStartPublishMediaStream(task_id, code, message, extra);
}

void Pipeline::OnUpdatePublishMediaStream(const std::string& task_id,
                                          ::vexa::NetworkError code,
                                          const std::string& message,
                                          const std::string& extra) {
  room_services_.OnUpdatePublishMediaStream(task_id, code, message, extra);
}

void Pipeline::OnStopPublishMediaStream(const std::string& task_id,
                                        ::vexa::NetworkError code,
                                        const std::string& message,
                                        const std::string& extra) {
  room_services_.OnStopPublishMediaStream(task_id, code, message, extra);
}

void Pipeline::OnCdnStreamStateChanged(const std::string& url,
                                       uint32_t status,
                                       ::vexa::NetworkError code,
                                       const std::string& message,
                                       const std::string& extra) {
  room_services_.OnCdnStreamStateChanged(url, status, code, message, extra);
}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result,
                           uint32_t index,
                           uint32_t total) {
  room_services_.OnSpeedTest(result, index, total);
}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result) {
  room_services_.OnSpeedTest(result);
}

}  // namespace vexa
}  // namespace mavel
