#include "audio/device/ios/audio_device_ios.h"

#include <string.h>

#include <algorithm>

#include <utility>

#include "audio/device/audio_device_utils.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "mavel_base/system/system_info.h"
#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace audio {

namespace {

constexpr int kUnitSampleRate = 48000;
constexpr ZyMavelError kErrorNoMicPermission = -1317;
constexpr char kNoMicPermission[] = "no microphone permission. ";

int64_t NowMs() {
  return mav_base::TimeTicks::Now().ToInternalValue() / 1000;
}

}  // namespace

// static
std::unique_ptr<AudioDeviceBase> AudioDeviceBase::Create(
    AudioPreprocessor* preprocessor) {
  return std::make_unique<AudioDeviceIOS>(preprocessor);
}

AudioDeviceIOS::AudioDeviceIOS(AudioPreprocessor* preprocessor)
    : fine_buffer_(preprocessor) {
  UpdateFineAudioBufferParams(false);
}

AudioDeviceIOS::~AudioDeviceIOS() {
  Terminate();
}

bool AudioDeviceIOS::initialized() const {
  mav_base::AutoLock lock(runner_lock_);
  return runner_ != nullptr;
}

void AudioDeviceIOS::FlushWorkThreadForTesting() {
  mav_base::WaitableEvent done;
  if (PostToWorkThread("flush",
                       mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                          mav_base::Unretained(&done))))
    done.Wait();
}

bool AudioDeviceIOS::PostToWorkThread(const char* operation,
                                      mav_base::OnceClosure task) {
  mav_base::AutoLock lock(runner_lock_);
  if (!runner_) {
    LOG(WARNING) << "AudioDeviceIOS " << operation
                 << " ignored: the device is not initialized.";
    return false;
  }
  return runner_->PostTask(FROM_HERE, std::move(task));
}

void AudioDeviceIOS::Initialize() {
  if (initialized_)
    return;
  LOG(INFO) << "Initialize AudioDeviceIOS";
  thread_ = std::make_unique<mav_base::Thread>("AudioDeviceIOSWorkThread");
  thread_->Start();
  {
    mav_base::AutoLock lock(runner_lock_);
    runner_ = thread_->task_runner();
    loopback_recorder_ = std::make_unique<SystemLoopbackRecorder>();
  }
  initialized_ = true;
}

void AudioDeviceIOS::Terminate() {
  if (!initialized_)
    return;
  LOG(INFO) << "Terminate AudioDeviceIOS";
  std::unique_ptr<SystemLoopbackRecorder> recorder;
  {
    mav_base::AutoLock lock(runner_lock_);
    runner_ = nullptr;
    recorder = std::move(loopback_recorder_);
  }
  // Waits for a packet being delivered.
  recorder.reset();
  // Runs the steps already queued, then joins; nothing else touches the
  // device state afterwards.
  thread_->Stop();
  thread_.reset();
  DestroyIO();
  route_.Reset();
  voip_mode_.ResetState();
  recording_ = false;
  playing_ = false;
  initialized_ = false;
}

void AudioDeviceIOS::SetChorusEnable(bool enable) {
  PostToWorkThread(
      "SetChorusEnable",
      mav_base::BindOnce(
          [](AudioDeviceIOS* self, bool enable) { self->chorus_ = enable; },
          mav_base::Unretained(this), enable));
}

int AudioDeviceIOS::GetPlayerBufferLengthMs() {
  return fine_buffer_.GetPlayoutBufferDelayMs() + io_buffer_ms_.load();
}

void AudioDeviceIOS::SetSystemVolumeType(AudioDeviceSystemVolumeType type) {
  LOG(INFO) << "SetSystemVolumeType. type=" << VolumeTypeToString(type);
  PostToWorkThread(
      "SetSystemVolumeType",
      mav_base::BindOnce(
          [](AudioDeviceIOS* self, AudioDeviceSystemVolumeType type) {
            self->voip_mode_.SetSystemVolumeType(type);
          },
          mav_base::Unretained(this), type));
}

void AudioDeviceIOS::SetPlayRoute(AudioRouteType route) {
  if (route != kAudioRouteEarPhone && route != kAudioRouteSpeakerPhone) {
    LOG(ERROR) << "Set Invalid audio route " << AudioRouteTypeToString(route);
    return;
  }
  PostToWorkThread("SetPlayRoute",
                   mav_base::BindOnce(
                       [](AudioDeviceIOS* self, AudioRouteType route) {
                         self->route_.SetUserPreferredRoute(route);
                       },
                       mav_base::Unretained(this), route));
}

// Ear monitoring, stereo direction and A2DP come with the session
// handling; until then they change nothing.
void AudioDeviceIOS::SetEarMonitoringEnabled(bool /*enable*/) {}
void AudioDeviceIOS::SetEarMonitoringVolume(int /*volume*/) {}
void AudioDeviceIOS::SetEarMonitoringReverbType(AudioReverbType /*type*/) {}
void AudioDeviceIOS::SetEarMonitoringPitch(float /*pitch*/) {}

void AudioDeviceIOS::AddLoopbackObserver(SystemLoopbackObserver* observer) {
  mav_base::AutoLock lock(runner_lock_);
  if (!loopback_recorder_) {
    LOG(WARNING) << "AudioDeviceIOS AddLoopbackObserver ignored: the device "
                    "is not initialized.";
    return;
  }
  loopback_recorder_->AddLoopbackObserver(observer);
}

void AudioDeviceIOS::RemoveLoopbackObserver(SystemLoopbackObserver* observer) {
  mav_base::AutoLock lock(runner_lock_);
  if (loopback_recorder_)
    loopback_recorder_->RemoveLoopbackObserver(observer);
}

SystemLoopbackRecorder* AudioDeviceIOS::loopback_recorder_for_testing() {
  mav_base::AutoLock lock(runner_lock_);
  return loopback_recorder_.get();
}

void AudioDeviceIOS::SetStereoCaptureDirection(bool /*reversed*/) {}
void AudioDeviceIOS::SetBluetoothA2DPEnabled(bool /*enable*/) {}

void AudioDeviceIOS::SetIOFactory(const IOFactory& factory) {
  PostToWorkThread(
      "SetIOFactory",
      mav_base::BindOnce([](AudioDeviceIOS* self,
                            IOFactory factory) { self->io_factory_ = factory; },
                         mav_base::Unretained(this), factory));
}

void AudioDeviceIOS::StartPlayout() {
  LOG(INFO) << "StartPlayout";
  PostToWorkThread("StartPlayout",
                   mav_base::BindOnce(&AudioDeviceIOS::DoStartPlayout,
                                      mav_base::Unretained(this)));
}

void AudioDeviceIOS::StopPlayout() {
  LOG(INFO) << "StopPlayout";
  PostToWorkThread("StopPlayout",
                   mav_base::BindOnce(&AudioDeviceIOS::DoStopPlayout,
                                      mav_base::Unretained(this)));
}

void AudioDeviceIOS::StartRecording() {
  LOG(INFO) << "StartRecording";
  PostToWorkThread("StartRecording",
                   mav_base::BindOnce(&AudioDeviceIOS::DoStartRecording,
                                      mav_base::Unretained(this)));
}

void AudioDeviceIOS::StopRecording() {
  LOG(INFO) << "StopRecording";
  PostToWorkThread("StopRecording",
                   mav_base::BindOnce(&AudioDeviceIOS::DoStopRecording,
                                      mav_base::Unretained(this)));
}

void AudioDeviceIOS::SetAudioQualityParams(
    const AudioQualityDeviceParams& params) {
  LOG(INFO) << "AudioQualityDeviceParams: sample_rate=" << params.sample_rate
            << ", channels=" << params.channels;
  PostToWorkThread("SetAudioQualityParams",
                   mav_base::BindOnce(&AudioDeviceIOS::DoSetAudioQualityParams,
                                      mav_base::Unretained(this), params));
}

void AudioDeviceIOS::SetHasRemoteStream(bool has) {
  PostToWorkThread("SetHasRemoteStream",
                   mav_base::BindOnce(
                       [](AudioDeviceIOS* self, bool has) {
                         self->voip_mode_.SetHasRemotePlaySource(has);
                       },
                       mav_base::Unretained(this), has));
}

void AudioDeviceIOS::Reset() {
  LOG(INFO) << "Reset AudioDeviceIOS";
  PostToWorkThread("Reset", mav_base::BindOnce(&AudioDeviceIOS::DoReset,
                                               mav_base::Unretained(this)));
}

AudioDeviceStatus AudioDeviceIOS::GetCurrentStatus() {
  AudioDeviceStatus status;
  status.playing = playing_.load();
  status.recording = recording_.load();
  status.current_route = route_.GetCurrentSystemRoute();
  return status;
}

bool AudioDeviceIOS::CheckAndResetDspState() {
  bool expected = true;
  return dsp_reset_pending_.compare_exchange_strong(expected, false);
}

void AudioDeviceIOS::DoSetAudioQualityParams(AudioQualityDeviceParams params) {
  quality_ = params;
  UpdateFineAudioBufferParams(voip_mode_.ShouldEnableVoipMode(
      recording_.load(), route_.GetPreferredRoute()));
}

void AudioDeviceIOS::DoReset() {
  route_.ResetUserState();
  voip_mode_.ResetState();
}

void AudioDeviceIOS::DoStartPlayout() {
  if (playing_) {
    LOG(WARNING) << "play has be started, ignore!";
    return;
  }
  playing_ = true;
  first_playout_seen_ = false;
  playout_start_ms_ = NowMs();
  if (!IsAudioUnitRecording()) {
    SystemError error = ConfigAudioSession(false);
    if (error.code == 0)
      error = StartAudioUnit(false);
    if (error.code != 0) {
      // Playing stays wanted so that a later restart tries again.
      NotifyObservers(
          FROM_HERE, &StateObserver::OnAudioWarning,
          kZyMavelWarningPlayoutProblem,
          MakeEventMsg("start play device failed. ", error, std::string()));
      return;
    }
  }
  io_buffer_ms_ = static_cast<int32_t>(
      zy_shim::AVAudioSession::sharedInstance()->IOBufferDuration() * 1000);
}

void AudioDeviceIOS::DoStopPlayout() {
  if (!playing_) {
    LOG(WARNING) << "play has be stopped, ignore!";
    return;
  }
  playing_ = false;
  if (!IsAudioUnitRecording())
    ResetAudioUnit();
  fine_buffer_.ClearPlayout();
  NotifyObservers(
      FROM_HERE, &StateObserver::OnAudioPlayoutStopped,
      MakeEventMsg("stop play device success. ", SystemError(), std::string()));
  io_buffer_ms_ = 0;
}

void AudioDeviceIOS::DoStartRecording() {
  const int permission = SystemInfo::GetMicPermission();
  if (permission == SystemInfo::kMicPermissionNotDetermined) {
    // The reply comes back on this thread; once Terminate has stopped the
    // thread the runner refuses it, so the device is still there when it
    // runs.
    SystemInfo::RequestMicPermission(mav_base::BindOnce(
        &AudioDeviceIOS::CapturePermissionGranted, mav_base::Unretained(this)));
    return;
  }
  CapturePermissionGranted(permission == SystemInfo::kMicPermissionGranted);
}

void AudioDeviceIOS::CapturePermissionGranted(bool granted) {
  if (!granted) {
    NotifyObservers(
        FROM_HERE, &StateObserver::OnAudioError, kErrorNoMicPermission,
        MakeEventMsg(kNoMicPermission,
                     SystemError(kErrorNoMicPermission, kNoMicPermission),
                     std::string()));
    return;
  }
  if (recording_) {
    LOG(WARNING) << "capture has be started, ignore!";
    return;
  }
  first_record_seen_ = false;
  record_start_ms_ = NowMs();
  recording_ = true;
  ResetAudioUnit();
  SystemError error = ConfigAudioSession(true);
  if (error.code == 0)
    error = StartAudioUnit(true);
  if (error.code != 0) {
    NotifyObservers(
        FROM_HERE, &StateObserver::OnAudioWarning,
        kZyMavelWarningCaptureProblem,
        MakeEventMsg("start capture device failed. ", error, std::string()));
  }
}

void AudioDeviceIOS::DoStopRecording() {
  if (!recording_) {
    LOG(WARNING) << "capture has be stopped, ignore!";
    return;
  }
  recording_ = false;
  ResetAudioUnit();
  fine_buffer_.ClearRecord();
  if (playing_) {
    // Playout goes on without capture: a unit of its own.
    SystemError error = ConfigAudioSession(false);
    if (error.code == 0)
      error = StartAudioUnit(false);
    if (error.code != 0) {
      NotifyObservers(
          FROM_HERE, &StateObserver::OnAudioWarning,
          kZyMavelWarningPlayoutProblem,
          MakeEventMsg("stop capture device failed. ", error, std::string()));
    }
  }
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioCaptureStopped,
                  MakeEventMsg("stop capture device success. ", SystemError(),
                               std::string()));
}

SystemError AudioDeviceIOS::ConfigAudioSession(bool /*need_record*/) {
  // No session manager: the session stays as the platform set it.
  return SystemError();
}

SystemError AudioDeviceIOS::StartAudioUnit(bool need_record) {
  const AudioRouteType route = route_.GetPreferredRoute();
  const bool need_voip = voip_mode_.ShouldEnableVoipMode(need_record, route);
  UpdateFineAudioBufferParams(need_voip);

  AudioIOInterface::Params params;
  params.sample_rate = kUnitSampleRate;
  params.channels = need_voip ? 1 : 2;
  params.format = AudioIOInterface::Params::kFormatPcm;
  params.unit_type =
      need_voip ? AudioIOInterface::Params::kUnitTypeVoiceProcessing : 1;
  AudioIOInterface::Clients clients;
  clients.recorder = need_record ? this : nullptr;
  clients.player = this;
  clients.events = this;
  LOG(INFO) << "StartAudioUnit need_record=" << need_record
            << " expect_route=" << AudioRouteTypeToString(route)
            << " need_voip=" << need_voip;

  DestroyIO();
  AudioIOFactory::Created created = AudioIOFactory::CreateIO(
      clients, params, io_factory_.create, io_factory_.destroy);
  io_ = created.io;
  io_destroy_ = created.destroy;
  if (!io_)
    return SystemError(-1, "create audio io failed");
  SystemError result = io_->Start();
  LOG(INFO) << "StartAudioUnit done. " << result.ToString();
  if (result.code != 0)
    DestroyIO();
  return result;
}

void AudioDeviceIOS::ResetAudioUnit() {
  if (io_ && io_->GetIOStates().started) {
    SystemError error = io_->Stop();
    if (error.code != 0) {
      LOG(WARNING) << "ResetAudioUnit stop audiounit failed. "
                   << error.ToString();
    }
  }
  DestroyIO();
  LOG(INFO) << "ResetAudioUnit done.";
}

void AudioDeviceIOS::DestroyIO() {
  if (!io_)
    return;
  if (io_destroy_)
    io_destroy_(io_);
  else
    delete io_;
  io_ = nullptr;
  io_destroy_ = nullptr;
}

bool AudioDeviceIOS::IsAudioUnitRecording() const {
  if (!io_)
    return false;
  const AudioIOInterface::IOStates states = io_->GetIOStates();
  return states.started && states.capture_enabled;
}

void AudioDeviceIOS::UpdateFineAudioBufferParams(bool voip) {
  fine_buffer_.ClearRecord();
  const int rate = std::min(quality_.sample_rate, voip ? 16000 : 48000);
  const int channels = std::min(quality_.channels, 1);
  fine_buffer_.SetOutputRecordDataParams(
      rate, channels, IsDeviceHeadset(route_.GetCurrentSystemRoute()));
}

AudioEventMsg AudioDeviceIOS::MakeEventMsg(const std::string& text,
                                           const SystemError& error,
                                           const std::string& extra) const {
  std::string detail = extra;
  if (error.code != 0)
    detail += ". ";
  const AudioRouteType route = text == "start capture device success. "
                                   ? route_.GetPreferredRoute()
                                   : route_.GetCurrentSystemRoute();
  detail += ", play device:";
  detail += AudioRouteTypeToString(route);
  if (route != route_.GetPreferredRoute()) {
    detail += " but need ";
    detail += AudioRouteTypeToString(route_.GetPreferredRoute());
  }
  if (error.code != 0)
    return AudioEventMsg(text, error, detail);
  return AudioEventMsg(text, detail);
}

void AudioDeviceIOS::OnRecorderDataAvailable(int sample_rate,
                                             int channels,
                                             const void* data,
                                             unsigned bytes) {
  if (!recording_)
    return;
  if (!first_record_seen_.exchange(true)) {
    const int64_t cost = NowMs() - record_start_ms_.load();
    LOG(INFO) << "OnDeliverFirstRecordedData start record success. cost="
              << cost;
    PostToWorkThread("first capture notice",
                     mav_base::BindOnce(&AudioDeviceIOS::NotifyCaptureStarted,
                                        mav_base::Unretained(this), cost));
  }
  fine_buffer_.DeliverRecordedData(sample_rate, channels,
                                   static_cast<const uint8_t*>(data), bytes, 0);
}

void AudioDeviceIOS::OnMorePlayoutDataNeeded(int sample_rate,
                                             int channels,
                                             unsigned bytes,
                                             void* out) {
  if (!playing_) {
    memset(out, 0, bytes);
    return;
  }
  if (!first_playout_seen_.exchange(true)) {
    const int64_t cost = NowMs() - playout_start_ms_.load();
    LOG(INFO) << "OnGetFirstPlayoutData start play success. cost=" << cost;
    PostToWorkThread("first playout notice",
                     mav_base::BindOnce(&AudioDeviceIOS::NotifyPlayoutStarted,
                                        mav_base::Unretained(this), cost));
  }
  fine_buffer_.GetPlayoutData(sample_rate, channels, static_cast<uint8_t*>(out),
                              bytes, chorus_.load());
}

void AudioDeviceIOS::OnAudioIOWarning(ZyMavelWarning code,
                                      const std::string& text,
                                      const SystemError& error,
                                      const std::string& /*detail*/) {
  PostToWorkThread(
      "io warning",
      mav_base::BindOnce(&AudioDeviceIOS::DoNotifyAudioIOWarning,
                         mav_base::Unretained(this), code, text, error));
}

void AudioDeviceIOS::OnFirstRecordingFrame(int /*sample_rate*/,
                                           int /*channels*/) {}

void AudioDeviceIOS::OnFirstPlayoutFrame(int /*sample_rate*/,
                                         int /*channels*/) {}

void AudioDeviceIOS::OnStreamFormatChanged(unsigned scope, unsigned element) {
  LOG(INFO) << "OnStreamFormatChanged scope=" << scope
            << " element=" << element;
}

void AudioDeviceIOS::DoNotifyAudioIOWarning(ZyMavelWarning code,
                                            std::string text,
                                            SystemError error) {
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioWarning, code,
                  MakeEventMsg(text, error, std::string()));
}

void AudioDeviceIOS::NotifyCaptureStarted(int64_t cost_ms) {
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioCaptureStarted,
                  MakeEventMsg("start capture device success. ", SystemError(),
                               " cost " + std::to_string(cost_ms) + "ms. "));
}

void AudioDeviceIOS::NotifyPlayoutStarted(int64_t cost_ms) {
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioPlayoutStarted,
                  MakeEventMsg("start play device success. ", SystemError(),
                               " cost " + std::to_string(cost_ms) + "ms. "));
}

}  // namespace audio
}  // namespace mavel
