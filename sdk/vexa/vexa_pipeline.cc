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

constexpr char kLogTag[] = "VexaPipeline-main:";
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

// The room engine's name of a stream type in API lines.
const char* EngineStreamTypeName(::vexa::StreamType type) {
  switch (type) {
    case ::vexa::kStreamTypeAudio:
      return "Audio";
    case ::vexa::kStreamTypeBigVideo:
      return "BigStream";
    case ::vexa::kStreamTypeSmallVideo:
      return "SmallStream";
    case ::vexa::kStreamTypeCustomData:
      return "CustomData";
    case ::vexa::kStreamTypeSubVideo:
      return "SubStream";
    default:
      return "Unknown";
  }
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
        << kLogTag << " GetPersistDomain with persis_sdk_app_id: " << *stored;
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
      << kLogTag << " " << ::vexa::ServerAudioConfigToString(config);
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
      << kLogTag << "run sync uninit task";
  DoClearRunningModuleWhenExit();
  capture_volume_limiter_.Clean();
  playout_volume_limiter_.Clean();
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
      << kLogTag << "sync uninit task done";
}

void Pipeline::DoClearRunningModuleWhenExit() {
  if (engine_)
    engine_->LeaveRoom();
  DoStopLocalAudio();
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

int Pipeline::GetAudioCaptureVolume() const {
  return audio_capture_volume_;
}

int Pipeline::GetAudioPlayoutVolume() const {
  return audio_playout_volume_;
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

// static
::vexa::VexaInitParams Pipeline::BuildJoinRecord(
    const internal::VexaParams& params,
    internal::VexaAppScene scene,
    int recv_mode,
    int room_type) {
  ::vexa::VexaInitParams record;
  record.sdk_app_id = params.sdk_app_id;
  record.user_id = params.user_id;
  record.user_sig = params.user_sig;
  record.room_id = params.room_id;
  record.str_room_id = params.str_room_id;
  record.private_map_key = params.private_map_key;
  record.business_info = params.business_info;
  record.stream_id = params.stream_id;
  record.user_define_record_id = params.user_define_record_id;
  record.role = params.role == internal::kVexaRoleAnchor
                    ? internal::kVexaRoleAnchor
                    : internal::kVexaRoleAudience;
  const bool call = scene == internal::kVexaAppSceneVideoCall ||
                    scene == internal::kVexaAppSceneAudioCall;
  const bool video = scene == internal::kVexaAppSceneVideoCall ||
                     scene == internal::kVexaAppSceneLive;
  record.call_mode = call ? 1 : 2;
  record.push_mode = video ? 1 : 2;
  record.recv_mode = recv_mode;
  record.room_type_flag = room_type == 1;
  return record;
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

void Pipeline::EnterRoom(const internal::VexaParams& params,
                         internal::VexaAppScene scene) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnterRoom));
  // The signature and the map key stay out of every line.
  LogApi(PipelineApiLine("EnterRoom")
             .AddInt("sdkAppId", params.sdk_app_id)
             .Add("user_id", params.user_id)
             .AddInt("room_id", params.room_id)
             .Add("str_room_id", params.str_room_id)
             .AddRole("role", params.role)
             .Add("stream_id", params.stream_id)
             .Add("user_define_record_id", params.user_define_record_id)
             .Add("business_info", params.business_info)
             .Add("scene", internal::SceneTypeToString(scene))
             .ToString());
  app_scene_ = scene;
  enter_room_start_ms_.store(mav_base::TimeTicks::NowMs());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          &Pipeline::DoJoinRoom, weak_factory_.GetWeakPtr(),
          BuildJoinRecord(params, scene, stream_recv_mode_, room_type_)));
  const std::string rule(104, '=');
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << rule << "\n"
      << rule << "\n============= SDK Version:" << GetSDKVersion()
      << " =============\n"
      << rule << "\n"
      << rule << "\n";
  dashboard_manager_->AddDashboard(dashboard_manager_->GetDashboardLocalUser(),
                                   ::vexa::kStreamTypeBigVideo);
}

// static
void Pipeline::AddCodecAbilities(::vexa::VexaInitParams* record,
                                 uint32_t encode_ability,
                                 uint32_t decode_ability,
                                 uint32_t expected_codec,
                                 const ::vexa::VexaServerConfig& config) {
  constexpr uint32_t kAbilityHevc = 0x100;
  constexpr uint32_t kAbilitySvc = 0x10000;
  if (encode_ability & kAbilityHevc)
    record->support_video_codec |= 4;
  if (decode_ability & kAbilityHevc)
    record->support_video_codec |= 8;
  record->expect_video_codec = expected_codec;
  if (encode_ability & kAbilitySvc)
    record->svc_encode_mask = ::vexa::SvcSupportBitMask(config);
  if (decode_ability & kAbilitySvc)
    record->svc_decode_mask = ::vexa::SvcSupportBitMask(config);
}

// static
std::string Pipeline::BgmRoomText(uint32_t room_id,
                                  const std::string& str_room_id) {
  if (room_id != 0 && room_id != 4294967295u)
    return std::to_string(room_id);
  return str_room_id;
}

void Pipeline::SetAudioBgmRoomInfo(uint32_t room_id,
                                   const std::string& str_room_id,
                                   const std::string& user_id) {
  const std::string room = BgmRoomText(room_id, str_room_id);
  audio::AudioBgmManagerInterface* music =
      audio_effect_manager_ ? audio_effect_manager_->GetBgmManager() : nullptr;
  if (music)
    music->SetRoomInfo(room, user_id);
}

void Pipeline::DoJoinRoom(::vexa::VexaInitParams record) {
  DoAddMonitorEvent(5001, record.room_id);
  if (notification_receiver_ && engine_)
    notification_receiver_->Start(engine_);
  exit_helper_.DoClearRoomStatus();
  sdk_app_id_ = record.sdk_app_id;
  user_id_ = record.user_id;
  role_ = static_cast<int>(record.role);
  record.recv_mode = stream_recv_mode_;
  record.room_type_flag = room_type_ == 1;
  const std::string domain = GetPersistStorageDomain();
  DoApplyPersistentStorageAudioConfig(domain);
  DoApplyPersistentStorageBaseConfig(domain);
  auto storage = PersistStorageFactory::GetStorage(domain);
  ServerVideoConfig video =
      VexaServerConfigStorageHelper::GetServerVideoConfig(storage);
  unlimited_gop_mask_ = video.unlimited_gop;
  record.unlimited_gop = static_cast<uint32_t>(video.unlimited_gop);
  mav_base::Optional<ServerExtraAbilityConfig> extra =
      VexaServerConfigStorageHelper::GetServerExtraConfig(storage);
  if (!VexaServerConfigStorageHelper::IsRpsAllowed(extra))
    record.allow_rps = false;
  ::vexa::VexaServerConfig config;
  config.video = video;
  config.extra_ability = extra;
  // The local and remote video streams report no codec beyond H.264 yet.
  AddCodecAbilities(&record, 0, 0, 1, config);
  static const char* const kRecvModeNames[] = {"auto", "audio_only",
                                               "video_only", "manual"};
  const char* recv_mode = record.recv_mode >= 1 && record.recv_mode <= 4
                              ? kRecvModeNames[record.recv_mode - 1]
                              : "auto";
  LogApi(PipelineApiLine("EnterRoom")
             .Add("recv_mode", recv_mode)
             .AddBool("allow_rps", record.allow_rps)
             .AddInt("unlimited_gop", record.unlimited_gop)
             .AddInt("support_video_codec", record.support_video_codec)
             .AddInt("expect_video_codec", record.expect_video_codec)
             .ToString());
  if (engine_)
    engine_->JoinRoom(record);
  if (local_video_manager_)
    local_video_manager_->EnablePublish(true);
  if (local_audio_manager_)
    local_audio_manager_->InitIfNeeded();
  SetAudioBgmRoomInfo(record.room_id, record.str_room_id, record.user_id);
}

void Pipeline::ExitRoom(bool stop_capture) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdExitRoom));
  LogApi(PipelineApiLine("ExitRoom")
             .AddBool("stop_capture", stop_capture)
             .ToString());
  exit_event_.Reset();
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoLeaveRoom, weak_factory_.GetWeakPtr()));
}

void Pipeline::ExitRoomSync(int max_wait_time) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdExitRoomSync));
  LogApi(PipelineApiLine("ExitRoomSync")
             .AddInt("max_wait_time", max_wait_time)
             .ToString());
  const int64_t begin_ms = mav_base::TimeTicks::NowMs();
  exit_event_.Reset();
  if (runner_->RunsTasksInCurrentSequence()) {
    // The completion could only come from a later task here, which cannot
    // run while this caller waits.
    DoLeaveRoom();
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << kLogTag << " ExitRoomSync on the pipeline's runner: not waiting";
    return;
  }
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(&Pipeline::DoLeaveRoom,
                                                  weak_factory_.GetWeakPtr()));
  if (max_wait_time < 0)
    exit_event_.Wait();
  else
    exit_event_.TimedWait(mav_base::TimeDelta::FromSeconds(max_wait_time));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << "ExitRoomSync total wait time(ms):"
      << mav_base::TimeTicks::NowMs() - begin_ms;
}

void Pipeline::DoLeaveRoom() {
  if (user_id_.empty()) {
    exit_event_.Signal();
    return;
  }
  if (role_ == internal::kVexaRoleAudience ||
      exit_helper_.IsReadyNotifyOnExitRoom()) {
    exit_event_.Signal();
  }
  SetAudioBgmRoomInfo(0, std::string(), std::string());
  user_id_.clear();
  exit_helper_.exit_requested = true;
  if (recording_wrapper_) {
    recording_wrapper_->StopAudioRecording();
    recording_wrapper_->StopLocalRecording();
  }
  if (audio_effect_manager_)
    audio_effect_manager_->Clean();
  if (local_audio_manager_)
    local_audio_manager_->Uninit();
  DoClearRunningModuleWhenExit();
  if (remote_audio_manager_)
    remote_audio_manager_->Clean();
  StopVolumeEvaluation();
  if (local_video_manager_) {
    if (exit_helper_.keep_video_capturing)
      local_video_manager_->EnablePublish(false);
    else
      local_video_manager_->StopAll();
    local_video_manager_->MuteAll(false);
  }
  dashboard_manager_->RemoveAllDashboard();
  dashboard_manager_->ShowDashboard(false);
  if (remote_video_manager_)
    remote_video_manager_->RemoveAllConsumers();
  if (notification_receiver_)
    notification_receiver_->Stop();
  DoExitRoomByRunningModule();
}

void Pipeline::DoStopLocalAudio() {
  if (!local_audio_manager_)
    return;
  // True: the capture is still stopping; its stopped event clears the flag.
  if (!local_audio_manager_->StopLocalAudio())
    exit_helper_.mic_running = false;
  DoAddMonitorEvent(3001, 2);
}

void Pipeline::DoSetModuleRunningFlag(int flag, bool value) {
  switch (flag) {
    case ExitRoomHelper::kStartMic:
      exit_helper_.mic_running = value;
      break;
    case ExitRoomHelper::kStartCustomAudioCapture:
      exit_helper_.custom_audio_capture_running = value;
      break;
    default:
      break;
  }
}

void Pipeline::DoExitRoomByRunningModule() {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kLogTag
      << " kStartMic:" << (exit_helper_.mic_running ? "True" : "False");
  if (!exit_helper_.IsReadyNotifyOnExitRoom())
    return;
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kLogTag << " all module has been stopped";
  const int code = exit_helper_.exit_code;
  const std::string message = exit_helper_.exit_message;
  exit_helper_.DoClearRoomStatus();
  exit_event_.Signal();
  LogApi(PipelineApiLine("OnExitRoom")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << (code != 0 ? "Kick out by server error" : "Exit room success.");
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* wrapper) {
        wrapper->OnExitRoom(code, message);
      },
      code, message));
}

void Pipeline::SwitchRoom(const internal::VexaSwitchRoomConfig& config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSwitchRoom));
  LogApi(PipelineApiLine("SwitchRoom")
             .AddInt("room_id", config.room_id)
             .Add("str_room_id", config.str_room_id)
             .ToString());
  if (config.room_id == 0 && config.str_room_id.empty()) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__,
               false, this)
            .stream()
        << "room_id or str_room_id param invalid";
    PostToClients(mav_base::BindOnce([](PipelineClientWrapper* wrapper) {
      wrapper->OnError(
          static_cast<PipelineClient::ZyMavelError>(-2),
          "[API][SwitchRoom]:invalid param room_id or str_room_id");
    }));
    return;
  }
  ::vexa::SwitchRoomParams params;
  params.room_id = config.room_id;
  params.str_room_id = config.str_room_id;
  params.user_sig = config.user_sig;
  params.private_map_key = config.private_map_key;
  switch_room_start_ms_.store(mav_base::TimeTicks::NowMs());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoSwitchRoom,
                                       weak_factory_.GetWeakPtr(), params));
}

void Pipeline::DoSwitchRoom(::vexa::SwitchRoomParams params) {
  DoAddMonitorEvent(5001, params.room_id);
  exit_helper_.DoClearRoomStatus();
  if (engine_)
    engine_->SwitchRoom(params);
  SetAudioBgmRoomInfo(params.room_id, params.str_room_id, user_id_);
}

void Pipeline::SwitchRole(internal::VexaRoleType role) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSwitchRole));
  LogApi(PipelineApiLine("SwitchRole").AddRole("role", role).ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoSwitchRole, weak_factory_.GetWeakPtr(),
                         role, std::string(), false));
}

void Pipeline::SwitchRole(internal::VexaRoleType role,
                          const std::string& private_map_key) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSwitchRoleWithPrivateMapKey));
  LogApi(PipelineApiLine("SwitchRole").AddRole("role", role).ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoSwitchRole, weak_factory_.GetWeakPtr(),
                         role, private_map_key, true));
}

void Pipeline::DoSwitchRole(internal::VexaRoleType role,
                            std::string private_map_key,
                            bool update_key) {
  if (engine_) {
    engine_->SwitchRole(static_cast<::vexa::VexaRole>(role), private_map_key,
                        update_key);
  }
}

void Pipeline::SetDefaultStreamRecvMode(bool auto_recv_audio,
                                        bool auto_recv_video) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetDefaultStreamRecvMode));
  LogApi(PipelineApiLine("SetDefaultStreamRecvMode")
             .AddBool("auto_recv_audio", auto_recv_audio)
             .AddBool("auto_recv_video", auto_recv_video)
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoSetDefaultStreamRecvMode,
                                       weak_factory_.GetWeakPtr(),
                                       auto_recv_audio, auto_recv_video));
}

void Pipeline::DoSetDefaultStreamRecvMode(bool audio, bool video) {
  if (audio && video)
    stream_recv_mode_ = 1;
  else if (audio)
    stream_recv_mode_ = 2;
  else if (video)
    stream_recv_mode_ = 3;
  else
    stream_recv_mode_ = 4;
}

void Pipeline::SetSeiPayloadType(int payload_type) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, int type) {
                          if (self && self->engine_)
                            self->engine_->SetSeiPayloadType(type);
                        },
                        weak_factory_.GetWeakPtr(), payload_type));
}

void Pipeline::EnableReceiveSeiMessage(int payload_type, bool enable) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, int type, bool enable) {
            if (self && self->engine_)
              self->engine_->EnableReceiveSeiMessage(type, enable);
          },
          weak_factory_.GetWeakPtr(), payload_type, enable));
}

void Pipeline::SetRoomType(::vexa::RoomType type) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, int type) {
                          if (self)
                            self->room_type_ = type;
                        },
                        weak_factory_.GetWeakPtr(), static_cast<int>(type)));
}

void Pipeline::OnLeftRoom() {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kLogTag << " set network left room flag";
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoExitRoomByRunningModule,
                                       weak_factory_.GetWeakPtr()));
}

void Pipeline::OnKickOut(::vexa::KickOutError code,
                         const std::string& message) {
  LogApiLocal(PipelineApiLine("OnKickOut")
                  .AddInt("code", code)
                  .Add("msg", message)
                  .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::HandleKickOutByServer,
                                       weak_factory_.GetWeakPtr(),
                                       static_cast<int>(code), message));
}

namespace {

// The elapsed time since `start` (0 when none was pending), resetting it.
int64_t TakeElapsedMs(std::atomic<int64_t>& start) {
  const int64_t begin = start.exchange(0);
  return begin != 0 ? mav_base::TimeTicks::NowMs() - begin : 0;
}

constexpr int kEnterSameRoom = -3340;

}  // namespace

bool Pipeline::SuppressesDuplicateEntry(int code) const {
  return code == kEnterSameRoom && !check_duplicate_enter_room_;
}

void Pipeline::SetCheckDuplicateEnterRoom(bool is_check) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, false,
             this)
          .stream()
      << PipelineApiLine("SetCheckDuplicateEnterRoom")
             .AddBool("is_check", is_check)
             .ToString();
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, bool check) {
                          if (self)
                            self->check_duplicate_enter_room_ = check;
                        },
                        weak_factory_.GetWeakPtr(), is_check));
}

void Pipeline::KeepCapturingAfterExiting(bool keep_audio, bool keep_video) {
  LogApiLocal(PipelineApiLine("KeepCapturingAfterExiting")
                  .AddBool("keep_audio", keep_audio)
                  .AddBool("keep_video", keep_video)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool audio, bool video) {
            if (!self)
              return;
            self->exit_helper_.keep_audio_capturing = audio;
            self->exit_helper_.keep_video_capturing = video;
          },
          weak_factory_.GetWeakPtr(), keep_audio, keep_video));
}

void Pipeline::OnJoinRoom(::vexa::NetworkError code,
                          const std::string& message) {
  DoAddMonitorEvent(5003, code == 0 ? 1 : 0);
  const int64_t elapsed = TakeElapsedMs(enter_room_start_ms_);
  LogApi(PipelineApiLine("OnJoinRoom")
             .AddInt("code", code)
             .Add("msg", message)
             .AddInt("elapsed_time_ms", elapsed)
             .ToString());
  if (code == 0) {
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(&Pipeline::AddQosConfigParamsChangeEvent,
                           weak_factory_.GetWeakPtr()));
  }
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << "Current log path: " << LogSetting::GetLogPath();
  if (SuppressesDuplicateEntry(code))
    return;
  const int result = code != 0 ? code : static_cast<int>(elapsed);
  PostToClients(mav_base::BindOnce(
      [](int result, std::string message, PipelineClientWrapper* w) {
        w->OnEnterRoom(result, message);
      },
      result, message));
}

void Pipeline::OnSwitchRoom(::vexa::NetworkError code,
                            const std::string& message) {
  DoAddMonitorEvent(5003, code == 0 ? 1 : 0);
  const int64_t elapsed = TakeElapsedMs(switch_room_start_ms_);
  LogApi(PipelineApiLine("OnSwitchRoom")
             .AddInt("code", code)
             .Add("msg", message)
             .AddInt("elapsed_time_ms", elapsed)
             .ToString());
  LocalDashboardLog(
      ::vexa::kStreamTypeAudio,
      code != 0
          ? "Switch room failed with error code:" + std::to_string(code)
          : "Switch room success with duration(ms):" + std::to_string(elapsed));
  if (SuppressesDuplicateEntry(code))
    return;
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSwitchRoom(static_cast<PipelineClient::ZyMavelError>(code),
                        message);
      },
      code, message));
}

void Pipeline::OnSwitchRole(::vexa::NetworkError code,
                            const std::string& message,
                            ::vexa::VexaRole role) {
  const char* name = role == 20 ? "anchor" : role == 21 ? "audience" : "none";
  LogApi(PipelineApiLine("OnSwitchRole")
             .AddInt("code", code)
             .Add("msg", message)
             .Add("role", name)
             .ToString());
  LocalDashboardLog(::vexa::kStreamTypeAudio,
                    code != 0 ? "Switch role failed with code:" +
                                    std::to_string(code) + " msg:" + message
                              : "Switch role success with msg:" + message);
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, int role) {
                          if (self)
                            self->role_ = role;
                        },
                        weak_factory_.GetWeakPtr(), static_cast<int>(role)));
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSwitchRole(static_cast<PipelineClient::ZyMavelError>(code),
                        message);
      },
      code, message));
}

void Pipeline::OnError(::vexa::NetworkError code, const std::string& message) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("OnError")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString();
  LocalDashboardLog(::vexa::kStreamTypeAudio,
                    "Error code:" + std::to_string(code) + ", msg:" + message);
  if (SuppressesDuplicateEntry(code))
    return;
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnError(static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnWarning(::vexa::NetworkWarning code,
                         const std::string& message,
                         const mav_base::Value& extra) {
  LocalDashboardLog(
      ::vexa::kStreamTypeAudio,
      "Warning code:" + std::to_string(code) + ", msg:" + message);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, mav_base::Value extra,
         PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     extra);
      },
      static_cast<int>(code), message, extra.Clone()));
}

void Pipeline::OnUserOnline(const std::vector<::vexa::RemoteUserInfo>& users) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::vector<::vexa::RemoteUserInfo> users) {
                          if (!self)
                            return;
                          // An entry already there stays as it is.
                          for (const auto& user : users)
                            self->remote_users_.emplace(user.user_id, user);
                          for (const auto& user : users) {
                            self->dashboard_manager_->AddDashboard(
                                user.user_id, ::vexa::kStreamTypeBigVideo);
                          }
                        },
                        weak_factory_.GetWeakPtr(), users));
  for (const auto& user : users) {
    PostToClients(mav_base::BindOnce(
        [](std::string id, PipelineClientWrapper* w) { w->OnUserOnline(id); },
        user.user_id));
  }
}

void Pipeline::OnUserOffline(const std::vector<::vexa::RemoteUserInfo>& users) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::vector<::vexa::RemoteUserInfo> users) {
                          if (!self)
                            return;
                          for (const auto& user : users) {
                            if (self->remote_users_.erase(user.user_id)) {
                              self->dashboard_manager_->RemoveDashboard(
                                  user.user_id,
                                  static_cast<::vexa::StreamType>(0));
                            }
                          }
                        },
                        weak_factory_.GetWeakPtr(), users));
  for (const auto& user : users) {
    const uint32_t reason = user.leave_reason ? *user.leave_reason : 0;
    PostToClients(mav_base::BindOnce(
        [](std::string id, uint32_t reason, PipelineClientWrapper* w) {
          w->OnUserOffline(id, reason);
        },
        user.user_id, reason));
  }
}

void Pipeline::OnConnectionStateChanged(::vexa::ConnectionState old_state,
                                        ::vexa::ConnectionState new_state) {
  using Call = void (PipelineClientWrapper::*)();
  const char* status = nullptr;
  Call call = nullptr;
  if ((old_state == ::vexa::kConnectionStateDisconnected ||
       old_state == ::vexa::kConnectionStateConnecting) &&
      new_state == ::vexa::kConnectionStateConnecting) {
    status = "TryToReconnect";
    call = &PipelineClientWrapper::OnTryToReconnect;
  } else if (old_state == ::vexa::kConnectionStateConnecting &&
             new_state == ::vexa::kConnectionStateConnected) {
    status = "ConnectionRecovery";
    call = &PipelineClientWrapper::OnConnectionRecovery;
  } else if (new_state == ::vexa::kConnectionStateDisconnected) {
    status = "ConnectionLost";
    call = &PipelineClientWrapper::OnConnectionLost;
  } else {
    return;
  }
  LogApi(PipelineApiLine("OnConnectionStateChanged")
             .Add("status", status)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](Call call, PipelineClientWrapper* w) { (w->*call)(); }, call));
}

void Pipeline::OnPlayFirstRemoteAudioFrame(const std::string& user_id) {
  LogApi(PipelineApiLine("OnPlayFirstRemoteAudioFrame")
             .Add("user_id", user_id)
             .ToString());
  dashboard_manager_->AppendDashboardLog(user_id, ::vexa::kStreamTypeAudio,
                                         "Play first audio frame");
  PostToClients(mav_base::BindOnce(
      [](std::string id, PipelineClientWrapper* w) {
        w->OnFirstAudioFrame(id);
      },
      user_id));
}

void Pipeline::OnRemoteChannelAvailable(const std::string& user_id,
                                        ::vexa::StreamType type,
                                        bool available) {
  LogApi(PipelineApiLine("OnRemoteChannelAvailable")
             .Add("userid", user_id)
             .Add("stream_type", EngineStreamTypeName(type))
             .AddInt("available", available ? 1 : 0)
             .ToString());
  if (type == ::vexa::kStreamTypeAudio) {
    PostToClients(mav_base::BindOnce(
        [](std::string id, bool available, PipelineClientWrapper* w) {
          w->OnUserAudioAvailable(id, available);
        },
        user_id, available));
  } else if (type == ::vexa::kStreamTypeBigVideo ||
             type == ::vexa::kStreamTypeSubVideo) {
    PostToClients(mav_base::BindOnce(
        [](std::string id, internal::VexaVideoStreamType type, bool available,
           PipelineClientWrapper* w) {
          w->OnUserVideoAvailable(id, type, available);
        },
        user_id, ToVexaStreamType(type), available));
  }
  if (available)
    dashboard_manager_->AddDashboard(user_id, type);
  else
    dashboard_manager_->RemoveDashboard(user_id, type);
}

void Pipeline::OnSendFirstLocalFrame(::vexa::StreamType type) {
  const bool video = type == ::vexa::kStreamTypeBigVideo ||
                     type == ::vexa::kStreamTypeSmallVideo ||
                     type == ::vexa::kStreamTypeSubVideo;
  const char* name = type == ::vexa::kStreamTypeAudio        ? "audio"
                     : video                                 ? "video"
                     : type == ::vexa::kStreamTypeCustomData ? "custom"
                                                             : "unknown";
  LogApi(PipelineApiLine("OnSendFirstLocalFrame").Add("type", name).ToString());
  LocalDashboardLog(type, "Send first local frame success");
  if (type == ::vexa::kStreamTypeAudio) {
    PostToClients(mav_base::BindOnce(
        [](PipelineClientWrapper* w) { w->OnSendFirstLocalAudioFrame(); }));
  } else if (video) {
    PostToClients(mav_base::BindOnce(
        [](internal::VexaVideoStreamType type, PipelineClientWrapper* w) {
          w->OnSendFirstLocalVideoFrame(type);
        },
        ToVexaStreamType(type)));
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

void Pipeline::OnCustomMessageReceived(const std::string& user_id,
                                       uint32_t stream_id,
                                       uint32_t sequence,
                                       const std::string& message,
                                       uint32_t length) {
  PostToClients(mav_base::BindOnce(
      [](std::string id, uint32_t cmd, uint32_t seq, std::string message,
         uint32_t length, PipelineClientWrapper* w) {
        w->OnCustomMessageReceived(id, cmd, seq, message, length);
      },
      user_id, stream_id, sequence, message, length));
}

void Pipeline::OnCustomMessageMissed(const std::string& user_id,
                                     uint32_t stream_id,
                                     int error,
                                     uint32_t missed) {
  PostToClients(mav_base::BindOnce(
      [](std::string id, uint32_t cmd, int error, uint32_t missed,
         PipelineClientWrapper* w) {
        w->OnCustomMessageMissed(id, cmd, error, missed);
      },
      user_id, stream_id, error, missed));
}

void Pipeline::OnJoinOtherRoom(const std::string& room_id,
                               const std::string& user_id,
                               ::vexa::NetworkError code,
                               const std::string& message) {
  LogApi(PipelineApiLine("OnJoinOtherRoom")
             .Add("room_id", room_id)
             .Add("user_id", user_id)
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](std::string room, std::string id, int code, std::string message,
         PipelineClientWrapper* w) {
        w->OnConnectOtherRoom(
            room, id, static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      room_id, user_id, code, message));
}

void Pipeline::OnLeftOtherRoom(::vexa::NetworkError code,
                               const std::string& message) {
  LogApi(PipelineApiLine("OnLeftOtherRoom")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnDisconnectOtherRoom(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnUserEnter(std::vector<std::string>& user_ids) {
  PostToClients(
      mav_base::BindOnce([](std::vector<std::string> ids,
                            PipelineClientWrapper* w) { w->OnUserEnter(ids); },
                         user_ids));
}

void Pipeline::OnUserExit(std::vector<std::string>& user_ids) {
  PostToClients(
      mav_base::BindOnce([](std::vector<std::string> ids,
                            PipelineClientWrapper* w) { w->OnUserExit(ids); },
                         user_ids));
}

void Pipeline::OnRequestAuxSeat(const ::vexa::NetworkError& code,
                                const std::string& message) {
  const std::string local = dashboard_manager_->GetDashboardLocalUser();
  if (code != 0) {
    OnError(code, message);
    dashboard_manager_->RemoveDashboard(local, ::vexa::kStreamTypeSubVideo);
  } else {
    dashboard_manager_->AddDashboard(local, ::vexa::kStreamTypeSubVideo);
  }
}

size_t Pipeline::RemoteUserCountForTesting() const {
  return remote_users_.size();
}

// The operations below are filled in with the features they belong to.

void Pipeline::StartLocalPreview(bool front_camera,
                                 PipelineInterface::ViewHandle view) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartLocalPreview));
  LogApi(PipelineApiLine("StartLocalPreview")
             .AddBool("front_camera", front_camera)
             .AddAddress("view", view.get())
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool front_camera,
             PipelineInterface::ViewHandle view) {
            if (!self)
              return;
            LocalVideoManager* manager = self->local_video_manager_.get();
            const auto big = internal::kVexaVideoStreamTypeBig;
            const video::VideoSourceType source =
                LocalCaptureSourceOf(manager, big);
            if (source != video::kVideoSourceTypeNone &&
                source != video::kVideoSourceTypeCamera) {
              self->LogApiLocal("Already start capture, type:" +
                                std::to_string(source));
              return;
            }
            ApplyUnlimitedGop(manager, self->unlimited_gop_mask_, big);
            video::VideoCaptureParams params;
            params.source = video::kVideoSourceTypeCamera;
            params.is_front = front_camera;
            manager->StartCapture(big, params);
            if (auto producer = LocalProducerOf(manager, big))
              producer->SetDisplayView(std::move(view));
          },
          weak_factory_.GetWeakPtr(), front_camera, std::move(view)));
}

void Pipeline::UpdateLocalView(StreamType type,
                               PipelineInterface::ViewHandle view) {
  LogApiLocal(PipelineApiLine("UpdateLocalView")
                  .AddStreamType("stream_type", type)
                  .AddAddress("view", view.get())
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           PipelineInterface::ViewHandle view) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SetDisplayView(std::move(view));
                        },
                        weak_factory_.GetWeakPtr(), type, std::move(view)));
}

void Pipeline::SetLocalRenderParams(StreamType type,
                                    const video::RenderParams& params) {
  PipelineApiLine line("SetLocalRenderParams");
  line.AddStreamType("stream_type", type);
  AddRenderFields(line, params);
  LogApiLocal(line.ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           video::RenderParams params) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SetRenderParams(params);
                        },
                        weak_factory_.GetWeakPtr(), type, params));
}

void Pipeline::StopLocalPreview() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopLocalPreview));
  LogApi(PipelineApiLine("StopLocalPreview").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self) {
            if (!self)
              return;
            const auto big = internal::kVexaVideoStreamTypeBig;
            LocalVideoManager* manager = self->local_video_manager_.get();
            manager->StopCapture(big, video::kVideoSourceTypeCamera);
            if (auto producer = LocalProducerOf(manager, big))
              producer->SetDisplayView(nullptr);
          },
          weak_factory_.GetWeakPtr()));
}

void Pipeline::SetCaptureParams(StreamType type,
                                const video::VideoCaptureParams& params) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetCaptureParams));
  PipelineApiLine line("SetCaptureParams");
  line.AddStreamType("stream_type", type);
  AddCaptureFields(line, params);
  LogApi(line.ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           video::VideoCaptureParams params) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SetCaptureParams(params);
                        },
                        weak_factory_.GetWeakPtr(), type, params));
}

void Pipeline::SetHomeOrientation(video::Orientation orientation) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, int32_t orientation) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->local_video_manager_.get(),
                                    internal::kVexaVideoStreamTypeBig))
              producer->SetHomeOrientation(orientation);
          },
          weak_factory_.GetWeakPtr(), static_cast<int32_t>(orientation)));
}

void Pipeline::EnableCustomVideoCapture(StreamType type, bool enable) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnableCustomVideoCapture));
  LogApi(PipelineApiLine("EnableCustomVideoCapture")
             .AddStreamType("stream_type", type)
             .AddBool("enable", enable)
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type, bool enable) {
            if (!self)
              return;
            LocalVideoManager* manager = self->local_video_manager_.get();
            if (!enable) {
              manager->StopCapture(type, video::kVideoSourceTypeCustom);
              return;
            }
            ApplyUnlimitedGop(manager, self->unlimited_gop_mask_, type);
            video::VideoCaptureParams params;
            params.source = video::kVideoSourceTypeCustom;
            manager->StartCapture(type, params);
          },
          weak_factory_.GetWeakPtr(), type, enable));
}

void Pipeline::SendCustomVideoData(
    StreamType type,
    std::shared_ptr<video::NativePixelFrame> frame) {
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           std::shared_ptr<video::NativePixelFrame> frame) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SendCustomVideoFrame(std::move(frame));
                        },
                        weak_factory_.GetWeakPtr(), type, std::move(frame)));
}

void Pipeline::StartScreenCapture(StreamType type,
                                  const video::VideoCaptureParams& params) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  PipelineApiLine line("StartScreenCapture");
  line.AddStreamType("stream_type", type);
  AddCaptureFields(line, params);
  LogApiLocal(line.ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             video::VideoCaptureParams params) {
            if (!self)
              return;
            LocalVideoManager* manager = self->local_video_manager_.get();
            const video::VideoSourceType source =
                LocalCaptureSourceOf(manager, type);
            if (source != video::kVideoSourceTypeNone &&
                source != video::kVideoSourceTypeScreenShare &&
                source != video::kVideoSourceTypeAppScreenShare) {
              self->LogApiLocal("Already start capture, type:" +
                                std::to_string(source));
              return;
            }
            ApplyUnlimitedGop(manager, self->unlimited_gop_mask_, type);
            manager->StartCapture(type, params);
            // The shared screen's sound goes out with it.
            if (self->local_audio_manager_)
              self->local_audio_manager_->StartSystemAudioLoopback();
          },
          weak_factory_.GetWeakPtr(), type, params));
}

void Pipeline::StopScreenCapture(StreamType type,
                                 video::VideoSourceType source) {
  LogApiLocal(PipelineApiLine("StopScreenCapture")
                  .AddStreamType("stream_type", type)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             video::VideoSourceType source) {
            if (!self)
              return;
            self->local_video_manager_->StopCapture(type, source);
            if (self->local_audio_manager_)
              self->local_audio_manager_->StopSystemAudioLoopback();
            if (TransferVexaVideoStreamType(type) ==
                ::vexa::kStreamTypeSubVideo) {
              self->dashboard_manager_->RemoveDashboard(
                  self->dashboard_manager_->GetDashboardLocalUser(),
                  ::vexa::kStreamTypeSubVideo);
            }
          },
          weak_factory_.GetWeakPtr(), type, source));
}

void Pipeline::PauseScreenCapture(StreamType type) {
  LogApiLocal(PipelineApiLine("PauseScreenCapture")
                  .AddStreamType("stream_type", type)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type) {
            if (!self)
              return;
            const video::VideoSourceType source =
                LocalCaptureSourceOf(self->local_video_manager_.get(), type);
            if (source != video::kVideoSourceTypeScreenShare &&
                source != video::kVideoSourceTypeAppScreenShare) {
              return;
            }
            self->local_video_manager_->GetVideoStream(type)->PauseCapture();
          },
          weak_factory_.GetWeakPtr(), type));
}

void Pipeline::ResumeScreenCapture(StreamType type) {
  LogApiLocal(PipelineApiLine("ResumeScreenCapture")
                  .AddStreamType("stream_type", type)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type) {
            if (!self)
              return;
            const video::VideoSourceType source =
                LocalCaptureSourceOf(self->local_video_manager_.get(), type);
            if (source != video::kVideoSourceTypeScreenShare &&
                source != video::kVideoSourceTypeAppScreenShare) {
              return;
            }
            self->local_video_manager_->GetVideoStream(type)->ResumeCapture();
          },
          weak_factory_.GetWeakPtr(), type));
}

void Pipeline::SetSystemAudioLoopbackVolume(unsigned volume) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, unsigned volume) {
            if (self && self->local_audio_manager_)
              self->local_audio_manager_->SetSystemAudioLoopbackVolume(volume);
          },
          weak_factory_.GetWeakPtr(), volume));
}

void Pipeline::MuteLocalVideo(StreamType type, bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteLocalVideo));
  LogApi(PipelineApiLine("MuteLocalVideo")
             .AddStreamType("stream_type", type)
             .AddBool("mute", mute)
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type, bool mute) {
            if (self)
              self->local_video_manager_->Mute(type, mute);
          },
          weak_factory_.GetWeakPtr(), type, mute));
}

void Pipeline::SetVideoMuteImage(StreamType type,
                                 ImageHandle image,
                                 unsigned fps) {
  LogApiLocal(PipelineApiLine("SetMuteImage")
                  .AddStreamType("stream_type", type)
                  .AddInt("fps", fps)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             ImageHandle image, unsigned fps) {
            if (self) {
              self->local_video_manager_->SetVideoMuteImage(
                  type, std::move(image), fps);
            }
          },
          weak_factory_.GetWeakPtr(), type, std::move(image), fps));
}

void Pipeline::StartRemoteView(const std::string& user_id,
                               StreamType type,
                               PipelineInterface::ViewHandle view) {
  LogApi(PipelineApiLine("StartRemoteView")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddAddress("view", view ? view->get().get() : nullptr)
             .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StartRemoteView", logger_, this, dispatcher_.get(),
                            client_wrapper_);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, PipelineInterface::ViewHandle view) {
            if (self)
              StartOneRemoteView(self->remote_video_manager_.get(),
                                 self->engine_, user_id, type, true,
                                 std::move(view));
          },
          weak_factory_.GetWeakPtr(), user_id, type, std::move(view)));
}

void Pipeline::StartRemoteView(const std::string& user_id,
                               PipelineInterface::ViewHandle view) {
  LogApi(PipelineApiLine("StartRemoteView")
             .Add("user_id", user_id)
             .AddAddress("view", view ? view->get().get() : nullptr)
             .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StartRemoteView", logger_, this, dispatcher_.get(),
                            client_wrapper_);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             PipelineInterface::ViewHandle view) {
            if (self) {
              StartOneRemoteView(
                  self->remote_video_manager_.get(), self->engine_, user_id,
                  internal::kVexaVideoStreamTypeBig, false, std::move(view));
            }
          },
          weak_factory_.GetWeakPtr(), user_id, std::move(view)));
}

void Pipeline::UpdateRemoteView(const std::string& user_id,
                                StreamType type,
                                PipelineInterface::ViewHandle view) {
  LogApi(PipelineApiLine("UpdateRemoteView")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddAddress("view", view ? view->get().get() : nullptr)
             .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("UpdateRemoteView", logger_, this,
                            dispatcher_.get(), client_wrapper_);
    return;
  }
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, PipelineInterface::ViewHandle view) {
            if (self && self->remote_video_manager_) {
              self->remote_video_manager_
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->SetDisplayView(std::move(view));
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, std::move(view)));
}

void Pipeline::SetRemoteRenderParams(const std::string& user_id,
                                     StreamType type,
                                     const video::RenderParams& params) {
  LogApi(PipelineApiLine("SetRemoteRenderParams")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .ToString() +
         params.ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, video::RenderParams params) {
            if (self && self->remote_video_manager_) {
              self->remote_video_manager_
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->SetRenderParams(params);
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, params));
}

void Pipeline::EnableBackgroundDecoding(const std::string& user_id,
                                        StreamType type,
                                        bool enable) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, bool enable) {
            if (self && self->remote_video_manager_) {
              self->remote_video_manager_
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->EnableBackgroundDecoding(enable);
            }
          },
          weak_factory_.GetWeakPtr(), user_id, type, enable));
}

void Pipeline::StopRemoteView(std::string user_id,
                              StreamType type,
                              bool clear_last_frame) {
  LogApi(PipelineApiLine("StopRemoteView")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddBool("remove_view", clear_last_frame)
             .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StopRemoteView", logger_, this, dispatcher_.get(),
                            client_wrapper_);
    return;
  }
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, bool remove_view) {
            if (self)
              StopOneRemoteView(self->remote_video_manager_.get(),
                                self->engine_, user_id, type, remove_view);
          },
          weak_factory_.GetWeakPtr(), std::move(user_id), type,
          clear_last_frame));
}

void Pipeline::StopRemoteView(std::string user_id, bool clear_last_frame) {
  LogApi(PipelineApiLine("StopRemoteView")
             .Add("user_id", user_id)
             .AddBool("remove_view", clear_last_frame)
             .ToString());
  if (user_id.empty()) {
    ReportEmptyRemoteUserId("StopRemoteView", logger_, this, dispatcher_.get(),
                            client_wrapper_);
    return;
  }
  // The big stream only, as callers of this form expect.
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             bool remove_view) {
            if (self) {
              StopOneRemoteView(self->remote_video_manager_.get(),
                                self->engine_, user_id,
                                internal::kVexaVideoStreamTypeBig, remove_view);
            }
          },
          weak_factory_.GetWeakPtr(), std::move(user_id), clear_last_frame));
}

void Pipeline::StopAllRemoteView(bool clear_last_frame) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopAllRemoteView));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("StopAllRemoteView").ToString();
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool remove_view) {
            if (!self)
              return;
            std::vector<std::string> users;
            for (const auto& entry : self->remote_users_)
              users.push_back(entry.first);
            for (const std::string& user : users) {
              StopOneRemoteView(self->remote_video_manager_.get(),
                                self->engine_, user,
                                internal::kVexaVideoStreamTypeBig, remove_view);
              StopOneRemoteView(self->remote_video_manager_.get(),
                                self->engine_, user,
                                internal::kVexaVideoStreamTypeSub, remove_view);
            }
          },
          weak_factory_.GetWeakPtr(), clear_last_frame));
}

void Pipeline::MuteRemoteVideoStream(const std::string& user_id,
                                     StreamType type,
                                     bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteRemoteVideoStream));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("MuteRemoteVideo")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .AddBool("mute", mute)
             .ToString();
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             StreamType type, bool mute) {
            if (!self)
              return;
            const ::vexa::StreamType engine_type =
                TransferVexaVideoStreamType(type);
            if (self->remote_video_manager_) {
              self->remote_video_manager_->MuteChannel(
                  RemoteVideoChannelId(user_id, type), mute);
            }
            if (!self->engine_)
              return;
            self->engine_->AddMonitorEvent(CreateEventReport(
                4014, user_id, mute ? 1u : 0u, mav_base::nullopt, engine_type));
            if (mute)
              self->engine_->Unsubscribe(user_id, engine_type, false);
            else
              self->engine_->Subscribe(user_id, engine_type, false);
          },
          weak_factory_.GetWeakPtr(), user_id, type, mute));
}

void Pipeline::MuteAllRemoteVideoStreams(bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteAllRemoteVideoStreams));
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("MuteAllRemoteVideo").AddBool("mute", mute).ToString();
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, bool mute) {
                          if (!self)
                            return;
                          if (self->remote_video_manager_)
                            self->remote_video_manager_->MuteAllChannel(mute);
                          if (!self->engine_)
                            return;
                          if (mute)
                            self->engine_->Unsubscribe(::vexa::kMediaTypeVideo);
                          else
                            self->engine_->Subscribe(::vexa::kMediaTypeVideo);
                        },
                        weak_factory_.GetWeakPtr(), mute));
}

void Pipeline::SnapshotVideo(
    const std::string& user_id,
    StreamType type,
    video::SnapshotSourceType source,
    mav_base::OnceCallback<void(ImageHandle)> callback) {
  const char* source_name =
      source == video::kSnapshotSourceTypeStream ? "Stream"
      : source == video::kSnapshotSourceTypeView ? "View"
                                                 : "Unknown";
  LogApi(PipelineApiLine("Snapshot")
             .Add("user_id", user_id)
             .AddStreamType("stream_type", type)
             .Add("source_type", source_name)
             .ToString());
  // The app waits for an answer: every snapshot that cannot be taken is
  // answered on the dispatcher with no image.
  auto answer_empty = [](scoped_refptr<PlatformDispatcher> dispatcher,
                         mav_base::OnceCallback<void(ImageHandle)> callback) {
    if (!callback)
      return;
    dispatcher->DispatchAsync(
        FROM_HERE, mav_base::BindOnce(
                       [](mav_base::OnceCallback<void(ImageHandle)> callback) {
                         std::move(callback).Run(EmptyImageHandle());
                       },
                       std::move(callback)));
  };
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type)
        << ", snapshot answered with no image";
    answer_empty(dispatcher_, std::move(callback));
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             scoped_refptr<PlatformDispatcher> dispatcher,
             decltype(answer_empty) answer_empty, std::string user_id,
             StreamType type, video::SnapshotSourceType source,
             mav_base::OnceCallback<void(ImageHandle)> callback) {
            if (!self || (!user_id.empty() && !self->remote_video_manager_)) {
              LOG(WARNING) << "Snapshot: the pipeline is gone, answered with "
                              "no image";
              answer_empty(dispatcher, std::move(callback));
              return;
            }
            if (user_id.empty()) {
              // The local streams' producers take snapshots once they
              // exist; until then the answer carries no image.
              answer_empty(dispatcher, std::move(callback));
              return;
            }
            self->remote_video_manager_
                ->GetConsumer(RemoteVideoChannelId(user_id, type))
                ->Snapshot(source, std::move(callback));
          },
          weak_factory_.GetWeakPtr(), dispatcher_, answer_empty, user_id, type,
          source, std::move(callback)));
}

void Pipeline::SetVideoEncoderParam(
    StreamType type,
    const internal::VexaVideoEncParams& params) {
  PipelineApiLine line("SetVideoEncodeParams");
  line.AddStreamType("stream_type", type);
  AddEncoderFields(line, params);
  LogApi(line.ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             internal::VexaVideoEncParams params) {
            if (!self)
              return;
            const ::vexa::StreamType room_type =
                TransferVexaVideoStreamType(type);
            if (self->engine_) {
              self->engine_->AddMonitorEvent(
                  CreateEventReport(4009, std::string(), params.video_bitrate,
                                    mav_base::nullopt, room_type));
              self->engine_->AddMonitorEvent(
                  CreateEventReport(4008, std::string(), params.video_fps,
                                    mav_base::nullopt, room_type));
              const internal::VexaVideoSize size = EncoderFrameSize(params);
              self->engine_->AddMonitorEvent(
                  CreateEventReport(4007, std::string(), uint32_t{size.width},
                                    uint32_t{size.height}, room_type));
            }
            self->local_video_manager_->SetEncodeParams(type, params);
            if (params.strategy) {
              if (auto producer =
                      LocalProducerOf(self->local_video_manager_.get(), type))
                producer->SetEncoderStrategy(ToVideoStreamType(type),
                                             *params.strategy);
            }
          },
          weak_factory_.GetWeakPtr(), type, params));
}

void Pipeline::SetVideoEncoderRotation(StreamType type,
                                       video::VideoRotation rotation) {
  LogApiLocal(PipelineApiLine("SetEncodeRotation")
                  .AddStreamType("stream_type", type)
                  .AddInt("rotation", rotation)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           video::VideoRotation rotation) {
                          if (!self)
                            return;
                          auto stream =
                              self->local_video_manager_->GetVideoStream(
                                  type == internal::kVexaVideoStreamTypeSmall
                                      ? internal::kVexaVideoStreamTypeBig
                                      : type);
                          if (stream)
                            stream->SetVideoEncoderRotation(rotation);
                        },
                        weak_factory_.GetWeakPtr(), type, rotation));
}

void Pipeline::SetVideoEncoderMirror(StreamType type, bool mirror) {
  LogApiLocal(PipelineApiLine("SetEncodeMirror")
                  .AddStreamType("stream_type", type)
                  .AddBool("mirror", mirror)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type, bool mirror) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->local_video_manager_.get(), type))
              producer->SetEncodeMirrorMode(mirror);
          },
          weak_factory_.GetWeakPtr(), type, mirror));
}

void Pipeline::SetGSensor(StreamType type, video::GSensorMode mode) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetGSensor));
  LogApi(PipelineApiLine("SetGSensor")
             .AddStreamType("stream_type", type)
             .Add("mode", video::GSensorModeToString(mode))
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type,
                           video::GSensorMode mode) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(), type))
                            producer->SetGSensorMode(mode);
                        },
                        weak_factory_.GetWeakPtr(), type, mode));
}

void Pipeline::EnableSmallVideoStream(bool enable) {
  LogApiLocal(PipelineApiLine("EnableSmallStream")
                  .AddBool("enabled", enable)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable) {
            if (self)
              self->local_video_manager_->EnableSmallVideoStream(enable);
          },
          weak_factory_.GetWeakPtr(), enable));
}

void Pipeline::SetPriorRemoteVideoStreamType(StreamType type) {
  LogApi(PipelineApiLine("SetPriorRemoteVideoStreamType")
             .AddStreamType("stream_type", type)
             .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, StreamType type) {
                          // The sub stream has no big or small form to prefer.
                          if (self && self->engine_ &&
                              type != internal::kVexaVideoStreamTypeSub) {
                            self->engine_->SetPreferredRemoteVideo(
                                TransferVexaVideoStreamType(type));
                          }
                        },
                        weak_factory_.GetWeakPtr(), type));
}

void Pipeline::SetRemoteVideoStreamType(const std::string& user_id,
                                        StreamType type) {
  LogApi(PipelineApiLine("SetRemoteVideoStreamType")
             .Add("user_id", user_id)
             .AddStreamType(" stream_type", type)
             .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               false, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::string user_id, StreamType type) {
                          if (self && self->engine_ &&
                              type != internal::kVexaVideoStreamTypeSub) {
                            self->engine_->SetUserPreferredRemoteVideo(
                                user_id, TransferVexaVideoStreamType(type));
                          }
                        },
                        weak_factory_.GetWeakPtr(), user_id, type));
}

void Pipeline::EnableVideoCustomPreprocess(bool enable,
                                           StreamType type,
                                           video::PixelFormat format,
                                           video::BufferType buffer) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnableVideoCustomPreprocess));
  LogApi(PipelineApiLine("EnableVideoCustomPreprocess")
             .AddBool("enabled", enable)
             .AddStreamType("stream_type", type)
             .Add("format", video::PixelFormatToString(format))
             .Add("type", video::BufferTypeToString(buffer))
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable, StreamType type,
             video::PixelFormat format, video::BufferType buffer) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->local_video_manager_.get(), type))
              producer->EnableCustomPreprocess(enable, format, buffer);
          },
          weak_factory_.GetWeakPtr(), enable, type, format, buffer));
}

void Pipeline::EnableVideoCustomRender(bool enable,
                                       const std::string& user_id,
                                       StreamType type,
                                       video::PixelFormat format,
                                       video::BufferType buffer) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdEnableVideoCustomRender));
  LogApi(PipelineApiLine("EnableVideoCustomRender")
             .AddBool("enabled", enable)
             .Add("user_id", user_id)
             .AddStreamType("stream", type)
             .Add("format", video::PixelFormatToString(format))
             .Add("type", video::BufferTypeToString(buffer))
             .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable, std::string user_id,
             StreamType type, video::PixelFormat format,
             video::BufferType buffer) {
            if (!self)
              return;
            if (user_id.empty()) {
              if (auto producer =
                      LocalProducerOf(self->local_video_manager_.get(), type))
                producer->EnableCustomRender(enable, format, buffer);
              return;
            }
            // The remote user's stream is made when it does not exist yet,
            // so the switch holds once its video arrives.
            if (self->remote_video_manager_) {
              self->remote_video_manager_
                  ->GetConsumer(RemoteVideoChannelId(user_id, type))
                  ->EnableCustomRender(enable, format, buffer);
            }
          },
          weak_factory_.GetWeakPtr(), enable, user_id, type, format, buffer));
}

void Pipeline::SetWatermark(StreamType type,
                            ImageHandle image,
                            double x,
                            double y,
                            double width,
                            bool visible_on_local_preview) {
  LogApiLocal(PipelineApiLine("SetWatermark")
                  .AddStreamType("stream_type", type)
                  .Add("x", std::to_string(x))
                  .Add("y", std::to_string(y))
                  .Add("width", std::to_string(width))
                  .AddInt("visible_on_local_preview", visible_on_local_preview)
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             ImageHandle image, double x, double y, double width,
             bool visible) {
            if (!self)
              return;
            if (auto producer =
                    LocalProducerOf(self->local_video_manager_.get(), type))
              producer->SetWatermark(std::move(image), x, y, width, visible);
          },
          weak_factory_.GetWeakPtr(), type, std::move(image), x, y, width,
          visible_on_local_preview));
}

namespace {

// The call site of the volume lines thins a slider's burst of values.
mav_logging::LogConfig FrequencyLimitedConfig(int32_t interval_ms) {
  mav_logging::LogConfig config = LogMessage::DefaultConfig();
  config.use_frequency_limiter = true;
  config.interval_ms = interval_ms;
  return config;
}

constexpr ::vexa::StreamType kEngineAudioStream = ::vexa::kStreamTypeAudio;

}  // namespace

void Pipeline::StartLocalAudio(internal::VexaAudioQuality quality) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  AddApiKeyPathPoint(ApiCallKeyPathPoint(
      kApiIdStartLocalAudio, std::to_string(static_cast<int>(quality))));
  LogApi(PipelineApiLine("StartLocalAudio")
             .Add("audio_quality", internal::AudioQualityToString(quality))
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoStartLocalAudio,
                         weak_factory_.GetWeakPtr(), true, quality));
}

void Pipeline::SetAudioQuality(internal::VexaAudioQuality quality) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(
      kApiIdSetAudioQuality, std::to_string(static_cast<int>(quality))));
  LogApi(PipelineApiLine("SetAudioQuality")
             .Add(" quality", internal::AudioQualityToString(quality))
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, audio::AudioQuality quality) {
            if (self && self->local_audio_manager_)
              self->local_audio_manager_->SetAudioQualityByQuality(quality);
          },
          weak_factory_.GetWeakPtr(), VexaAudioQualityToAudioQuality(quality)));
}

void Pipeline::StartLocalAudio() {
  SystemInfo::EnablePrivateSystemInfoGetting();
  LogApi(PipelineApiLine("StartLocalAudio").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoStartLocalAudio,
                                       weak_factory_.GetWeakPtr(), false,
                                       internal::VexaAudioQuality()));
}

void Pipeline::DoStartLocalAudio(bool with_quality,
                                 internal::VexaAudioQuality quality) {
  if (with_quality && local_audio_manager_) {
    local_audio_manager_->SetAudioQualityByQuality(
        VexaAudioQualityToAudioQuality(quality));
  }
  DoAddKeyPathPoint(::vexa::KeyPathPoint(
      30002, static_cast<uint64_t>(mav_base::TimeTicks::NowMs())));
  exit_helper_.mic_running = true;
  // The manager refuses, with its own line, while capture already runs;
  // the flag and the event follow the request all the same.
  if (local_audio_manager_)
    local_audio_manager_->StartLocalAudio();
  DoAddMonitorEvent(3001, 0);
}

void Pipeline::StopLocalAudio() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopLocalAudio));
  LogApi(PipelineApiLine("StopLocalAudio").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoStopLocalAudio,
                                       weak_factory_.GetWeakPtr()));
}

void Pipeline::SetAudioCaptureVolume(int volume) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, false,
             this, FrequencyLimitedConfig(200))
          .stream()
      << PipelineApiLine("SetAudioCaptureVolume")
             .AddInt("volume", volume)
             .ToString();
  audio_capture_volume_ = volume;
  capture_volume_limiter_.SetValue(volume);
}

void Pipeline::DoSetAudioCaptureVolume(int volume) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this, FrequencyLimitedConfig(1000))
          .stream()
      << PipelineApiLine("DoSetAudioCaptureVolume")
             .AddInt("volume", volume)
             .ToString();
  if (local_audio_manager_)
    local_audio_manager_->SetCaptureVolume(volume);
}

void Pipeline::MuteLocalAudio(bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteLocalAudio));
  LogApi(PipelineApiLine("MuteLocalAudio").AddBool("mute", mute).ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, bool mute) {
                          if (!self)
                            return;
                          if (self->local_audio_manager_)
                            self->local_audio_manager_->Mute(mute);
                          self->DoAddMonitorEvent(3001, mute ? 1 : 3);
                        },
                        weak_factory_.GetWeakPtr(), mute));
}

void Pipeline::SetAudioPlayoutVolume(int volume) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, false,
             this, FrequencyLimitedConfig(200))
          .stream()
      << PipelineApiLine("SetAudioPlayoutVolume")
             .AddInt("volume", volume)
             .ToString();
  audio_playout_volume_ = volume;
  playout_volume_limiter_.SetValue(volume);
}

void Pipeline::DoSetAudioPlayoutVolume(int volume) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, logger_, __func__, true,
             this, FrequencyLimitedConfig(1000))
          .stream()
      << PipelineApiLine("DoSetAudioPlayoutVolume")
             .AddInt("volume", volume)
             .ToString();
  if (remote_audio_manager_)
    remote_audio_manager_->SetPlayoutVolume(volume);
}

void Pipeline::SetRemoteAudioVolume(const std::string& user_id,
                                    unsigned volume) {
  LogApi(PipelineApiLine("SetRemoteAudioVolume")
             .Add("user_id", user_id)
             .AddInt("volume", volume)
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::string user_id, unsigned volume) {
                          if (self && self->remote_audio_manager_)
                            self->remote_audio_manager_->SetRemoteAudioVolume(
                                user_id, volume);
                        },
                        weak_factory_.GetWeakPtr(), user_id, volume));
}

int Pipeline::GetRemoteAudioVolume(const std::string& user_id) const {
  if (!remote_audio_manager_)
    return 0;
  return static_cast<int>(remote_audio_manager_->GetRemoteAudioVolume(user_id));
}

void Pipeline::MuteRemoteAudio(const std::string& user_id, bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteRemoteAudio));
  LogApi(PipelineApiLine("MuteRemoteAudio")
             .Add("user_id", " " + user_id)
             .AddBool("mute", mute)
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoMuteRemoteAudio,
                         weak_factory_.GetWeakPtr(), user_id, mute));
}

void Pipeline::DoMuteRemoteAudio(std::string user_id, bool mute) {
  if (remote_audio_manager_)
    remote_audio_manager_->Mute(user_id, mute);
  // The subscription changes also for a user not (yet) in the room, so the
  // choice holds when the user arrives.
  if (engine_) {
    if (mute)
      engine_->Unsubscribe(user_id, kEngineAudioStream, false);
    else
      engine_->Subscribe(user_id, kEngineAudioStream, false);
    engine_->AddMonitorEvent(CreateEventReport(
        3002, user_id, mute ? 1 : 0, mav_base::nullopt, kEngineAudioStream));
  }
}

void Pipeline::MuteAllRemoteAudio(bool mute) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteAllRemoteAudio));
  LogApi(
      PipelineApiLine("MuteAllRemoteAudio").AddBool("mute", mute).ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, bool mute) {
                          if (!self)
                            return;
                          if (self->remote_audio_manager_)
                            self->remote_audio_manager_->MuteAll(mute);
                          if (!self->engine_)
                            return;
                          if (mute)
                            self->engine_->Unsubscribe(::vexa::kMediaTypeAudio);
                          else
                            self->engine_->Subscribe(::vexa::kMediaTypeAudio);
                        },
                        weak_factory_.GetWeakPtr(), mute));
}

void Pipeline::EnableAudioEarMonitoring(bool enable) {
  LogApiLocal(PipelineApiLine("EnableAudioEarMonitoring")
                  .AddInt("enable", enable ? 1 : 0)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable) {
            if (!self)
              return;
            if (audio::AudioDevice* device = self->audio_engine_->GetDevice()) {
              device->SetEarMonitoringEnabled(enable);
            }
          },
          weak_factory_.GetWeakPtr(), enable));
}

void Pipeline::SetEarMonitoringVolume(int volume) {
  LogApiLocal(PipelineApiLine("SetEarMonitoringVolume")
                  .AddInt("volume", volume)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, int volume) {
            if (!self)
              return;
            if (audio::AudioDevice* device = self->audio_engine_->GetDevice()) {
              device->SetEarMonitoringVolume(volume);
            }
          },
          weak_factory_.GetWeakPtr(), volume));
}

void Pipeline::SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetSystemVolumeType));
  LogApi(PipelineApiLine("SetSystemVolumeType")
             .Add("type", audio::VolumeTypeToString(type))
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             audio::AudioDeviceSystemVolumeType type) {
            if (self && self->local_audio_manager_)
              self->local_audio_manager_->SetSystemVolumeType(type);
          },
          weak_factory_.GetWeakPtr(), type));
}

void Pipeline::EnableCustomAudioCapture(bool enable) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  LogApi(PipelineApiLine("EnableCustomAudioCapture")
             .AddInt("enable", enable ? 1 : 0)
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable) {
            if (!self || !self->local_audio_manager_)
              return;
            // False: refused (the manager says why) or nothing changed.
            if (self->local_audio_manager_->SetCustomAudioCaptureEnabled(
                    enable)) {
              self->exit_helper_.custom_audio_capture_running = enable;
            }
          },
          weak_factory_.GetWeakPtr(), enable));
}

void Pipeline::SendCustomAudioData(const audio::AudioFrame& frame) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  if (local_audio_manager_)
    local_audio_manager_->SendCustomAudioData(frame);
}

void Pipeline::SetRemoteAudioParallelParams(
    const ::vexa::RemoteAudioSelectorParams& params) {
  std::string users;
  for (const std::string& user : params.default_selected_users)
    users += "{" + user + "}";
  LogApiLocal(
      PipelineApiLine("SetRemoteAudioSelectorParams")
          .AddInt("max_count", params.max_count)
          .Add("include_users", users)
          .AddInt("includeUsersCount",
                  static_cast<int64_t>(params.default_selected_users.size()))
          .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoSetRemoteAudioParallelParams,
                         weak_factory_.GetWeakPtr(), params));
}

void Pipeline::DoSetRemoteAudioParallelParams(
    ::vexa::RemoteAudioSelectorParams params) {
  const size_t included = params.default_selected_users.size();
  if (params.max_count != 0 && included >= params.max_count) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__,
               false, this)
            .stream()
        << "DoSetRemoteAudioParallelParams params invalid! max_count "
        << params.max_count << " less than default_selected_users count "
        << included;
    return;
  }
  if (engine_)
    engine_->SetRemoteAudioSelectorParams(params);
}

void Pipeline::Enable3DSpatialAudioEffect(bool enable) {
  LogApiLocal(PipelineApiLine("Enable3DSpatialAudioEffect")
                  .AddBool("enable", enable)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable) {
            if (!self)
              return;
            if (self->audio_quality_manager_)
              self->audio_quality_manager_->Notify3DSpatialEnabled(enable);
            if (audio::AudioSpatialEffectorInterface* spatial =
                    self->audio_engine_->GetAudioSpatialEffectorInterface()) {
              spatial->SetSpatializerEnabled(enable);
            }
            // Turning the effect off leaves the headset's route as it is.
            if (enable) {
              if (audio::AudioDevice* device = self->audio_engine_->GetDevice())
                device->SetBluetoothA2DPEnabled(true);
            }
          },
          weak_factory_.GetWeakPtr(), enable));
}

void Pipeline::UpdateSelf3DSpatialPosition(int* position,
                                           float* axis_forward,
                                           float* axis_right,
                                           float* axis_up) {
  // The caller's arrays may be gone by the time the work runs.
  std::array<int, 3> pos{};
  std::array<float, 3> forward{}, right{}, up{};
  std::copy(position, position + 3, pos.begin());
  std::copy(axis_forward, axis_forward + 3, forward.begin());
  std::copy(axis_right, axis_right + 3, right.begin());
  std::copy(axis_up, axis_up + 3, up.begin());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::array<int, 3> pos,
             std::array<float, 3> forward, std::array<float, 3> right,
             std::array<float, 3> up) {
            if (!self)
              return;
            if (audio::AudioSpatialEffectorInterface* spatial =
                    self->audio_engine_->GetAudioSpatialEffectorInterface()) {
              spatial->UpdateSelfPosition(pos.data(), forward.data(),
                                          right.data(), up.data());
            }
          },
          weak_factory_.GetWeakPtr(), pos, forward, right, up));
}

void Pipeline::UpdateRemote3DSpatialPosition(const std::string& user_id,
                                             int* position) {
  std::array<int, 3> pos{};
  std::copy(position, position + 3, pos.begin());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             std::array<int, 3> pos) {
            if (!self)
              return;
            if (audio::AudioSpatialEffectorInterface* spatial =
                    self->audio_engine_->GetAudioSpatialEffectorInterface()) {
              spatial->UpdateRemotePosition(user_id, pos.data());
            }
          },
          weak_factory_.GetWeakPtr(), user_id, pos));
}

void Pipeline::Set3DSpatialReceivingRange(const std::string& user_id,
                                          int range) {
  LogApiLocal(PipelineApiLine("Set3DSpatialReceivingRange")
                  .Add("user_id", user_id)
                  .AddInt("range", range)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id, int range) {
            if (!self)
              return;
            if (audio::AudioSpatialEffectorInterface* spatial =
                    self->audio_engine_->GetAudioSpatialEffectorInterface()) {
              spatial->SetSpatializerReceivingRange(user_id, range);
            }
          },
          weak_factory_.GetWeakPtr(), user_id, range));
}

void Pipeline::EnableCustomAudioRendering(bool enable) {
  LogApi(PipelineApiLine("EnableCustomAudioRendering")
             .AddBool("enable", enable)
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool enable) {
            if (self && self->remote_audio_manager_)
              self->remote_audio_manager_->EnableCustomAudioRendering(enable);
          },
          weak_factory_.GetWeakPtr(), enable));
}

void Pipeline::GetCustomAudioRenderingFrame(audio::AudioFrame* frame) {
  if (remote_audio_manager_)
    remote_audio_manager_->GetCustomAudioRenderingFrame(frame);
}

void Pipeline::EnableMixExternalAudioFrame(bool enable_publish,
                                           bool enable_playout) {
  LogApiLocal(PipelineApiLine("EnableMixExternalAudioFrame")
                  .AddBool("enable_publish", enable_publish)
                  .AddBool("enable_playout", enable_playout)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, bool publish, bool playout) {
            if (self && self->custom_track_)
              self->custom_track_->EnableMixExternalAudioFrame(publish,
                                                               playout);
          },
          weak_factory_.GetWeakPtr(), enable_publish, enable_playout));
}

int Pipeline::MixExternalAudioFrame(const audio::AudioFrame& frame) {
  if (!custom_track_)
    return -1;
  return custom_track_->MixExternalAudioFrame(frame);
}

void Pipeline::SetMixExternalAudioVolume(int publish_volume,
                                         int playout_volume) {
  LogApiLocal(PipelineApiLine("SetMixExternalAudioVolume")
                  .AddInt("publish_volume", publish_volume)
                  .AddInt("playout_volume", playout_volume)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, int publish, int playout) {
            if (self && self->custom_track_)
              self->custom_track_->SetMixExternalAudioVolume(publish, playout);
          },
          weak_factory_.GetWeakPtr(), publish_volume, playout_volume));
}

std::shared_ptr<manager::AudioEffectManager> Pipeline::GetAudioEffectManager() {
  return audio_effect_manager_;
}

std::shared_ptr<manager::DeviceManager> Pipeline::GetDeviceManager() {
  return device_manager_;
}

namespace {

// The shortest period of the volume report.
constexpr unsigned kMinVolumeEvaluationIntervalMs = 100;

std::string FormatLine(const char* name,
                       const audio::DataCallbackFormat& format,
                       const std::string& more = std::string()) {
  return std::string("vexa_api: ") + name + " [" +
         audio::DataCallbackFormatToString(format) + more + "]";
}

}  // namespace

void Pipeline::EnableAudioVolumeEvaluation(bool enable,
                                           unsigned interval_ms,
                                           bool enable_vad,
                                           bool enable_spectrum) {
  LogApi(PipelineApiLine("EnableAudioVolumeEvaluation")
             .AddInt("enable", enable ? 1 : 0)
             .AddInt("interval(ms)", interval_ms)
             .AddBool("enable_vad", enable_vad)
             .AddBool("enable_spectrum", enable_spectrum)
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoEnableAudioVolumeEvaluation,
                         weak_factory_.GetWeakPtr(), enable, interval_ms,
                         enable_vad, enable_spectrum));
}

void Pipeline::DoEnableAudioVolumeEvaluation(bool enable,
                                             unsigned interval_ms,
                                             bool enable_vad,
                                             bool enable_spectrum) {
  audio::AudioDspConfigManager* dsp = audio_engine_->Get3aControlInterface();
  if (!enable || interval_ms == 0) {
    StopVolumeEvaluation();
    if (dsp)
      dsp->SetVadEnabled(false);
    if (local_audio_manager_)
      local_audio_manager_->EnableAudioSpectrumCalculate(false);
    if (remote_audio_manager_)
      remote_audio_manager_->EnableAudioSpectrumCalculate(false);
    return;
  }
  const unsigned interval =
      std::max(interval_ms, kMinVolumeEvaluationIntervalMs);
  // The same period keeps the running report where it is.
  if (interval != volume_evaluation_interval_ms_ ||
      !volume_evaluation_timer_.IsRunning()) {
    volume_evaluation_interval_ms_ = interval;
    volume_evaluation_timer_.Stop();
    volume_evaluation_timer_.Start(
        FROM_HERE, mav_base::TimeDelta::FromMilliseconds(interval),
        mav_base::BindRepeating(&Pipeline::DoReportUserVoiceVolume,
                                weak_factory_.GetWeakPtr()));
  }
  if (dsp)
    dsp->SetVadEnabled(enable_vad);
  if (local_audio_manager_)
    local_audio_manager_->EnableAudioSpectrumCalculate(enable_spectrum);
  if (remote_audio_manager_)
    remote_audio_manager_->EnableAudioSpectrumCalculate(enable_spectrum);
}

void Pipeline::StopVolumeEvaluation() {
  volume_evaluation_interval_ms_ = 0;
  volume_evaluation_timer_.Stop();
}

void Pipeline::DoReportUserVoiceVolume() {
  std::vector<internal::VexaVolumeInfo> volumes;
  if (remote_audio_manager_)
    volumes = remote_audio_manager_->GetVolumeLevels();
  uint32_t total = 0;
  std::set<std::string> listed;
  for (const auto& entry : volumes) {
    listed.insert(entry.user_id);
    total = std::max(total, entry.volume);
  }
  // Users the engine heard without a running stream here, by id.
  if (engine_) {
    for (const auto& [user_id, level] : engine_->GetVolumeLevels()) {
      if (listed.count(user_id))
        continue;
      internal::VexaVolumeInfo entry;
      entry.user_id = user_id;
      entry.volume = level;
      total = std::max(total, level);
      volumes.push_back(std::move(entry));
    }
  }
  internal::VexaVolumeInfo local;
  if (local_audio_manager_) {
    local.volume =
        static_cast<uint16_t>(local_audio_manager_->GetVolumeLevel());
    local.vad = local_audio_manager_->GetVadValue();
    std::span<const float> spectrum =
        local_audio_manager_->GetAudioSpectrumData();
    local.spectrum_data.assign(spectrum.begin(), spectrum.end());
  }
  volumes.push_back(std::move(local));
  PostToClients(mav_base::BindOnce(
      [](std::vector<internal::VexaVolumeInfo> volumes, uint32_t total,
         PipelineClientWrapper* w) { w->OnUserVoiceVolume(volumes, total); },
      std::move(volumes), total));
}

void Pipeline::SetRemoteAudioStreamDataCallbackFormat(
    const std::string& user_id,
    const audio::DataCallbackFormat& format) {
  LogApiLocal(FormatLine("SetRemoteAudioStreamDataCallbackFormat", format,
                         "|user_id:" + user_id));
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             audio::DataCallbackFormat format) {
            if (self && self->remote_audio_manager_)
              self->remote_audio_manager_->SetRemoteStreamDataCallbackFormat(
                  user_id, format);
          },
          weak_factory_.GetWeakPtr(), user_id, format));
}

int Pipeline::SetLocalProcessedAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  LogApiLocal(FormatLine("SetLocalAudioStreamDataCallbackFormat", format));
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             audio::DataCallbackFormat format) {
            if (self && self->local_audio_manager_)
              self->local_audio_manager_
                  ->SetLocalProcessedAudioFrameCallbackFormat(format);
          },
          weak_factory_.GetWeakPtr(), format));
  return 0;
}

int Pipeline::SetCapturedRawAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  LogApiLocal(FormatLine("SetCapturedRawAudioFrameCallbackFormat", format));
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             audio::DataCallbackFormat format) {
            if (!self)
              return;
            if (audio::AudioCallbackInterface* callbacks =
                    self->audio_engine_->GetAudioCallbackInterface()) {
              callbacks->SetCapture3AProcessedDataCallbackFormat(format);
            }
          },
          weak_factory_.GetWeakPtr(), format));
  return 0;
}

int Pipeline::SetMixedPlayAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  LogApiLocal(FormatLine("SetMixedPlayAudioFrameCallbackFormat", format));
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             audio::DataCallbackFormat format) {
            if (!self)
              return;
            if (audio::AudioCallbackInterface* callbacks =
                    self->audio_engine_->GetAudioCallbackInterface()) {
              callbacks->SetPlayoutDataCallbackFormat(format);
            }
          },
          weak_factory_.GetWeakPtr(), format));
  return 0;
}

void Pipeline::EnableAudioFrameNotification(bool enable) {
  LogApiLocal(PipelineApiLine("EnableAudioFrameNotification")
                  .AddBool("enable", enable)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoEnableAudioFrameNotification,
                         weak_factory_.GetWeakPtr(), enable));
}

void Pipeline::DoEnableAudioFrameNotification(bool enable) {
  std::vector<std::string> users;
  for (const auto& [user_id, info] : remote_users_)
    users.push_back(user_id);
  audio_frame_notification_ = enable;
  audio::AudioCallbackInterface* callbacks =
      audio_engine_->GetAudioCallbackInterface();
  PipelineAudioDataFaces* faces = enable ? &audio_data_faces_ : nullptr;
  if (callbacks) {
    if (enable) {
      callbacks->AddCapture3AProcessedDataCallback(&audio_data_faces_);
      callbacks->AddPlayoutDataCallback(&audio_data_faces_);
      callbacks->AddMixAllDataCallback(&audio_data_faces_);
    } else {
      callbacks->RemoveCapture3AProcessedDataCallback(&audio_data_faces_);
      callbacks->RemovePlayoutDataCallback(&audio_data_faces_);
      callbacks->RemoveMixAllDataCallback(&audio_data_faces_);
    }
  }
  if (local_audio_manager_)
    local_audio_manager_->SetLocalAudioStreamDataCallback(faces);
  if (remote_audio_manager_) {
    for (const std::string& user_id : users)
      remote_audio_manager_->SetRemoteStreamDataCallback(user_id, faces);
  }
}

void Pipeline::ShowDebugView(bool show) {
  // The dashboard manager locks itself.
  dashboard_manager_->ShowDashboard(show);
}

void Pipeline::EnableBlackStream(StreamType type,
                                 video::VideoCaptureParams params,
                                 bool enable) {
  LogApiLocal(PipelineApiLine("EnableBlackStream")
                  .AddStreamType("stream_type", type)
                  .AddInt("enable", enable)
                  .AddInt("source", params.source)
                  .AddInt("width", params.width.value_or(0))
                  .AddInt("height", params.height.value_or(0))
                  .ToString());
  if (!CheckVideoStreamType(logger_, ToString(), type))
    return;
  // Black frames always ride on the big stream.
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           video::VideoCaptureParams params, bool enable) {
                          if (self) {
                            self->local_video_manager_->EnableBlackFrame(
                                internal::kVexaVideoStreamTypeBig, params,
                                enable);
                          }
                        },
                        weak_factory_.GetWeakPtr(), std::move(params), enable));
}

void Pipeline::ConnectOtherRoom(const std::string& json) {
  mav_base::Optional<mav_base::Value> value =
      mav_base::JSONReader::Read(json, mav_base::JSON_PARSE_RFC, 200);
  if (!value) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__,
               true, this)
            .stream()
        << "ConnectOtherRoom Param is not json string.";
    return;
  }
  mav_base::Optional<int> room_id;
  mav_base::Optional<int> connect_room_id;
  mav_base::Optional<int> connected_room_id;
  const std::string* sign = nullptr;
  const std::string* str_room_id = nullptr;
  const std::string* user_id = nullptr;
  const std::string* connect_str_room_id = nullptr;
  const std::string* connected_str_room_id = nullptr;
  if (value->is_dict()) {
    room_id = value->FindIntKey("roomId");
    connect_room_id = value->FindIntKey("connectRoomId");
    connected_room_id = value->FindIntKey("connectedRoomId");
    sign = value->FindStringKey("sign");
    str_room_id = value->FindStringKey("strRoomId");
    user_id = value->FindStringKey("userId");
    connect_str_room_id = value->FindStringKey("connectStrRoomId");
    connected_str_room_id = value->FindStringKey("connectedStrRoomId");
  }
  ::vexa::CrossRoomLinkMicParams params;
  if (sign)
    params.sign = *sign;
  if (user_id && (room_id || str_room_id)) {
    params.link_type = ::vexa::kCrossRoomLinkUser;
    params.numeric_room_id = room_id.has_value();
    params.destination_room_id =
        room_id ? std::to_string(*room_id) : *str_room_id;
    params.user_id = *user_id;
  } else if ((connect_room_id && connected_room_id) ||
             (connect_str_room_id && connected_str_room_id)) {
    params.link_type = ::vexa::kCrossRoomLinkRoom;
    params.numeric_room_id = connect_room_id && connected_room_id;
    params.origin_room_id = params.numeric_room_id
                                ? std::to_string(*connect_room_id)
                                : *connect_str_room_id;
    params.destination_room_id = params.numeric_room_id
                                     ? std::to_string(*connected_room_id)
                                     : *connected_str_room_id;
  } else {
    constexpr char kReason[] = "none user or room param";
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__,
               true, this)
            .stream()
        << kReason << " param invalid";
    PostToClients(mav_base::BindOnce(
        [](std::string message, PipelineClientWrapper* w) {
          w->OnError(static_cast<PipelineClient::ZyMavelError>(-2), message);
        },
        std::string("[API][ConnectOtherRoom]:invalid param ") + kReason));
    return;
  }
  std::string description;
  if (params.link_type == ::vexa::kCrossRoomLinkUser) {
    description =
        "link type:user|destination_room_id:" + params.destination_room_id +
        "|user_id:" + params.user_id;
  } else {
    description =
        "link type:room|destination_room_id:" + params.destination_room_id +
        "|origin_room_id:" + params.origin_room_id;
  }
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdConnectOtherRoom));
  LogApi(PipelineApiLine("ConnectOtherRoom").ToString() + "[" + description +
         "]");
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           ::vexa::CrossRoomLinkMicParams params) {
                          if (self && self->engine_)
                            self->engine_->JoinOtherRoom(params);
                        },
                        weak_factory_.GetWeakPtr(), std::move(params)));
}

void Pipeline::DisconnectOtherRoom() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdDisconnectOtherRoom));
  LogApi(PipelineApiLine("DisconnectOtherRoom").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self) {
            if (self && self->engine_) {
              self->engine_->LeaveOtherRoom(::vexa::CrossRoomLinkMicParams());
            }
          },
          weak_factory_.GetWeakPtr()));
}

void Pipeline::StartPublishing(const std::string& stream_id, StreamType type) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishing));
  LogApi(PipelineApiLine("StartPublishing")
             .Add("stream_id", stream_id)
             .AddStreamType("stream_type", type)
             .ToString());
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               true, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, std::string id,
                           ::vexa::StreamType type) {
                          if (self && self->engine_)
                            self->engine_->StartCdnPublishing(id, type);
                        },
                        weak_factory_.GetWeakPtr(), stream_id,
                        TransferVexaVideoStreamType(type)));
}

void Pipeline::StopPublishing() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishing));
  LogApi(PipelineApiLine("StopPublishing").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self) {
                          if (self && self->engine_)
                            self->engine_->StopCdnPublishing();
                        },
                        weak_factory_.GetWeakPtr()));
}

void Pipeline::StartPublishCDNStream(
    const ::vexa::ThirdPartyCdnConfig& config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishCDNStream));
  LogApi(PipelineApiLine("StartPublishCDNStream")
             .AddInt("appid", config.app_id)
             .AddInt("bizid", config.biz_id)
             .Add("url", config.url)
             .Add("stream_id", config.stream_id)
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           ::vexa::ThirdPartyCdnConfig config) {
                          if (self && self->engine_)
                            self->engine_->StartThirdPartyCdnPublishing(config);
                        },
                        weak_factory_.GetWeakPtr(), config));
}

void Pipeline::StopPublishCDNStream() {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishCDNStream));
  LogApi(PipelineApiLine("StopPublishCDNStream").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self) {
                          if (self && self->engine_)
                            self->engine_->StopThirdPartyCdnPublishing();
                        },
                        weak_factory_.GetWeakPtr()));
}

void Pipeline::SetMixTranscodingConfig(
    std::unique_ptr<::vexa::MixedTranscodingConfig> config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetMixTranscodingConfig));
  LogApi(PipelineApiLine("SetMixTranscodingConfig")
             .Add("config", config ? config->ToString() : "nullptr")
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             std::unique_ptr<::vexa::MixedTranscodingConfig> config) {
            if (!self || !self->engine_)
              return;
            if (config)
              self->engine_->StartMixedTranscoding(*config);
            else
              self->engine_->StopMixedTranscoding();
          },
          weak_factory_.GetWeakPtr(), std::move(config)));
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

void Pipeline::GetCaptureInfo(
    StreamType type,
    mav_base::OnceCallback<void(scoped_refptr<video::ScopedVideoProducer>,
                                video::VideoSourceType)> callback) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               true, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             mav_base::OnceCallback<void(
                 scoped_refptr<video::ScopedVideoProducer>,
                 video::VideoSourceType)> callback) {
            if (!self || !self->local_video_manager_ || !callback)
              return;
            // The small and the custom stream have no stream of their own.
            std::shared_ptr<LocalVideoStream> stream =
                self->local_video_manager_->GetVideoStream(type);
            if (!stream)
              return;
            std::move(callback).Run(stream->GetVideoProducer(),
                                    stream->GetCaptureSource());
          },
          weak_factory_.GetWeakPtr(), type, std::move(callback)));
}

void Pipeline::SetCaptureInfo(
    StreamType type,
    mav_base::Optional<video::VideoSourceType> source,
    scoped_refptr<video::ScopedVideoProducer> producer) {
  if (!IsValidVideoStreamType(type)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               true, this)
            .stream()
        << IllegalStreamTypeText(ToString(), type);
    return;
  }
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, StreamType type,
             mav_base::Optional<video::VideoSourceType> source,
             scoped_refptr<video::ScopedVideoProducer> producer) {
            if (!self || !self->local_video_manager_)
              return;
            if (std::shared_ptr<LocalVideoStream> stream =
                    self->local_video_manager_->GetVideoStream(type)) {
              stream->SetCaptureInfo(source, std::move(producer));
            }
          },
          weak_factory_.GetWeakPtr(), type, source, std::move(producer)));
}

bool Pipeline::CheckCanSendMsg(uint64_t bytes) {
  if (role_ == internal::kVexaRoleAudience) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
               true, this)
            .stream()
        << ToString() << " ignore send msg for audience.";
    return false;
  }
  if (message_budget_.TryTake(bytes))
    return true;
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
             true, this)
          .stream()
      << ToString() << " send too many msg.";
  return false;
}

bool Pipeline::SendCustomCmdMsg(unsigned cmd_id,
                                const std::string& data,
                                bool reliable,
                                bool ordered) {
  if (!CheckCanSendMsg(data.size()))
    return false;
  ::vexa::CustomMessageParams params;
  params.stream_id = cmd_id;
  params.message = data;
  params.reliable = reliable;
  params.ordered = ordered;
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           ::vexa::CustomMessageParams params) {
                          if (self && self->engine_)
                            self->engine_->SendCustomMessage(params);
                        },
                        weak_factory_.GetWeakPtr(), std::move(params)));
  return true;
}

bool Pipeline::SendSEIMsg(const CopyOnWriteBuffer& data, int repeat_count) {
  if (repeat_count >= 0) {
    // In 64 bits: a large repeat count must not wrap to a small figure.
    const uint64_t bytes = static_cast<uint64_t>(data.size()) *
                           static_cast<uint64_t>(repeat_count);
    if (!CheckCanSendMsg(bytes))
      return false;
    RunOrPostToRunner(*runner_, FROM_HERE,
                      mav_base::BindOnce(
                          [](mav_base::WeakPtr<Pipeline> self,
                             CopyOnWriteBuffer data, int repeat_count) {
                            if (self && self->local_video_manager_) {
                              self->local_video_manager_->SendSEIMsg(
                                  data, repeat_count);
                            }
                          },
                          weak_factory_.GetWeakPtr(), data, repeat_count));
    return true;
  }
  // -1 to -5 drive the local custom-data stream and the remote ones; they
  // are not messages, so they neither count nor report success.
  if (repeat_count == -1 || repeat_count == -2) {
    const bool mute = repeat_count == -2;
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(
            [](mav_base::WeakPtr<Pipeline> self, bool mute) {
              if (!self)
                return;
              self->LogApi(std::string(mute ? "Mute" : "Unmute") +
                           " CustomData");
              if (self->local_video_manager_) {
                self->local_video_manager_->Mute(
                    internal::kVexaVideoStreamTypeCustom, mute);
              }
            },
            weak_factory_.GetWeakPtr(), mute));
  } else if (repeat_count == -3) {
    RunOrPostToRunner(*runner_, FROM_HERE,
                      mav_base::BindOnce(
                          [](mav_base::WeakPtr<Pipeline> self,
                             CopyOnWriteBuffer data) {
                            if (self && self->local_video_manager_)
                              self->local_video_manager_->SendCustomData(data);
                          },
                          weak_factory_.GetWeakPtr(), data));
  } else if (repeat_count == -4 || repeat_count == -5) {
    // The data names the remote user whose custom-data stream is muted.
    std::string user_id(reinterpret_cast<const char*>(data.cdata()),
                        data.size());
    const bool mute = repeat_count == -4;
    RunOrPostToRunner(
        *runner_, FROM_HERE,
        mav_base::BindOnce(
            [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
               bool mute) {
              if (!self)
                return;
              constexpr StreamType kCustom =
                  internal::kVexaVideoStreamTypeCustom;
              const ::vexa::StreamType engine_type =
                  TransferVexaVideoStreamType(kCustom);
              if (self->remote_video_manager_) {
                self->remote_video_manager_->MuteChannel(
                    RemoteVideoChannelId(user_id, kCustom), mute);
              }
              if (!self->engine_)
                return;
              self->engine_->AddMonitorEvent(
                  CreateEventReport(4014, user_id, mute ? 1u : 0u,
                                    mav_base::nullopt, engine_type));
              if (mute)
                self->engine_->Unsubscribe(user_id, engine_type, false);
              else
                self->engine_->Subscribe(user_id, engine_type, false);
            },
            weak_factory_.GetWeakPtr(), std::move(user_id), mute));
  }
  return false;
}

int Pipeline::StartAudioRecording(
    const internal::VexaAudioRecordingParams& params) {
  LogApiLocal(PipelineApiLine("StartAudioRecording")
                  .Add("file_path", params.file_path)
                  .AddInt("content", params.recording_content)
                  .ToString());
  return recording_wrapper_ ? recording_wrapper_->StartAudioRecording(params)
                            : -1;
}

void Pipeline::StopAudioRecording() {
  LogApiLocal(PipelineApiLine("StopAudioRecording").ToString());
  if (recording_wrapper_)
    recording_wrapper_->StopAudioRecording();
}

void Pipeline::StartLocalRecording(
    const internal::VexaLocalRecordingParams& params) {
  LogApiLocal(PipelineApiLine("StartLocalRecording")
                  .Add("storage_path", params.file_path)
                  .AddInt("progress_callback_interval", params.interval)
                  .AddInt("record_type", params.record_type)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             internal::VexaLocalRecordingParams params) {
            if (self && self->recording_wrapper_)
              self->recording_wrapper_->StartLocalRecording(params);
          },
          weak_factory_.GetWeakPtr(), params));
}

void Pipeline::StopLocalRecording() {
  LogApiLocal(PipelineApiLine("StopLocalRecording").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self) {
                          if (self && self->recording_wrapper_)
                            self->recording_wrapper_->StopLocalRecording();
                        },
                        weak_factory_.GetWeakPtr()));
}

int Pipeline::StartSpeedTest(const ::vexa::SpeedTestParams& params) {
  if (params.user_id.empty() || params.user_sig.empty())
    return -1;
  LogApiLocal(
      PipelineApiLine("StartSpeedTest")
          .AddInt("sdkAppId", params.sdk_app_id)
          .Add("userId", params.user_id)
          .AddInt("expectedUpBandwidth", params.expected_up_bandwidth)
          .AddInt("expectedDownBandwidth", params.expected_down_bandwidth)
          .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, ::vexa::SpeedTestParams params) {
            if (self && self->engine_)
              self->engine_->StartSpeedTest(params);
          },
          weak_factory_.GetWeakPtr(), params));
  return 0;
}

void Pipeline::StopSpeedTest() {
  LogApiLocal(PipelineApiLine("StopSpeedTest").ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self) {
                          if (self && self->engine_)
                            self->engine_->StopSpeedTest();
                        },
                        weak_factory_.GetWeakPtr()));
}

void Pipeline::StartPublishMediaStream(
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStartPublishMediaStream));
  LogApi(PipelineApiLine("StartPublishMediaStream")
             .Add("PublishTarget", target.ToString())
             .Add("StreamEncoderParam",
                  encoder_param ? encoder_param->ToString() : "null")
             .Add("StreamMixingConfig",
                  mixing_config ? mixing_config->ToString() : "null")
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, ::vexa::PublishTarget target,
             std::shared_ptr<::vexa::StreamEncoderParam> encoder,
             std::shared_ptr<::vexa::StreamMixingConfig> mixing) {
            if (self && self->engine_)
              self->engine_->StartPublishMediaStream(target, encoder, mixing);
          },
          weak_factory_.GetWeakPtr(), target, encoder_param, mixing_config));
}

void Pipeline::UpdatePublishMediaStream(
    const std::string& task_id,
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdUpdatePublishMediaStream));
  LogApi(PipelineApiLine("UpdatePublishMediaStream")
             .Add("task_id", task_id)
             .Add("PublishTarget", target.ToString())
             .Add("StreamEncoderParam",
                  encoder_param ? encoder_param->ToString() : "null")
             .Add("StreamMixingConfig",
                  mixing_config ? mixing_config->ToString() : "null")
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::string task_id, ::vexa::PublishTarget target,
                           std::shared_ptr<::vexa::StreamEncoderParam> encoder,
                           std::shared_ptr<::vexa::StreamMixingConfig> mixing) {
                          if (self && self->engine_) {
                            self->engine_->UpdatePublishMediaStream(
                                task_id, target, encoder, mixing);
                          }
                        },
                        weak_factory_.GetWeakPtr(), task_id, target,
                        encoder_param, mixing_config));
}

void Pipeline::StopPublishMediaStream(const std::string& task_id) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopPublishMediaStream));
  LogApi(PipelineApiLine("StopPublishMediaStream")
             .Add("task_id", task_id)
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string task_id) {
            if (self && self->engine_)
              self->engine_->StopPublishMediaStream(task_id);
          },
          weak_factory_.GetWeakPtr(), task_id));
}

void Pipeline::QueryBeautyInterface(void** out) {
  *out = static_cast<BeautyInterface*>(&beauty_);
}

void Pipeline::OnCustomMessageSent(uint32_t stream_id, uint32_t sequence) {}

// static
internal::VexaStatistics Pipeline::ToVexaStatistics(
    const ::vexa::VexaStats& stats) {
  // The two records keep their scalars in different orders: copied by
  // meaning, never by position.
  internal::VexaStatistics out;
  out.up_loss = stats.up_loss;
  out.down_loss = stats.down_loss;
  out.app_cpu = stats.app_cpu;
  out.system_cpu = stats.system_cpu;
  out.rtt = stats.rtt;
  out.gateway_rtt = stats.gateway_rtt;
  out.received_bytes = stats.received_bytes;
  out.sent_bytes = stats.sent_bytes;
  for (const ::vexa::VexaRemoteStats& in : stats.remote_stats) {
    internal::VexaRemoteStatistics r;
    r.user_id = in.user_id;
    r.audio_packet_loss = in.audio_packet_loss;
    r.video_packet_loss = in.video_packet_loss;
    r.width = in.width;
    r.height = in.height;
    r.frame_rate = in.frame_rate;
    r.video_bitrate = in.video_bitrate;
    r.audio_sample_rate = in.audio_sample_rate;
    r.audio_bitrate = in.audio_bitrate;
    r.jitter_buffer_delay = in.jitter_buffer_delay;
    r.point2point_delay = in.point_to_point_delay;
    r.audio_total_block_time = in.audio_total_block_time;
    r.audio_block_rate = in.audio_block_rate;
    r.video_total_block_time = in.video_total_block_time;
    r.video_block_rate = in.video_block_rate;
    r.remote_network_uplink_loss = in.remote_network_uplink_loss;
    r.remote_network_rtt = in.remote_network_rtt;
    r.stream_type =
        ToVexaStreamType(static_cast<::vexa::StreamType>(in.stream_type));
    out.remote_statistics.push_back(std::move(r));
  }
  for (const ::vexa::VexaLocalStats& in : stats.local_stats) {
    internal::VexaLocalStatistics l;
    l.width = in.width;
    l.height = in.height;
    l.frame_rate = in.frame_rate;
    l.video_bitrate = in.video_bitrate;
    l.audio_sample_rate = in.audio_sample_rate;
    l.audio_bitrate = in.audio_bitrate;
    l.stream_type =
        ToVexaStreamType(static_cast<::vexa::StreamType>(in.stream_type));
    // The lowest flagged fault wins.
    const uint32_t flags = in.audio_capture_flags;
    l.audio_capture_state = (flags & 1)   ? 1
                            : (flags & 2) ? 2
                            : (flags & 4) ? 3
                                          : 0;
    out.local_statistics.push_back(l);
  }
  return out;
}

// static
::vexa::AudioDeviceStats Pipeline::ToAudioDeviceStats(
    const audio::AudioStats& stats) {
  auto optional = [](const std::optional<int32_t>& value) {
    return value ? ::vexa::OptU32(static_cast<uint32_t>(*value))
                 : ::vexa::OptU32();
  };
  ::vexa::AudioDeviceStats out;
  out.values[0] = static_cast<uint32_t>(stats.capture_energy);
  out.values[1] = static_cast<uint32_t>(stats.playout_energy);
  out.values[2] = static_cast<uint32_t>(stats.capture_health_ms);
  out.values[3] = static_cast<uint32_t>(stats.playout_health_ms);
  out.values[4] = static_cast<uint32_t>(stats.playout_buffer_ms);
  out.values[5] = optional(stats.abnormal_detect_flags);
  out.values[6] = optional(stats.echo_leak_count);
  out.values[7] = optional(stats.dsp_reset_count);
  return out;
}

void Pipeline::OnStatsCollected(const ::vexa::VexaStats& stats) {
  PostToClients(mav_base::BindOnce(
      [](internal::VexaStatistics statistics, PipelineClientWrapper* w) {
        w->OnStatsCollected(statistics);
      },
      ToVexaStatistics(stats)));
  dashboard_manager_->SetStatus(stats);
}

::vexa::AudioDeviceStats Pipeline::GetAudioDeviceStats() {
  // Taking the snapshot starts the engine's next measuring period.
  return ToAudioDeviceStats(audio_engine_->GetStats());
}

void Pipeline::OnNetworkQuality(
    const std::vector<::vexa::VexaQualityInfo>& quality) {
  PostToClients(mav_base::BindOnce(
      [](std::vector<::vexa::VexaQualityInfo> quality,
         PipelineClientWrapper* w) { w->OnNetworkQuality(quality); },
      quality));
}

namespace {

// "[code:N|msg:TEXT]" of the device's error and warning lines.
std::string DeviceEventText(int code, const audio::AudioEventMsg& msg) {
  return "[code:" + std::to_string(code) + "|msg:" + msg.ToString() + "]";
}

std::string ParamsText(const audio::AudioMetadata& params) {
  return "[sample rate:" + std::to_string(params.sample_rate) +
         "|channel:" + std::to_string(params.channels) + "]";
}

// The faces know only the earpiece apart from the other routes.
manager::internal::AudioRoute ToClientRoute(audio::AudioRouteType type) {
  return type == audio::kAudioRouteEarPhone
             ? manager::internal::kAudioRouteEarpiece
             : manager::internal::kAudioRouteSpeakerphone;
}

// Device errors after which the microphone no longer runs.
bool StopsTheMicrophone(int code) {
  return code == -1319 || code == -1318 || code == -1317 || code == -1302;
}

constexpr int kMicPermissionDenied = -1317;
constexpr int kCaptureInterruptedWarning = 1203;

}  // namespace

void Pipeline::DoAddDeviceEvent(uint32_t id,
                                uint32_t first,
                                mav_base::Optional<uint32_t> second) {
  if (engine_created_) {
    engine_->AddMonitorEvent(CreateEventReport(
        id, std::string(), first, second, static_cast<::vexa::StreamType>(0)));
  }
}

void Pipeline::ClearMicRunningFlag() {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoSetModuleRunningFlag,
                         weak_factory_.GetWeakPtr(),
                         static_cast<int>(ExitRoomHelper::kStartMic), false));
}

void Pipeline::LogDeviceEvent(const char* name, const std::string& text) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, true,
             this)
          .stream()
      << kLogTag << " " << name << " " << text;
  LocalDashboardLog(::vexa::kStreamTypeAudio, text);
}

void Pipeline::OnAudioError(audio::ZyMavelError error,
                            const audio::AudioEventMsg& msg) {
  const std::string text = DeviceEventText(error, msg);
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__, true,
             this)
          .stream()
      << "vexa_api: OnAudioError " << text;
  LocalDashboardLog(::vexa::kStreamTypeAudio, "OnAudioError " + text);
  if (error == kMicPermissionDenied)
    DoAddDeviceEvent(2002, 4, mav_base::nullopt);
  if (StopsTheMicrophone(error))
    ClearMicRunningFlag();
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnError(static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      static_cast<int>(error), msg.message));
}

void Pipeline::OnAudioWarning(audio::ZyMavelWarning warning,
                              const audio::AudioEventMsg& msg) {
  const std::string text = DeviceEventText(warning, msg);
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
             true, this)
          .stream()
      << "vexa_api: OnAudioWarning " << text;
  LocalDashboardLog(::vexa::kStreamTypeAudio, "OnAudioWarning " + text);
  if (warning == kCaptureInterruptedWarning) {
    DoAddDeviceEvent(2002, 4, mav_base::nullopt);
    ClearMicRunningFlag();
  }
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     mav_base::Value(mav_base::Value::Type::DICTIONARY));
      },
      static_cast<int>(warning), msg.message));
}

void Pipeline::OnAudioCaptureStarted(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  AddApiKeyPathPoint(::vexa::KeyPathPoint(
      30010, static_cast<uint64_t>(mav_base::TimeTicks::NowMs())));
  PostToClients(
      mav_base::BindOnce([](PipelineClientWrapper* w) { w->OnMicDidReady(); }));
}

void Pipeline::OnAudioCaptureStopped(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kLogTag << "set stop local audio flag";
  // In this order, so that the exit completion sees the microphone stopped.
  ClearMicRunningFlag();
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoExitRoomByRunningModule,
                                       weak_factory_.GetWeakPtr()));
}

void Pipeline::OnAudioPlayoutStarted(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnAudioPlayoutStopped(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnAudioCaptureParamsChanged(const audio::AudioMetadata& params) {
  const std::string text = ParamsText(params);
  LogApi("vexa_api: OnAudioCaptureParamsChanged " + text);
  LocalDashboardLog(::vexa::kStreamTypeAudio,
                    "OnAudioCaptureParamsChanged " + text);
  DoAddDeviceEvent(3008, static_cast<uint32_t>(params.sample_rate),
                   static_cast<uint32_t>(params.channels));
}

void Pipeline::OnAudioPlayoutParamsChanged(const audio::AudioMetadata& params) {
  const std::string text = ParamsText(params);
  LogApi("vexa_api: OnAudioPlayoutParamsChanged " + text);
  LocalDashboardLog(::vexa::kStreamTypeAudio,
                    "OnAudioPlayoutParamsChanged " + text);
  DoAddDeviceEvent(3009, static_cast<uint32_t>(params.sample_rate),
                   static_cast<uint32_t>(params.channels));
}

void Pipeline::OnAudioDeviceChanged(const audio::AudioEventMsg& msg,
                                    audio::AudioRouteType from,
                                    audio::AudioRouteType to) {
  LogDeviceEvent(__func__, msg.ToString());
  PostToClients(mav_base::BindOnce(
      [](manager::internal::AudioRoute route,
         manager::internal::AudioRoute previous,
         PipelineClientWrapper* w) { w->OnAudioRouteChanged(route, previous); },
      ToClientRoute(to), ToClientRoute(from)));
  if (from == audio::kAudioRouteWiredHeadset &&
      to != audio::kAudioRouteWiredHeadset) {
    DoAddDeviceEvent(1001, 0, mav_base::nullopt);
  } else if (from == audio::kAudioRouteBluetoothHeadset &&
             to != audio::kAudioRouteBluetoothHeadset) {
    DoAddDeviceEvent(1002, 0, mav_base::nullopt);
  }
  switch (to) {
    case audio::kAudioRouteEarPhone:
      DoAddDeviceEvent(3004, 1, mav_base::nullopt);
      break;
    case audio::kAudioRouteSpeakerPhone:
      DoAddDeviceEvent(3004, 0, mav_base::nullopt);
      break;
    case audio::kAudioRouteWiredHeadset:
      DoAddDeviceEvent(1001, 1, mav_base::nullopt);
      break;
    case audio::kAudioRouteBluetoothHeadset:
      DoAddDeviceEvent(1002, 1, mav_base::nullopt);
      break;
    default:
      break;
  }
}

void Pipeline::OnAudioDeviceVolumeChanged(const audio::AudioEventMsg& msg,
                                          int volume) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnAudioSystemVolumeTypeChanged(const audio::AudioEventMsg& msg,
                                              bool voip) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnAudioInterrupted(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  DoAddDeviceEvent(2003, 2, mav_base::nullopt);
}

void Pipeline::OnAudioResumedFromInterruption(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  DoAddDeviceEvent(2003, 0, mav_base::nullopt);
}

void Pipeline::OnAudioRestarted(const audio::AudioEventMsg& msg, bool success) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnOtherAudioAppPlayStateChanged(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnLocalRecordBegin(int32_t code, const std::string& path) {
  LogApi(PipelineApiLine("OnLocalRecordingStart")
             .AddInt("error_code", code)
             .Add("storage_path", path)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int32_t code, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecordBegin(code, path);
      },
      code, path));
}

void Pipeline::OnLocalRecording(int64_t duration_ms, const std::string& path) {
  PostToClients(mav_base::BindOnce(
      [](int64_t duration_ms, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecording(duration_ms, path);
      },
      duration_ms, path));
}

void Pipeline::OnLocalRecordComplete(int32_t code, const std::string& path) {
  LogApi(PipelineApiLine("OnLocalRecordingComplete")
             .AddInt("error_code", code)
             .Add("storage_path", path)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int32_t code, std::string path, PipelineClientWrapper* w) {
        w->OnLocalRecordComplete(code, path);
      },
      code, path));
}

void Pipeline::OnAudioRecordingFailed(int32_t code) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__, true,
             this)
          .stream()
      << PipelineApiLine("OnAudioRecordingFailed")
             .AddInt("error", code)
             .ToString();
  PostToClients(mav_base::BindOnce([](PipelineClientWrapper* w) {
    w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(7001),
                 "audio recording failed",
                 mav_base::Value(mav_base::Value::Type::DICTIONARY));
  }));
}

void Pipeline::SetCaptureParams(const video::VideoCaptureParams& params) {
  SetCaptureParams(internal::kVexaVideoStreamTypeBig, params);
}

void Pipeline::SetCameraFocusPosition(int x, int y) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self, int x, int y) {
                          if (!self)
                            return;
                          if (auto producer = LocalProducerOf(
                                  self->local_video_manager_.get(),
                                  internal::kVexaVideoStreamTypeBig))
                            producer->SetCameraFocusPosition(x, y);
                        },
                        weak_factory_.GetWeakPtr(), x, y));
}

void Pipeline::OnFirstVideoFrame(const std::string& user_id,
                                 uint32_t width,
                                 uint32_t height) {
  LogApiLocal(PipelineApiLine("OnFirstVideoFrame")
                  .Add("user_id", user_id)
                  .AddInt("width", width)
                  .AddInt("height", height)
                  .ToString());
  // The device manager reports only the main stream's first frame.
  PostToClients(mav_base::BindOnce(
      [](std::string user_id, uint32_t width, uint32_t height,
         PipelineClientWrapper* w) {
        w->OnFirstVideoFrame(user_id, internal::kVexaVideoStreamTypeBig, width,
                             height);
      },
      user_id, width, height));
}

void Pipeline::OnWarning(int code, const std::string& message) {
  LogApiLocal(PipelineApiLine("OnWarning")
                  .AddInt("code", code)
                  .Add("msg", message)
                  .ToString());
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     mav_base::Value());
      },
      code, message));
}

void Pipeline::OnCameraDeviceAdd(const std::string& device_id) {}

void Pipeline::OnCameraDeviceRemove(const std::string& device_id) {}

void Pipeline::OnCameraStateChanged(const std::string& device_id, int state) {}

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

void Pipeline::LogPublishResult(const PipelineApiLine& line,
                                const std::string& name,
                                bool online) {
  if (online)
    LogApi(line.ToString());
  else
    LogApiLocal(line.ToString());
  LocalDashboardLog(::vexa::kStreamTypeAudio, name + " " + line.FieldsText());
}

void Pipeline::SetNetworkQosParam(const internal::VexaNetworkQosParam& param) {
  AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetNetworkQosParam,
                                         std::to_string(param.preference)));
  LogApi(PipelineApiLine("SetQosConfigParams")
             .Add("preference",
                  internal::VexaVideoQosPreferenceToString(param.preference))
             .Add("controlMode",
                  internal::VexaQosControlModeToString(param.control_mode))
             .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoSetNetworkQosParam,
                                       weak_factory_.GetWeakPtr(), param));
}

void Pipeline::DoSetNetworkQosParam(internal::VexaNetworkQosParam param) {
  const uint32_t preference =
      static_cast<uint32_t>(TransferVexaVideoQosPreference(param.preference));
  qos_params_.control_mode = 1;
  if (qos_params_.preference.value_or(0) == preference)
    return;
  qos_params_.preference = preference;
  if (engine_)
    engine_->SetQosConfigParams(qos_params_);
  AddQosConfigParamsChangeEvent();
}

void Pipeline::AddQosConfigParamsChangeEvent() {
  if (!engine_)
    return;
  const uint32_t first =
      qos_params_.control_mode * 100 + qos_params_.preference.value_or(0);
  engine_->AddMonitorEvent(CreateEventReport(
      6001, std::string(), first, static_cast<uint32_t>(app_scene_.load()),
      ::vexa::kStreamTypeAudio));
}

void Pipeline::OnRemoteChannelAdded(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::HandleRemoteChannelAdded,
                         weak_factory_.GetWeakPtr(), std::move(channel)));
}

void Pipeline::OnRemoteChannelRemoved(
    scoped_refptr<::vexa::RemoteChannel> channel,
    ::vexa::RemoveReason reason) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::HandleRemoteChannelRemoved,
                                       weak_factory_.GetWeakPtr(),
                                       std::move(channel), reason));
}

void Pipeline::OnRemoteVideoChannelSwitched(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::HandleRemoteVideoChannelSwitched,
                         weak_factory_.GetWeakPtr(), std::move(channel)));
}

void Pipeline::OnLocalChannelAdded(
    scoped_refptr<::vexa::LocalChannel> channel) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::HandleLocalChannelAdded,
                         weak_factory_.GetWeakPtr(), std::move(channel)));
}

void Pipeline::OnLocalChannelRemoved(
    scoped_refptr<::vexa::LocalChannel> channel) {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::HandleLocalChannelRemoved,
                         weak_factory_.GetWeakPtr(), std::move(channel)));
}

void Pipeline::OnJoinRoomServerConfig(
    const ::vexa::JoinRoomServerConfig& config) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::HandleJoinRoomServerConfig,
                                       weak_factory_.GetWeakPtr(), config));
}

void Pipeline::HandleRemoteChannelAdded(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  if (channel->GetType() == ::vexa::kStreamTypeAudio) {
    if (remote_audio_manager_) {
      const std::string user_id = channel->GetId().user_id;
      remote_audio_manager_->AddNetworkChannel(std::move(channel));
      remote_audio_manager_->SetRemoteStreamDataCallback(
          user_id, audio_frame_notification_ ? &audio_data_faces_ : nullptr);
    }
    return;
  }
  if (remote_video_manager_)
    remote_video_manager_->AddNetworkChannel(std::move(channel));
}

void Pipeline::HandleRemoteChannelRemoved(
    scoped_refptr<::vexa::RemoteChannel> channel,
    ::vexa::RemoveReason reason) {
  if (channel->GetType() == ::vexa::kStreamTypeAudio) {
    if (remote_audio_manager_) {
      remote_audio_manager_->RemoveNetworkChannel(channel->GetId());
      remote_audio_manager_->SetRemoteStreamDataCallback(
          channel->GetId().user_id, nullptr);
    }
    return;
  }
  if (remote_video_manager_)
    remote_video_manager_->RemoveNetworkChannel(channel->GetId(), reason);
}

void Pipeline::HandleRemoteVideoChannelSwitched(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  if (remote_video_manager_)
    remote_video_manager_->SwitchNetworkChannel(std::move(channel));
}

void Pipeline::HandleLocalChannelAdded(
    scoped_refptr<::vexa::LocalChannel> channel) {
  const ::vexa::StreamType type = channel->GetType();
  if (type == ::vexa::kStreamTypeAudio && local_audio_manager_)
    local_audio_manager_->SetNetworkChannel(std::move(channel));
  dashboard_manager_->AddDashboard(dashboard_manager_->GetDashboardLocalUser(),
                                   type);
}

void Pipeline::HandleLocalChannelRemoved(
    scoped_refptr<::vexa::LocalChannel> channel) {
  const ::vexa::StreamType type = channel->GetType();
  if (type == ::vexa::kStreamTypeAudio && local_audio_manager_)
    local_audio_manager_->SetNetworkChannel(nullptr);
  dashboard_manager_->RemoveDashboard(
      dashboard_manager_->GetDashboardLocalUser(), type);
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

void Pipeline::HandleKickOutByServer(int code, std::string message) {
  exit_helper_.exit_code = code;
  exit_helper_.exit_message = std::move(message);
  DoLeaveRoom();
}

void Pipeline::OnMixedTranscodingStarted(::vexa::NetworkError code,
                                         const std::string& message) {
  LogApi(PipelineApiLine("OnMixedTranscodingStarted")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSetMixTranscodingConfig(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnMixedTranscodingStopped(::vexa::NetworkError code,
                                         const std::string& message) {
  LogApi(PipelineApiLine("OnMixedTranscodingStopped")
             .AddInt("code", code)
             .Add("msg", message)
             .ToString());
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnSetMixTranscodingConfig(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnCdnPublishingStarted(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {
  LogPublishResult(PipelineApiLine("OnCdnPublishingStarted")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("stream_type", EngineStreamTypeName(type)),
                   "OnCdnPublishingStarted", true);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStartPublishing(static_cast<PipelineClient::ZyMavelError>(code),
                             message);
      },
      code, message));
}

void Pipeline::OnCdnPublishingStopped(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {
  LogPublishResult(PipelineApiLine("OnCdnPublishingStopped")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("stream_type", EngineStreamTypeName(type)),
                   "OnCdnPublishingStopped", true);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStopPublishing(static_cast<PipelineClient::ZyMavelError>(code),
                            message);
      },
      code, message));
}

void Pipeline::OnThirdPartyCdnPublishingStarted(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {
  LogPublishResult(PipelineApiLine("OnThirdPartyCdnPublishingStarted")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("url", url),
                   "OnThirdPartyCdnPublishingStarted", true);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStartPublishCDNStream(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

void Pipeline::OnThirdPartyCdnPublishingStopped(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {
  LogPublishResult(PipelineApiLine("OnThirdPartyCdnPublishingStopped")
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("url", url),
                   "OnThirdPartyCdnPublishingStopped", true);
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnStopPublishCDNStream(
            static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      code, message));
}

namespace {

PipelineApiLine TaskResultLine(const char* name,
                               const std::string& task_id,
                               int code,
                               const std::string& message,
                               const std::string& extra) {
  PipelineApiLine line(name);
  line.Add("task_id", task_id)
      .AddInt("code", code)
      .Add("msg", message)
      .Add("extra", extra);
  return line;
}

}  // namespace

void Pipeline::OnStartPublishMediaStream(const std::string& task_id,
                                         ::vexa::NetworkError code,
                                         const std::string& message,
                                         const std::string& extra) {
  constexpr char kName[] = "OnStartPublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnStartPublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

void Pipeline::OnUpdatePublishMediaStream(const std::string& task_id,
                                          ::vexa::NetworkError code,
                                          const std::string& message,
                                          const std::string& extra) {
  constexpr char kName[] = "OnUpdatePublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnUpdatePublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

void Pipeline::OnStopPublishMediaStream(const std::string& task_id,
                                        ::vexa::NetworkError code,
                                        const std::string& message,
                                        const std::string& extra) {
  constexpr char kName[] = "OnStopPublishMediaStream";
  LogPublishResult(TaskResultLine(kName, task_id, code, message, extra), kName,
                   false);
  PostToClients(mav_base::BindOnce(
      [](std::string task, int code, std::string message, std::string extra,
         PipelineClientWrapper* w) {
        w->OnStopPublishMediaStream(
            task, static_cast<PipelineClient::ZyMavelError>(code), message,
            extra);
      },
      task_id, code, message, extra));
}

void Pipeline::OnCdnStreamStateChanged(const std::string& url,
                                       uint32_t status,
                                       ::vexa::NetworkError code,
                                       const std::string& message,
                                       const std::string& extra) {
  constexpr char kName[] = "OnCdnStreamStateChanged";
  LogPublishResult(PipelineApiLine(kName)
                       .Add("cdn_url", url)
                       .AddInt("status", status)
                       .AddInt("code", code)
                       .Add("msg", message)
                       .Add("extra", extra),
                   kName, false);
  PostToClients(mav_base::BindOnce(
      [](std::string url, uint32_t status, int code, std::string message,
         std::string extra, PipelineClientWrapper* w) {
        w->OnCdnStreamStateChanged(
            url, status, static_cast<PipelineClient::ZyMavelError>(code),
            message, extra);
      },
      url, status, code, message, extra));
}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result,
                           uint32_t index,
                           uint32_t total) {
  PostToClients(mav_base::BindOnce(
      [](::vexa::SpeedInfo info, uint32_t index, uint32_t total,
         PipelineClientWrapper* w) { w->OnSpeedTest(info, index, total); },
      result, index, total));
}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result) {
  PostToClients(
      mav_base::BindOnce([](::vexa::SpeedInfo info,
                            PipelineClientWrapper* w) { w->OnSpeedTest(info); },
                         result));
}

void Pipeline::OnRemoteVideoOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {
  using Output = ::vexa::StreamOutputStatus;
  const auto state = static_cast<Output::Status>(status.status);
  const auto reason = static_cast<Output::StatusChangeReason>(status.reason);
  PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaVideoStreamType type,
         internal::VexaAVStatusType state,
         internal::VexaAVStatusChangeReason reason, PipelineClientWrapper* w) {
        w->OnRemoteVideoStatusUpdate(user, type, state, reason);
      },
      status.user_id,
      ToVexaStreamType(static_cast<::vexa::StreamType>(status.stream_type)),
      ToVexaAVStatusType(state), ToVexaAVStatusChangeReason(state, reason)));
}

void Pipeline::OnRemoteAudioOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {
  using Output = ::vexa::StreamOutputStatus;
  const auto state = static_cast<Output::Status>(status.status);
  const auto reason = static_cast<Output::StatusChangeReason>(status.reason);
  PostToClients(mav_base::BindOnce(
      [](std::string user, internal::VexaAVStatusType state,
         internal::VexaAVStatusChangeReason reason, PipelineClientWrapper* w) {
        w->OnRemoteAudioStatusUpdate(user, state, reason);
      },
      status.user_id, ToVexaAVStatusType(state),
      ToVexaAVStatusChangeReason(state, reason)));
}

}  // namespace vexa
}  // namespace mavel
