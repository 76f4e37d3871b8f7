#include "sdk/vexa/cpp/vexa_cloud.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/vexa/cpp/vexa_cloud_converters.h"
#include "sdk/vexa/vexa_pipeline.h"

namespace mavel {

namespace {

mav_base::Lock& SharedLock() {
  static mav_base::Lock* lock = new mav_base::Lock;
  return *lock;
}

// Guarded by SharedLock().
IVexaCloud* g_vexa_cloud = nullptr;
std::function<IVexaCloud*()>* g_factory = nullptr;

// The app's log listener, shared by all clouds, and the deliveries to it
// running now. A listener is called outside the lock; replacing it waits
// for the deliveries of other threads, never for the caller's own.
struct LogListener {
  std::mutex mutex;
  std::condition_variable ended;
  IVexaLogCallback* listener = nullptr;  // Guarded by mutex.
  int delivering = 0;                    // Guarded by mutex.
};

LogListener& TheLogListener() {
  static LogListener* log = new LogListener;
  return *log;
}

// Deliveries running on this thread (a listener that logs nests them).
thread_local int t_delivering = 0;

// Stores `listener` and waits until no other thread delivers. From inside
// a delivery it does not wait: two listeners replacing themselves on two
// threads would wait for each other.
void ReplaceLogListener(IVexaLogCallback* listener) {
  LogListener& log = TheLogListener();
  std::unique_lock<std::mutex> hold(log.mutex);
  log.listener = listener;
  if (t_delivering == 0)
    log.ended.wait(hold, [&log] { return log.delivering == 0; });
}

// The three audio-frame format setters' step: a null format goes nowhere.
int ForwardFormat(
    VexaAudioFrameCallbackFormat* format,
    const std::function<int(const audio::DataCallbackFormat&)>& set) {
  if (!format)
    return -1;
  audio::DataCallbackFormat out;
  out.sample_rate = format->sampleRate;
  out.channels = format->channel;
  out.num_samples = format->samplesPerCall;
  out.read_only = format->mode != 1;
  return set(out);
}

std::shared_ptr<vexa::Pipeline> MainPipeline() {
  vexa::Pipeline::Initialize(vexa::Pipeline::GlobalInitParams());
  return vexa::Pipeline::GetSingleton();
}

}  // namespace

IVexaCloud* IVexaCloud::getVexaShareInstance() {
  mav_base::AutoLock hold(SharedLock());
  if (!g_vexa_cloud)
    g_vexa_cloud = g_factory ? (*g_factory)() : new VexaCloud;
  return g_vexa_cloud;
}

void IVexaCloud::destroyVexaShareInstance() {
  mav_base::AutoLock hold(SharedLock());
  IVexaCloud* cloud = g_vexa_cloud;
  g_vexa_cloud = nullptr;
  delete cloud;
}

void VexaCloud::SetFactoryForTesting(std::function<IVexaCloud*()> factory) {
  mav_base::AutoLock hold(SharedLock());
  delete g_factory;
  g_factory =
      factory ? new std::function<IVexaCloud*()>(std::move(factory)) : nullptr;
}

VexaCloud::VexaCloud()
    : pipeline_(MainPipeline()),
      client_(std::make_shared<VexaCloudPipelineClient>()),
      device_manager_(pipeline_->GetDeviceManager()),
      audio_effect_manager_(pipeline_->GetAudioEffectManager()) {}

VexaCloud::VexaCloud(VexaCloud* main_cloud)
    : pipeline_(vexa::Pipeline::CreateNewPipeline()),
      client_(std::make_shared<VexaCloudPipelineClient>()),
      device_manager_(pipeline_->GetDeviceManager()),
      audio_effect_manager_(pipeline_->GetAudioEffectManager()),
      main_cloud_(main_cloud) {}

// Leaving the room is the app's call; the cloud only stops listening.
// Destroying any cloud ends log delivery to the app; a main cloud takes its
// sub clouds with it.
VexaCloud::~VexaCloud() {
  LogSetting::SetLogCallback(LogSetting::LogCallback());
  ReplaceLogListener(nullptr);
  pipeline_->RemoveClient(client_);
  if (main_cloud_)
    return;
  mav_base::AutoLock hold(sub_cloud_lock_);
  for (IVexaCloud* cloud : sub_clouds_)
    delete cloud;
  sub_clouds_.clear();
}

IVexaCloud* VexaCloud::createSubCloud() {
  if (main_cloud_) {
    LOG(WARNING) << "Sub cloud cannot be created from sub cloud.";
    return nullptr;
  }
  auto* cloud = new VexaCloud(this);
  mav_base::AutoLock hold(sub_cloud_lock_);
  sub_clouds_.insert(cloud);
  return cloud;
}

void VexaCloud::destroySubCloud(IVexaCloud* cloud) {
  (main_cloud_ ? main_cloud_ : this)->DestroySubCloudFromMainCloud(cloud);
}

void VexaCloud::DestroySubCloudFromMainCloud(IVexaCloud* cloud) {
  mav_base::AutoLock hold(sub_cloud_lock_);
  if (sub_clouds_.erase(cloud))
    delete cloud;
}

void VexaCloud::addCallback(IVexaCloudCallback* callback) {
  if (!callback)
    return;
  client_->AddCallback(callback);
  pipeline_->AddClient(client_);
}

void VexaCloud::removeCallback(IVexaCloudCallback* callback) {
  if (callback)
    client_->RemoveCallback(callback);
}

void VexaCloud::enterRoom(const VexaParams& params, VexaAppScene scene) {
  pipeline_->EnterRoom(ToInternalVexaParams(params),
                       static_cast<vexa::internal::VexaAppScene>(scene));
}

void VexaCloud::exitRoom() {
  pipeline_->ExitRoom(true);
}

void VexaCloud::startLocalAudio(VexaAudioQuality quality) {
  pipeline_->StartLocalAudio(
      static_cast<vexa::internal::VexaAudioQuality>(quality));
}

void VexaCloud::stopLocalAudio() {
  pipeline_->StopLocalAudio();
}

void VexaCloud::stopLocalPreview() {
  pipeline_->StopLocalPreview();
}

void VexaCloud::stopScreenCapture() {
  pipeline_->StopScreenCapture(vexa::internal::kVexaVideoStreamTypeSub,
                               video::kVideoSourceTypeScreenShare);
}

void VexaCloud::muteLocalAudio(bool mute) {
  pipeline_->MuteLocalAudio(mute);
}

void VexaCloud::enableAudioVolumeEvaluation(uint32_t interval,
                                            bool enable_vad) {
  pipeline_->EnableAudioVolumeEvaluation(true, interval, enable_vad, false);
}

void VexaCloud::setAudioCaptureVolume(int32_t volume) {
  pipeline_->SetAudioCaptureVolume(volume);
}

int32_t VexaCloud::getAudioCaptureVolume() {
  return pipeline_->GetAudioCaptureVolume();
}

void VexaCloud::setAudioPlayoutVolume(int32_t volume) {
  pipeline_->SetAudioPlayoutVolume(volume);
}

int32_t VexaCloud::getAudioPlayoutVolume() {
  return pipeline_->GetAudioPlayoutVolume();
}

ZyAudioEffectManager* VexaCloud::getAudioEffectManager() {
  return &audio_effect_manager_;
}

IZyDeviceManager* VexaCloud::getDeviceManager() {
  return &device_manager_;
}

const char* VexaCloud::getSDKVersion() {
  static const std::string* version = new std::string(GetSDKVersion());
  return version->c_str();
}

void VexaCloud::setLogLevel(int32_t level) {
  LogSetting::SetLogLevel(static_cast<LogSetting::LogLevel>(level));
}

void VexaCloud::setConsoleEnabled(bool enabled) {
  LogSetting::SetConsoleLogEnabled(enabled);
}

void VexaCloud::setLogDirPath(const char* path) {
  if (!path) {
    LOG(ERROR) << "[API] setLogDirPath refused: no path";
    return;
  }
  LogSetting::SetLogPath(path);
}

void VexaCloud::setLogCallback(IVexaLogCallback* callback) {
  ReplaceLogListener(callback);
  LogSetting::SetLogCallback(
      callback ? mav_base::BindRepeating(
                     [](const std::string& line, LogSetting::LogLevel level) {
                       LogCallback(line, level);
                     })
               : LogSetting::LogCallback());
}

void VexaCloud::LogCallback(const std::string& line, int engine_level) {
  LogListener& log = TheLogListener();
  IVexaLogCallback* listener;
  {
    std::lock_guard<std::mutex> hold(log.mutex);
    listener = log.listener;
    if (!listener)
      return;
    ++log.delivering;
  }
  ++t_delivering;
  listener->onLog(line.c_str(), ToExternalVexaLogLevel(engine_level),
                  "ZyMavelSDK");
  --t_delivering;
  {
    std::lock_guard<std::mutex> hold(log.mutex);
    --log.delivering;
  }
  log.ended.notify_all();
}

int VexaCloud::setCapturedRawAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  return ForwardFormat(format, [this](const audio::DataCallbackFormat& f) {
    return pipeline_->SetCapturedRawAudioFrameCallbackFormat(f);
  });
}

int VexaCloud::setLocalProcessedAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  return ForwardFormat(format, [this](const audio::DataCallbackFormat& f) {
    return pipeline_->SetLocalProcessedAudioFrameCallbackFormat(f);
  });
}

int VexaCloud::setMixedPlayAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  return ForwardFormat(format, [this](const audio::DataCallbackFormat& f) {
    return pipeline_->SetMixedPlayAudioFrameCallbackFormat(f);
  });
}

const char* VexaCloud::callExperimentalAPI(const char* jsonStr) {
  // One answer per calling thread, so that no other thread replaces the
  // text while its caller reads it.
  thread_local std::string answer;
  std::string result = pipeline_->CallExperimentalAPI(MakeString(jsonStr));
  if (result.empty())
    return nullptr;
  answer = std::move(result);
  return answer.c_str();
}

// The callback adapter.

VexaCloud::VexaCloudPipelineClient::VexaCloudPipelineClient() = default;
VexaCloud::VexaCloudPipelineClient::~VexaCloudPipelineClient() = default;

bool VexaCloud::VexaCloudPipelineClient::AddCallback(
    IVexaCloudCallback* callback) {
  if (!callback)
    return false;
  mav_base::AutoLock hold(lock_);
  if (std::find(listeners_.begin(), listeners_.end(), callback) !=
      listeners_.end())
    return false;
  listeners_.push_back(callback);
  return true;
}

void VexaCloud::VexaCloudPipelineClient::RemoveCallback(
    IVexaCloudCallback* callback) {
  mav_base::AutoLock hold(lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), callback);
  if (it != listeners_.end())
    listeners_.erase(it);
}

void VexaCloud::VexaCloudPipelineClient::ForEach(
    const std::function<void(IVexaCloudCallback*)>& event) {
  std::vector<IVexaCloudCallback*> listeners;
  {
    mav_base::AutoLock hold(lock_);
    listeners = listeners_;
  }
  for (IVexaCloudCallback* listener : listeners) {
    // One removed by an earlier listener of this event is skipped.
    bool listed;
    {
      mav_base::AutoLock hold(lock_);
      listed = std::find(listeners_.begin(), listeners_.end(), listener) !=
               listeners_.end();
    }
    if (listed)
      event(listener);
  }
}

void VexaCloud::VexaCloudPipelineClient::OnEnterRoom(int result,
                                                     const std::string&) {
  ForEach([result](IVexaCloudCallback* l) { l->onEnterRoom(result); });
}

void VexaCloud::VexaCloudPipelineClient::OnExitRoom(int reason,
                                                    const std::string&) {
  ForEach([reason](IVexaCloudCallback* l) { l->onExitRoom(reason); });
}

void VexaCloud::VexaCloudPipelineClient::OnError(ZyMavelError error,
                                                 const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onError(static_cast<int32_t>(error), message.c_str(), nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnWarning(ZyMavelWarning warning,
                                                   const std::string& message,
                                                   const mav_base::Value&) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onWarning(static_cast<int32_t>(warning), message.c_str(), nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserOnline(
    const std::string& user_id) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRemoteUserEnterRoom(user_id.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserOffline(
    const std::string& user_id,
    uint32_t reason) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRemoteUserLeaveRoom(user_id.c_str(), static_cast<int32_t>(reason));
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserAudioAvailable(
    const std::string& user_id,
    bool available) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onUserAudioAvailable(user_id.c_str(), available);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnFirstAudioFrame(
    const std::string& user_id) {
  ForEach(
      [&](IVexaCloudCallback* l) { l->onFirstAudioFrame(user_id.c_str()); });
}

void VexaCloud::VexaCloudPipelineClient::OnSendFirstLocalAudioFrame() {
  ForEach([](IVexaCloudCallback* l) { l->onSendFirstLocalAudioFrame(); });
}

void VexaCloud::VexaCloudPipelineClient::OnMicDidReady() {
  ForEach([](IVexaCloudCallback* l) { l->onMicDidReady(); });
}

void VexaCloud::VexaCloudPipelineClient::OnConnectionLost() {
  ForEach([](IVexaCloudCallback* l) { l->onConnectionLost(); });
}

void VexaCloud::VexaCloudPipelineClient::OnTryToReconnect() {
  ForEach([](IVexaCloudCallback* l) { l->onTryToReconnect(); });
}

void VexaCloud::VexaCloudPipelineClient::OnConnectionRecovery() {
  ForEach([](IVexaCloudCallback* l) { l->onConnectionRecovery(); });
}

void VexaCloud::VexaCloudPipelineClient::OnUserVoiceVolume(
    const std::vector<vexa::internal::VexaVolumeInfo>& volumes,
    uint32_t total_volume) {
  std::vector<VexaVolumeInfo> out(volumes.size());
  for (size_t i = 0; i < volumes.size(); ++i) {
    out[i].userId = volumes[i].user_id.c_str();
    out[i].volume = volumes[i].volume;
  }
  ForEach([&](IVexaCloudCallback* l) {
    l->onUserVoiceVolume(out.empty() ? nullptr : out.data(),
                         static_cast<uint32_t>(out.size()), total_volume);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStatsCollected(
    const vexa::internal::VexaStatistics& statistics) {
  std::vector<VexaLocalStatistics> local(statistics.local_statistics.size());
  for (size_t i = 0; i < local.size(); ++i) {
    const auto& in = statistics.local_statistics[i];
    local[i].width = in.width;
    local[i].height = in.height;
    local[i].frameRate = in.frame_rate;
    local[i].videoBitrate = in.video_bitrate;
    local[i].audioSampleRate = in.audio_sample_rate;
    local[i].audioBitrate = in.audio_bitrate;
    local[i].streamType = static_cast<uint32_t>(in.stream_type);
    local[i].audioCaptureState = in.audio_capture_state;
  }
  std::vector<VexaRemoteStatistics> remote(statistics.remote_statistics.size());
  for (size_t i = 0; i < remote.size(); ++i) {
    const auto& in = statistics.remote_statistics[i];
    VexaRemoteStatistics& r = remote[i];
    r.userId = in.user_id.c_str();
    r.audioPacketLoss = in.audio_packet_loss;
    r.videoPacketLoss = in.video_packet_loss;
    r.width = in.width;
    r.height = in.height;
    r.frameRate = in.frame_rate;
    r.videoBitrate = in.video_bitrate;
    r.audioSampleRate = in.audio_sample_rate;
    r.audioBitrate = in.audio_bitrate;
    r.jitterBufferDelay = in.jitter_buffer_delay;
    r.point2PointDelay = in.point2point_delay;
    r.audioTotalBlockTime = in.audio_total_block_time;
    r.audioBlockRate = in.audio_block_rate;
    r.videoTotalBlockTime = in.video_total_block_time;
    r.videoBlockRate = in.video_block_rate;
    r.remoteNetworkUplinkLoss = in.remote_network_uplink_loss;
    r.remoteNetworkRTT = in.remote_network_rtt;
    r.streamType = static_cast<uint32_t>(in.stream_type);
  }
  VexaStatistics out;
  out.appCpu = statistics.app_cpu;
  out.systemCpu = statistics.system_cpu;
  out.upLoss = statistics.up_loss;
  out.downLoss = statistics.down_loss;
  out.rtt = statistics.rtt;
  out.gatewayRtt = statistics.gateway_rtt;
  out.sentBytes = statistics.sent_bytes;
  out.receivedBytes = statistics.received_bytes;
  out.localStatisticsArray = local.empty() ? nullptr : local.data();
  out.localStatisticsArraySize = static_cast<uint32_t>(local.size());
  out.remoteStatisticsArray = remote.empty() ? nullptr : remote.data();
  out.remoteStatisticsArraySize = static_cast<uint32_t>(remote.size());
  ForEach([&](IVexaCloudCallback* l) { l->onStatistics(out); });
}

void VexaCloud::VexaCloudPipelineClient::OnNetworkQuality(
    const vexa::internal::VexaQualityInfo& local,
    const std::vector<vexa::internal::VexaQualityInfo>& remote) {
  VexaQualityInfo local_out;
  local_out.userId = local.user_id.c_str();
  local_out.quality = local.quality;
  std::vector<VexaQualityInfo> remote_out(remote.size());
  for (size_t i = 0; i < remote.size(); ++i) {
    remote_out[i].userId = remote[i].user_id.c_str();
    remote_out[i].quality = remote[i].quality;
  }
  ForEach([&](IVexaCloudCallback* l) {
    l->onNetworkQuality(local_out,
                        remote_out.empty() ? nullptr : remote_out.data(),
                        static_cast<uint32_t>(remote_out.size()));
  });
}

}  // namespace mavel

mavel::IVexaCloud* getVexaShareInstance() {
  return mavel::IVexaCloud::getVexaShareInstance();
}

void destroyVexaShareInstance() {
  mavel::IVexaCloud::destroyVexaShareInstance();
}
