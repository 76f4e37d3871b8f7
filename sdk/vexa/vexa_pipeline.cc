#include "sdk/vexa/vexa_pipeline.h"

#include <mutex>
#include <utility>

#include "audio/audio_engine.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/dump/dump_writer.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/vexa_server_config_storage_helper.h"
#include "vexa/internal/vexa_server_config.h"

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
  return std::shared_ptr<Pipeline>(new Pipeline(runner), [](Pipeline* p) {
    core::GetMainQueueTaskRunner()->DeleteSoon(FROM_HERE, p);
  });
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
  remote_audio_manager_ = std::make_unique<RemoteAudioManager>(audio_engine_);
}

void Pipeline::DoInitAsync() {
  engine_ = engine_factory_.create.Run(this, logger_);
  if (engine_) {
    engine_weak_factory_ =
        std::make_unique<mav_base::WeakPtrFactory<::vexa::Engine>>(engine_);
    engine_created_ = true;
  }
  if (audio::AudioDevice* device = audio_engine_->GetDevice())
    device->AddObserver(this);
  local_audio_manager_ = std::make_unique<LocalAudioManager>(audio_engine_);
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
  video_data_client_.reset();
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kLogTag << "run sync uninit task";
  DoClearRunningModuleWhenExit();
  if (audio::AudioDevice* device =
          audio_engine_ ? audio_engine_->GetDevice() : nullptr) {
    device->RemoveObserver(this);
  }
  local_audio_manager_.reset();
  remote_audio_manager_.reset();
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
  if (local_audio_manager_)
    local_audio_manager_->StopLocalAudio();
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
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::weak_ptr<VideoDataClient> client) {
                          if (self)
                            self->video_data_client_ = std::move(client);
                        },
                        weak_factory_.GetWeakPtr(), std::move(client)));
}

void Pipeline::SetAudioDataClient(std::weak_ptr<AudioDataClient> client) {
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<Pipeline> self,
                           std::weak_ptr<AudioDataClient> client) {
                          if (self)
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

// The operations below are filled in with the features they belong to.
void Pipeline::EnterRoom(const internal::VexaParams& params,
                         internal::VexaAppScene scene) {}

void Pipeline::ExitRoom(bool stop_capture) {}

void Pipeline::ExitRoomSync(int max_wait_time) {}

void Pipeline::SwitchRoom(const internal::VexaSwitchRoomConfig& config) {}

void Pipeline::SwitchRole(internal::VexaRoleType role) {}

void Pipeline::SetDefaultStreamRecvMode(bool auto_recv_audio,
                                        bool auto_recv_video) {}

void Pipeline::StartLocalPreview(bool front_camera,
                                 PipelineInterface::ViewHandle view) {}

void Pipeline::UpdateLocalView(StreamType type,
                               PipelineInterface::ViewHandle view) {}

void Pipeline::SetLocalRenderParams(StreamType type,
                                    const video::RenderParams& params) {}

void Pipeline::StopLocalPreview() {}

void Pipeline::SetCaptureParams(StreamType type,
                                const video::VideoCaptureParams& params) {}

void Pipeline::SetHomeOrientation(video::Orientation orientation) {}

void Pipeline::EnableCustomVideoCapture(StreamType type, bool enable) {}

void Pipeline::SendCustomVideoData(
    StreamType type,
    std::shared_ptr<video::NativePixelFrame> frame) {}

void Pipeline::StartScreenCapture(StreamType type,
                                  const video::VideoCaptureParams& params) {}

void Pipeline::StopScreenCapture(StreamType type,
                                 video::VideoSourceType source) {}

void Pipeline::PauseScreenCapture(StreamType type) {}

void Pipeline::ResumeScreenCapture(StreamType type) {}

void Pipeline::SetSystemAudioLoopbackVolume(unsigned volume) {}

void Pipeline::MuteLocalVideo(StreamType type, bool mute) {}

void Pipeline::SetVideoMuteImage(StreamType type,
                                 ImageHandle image,
                                 unsigned fps) {}

void Pipeline::StartRemoteView(const std::string& user_id,
                               StreamType type,
                               PipelineInterface::ViewHandle view) {}

void Pipeline::StartRemoteView(const std::string& user_id,
                               PipelineInterface::ViewHandle view) {}

void Pipeline::UpdateRemoteView(const std::string& user_id,
                                StreamType type,
                                PipelineInterface::ViewHandle view) {}

void Pipeline::SetRemoteRenderParams(const std::string& user_id,
                                     StreamType type,
                                     const video::RenderParams& params) {}

void Pipeline::EnableBackgroundDecoding(const std::string& user_id,
                                        StreamType type,
                                        bool enable) {}

void Pipeline::StopRemoteView(std::string user_id,
                              StreamType type,
                              bool clear_last_frame) {}

void Pipeline::StopRemoteView(std::string user_id, bool clear_last_frame) {}

void Pipeline::StopAllRemoteView(bool clear_last_frame) {}

void Pipeline::MuteRemoteVideoStream(const std::string& user_id,
                                     StreamType type,
                                     bool mute) {}

void Pipeline::MuteAllRemoteVideoStreams(bool mute) {}

void Pipeline::SnapshotVideo(
    const std::string& user_id,
    StreamType type,
    video::SnapshotSourceType source,
    mav_base::OnceCallback<void(ImageHandle)> callback) {}

void Pipeline::SetVideoEncoderParam(
    StreamType type,
    const internal::VexaVideoEncParams& params) {}

void Pipeline::SetVideoEncoderRotation(StreamType type,
                                       video::VideoRotation rotation) {}

void Pipeline::SetVideoEncoderMirror(StreamType type, bool mirror) {}

void Pipeline::SetGSensor(StreamType type, video::GSensorMode mode) {}

void Pipeline::EnableSmallVideoStream(bool enable) {}

void Pipeline::SetPriorRemoteVideoStreamType(StreamType type) {}

void Pipeline::SetRemoteVideoStreamType(const std::string& user_id,
                                        StreamType type) {}

void Pipeline::EnableVideoCustomPreprocess(bool enable,
                                           StreamType type,
                                           video::PixelFormat format,
                                           video::BufferType buffer) {}

void Pipeline::EnableVideoCustomRender(bool enable,
                                       const std::string& user_id,
                                       StreamType type,
                                       video::PixelFormat format,
                                       video::BufferType buffer) {}

void Pipeline::SetWatermark(StreamType type,
                            ImageHandle image,
                            double x,
                            double y,
                            double width,
                            bool visible_on_local_preview) {}

void Pipeline::StartLocalAudio(internal::VexaAudioQuality quality) {}

void Pipeline::SetAudioQuality(internal::VexaAudioQuality quality) {}

void Pipeline::StartLocalAudio() {}

void Pipeline::StopLocalAudio() {}

void Pipeline::SetAudioCaptureVolume(int volume) {}

void Pipeline::MuteLocalAudio(bool mute) {}

void Pipeline::SetAudioPlayoutVolume(int volume) {}

void Pipeline::SetRemoteAudioVolume(const std::string& user_id,
                                    unsigned volume) {}

int Pipeline::GetRemoteAudioVolume(const std::string& user_id) const {
  return {};
}

void Pipeline::MuteRemoteAudio(const std::string& user_id, bool mute) {}

void Pipeline::MuteAllRemoteAudio(bool mute) {}

void Pipeline::EnableAudioEarMonitoring(bool enable) {}

void Pipeline::SetEarMonitoringVolume(int volume) {}

void Pipeline::SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type) {}

void Pipeline::EnableCustomAudioCapture(bool enable) {}

void Pipeline::SendCustomAudioData(const audio::AudioFrame& frame) {}

void Pipeline::EnableAudioVolumeEvaluation(bool enable,
                                           unsigned interval_ms,
                                           bool enable_vad,
                                           bool enable_spectrum) {}

void Pipeline::SetRemoteAudioParallelParams(
    const ::vexa::RemoteAudioSelectorParams& params) {}

void Pipeline::Enable3DSpatialAudioEffect(bool enable) {}

void Pipeline::UpdateSelf3DSpatialPosition(int* position,
                                           float* axis_forward,
                                           float* axis_right,
                                           float* axis_up) {}

void Pipeline::UpdateRemote3DSpatialPosition(const std::string& user_id,
                                             int* position) {}

void Pipeline::Set3DSpatialReceivingRange(const std::string& user_id,
                                          int range) {}

void Pipeline::SetRemoteAudioStreamDataCallbackFormat(
    const std::string& user_id,
    const audio::DataCallbackFormat& format) {}

int Pipeline::SetLocalProcessedAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  return {};
}

int Pipeline::SetCapturedRawAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  return {};
}

int Pipeline::SetMixedPlayAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  return {};
}

void Pipeline::EnableAudioFrameNotification(bool enable) {}

void Pipeline::EnableCustomAudioRendering(bool enable) {}

void Pipeline::GetCustomAudioRenderingFrame(audio::AudioFrame* frame) {}

void Pipeline::EnableMixExternalAudioFrame(bool enable_publish,
                                           bool enable_playout) {}

int Pipeline::MixExternalAudioFrame(const audio::AudioFrame& frame) {
  return {};
}

void Pipeline::SetMixExternalAudioVolume(int publish_volume,
                                         int playout_volume) {}

std::shared_ptr<manager::AudioEffectManager> Pipeline::GetAudioEffectManager() {
  return {};
}

std::shared_ptr<manager::DeviceManager> Pipeline::GetDeviceManager() {
  return {};
}

void Pipeline::ShowDebugView(bool show) {}

void Pipeline::EnableBlackStream(StreamType type,
                                 video::VideoCaptureParams params,
                                 bool enable) {}

void Pipeline::SetCheckDuplicateEnterRoom(bool is_check) {}

void Pipeline::ConnectOtherRoom(const std::string& json) {}

void Pipeline::DisconnectOtherRoom() {}

void Pipeline::StartPublishing(const std::string& stream_id, StreamType type) {}

void Pipeline::StopPublishing() {}

void Pipeline::StartPublishCDNStream(
    const ::vexa::ThirdPartyCdnConfig& config) {}

void Pipeline::StopPublishCDNStream() {}

void Pipeline::SetMixTranscodingConfig(
    std::unique_ptr<::vexa::MixedTranscodingConfig> config) {}

std::string Pipeline::CallExperimentalAPI(const std::string& json) {
  return {};
}

void Pipeline::GetCaptureInfo(
    StreamType type,
    mav_base::OnceCallback<void(scoped_refptr<video::ScopedVideoProducer>,
                                video::VideoSourceType)> callback) {}

void Pipeline::SetCaptureInfo(
    StreamType type,
    mav_base::Optional<video::VideoSourceType> source,
    scoped_refptr<video::ScopedVideoProducer> producer) {}

bool Pipeline::SendCustomCmdMsg(unsigned cmd_id,
                                const std::string& data,
                                bool reliable,
                                bool ordered) {
  return {};
}

bool Pipeline::SendSEIMsg(const CopyOnWriteBuffer& data, int repeat_count) {
  return {};
}

int Pipeline::StartAudioRecording(
    const internal::VexaAudioRecordingParams& params) {
  return {};
}

void Pipeline::StopAudioRecording() {}

void Pipeline::StartLocalRecording(
    const internal::VexaLocalRecordingParams& params) {}

void Pipeline::StopLocalRecording() {}

int Pipeline::StartSpeedTest(const ::vexa::SpeedTestParams& params) {
  return {};
}

void Pipeline::StopSpeedTest() {}

void Pipeline::SetNetworkQosParam(const internal::VexaNetworkQosParam& param) {}

void Pipeline::SetSeiPayloadType(int payload_type) {}

void Pipeline::EnableReceiveSeiMessage(int payload_type, bool enable) {}

void Pipeline::SetRoomType(::vexa::RoomType type) {}

void Pipeline::StartPublishMediaStream(
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {}

void Pipeline::UpdatePublishMediaStream(
    const std::string& task_id,
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {}

void Pipeline::StopPublishMediaStream(const std::string& task_id) {}

void Pipeline::QueryBeautyInterface(void** out) {
  *out = nullptr;
}

void Pipeline::OnJoinRoom(::vexa::NetworkError code,
                          const std::string& message) {}

void Pipeline::OnLeftRoom() {}

void Pipeline::OnKickOut(::vexa::KickOutError code,
                         const std::string& message) {}

void Pipeline::OnSwitchRoom(::vexa::NetworkError code,
                            const std::string& message) {}

void Pipeline::OnSwitchRole(::vexa::NetworkError code,
                            const std::string& message,
                            ::vexa::VexaRole role) {}

void Pipeline::OnError(::vexa::NetworkError code, const std::string& message) {}

void Pipeline::OnWarning(::vexa::NetworkWarning code,
                         const std::string& message,
                         const mav_base::Value& extra) {}

void Pipeline::OnUserOnline(const std::vector<::vexa::RemoteUserInfo>& users) {}

void Pipeline::OnUserOffline(const std::vector<::vexa::RemoteUserInfo>& users) {
}

void Pipeline::OnConnectionStateChanged(::vexa::ConnectionState old_state,
                                        ::vexa::ConnectionState new_state) {}

void Pipeline::OnPlayFirstRemoteAudioFrame(const std::string& user_id) {}

void Pipeline::OnRemoteChannelAvailable(const std::string& user_id,
                                        ::vexa::StreamType type,
                                        bool available) {}

void Pipeline::OnRemoteChannelAdded(
    scoped_refptr<::vexa::RemoteChannel> channel) {}

void Pipeline::OnRemoteChannelRemoved(
    scoped_refptr<::vexa::RemoteChannel> channel,
    ::vexa::RemoveReason reason) {}

void Pipeline::OnRemoteVideoChannelSwitched(
    scoped_refptr<::vexa::RemoteChannel> channel) {}

void Pipeline::OnLocalChannelAdded(
    scoped_refptr<::vexa::LocalChannel> channel) {}

void Pipeline::OnLocalChannelRemoved(
    scoped_refptr<::vexa::LocalChannel> channel) {}

void Pipeline::OnSendFirstLocalFrame(::vexa::StreamType type) {}

void Pipeline::OnJoinRoomServerConfig(
    const ::vexa::JoinRoomServerConfig& config) {}

void Pipeline::OnServerConfig(const ::vexa::VexaServerConfig& config) {}

void Pipeline::OnCustomMessageSent(uint32_t stream_id, uint32_t sequence) {}

void Pipeline::OnCustomMessageReceived(const std::string& user_id,
                                       uint32_t stream_id,
                                       uint32_t sequence,
                                       const std::string& message,
                                       uint32_t length) {}

void Pipeline::OnCustomMessageMissed(const std::string& user_id,
                                     uint32_t stream_id,
                                     int error,
                                     uint32_t missed) {}

void Pipeline::OnJoinOtherRoom(const std::string& room_id,
                               const std::string& user_id,
                               ::vexa::NetworkError code,
                               const std::string& message) {}

void Pipeline::OnLeftOtherRoom(::vexa::NetworkError code,
                               const std::string& message) {}

void Pipeline::OnMixedTranscodingStarted(::vexa::NetworkError code,
                                         const std::string& message) {}

void Pipeline::OnMixedTranscodingStopped(::vexa::NetworkError code,
                                         const std::string& message) {}

void Pipeline::OnCdnPublishingStarted(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {}

void Pipeline::OnCdnPublishingStopped(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {}

void Pipeline::OnThirdPartyCdnPublishingStarted(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {}

void Pipeline::OnThirdPartyCdnPublishingStopped(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {}

void Pipeline::OnStartPublishMediaStream(const std::string& task_id,
                                         ::vexa::NetworkError code,
                                         const std::string& message,
                                         const std::string& extra) {}

void Pipeline::OnUpdatePublishMediaStream(const std::string& task_id,
                                          ::vexa::NetworkError code,
                                          const std::string& message,
                                          const std::string& extra) {}

void Pipeline::OnStopPublishMediaStream(const std::string& task_id,
                                        ::vexa::NetworkError code,
                                        const std::string& message,
                                        const std::string& extra) {}

void Pipeline::OnCdnStreamStateChanged(const std::string& url,
                                       uint32_t status,
                                       ::vexa::NetworkError code,
                                       const std::string& message,
                                       const std::string& extra) {}

void Pipeline::OnStatsCollected(const ::vexa::VexaStats& stats) {}

::vexa::AudioDeviceStats Pipeline::GetAudioDeviceStats() {
  return {};
}

void Pipeline::OnNetworkQuality(
    const std::vector<::vexa::VexaQualityInfo>& quality) {}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result,
                           uint32_t index,
                           uint32_t total) {}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result) {}

void Pipeline::OnRemoteVideoOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {}

void Pipeline::OnRemoteAudioOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {}

void Pipeline::OnAudioError(audio::ZyMavelError error,
                            const audio::AudioEventMsg& msg) {}

void Pipeline::OnAudioWarning(audio::ZyMavelWarning warning,
                              const audio::AudioEventMsg& msg) {}

void Pipeline::OnAudioCaptureStarted(const audio::AudioEventMsg& msg) {}

void Pipeline::OnAudioCaptureStopped(const audio::AudioEventMsg& msg) {}

void Pipeline::OnAudioPlayoutStarted(const audio::AudioEventMsg& msg) {}

void Pipeline::OnAudioPlayoutStopped(const audio::AudioEventMsg& msg) {}

void Pipeline::OnAudioCaptureParamsChanged(const audio::AudioMetadata& params) {
}

void Pipeline::OnAudioPlayoutParamsChanged(const audio::AudioMetadata& params) {
}

void Pipeline::OnAudioDeviceChanged(const audio::AudioEventMsg& msg,
                                    audio::AudioRouteType from,
                                    audio::AudioRouteType to) {}

void Pipeline::OnAudioDeviceVolumeChanged(const audio::AudioEventMsg& msg,
                                          int volume) {}

void Pipeline::OnAudioSystemVolumeTypeChanged(const audio::AudioEventMsg& msg,
                                              bool voip) {}

void Pipeline::OnAudioInterrupted(const audio::AudioEventMsg& msg) {}

void Pipeline::OnAudioResumedFromInterruption(const audio::AudioEventMsg& msg) {
}

void Pipeline::OnAudioRestarted(const audio::AudioEventMsg& msg, bool success) {
}

void Pipeline::OnOtherAudioAppPlayStateChanged(
    const audio::AudioEventMsg& msg) {}

void Pipeline::OnUserEnter(std::vector<std::string>& user_ids) {}

void Pipeline::OnUserExit(std::vector<std::string>& user_ids) {}

void Pipeline::OnRequestAuxSeat(const ::vexa::NetworkError& code,
                                const std::string& message) {}

}  // namespace vexa
}  // namespace mavel
