/*
 * Runs the iOS audio unit and audio session behind the abstract device. Commands are posted to one
 * work thread, where the Do methods change the session, the route and the unit. The unit's
 * callbacks arrive outside that thread, read the shared flags and move audio through fine_buffer_
 * and ear_monitoring_. Voice processing is fixed when a unit is created, so a change of that mode
 * goes through RestartInternal, which drops the unit, configures the session and starts a new one.
 * Initialize has to come first, as posted steps are dropped without a runner.
 */
#include "audio/device/ios/audio_device_ios.h"

#include <string.h>

#include <algorithm>

#include <utility>

#include "audio/common/audio_dump.h"
#include "audio/device/audio_device_utils.h"
#include "audio/device/ios/audio_device_model.h"
#include "audio/device/ios/zyc_audio_port_type.h"
#include "audio/device/ios/zyc_audio_session.h"
#include "audio/device/scoped_duration_calculator.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/system/system_info.h"
#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace audio {

namespace {

// The rate asked of every unit, whatever the quality settings say. FineAudioBuffer converts
// captured audio to the rate the engine wants.
constexpr int kUnitSampleRate = 48000;
constexpr ZyMavelError kErrorNoMicPermission = -1317;
constexpr char kNoMicPermission[] = "no microphone permission. ";
// MakeEventMsg compares its text with this constant to pick the route it reports, so the capture
// notice has to keep using it.
constexpr char kStartCaptureSuccess[] = "start capture device success. ";
// DoNotifyAudioIOWarning restarts the unit when a warning carries exactly this text. It has to
// match what the I/O object sends, or render failures are reported without a restart.
constexpr char kRenderFailed[] = "audiounit render failed. ";
constexpr int kDurationThresholdMs = 20;
constexpr int32_t kServerNotSet = 9999;

using AbnormalEventCallback =
    std::function<void(ZyAbnormalEvent, const std::string&)>;

const char* BoolText(bool value) {
  return value ? "1" : "0";
}

// Reads the monotonic clock, whose internal value is in microseconds. Start costs taken as
// differences therefore do not jump when the wall clock is set.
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

// Follows the runner, not initialized_, so it can be asked from any thread under the lock. It
// turns false as soon as Terminate withdraws the runner, before the teardown is complete.
bool AudioDeviceIOS::initialized() const {
  mav_base::AutoLock lock(runner_lock_);
  return runner_ != nullptr;
}

void AudioDeviceIOS::FlushWorkThreadForTesting() {
  RunOnWorkThreadForTesting(mav_base::BindOnce([] {}));
}

// Blocks the caller until the work thread has run `task`, which also means that every step posted
// earlier is done. Calling it on the work thread itself would wait forever. The event may live on
// the stack because this method does not return before it is signalled.
bool AudioDeviceIOS::RunOnWorkThreadForTesting(mav_base::OnceClosure task) {
  mav_base::WaitableEvent done;
  if (!PostToWorkThread(
          "test step",
          mav_base::BindOnce(
              [](mav_base::OnceClosure task, mav_base::WaitableEvent* done) {
                std::move(task).Run();
                done->Signal();
              },
              std::move(task), mav_base::Unretained(&done)))) {
    return false;
  }
  done.Wait();
  return true;
}

EarMonitoring* AudioDeviceIOS::ear_monitoring_for_testing() {
  mav_base::AutoLock lock(runner_lock_);
  return ear_monitoring_.get();
}

// Posts while holding the lock under which Terminate clears the runner. A step is therefore either
// queued ahead of the teardown, and still runs, or refused here; none can slip in behind it. That
// is what lets the tasks hold a plain pointer to the device.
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
  session_manager_ = ZyCAudioSessionManager::Create();
  thread_ = std::make_unique<mav_base::Thread>("AudioDeviceIOSWorkThread");
  thread_->Start();
  // The adapter is given the work thread's runner, so the thread has to be started before the
  // adapter is made.
  adapter_ = std::make_shared<ZyCAudioSessionManagerDelegateAdapter>(
      this, thread_->task_runner());
  session_manager_->setDelegate(adapter_);
  {
    // The control and audio setters look at these members from other threads, so they appear
    // together under the lock. The runner has to be set before the setup step below, which would
    // otherwise be dropped.
    mav_base::AutoLock lock(runner_lock_);
    runner_ = thread_->task_runner();
    ear_monitoring_ = std::make_unique<EarMonitoring>();
    loopback_recorder_ = std::make_unique<SystemLoopbackRecorder>();
  }
  PostToWorkThread("setup",
                   mav_base::BindOnce(
                       [](AudioDeviceIOS* self) {
                         self->route_.SetCurrentSystemRoute(
                             ZyCAudioPortType::getInUsePlayDeviceType());
                         self->session_manager_->setup();
                       },
                       mav_base::Unretained(this)));
  initialized_ = true;
}

void AudioDeviceIOS::Terminate() {
  if (!initialized_)
    return;
  LOG(INFO) << "Terminate AudioDeviceIOS";
  std::unique_ptr<SystemLoopbackRecorder> recorder;
  {
    mav_base::AutoLock lock(runner_lock_);
    // The timers live on the work thread: stopped there, after the steps
    // already queued.
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(
                          [](AudioDeviceIOS* self) {
                            self->watchdog_.Stop();
                            self->session_manager_->stopStatusTimer();
                          },
                          mav_base::Unretained(this)));
    runner_ = nullptr;
    // Moved out so that it is destroyed without the lock. An observer that calls back into the
    // device during the wait would need the same lock, and both threads would hang.
    recorder = std::move(loopback_recorder_);
  }
  // Waits for a packet being delivered.
  recorder.reset();
  // Runs the steps already queued, then joins; nothing else touches the
  // device state afterwards. Session events still arriving find no runner.
  thread_->Stop();
  thread_.reset();
  // The audio callbacks use ear_monitoring_ without a lock, so the unit has to be gone before that
  // object is freed below.
  DestroyIO();
  {
    mav_base::AutoLock lock(runner_lock_);
    ear_monitoring_.reset();
  }
  route_.Reset();
  voip_mode_.ResetState();
  session_manager_.reset();
  adapter_.reset();
  recording_ = false;
  playing_ = false;
  interrupted_ = false;
  a2dp_enabled_ = false;
  low_latency_ = false;
  io_buffer_factor_ = 1;
  initialized_ = false;
}

void AudioDeviceIOS::SetChorusEnable(bool enable) {
  PostToWorkThread(
      "SetChorusEnable",
      mav_base::BindOnce(
          [](AudioDeviceIOS* self, bool enable) { self->chorus_ = enable; },
          mav_base::Unretained(this), enable));
}

void AudioDeviceIOS::SetLowLatencyModeEnabled(bool enable) {
  PostToWorkThread(
      "SetLowLatencyModeEnabled",
      mav_base::BindOnce(&AudioDeviceIOS::DoSetLowLatencyModeEnabled,
                         mav_base::Unretained(this), enable));
}

void AudioDeviceIOS::Restart() {
  LOG(INFO) << "Restart AudioDeviceIOS";
  PostToWorkThread("Restart", mav_base::BindOnce(&AudioDeviceIOS::DoRestart,
                                                 mav_base::Unretained(this)));
}

// Adds the audio staged in fine_buffer_ to the hardware buffer: 18 ms staged and a 21 ms I/O
// buffer give 39. Both parts are atomics, so no step on the work thread is needed.
int AudioDeviceIOS::GetPlayerBufferLengthMs() {
  return fine_buffer_.GetPlayoutBufferDelayMs() + io_buffer_ms_.load();
}

void AudioDeviceIOS::SetSystemVolumeType(AudioDeviceSystemVolumeType type) {
  LOG(INFO) << "SetSystemVolumeType. type=" << VolumeTypeToString(type);
  // Both steps run in one task, so no other command can come between the new type and the check
  // whether the running unit still fits it.
  PostToWorkThread(
      "SetSystemVolumeType",
      mav_base::BindOnce(
          [](AudioDeviceIOS* self, AudioDeviceSystemVolumeType type) {
            self->voip_mode_.SetSystemVolumeType(type);
            self->SwitchVolumeTypeInternal(kVolumeTypeChangeBySettingApi);
          },
          mav_base::Unretained(this), type));
}

void AudioDeviceIOS::SetPlayRoute(AudioRouteType route) {
  // Only the earpiece and the speaker can be asked for. A headset route is refused here, before
  // anything is posted.
  if (route != kAudioRouteEarPhone && route != kAudioRouteSpeakerPhone) {
    LOG(ERROR) << "Set Invalid audio route " << AudioRouteTypeToString(route);
    return;
  }
  PostToWorkThread("SetPlayRoute",
                   mav_base::BindOnce(&AudioDeviceIOS::DoSetPlayRoute,
                                      mav_base::Unretained(this), route));
}

void AudioDeviceIOS::SetEarMonitoringEnabled(bool enable) {
  PostToWorkThread("SetEarMonitoringEnabled",
                   mav_base::BindOnce(
                       [](AudioDeviceIOS* self, bool enable) {
                         self->ear_monitoring_->SetEnabled(enable);
                       },
                       mav_base::Unretained(this), enable));
}

void AudioDeviceIOS::SetEarMonitoringVolume(int volume) {
  // Applied at once under the lock instead of being queued, since EarMonitoring has its own lock.
  // Without an initialized device the value is dropped, not remembered.
  mav_base::AutoLock lock(runner_lock_);
  if (ear_monitoring_)
    ear_monitoring_->SetVolume(volume);
}

void AudioDeviceIOS::SetEarMonitoringReverbType(AudioReverbType type) {
  mav_base::AutoLock lock(runner_lock_);
  if (ear_monitoring_)
    ear_monitoring_->SetReverbType(type);
}

void AudioDeviceIOS::SetEarMonitoringPitch(float pitch) {
  mav_base::AutoLock lock(runner_lock_);
  if (ear_monitoring_)
    ear_monitoring_->SetPitch(pitch);
}

void AudioDeviceIOS::AddLoopbackObserver(SystemLoopbackObserver* observer) {
  mav_base::AutoLock lock(runner_lock_);
  if (!loopback_recorder_) {
    LOG(WARNING) << "AudioDeviceIOS AddLoopbackObserver ignored: the device "
                    "is not initialized.";
    return;
  }
  // Runs under runner_lock_, so Terminate cannot take the recorder away in the middle of the call.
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

void AudioDeviceIOS::SetStereoCaptureDirection(bool reversed) {
  PostToWorkThread(
      "SetStereoCaptureDirection",
      mav_base::BindOnce(&AudioDeviceIOS::DoSetStereoCaptureDirection,
                         mav_base::Unretained(this), reversed));
}

void AudioDeviceIOS::SetBluetoothA2DPEnabled(bool enable) {
  LOG(INFO) << "SetBluetoothA2DPEnabled. enable = " << enable;
  PostToWorkThread(
      "SetBluetoothA2DPEnabled",
      mav_base::BindOnce(&AudioDeviceIOS::DoSetBluetoothA2DPEnabled,
                         mav_base::Unretained(this), enable));
}

void AudioDeviceIOS::SetIOFactory(const IOFactory& factory) {
  // The factory is copied into the task and used by the next StartAudioUnit. A unit already
  // running keeps the destroy function stored with it in io_destroy_, so it is not released by the
  // new factory.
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

void AudioDeviceIOS::SetServerConfig(const ServerAudioConfig& config) {
  PostToWorkThread("SetServerConfig",
                   mav_base::BindOnce(&AudioDeviceIOS::DoSetServerConfig,
                                      mav_base::Unretained(this), config));
}

void AudioDeviceIOS::SetHasRemoteStream(bool has) {
  PostToWorkThread("SetHasRemoteStream",
                   mav_base::BindOnce(
                       [](AudioDeviceIOS* self, bool has) {
                         // The remote-stream state has to be updated first, because
                         // SwitchVolumeTypeInternal asks voip_mode_ for the mode that now applies.
                         self->voip_mode_.SetHasRemotePlaySource(has);
                         self->SwitchVolumeTypeInternal(
                             has ? kVolumeTypeChangeByHavingRemoteStream
                                 : kVolumeTypeChangeByNoRemoteStream);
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
  // Read once, so that `recording` and `soft_3a` in the same answer rest on the same value even if
  // capture stops meanwhile.
  const bool recording = recording_.load();
  status.playing = playing_.load();
  status.recording = recording;
  status.soft_3a =
      voip_mode_.ShouldEnabledForSoft3A(recording, route_.GetPreferredRoute());
  status.has_remote_play_source = voip_mode_.HasRemotePlaySource();
  status.low_latency = low_latency_.load();
  status.current_route = route_.GetCurrentSystemRoute();
  return status;
}

// Hands out each pending reset once. The exchange turns true into false in one step, so of two
// callers at the same time only one gets true; a restart with capture raises the flag again.
bool AudioDeviceIOS::CheckAndResetDspState() {
  bool expected = true;
  return dsp_reset_pending_.compare_exchange_strong(expected, false);
}

void AudioDeviceIOS::DoSetAudioQualityParams(AudioQualityDeviceParams params) {
  // Changes the format of the blocks handed to the engine without touching the unit, which keeps
  // its own rate.
  quality_ = params;
  UpdateFineAudioBufferParams(voip_mode_.ShouldEnableVoipMode(
      recording_.load(), route_.GetPreferredRoute()));
}

void AudioDeviceIOS::DoSetLowLatencyModeEnabled(bool enable) {
  if (low_latency_.load() == enable)
    return;
  low_latency_ = enable;
  // The new value reaches the session through GetAudioSessionFactors, so a running capture needs a
  // restart to pick it up. Without capture it waits for the next session configuration.
  if (recording_)
    DoRestart();
}

void AudioDeviceIOS::DoRestart() {
  const SystemError error = RestartLimitInternal();
  if (error.code != 0)
    LOG(WARNING) << "Restart failed, error: " << error.ToString();
}

// Returns the settings to their defaults but stops no audio: the unit, playing_ and recording_ are
// left alone, and so are the quality parameters and the server configuration.
void AudioDeviceIOS::DoReset() {
  interrupted_ = false;
  watchdog_.Stop();
  ear_monitoring_->Reset();
  route_.ResetUserState();
  voip_mode_.ResetState();
  a2dp_enabled_ = false;
  low_latency_ = false;
  io_buffer_factor_ = 1;
}

void AudioDeviceIOS::DoSetPlayRoute(AudioRouteType route) {
  // Taken before the user's choice is stored, to see whether the choice changes the outcome. If
  // the preferred route stays the same, the session is not touched.
  const AudioRouteType old = route_.GetPreferredRoute();
  route_.SetUserPreferredRoute(route);
  if (IsAudioUnitWorking() && route_.GetPreferredRoute() != old) {
    UpdateAudioSessionCategory(recording_, true);
    SwitchToSpeakerOrReceiverIfNeeded();
  }
}

void AudioDeviceIOS::DoSetBluetoothA2DPEnabled(bool enable) {
  if (a2dp_enabled_ == enable)
    return;
  a2dp_enabled_ = enable;
  const AudioRouteType route = route_.GetPreferredRoute();
  // The flag matters at once only for a capture on a Bluetooth headset without voice processing.
  // In every other case it is just stored, and the next session configuration reads it.
  if (!voip_mode_.ShouldEnableVoipMode(recording_, route) &&
      route == kAudioRouteBluetoothHeadset && recording_) {
    RestartInternal();
  }
}

void AudioDeviceIOS::DoSetServerConfig(ServerAudioConfig config) {
  server_config_ = config;
  if (config.ios.force_voip_when_capture_only != 0) {
    voip_mode_.ForceVoipWhenCaptureOnly(
        config.ios.force_voip_when_capture_only);
    return;
  }
  const int factor = config.ios.audiounit_iobuffer_duration_factor;
  // A factor outside 1 to 4 falls back to 1: 3 is kept, while 0 and 5 both become 1.
  io_buffer_factor_ = factor >= 1 && factor <= 4 ? factor : 1;
  session_manager_->enableInactivateAudioSession(
      config.ios.enable_inactivate_audio_session);
}

void AudioDeviceIOS::DoSetStereoCaptureDirection(bool reversed) {
  if (session_manager_->updateStereoCaptureDirectrion(reversed) && recording_)
    session_manager_->enableBuiltInStereoCaptureIfNeeded();
}

// Expects playing_ or recording_ to be set already, and runs before the unit is started. The
// watchdog is then on duty even if that start fails, provided the server configuration allows
// restarts.
void AudioDeviceIOS::DoTaskIfDeviceNeedStart() {
  if ((playing_ || recording_) &&
      server_config_.common.restart_device_on_exception) {
    watchdog_.Start(server_config_.common.min_restart_device_interval_ms);
  }
  session_manager_->startStatusTimer();
}

// Does its work only when the last side stops, so callers clear their own flag first. Stopping
// playout during capture leaves the watchdog and the status timer running.
void AudioDeviceIOS::DoTaskIfDeviceNeedStop() {
  if (playing_ || recording_)
    return;
  watchdog_.Stop();
  interrupted_ = false;
  session_manager_->stopStatusTimer();
  const std::string category = CategoryIndexToNSString(
      server_config_.ios.reset_audio_session_category_on_stop);
  if (!category.empty()) {
    const SystemError error = session_manager_->updateCategory(category);
    LOG(INFO) << "updateCategory by cloud. category=" << category << " "
              << error.ToString();
  }
}

void AudioDeviceIOS::DoStartPlayout() {
  if (playing_) {
    LOG(WARNING) << "play has be started, ignore!";
    return;
  }
  // Set before the unit is started, because a failed start keeps it set and the restart code looks
  // at it to decide whether there is anything to start.
  playing_ = true;
  first_playout_seen_ = false;
  playout_start_ms_ = NowMs();
  DoTaskIfDeviceNeedStart();
  // A unit started for capture also has this object as its player and asks for playout data
  // already. Setting playing_ is then enough, and capture is not disturbed.
  if (!IsAudioUnitRecording()) {
    ScopedDurationCalculator duration("AudioDeviceIOS.StartPlayout",
                                      kDurationThresholdMs);
    SystemError error = ConfigAudioSession(false);
    if (error.code == 0)
      error = StartAudioUnit(false);
    if (error.code != 0) {
      // Playing stays wanted so that the watchdog tries again.
      NotifyObservers(
          FROM_HERE, &StateObserver::OnAudioWarning,
          kZyMavelWarningPlayoutProblem,
          MakeEventMsg("start play device failed. ", error, std::string()));
      return;
    }
    SwitchToSpeakerOrReceiverIfNeeded();
  }
  // The session gives seconds, and the fraction of a millisecond is cut off: 0.0213 s is stored as
  // 21.
  io_buffer_ms_ = static_cast<int32_t>(
      zy_shim::AVAudioSession::sharedInstance()->IOBufferDuration() * 1000);
}

void AudioDeviceIOS::DoStopPlayout() {
  if (!playing_) {
    LOG(WARNING) << "play has be stopped, ignore!";
    return;
  }
  playing_ = false;
  // A unit that is also capturing has to stay. It goes on asking for playout data, and
  // OnMorePlayoutDataNeeded answers with silence while playing_ is false.
  if (!IsAudioUnitRecording())
    ResetAudioUnit();
  fine_buffer_.ClearPlayout();
  DoTaskIfDeviceNeedStop();
  NotifyObservers(
      FROM_HERE, &StateObserver::OnAudioPlayoutStopped,
      MakeEventMsg("stop play device success. ", SystemError(), std::string()));
  io_buffer_ms_ = 0;
}

void AudioDeviceIOS::DoStartRecording() {
  // An undecided permission makes the start asynchronous: nothing is marked as recording until the
  // reply calls CapturePermissionGranted. A known answer, granted or denied, goes to the same
  // method directly.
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
    const AudioEventMsg msg = MakeEventMsg(
        kNoMicPermission, SystemError(kErrorNoMicPermission, kNoMicPermission),
        std::string());
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioError,
                    kErrorNoMicPermission, msg);
    NotifyAbnormalEventToCenter(kZyAbnormalEventNoMicPermission, msg.message);
    return;
  }
  // Tested here and not in DoStartRecording, so that a second start whose permission reply comes
  // later is caught too.
  if (recording_) {
    LOG(WARNING) << "capture has be started, ignore!";
    return;
  }
  // The recording callback looks at recording_ before the other two, so the first-block flag and
  // the start time are set ahead of it.
  first_record_seen_ = false;
  record_start_ms_ = NowMs();
  recording_ = true;
  DoTaskIfDeviceNeedStart();
  SystemError error;
  {
    ScopedDurationCalculator duration("AudioDeviceIOS.StartRecord",
                                      kDurationThresholdMs);
    // A unit running for playout only has no recorder attached, so it is replaced by one that
    // serves both sides. The session is configured between the two, while no unit is running.
    ResetAudioUnit();
    error = ConfigAudioSession(true);
    if (error.code == 0)
      error = StartAudioUnit(true);
  }
  if (error.code != 0) {
    // recording_ stays set after a failed start, so a later restart tries capture again.
    const AudioEventMsg msg =
        MakeEventMsg("start capture device failed. ", error, std::string());
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioWarning,
                    kZyMavelWarningCaptureProblem, msg);
    NotifyAbnormalEventToCenter(kZyAbnormalEventCaptureStartFailed, msg.message);
    return;
  }
  SwitchToSpeakerOrReceiverIfNeeded();
}

void AudioDeviceIOS::DoStopRecording() {
  if (!recording_) {
    LOG(WARNING) << "capture has be stopped, ignore!";
    return;
  }
  recording_ = false;
  // The capturing unit serves playout as well, so both sides go silent here; playout gets a new
  // unit below if it is still wanted.
  ResetAudioUnit();
  // Drops staged and monitored audio, so that the next recording does not begin with the end of
  // this one.
  fine_buffer_.ClearRecord();
  ear_monitoring_->Clear();
  ConfigAudioSession(false);
  if (playing_) {
    // Playout goes on without capture: a unit of its own.
    const SystemError error = StartAudioUnit(false);
    if (error.code != 0) {
      NotifyObservers(
          FROM_HERE, &StateObserver::OnAudioWarning,
          kZyMavelWarningPlayoutProblem,
          MakeEventMsg("stop capture device failed. ", error, std::string()));
    } else {
      SwitchToSpeakerOrReceiverIfNeeded();
    }
  }
  DoTaskIfDeviceNeedStop();
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioCaptureStopped,
                  MakeEventMsg("stop capture device success. ", SystemError(),
                               std::string()));
}

// Collects what the session configuration depends on. `need_record` comes from the caller and not
// from recording_, so one can ask for the setup of a playout-only unit or of one about to capture.
AudioSessionFactors AudioDeviceIOS::GetAudioSessionFactors(
    bool need_record) const {
  AudioSessionFactors factors;
  const AudioRouteType route = route_.GetPreferredRoute();
  factors.preferred_route = route;
  factors.voip_enabled = voip_mode_.ShouldEnableVoipMode(need_record, route);
  factors.recording = need_record;
  factors.low_latency_enabled = low_latency_.load();
  factors.bluetooth_a2dp_enabled = a2dp_enabled_;
  factors.io_buffer_duration_factor = io_buffer_factor_;
  return factors;
}

SystemError AudioDeviceIOS::ConfigAudioSession(bool need_record) {
  ScopedDurationCalculator duration("AudioDeviceIOS.ConfigAudioSession",
                                    kDurationThresholdMs);
  // Without a session manager there is nothing to configure, and this counts as success.
  if (!session_manager_)
    return SystemError();
  return session_manager_->applyConfig(ZyCAudioSessionConfig::configWithFactors(
      GetAudioSessionFactors(need_record)));
}

// Changes category and mode of the session without the full applyConfig. `with_options` also sends
// the category options, as DoSetPlayRoute wants; HandleDeviceChanged leaves them out.
SystemError AudioDeviceIOS::UpdateAudioSessionCategory(bool need_record,
                                                       bool with_options) {
  ScopedDurationCalculator duration("AudioDeviceIOS.UpdateAudioSessionCategory",
                                    kDurationThresholdMs);
  if (!session_manager_)
    return SystemError();
  const ZyCAudioSessionConfig config = ZyCAudioSessionConfig::configWithFactors(
      GetAudioSessionFactors(need_record));
  if (with_options) {
    return session_manager_->updateCategory(config.category, config.mode,
                                            config.categoryOptions);
  }
  return session_manager_->updateCategory(config.category, config.mode);
}

SystemError AudioDeviceIOS::StartAudioUnit(bool need_record) {
  ScopedDurationCalculator duration("StartAudioUnit", kDurationThresholdMs);
  const AudioRouteType route = route_.GetPreferredRoute();
  const bool need_voip = voip_mode_.ShouldEnableVoipMode(need_record, route);
  // The engine-side capture format follows the same mode as the unit, so it is set before the
  // first block of the new unit can arrive.
  UpdateFineAudioBufferParams(need_voip);

  AudioIOInterface::Params params;
  params.sample_rate = kUnitSampleRate;
  // Voice processing runs in mono; without it the unit is stereo.
  params.channels = need_voip ? 1 : 2;
  params.format = AudioIOInterface::Params::kFormatPcm;
  params.unit_type =
      need_voip ? AudioIOInterface::Params::kUnitTypeVoiceProcessing : 1;
  AudioIOInterface::Clients clients;
  // A null recorder makes a playout-only unit. The player is set in both cases, which is why a
  // capturing unit can take over playout.
  clients.recorder = need_record ? this : nullptr;
  clients.player = this;
  clients.events = this;
  LOG(INFO) << "StartAudioUnit need_record=" << need_record
            << " expect_route=" << AudioRouteTypeToString(route)
            << " need_voip=" << need_voip;

  // Also clears unit_voip_, so the new value has to be stored after this call.
  DestroyIO();
  AudioIOFactory::Created created = AudioIOFactory::CreateIO(
      clients, params, io_factory_.create, io_factory_.destroy);
  io_ = created.io;
  // The destroy function is kept with the object it belongs to, so that DestroyIO releases the
  // unit the way it was made.
  io_destroy_ = created.destroy;
  if (!io_)
    return SystemError(-1, "create audio io failed");
  unit_voip_ = need_voip;
  SystemError result = io_->Start();
  // With either custom function absent, the built-in unit is in use and the cast holds. An object
  // from a complete custom pair may be of another type and must not be cast.
  if (!io_factory_.create || !io_factory_.destroy) {
    auto* wrapper = static_cast<AudioUnitWrapper*>(io_);
    wrapper->SetPropertyClient(this);
    wrapper->AddStreamFormatListener();
  }
  LOG(INFO) << "StartAudioUnit done. " << result.ToString();
  // Leaves no half-started unit behind: io_ is null again and unit_voip_ false, so
  // IsAudioUnitWorking reports false.
  if (result.code != 0)
    DestroyIO();
  const bool ipad = IsIpad();
  if (ipad)
    SetInputGain();
  const float gain = zy_shim::AVAudioSession::sharedInstance()->inputGain();
  if (ipad || gain != 0.5f)
    LOG(INFO) << "StartAudioUnit hardware input gain: " << gain;
  return result;
}

// Turns the server's level into a gain between 0 and 1. The not-set value gives 0.7, a level of 55
// gives 0.55, and anything else outside 0 to 100 leaves the hardware gain as it is.
void AudioDeviceIOS::SetInputGain() {
  const int32_t level = server_config_.ios.ipad_hardware_agc_level;
  float gain;
  if (level == kServerNotSet)
    gain = 0.7f;
  else if (level >= 0 && level <= 100)
    gain = level / 100.0f;
  else
    return;
  zy_shim::NSError error;
  if (!ZyCAudioSession::sharedInstance()->setInputGain(gain, &error)) {
    LOG(WARNING) << "Failed to SetInputGain. error=" << error.description();
    return;
  }
  LOG(INFO) << "SetInputGain to " << gain;
}

// Stops the unit if it is running and destroys it in any case; a failed stop is only logged. It
// can be called without a unit, since io_ is tested first.
void AudioDeviceIOS::ResetAudioUnit() {
  ScopedDurationCalculator duration("ResetAudioUnit", kDurationThresholdMs);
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
  // Cleared even when there is no unit, so the flag never describes one that is gone.
  unit_voip_ = false;
  if (!io_)
    return;
  if (io_destroy_)
    io_destroy_(io_);
  else
    delete io_;
  io_ = nullptr;
  io_destroy_ = nullptr;
}

// Asks the unit itself and not recording_, which only says what is wanted and stays true after a
// failed start.
bool AudioDeviceIOS::IsAudioUnitRecording() const {
  if (!io_)
    return false;
  const AudioIOInterface::IOStates states = io_->GetIOStates();
  return states.started && states.capture_enabled;
}

bool AudioDeviceIOS::IsAudioUnitWorking() const {
  return io_ && io_->GetIOStates().started;
}

SystemError AudioDeviceIOS::RestartLimitInternal() {
  // Keeps repeated failures from restarting the unit over and over. A refused call returns an
  // error without notifying observers, and the running unit is not touched.
  if (!restart_gate_.ShouldGo())
    return SystemError(-1, "restart too fast!");
  const SystemError result = RestartInternal();
  const bool recording = recording_.load();
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioRestarted,
                  MakeEventMsg(recording ? "restart capture device. "
                                         : "restart play device. ",
                               result, std::string()),
                  recording);
  return result;
}

// Rebuilds the unit for whatever is wanted now. Everything buffered is dropped after the old unit
// has stopped, so that audio from before the gap is not played or sent after it. On an error the
// unit stays down while playing_ and recording_ keep their values, which lets a later restart try
// again.
SystemError AudioDeviceIOS::RestartInternal() {
  if (!playing_ && !recording_) {
    LOG(INFO) << "ignore restart. audiounit does not need to be started.";
    return SystemError();
  }
  ResetAudioUnit();
  fine_buffer_.ClearRecord();
  fine_buffer_.ClearPlayout();
  ear_monitoring_->Clear();
  const bool recording = recording_.load();
  SystemError error = ConfigAudioSession(recording);
  if (error.code != 0)
    return error;
  if (recording)
    dsp_reset_pending_ = true;
  error = StartAudioUnit(recording);
  if (error.code != 0)
    return error;
  AudioDump::Get()->Restart();
  SwitchToSpeakerOrReceiverIfNeeded();
  return SystemError();
}

void AudioDeviceIOS::SwitchVolumeTypeInternal(VolumeTypeChangeReason reason) {
  // Without a running unit there is nothing to switch, as StartAudioUnit works out the mode for
  // itself.
  if (!IsAudioUnitWorking())
    return;
  const bool recording = recording_.load();
  const bool want =
      voip_mode_.ShouldEnableVoipMode(recording, route_.GetPreferredRoute());
  // Many changes leave the mode as it was. This comparison spares them the audible gap of a
  // restart.
  if (want == unit_voip_.load())
    return;
  const SystemError result = RestartInternal();
  const AudioEventMsg msg =
      MakeEventMsg(VolumeTypeChangeToString(want, result.code != 0, reason),
                   result, std::string());
  if (result.code != 0) {
    NotifyObservers(FROM_HERE, &StateObserver::OnAudioWarning,
                    recording ? kZyMavelWarningCaptureProblem
                              : kZyMavelWarningPlayoutProblem,
                    msg);
    return;
  }
  // Sends the mode of the new unit, which StartAudioUnit stored during the restart.
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioSystemVolumeTypeChanged,
                  msg, unit_voip_.load());
}

bool AudioDeviceIOS::SwitchToSpeakerOrReceiverIfNeeded() {
  // iOS accepts an output port override only in the play-and-record category, so in any other one
  // the route is left to the system.
  if (!IsAudioSessionCategoryPlayAndRecord())
    return false;
  const AudioRouteType current = ZyCAudioPortType::getInUsePlayDeviceType();
  route_.SetCurrentSystemRoute(current);
  const AudioRouteType expect = route_.GetPreferredRoute();
  const char* name;
  zy_shim::AVAudioSessionPortOverride port;
  if (expect == kAudioRouteEarPhone && current != kAudioRouteEarPhone) {
    name = "SwitchToReceiver";
    // Taking the override away is enough here: in the play-and-record category the system's own
    // default is the receiver.
    port = zy_shim::AVAudioSessionPortOverrideNone;
  } else if (expect == kAudioRouteSpeakerPhone &&
             current != kAudioRouteSpeakerPhone) {
    name = "SwitchToSpeaker";
    port = zy_shim::AVAudioSessionPortOverrideSpeaker;
  } else {
    // Either the sound already comes out where it should, or a headset is expected, and that is
    // not chosen by an override. The false result tells the caller that the route did not move.
    return false;
  }
  LOG(INFO) << name << " current_route " << AudioRouteTypeToString(current)
            << " to expect_route " << AudioRouteTypeToString(expect);
  zy_shim::NSError error;
  if (!ZyCAudioSession::sharedInstance()->overrideOutputAudioPort(port,
                                                                  &error)) {
    LOG(WARNING) << "Failed to " << name << ". error=" << error.description();
    return false;
  }
  return true;
}

// Picks the capture format from the quality settings and the mode. A quality of 44100 Hz stays at
// 44100 without voice processing but is cut to 16000 with it, which gives blocks of 320 samples.
// Audio staged in the former format is cleared first.
void AudioDeviceIOS::UpdateFineAudioBufferParams(bool voip) {
  fine_buffer_.ClearRecord();
  const int rate = std::min(quality_.sample_rate, voip ? 16000 : 48000);
  const int channels = std::min(quality_.channels, 1);
  fine_buffer_.SetOutputRecordDataParams(
      rate, channels,
      IsDeviceHeadset(ZyCAudioPortType::getInUsePlayDeviceType()));
}

// Builds the detail behind a notice in a fixed order: the caller's extra text, the session
// category, the play device and the interruption state. It reads route and session state, so
// callbacks on audio threads post to the work thread instead of calling it themselves.
AudioEventMsg AudioDeviceIOS::MakeEventMsg(const std::string& text,
                                           const SystemError& error,
                                           const std::string& extra) const {
  std::string detail = extra;
  if (error.code != 0)
    detail += ". ";
  if (session_manager_) {
    detail += session_manager_->categoryToString(
        ZyCAudioSessionConfig::configWithFactors(
            GetAudioSessionFactors(recording_.load())));
  }
  const AudioRouteType preferred = route_.GetPreferredRoute();
  // The capture-started notice names the preferred route. Other notices name the one in use and
  // add what is needed if the two differ.
  const AudioRouteType route = text == kStartCaptureSuccess
                                   ? preferred
                                   : ZyCAudioPortType::getInUsePlayDeviceType();
  detail += ", play device:";
  detail += AudioRouteTypeToString(route);
  if (route != preferred) {
    detail += " but need ";
    detail += AudioRouteTypeToString(preferred);
  }
  if (interrupted_)
    detail += ", APP is interrupted";
  if (error.code != 0)
    return AudioEventMsg(text, error, detail);
  return AudioEventMsg(text, detail);
}

// Passes the event to the main queue. The task holds copies of its values and no pointer to the
// device, so it can still run after the device is destroyed. Without a main queue the event is
// dropped.
void AudioDeviceIOS::NotifyAbnormalEventToCenter(ZyAbnormalEvent event,
                                                 const std::string& text) {
  mavel::DispatchQueue* queue = core::GetMainQueue();
  if (!queue)
    return;
  queue->ForceAsync(FROM_HERE, std::function<void()>([event, text] {
                      core::BroadcastEvent<AbnormalEventCallback>(
                          core::NotificationId::kAudioAbnormalEvent,
                          std::string(), event, text);
                    }));
}

void AudioDeviceIOS::OnRecorderDataAvailable(int sample_rate,
                                             int channels,
                                             const void* data,
                                             unsigned bytes) {
  // Fed before the recording_ test, so the watchdog sees each delivered block even when it is then
  // thrown away.
  watchdog_.NotifyCapture(data, bytes);
  if (!recording_)
    return;
  // The exchange lets just one block per start send the notice. The cost is fixed here, at the
  // arrival of the audio, so the wait in the work thread's queue is not counted.
  if (!first_record_seen_.exchange(true)) {
    const int64_t cost = NowMs() - record_start_ms_.load();
    LOG(INFO) << "OnDeliverFirstRecordedData start record success. cost="
              << cost;
    PostToWorkThread("first capture notice",
                     mav_base::BindOnce(&AudioDeviceIOS::NotifyCaptureStarted,
                                        mav_base::Unretained(this), cost));
  }
  // Monitoring is for headsets only: through a speaker, the microphone would pick the voice up
  // again and it would build up into feedback.
  if (ear_monitoring_->IsEnabled() &&
      IsDeviceHeadset(route_.GetCurrentSystemRoute())) {
    ear_monitoring_->CacheRecordData(sample_rate, channels,
                                     static_cast<const uint8_t*>(data), bytes);
  }
  fine_buffer_.DeliverRecordedData(sample_rate, channels,
                                   static_cast<const uint8_t*>(data), bytes, 0);
}

void AudioDeviceIOS::OnMorePlayoutDataNeeded(int sample_rate,
                                             int channels,
                                             unsigned bytes,
                                             void* out) {
  watchdog_.NotifyPlay();
  if (playing_) {
    if (!first_playout_seen_.exchange(true)) {
      const int64_t cost = NowMs() - playout_start_ms_.load();
      LOG(INFO) << "OnGetFirstPlayoutData start play success. cost=" << cost;
      PostToWorkThread("first playout notice",
                       mav_base::BindOnce(&AudioDeviceIOS::NotifyPlayoutStarted,
                                          mav_base::Unretained(this), cost));
    }
    // Chorus mode picks the short chunks: 10 ms when it is on and 20 ms otherwise.
    fine_buffer_.GetPlayoutData(sample_rate, channels,
                                static_cast<uint8_t*>(out), bytes,
                                chorus_.load());
  } else {
    // The unit plays whatever is in the buffer, so it has to be zeroed when there is nothing to
    // play. Monitoring can still mix the singer's voice into this silence.
    memset(out, 0, bytes);
  }
  // Comes after the playout data is written, because Process adds to what `out` holds and would be
  // overwritten the other way round.
  if (ear_monitoring_->IsEnabled() &&
      IsDeviceHeadset(route_.GetCurrentSystemRoute())) {
    ear_monitoring_->Process(sample_rate, channels, static_cast<uint8_t*>(out),
                             bytes);
  }
}

void AudioDeviceIOS::OnAudioIOWarning(ZyMavelWarning code,
                                      const std::string& text,
                                      const SystemError& error,
                                      const std::string& /*detail*/) {
  // The texts and the error are bound by value, so they outlive the callback. The restart that may
  // follow destroys the unit, which must not happen inside one of its own calls.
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
  // Of all I/O warnings, only a failed render restarts the unit, and no faster than the restart
  // gate allows. Observers get the warning either way, after the attempt.
  if (text == kRenderFailed) {
    const SystemError result = RestartLimitInternal();
    if (result.code != 0) {
      LOG(WARNING) << "DoNotifyAudioUnitRenderError. restart audiounit "
                      "failed. code="
                   << result.ToString();
    }
  }
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioWarning, code,
                  MakeEventMsg(text, error, std::string()));
}

// Runs on the work thread once the first block has arrived. A start at 1000 ms with its first
// block at 1085 ms is reported with " cost 85ms. ".
void AudioDeviceIOS::NotifyCaptureStarted(int64_t cost_ms) {
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioCaptureStarted,
                  MakeEventMsg(kStartCaptureSuccess, SystemError(),
                               " cost " + std::to_string(cost_ms) + "ms. "));
}

void AudioDeviceIOS::NotifyPlayoutStarted(int64_t cost_ms) {
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioPlayoutStarted,
                  MakeEventMsg("start play device success. ", SystemError(),
                               " cost " + std::to_string(cost_ms) + "ms. "));
}

// Session events.

void AudioDeviceIOS::OnAudioSessionInterruptionBegin(
    InterruptionReason reason) {
  LOG(INFO) << "AudioDeviceIOS OnAudioSessionInterruptionBegin";
  // Only noted: the unit is not stopped here. The flag shows up in event messages and holds back a
  // restart in the background until the interruption ends or a later restart succeeds.
  interrupted_ = true;
  NotifyObservers(
      FROM_HERE, &StateObserver::OnAudioInterrupted,
      AudioEventMsg(
          InterruptedToString(static_cast<AudioInterruptionReason>(reason)),
          std::string()));
}

void AudioDeviceIOS::OnAudioSessionInterruptionEnd(bool should_resume) {
  LOG(INFO) << "AudioDeviceIOS OnAudioSessionInterruptionEnd shouldResume "
            << should_resume;
  // When the system advises against resuming, interrupted_ stays set.
  if (!should_resume)
    return;
  if (interrupted_ && (playing_ || recording_)) {
    // Goes past the restart gate, so a recent attempt cannot block the resume. If it fails,
    // interrupted_ stays set and observers hear of the failed restart, not of a resume.
    const SystemError result = RestartInternal();
    if (result.code != 0) {
      const bool recording = recording_.load();
      NotifyObservers(
          FROM_HERE, &StateObserver::OnAudioRestarted,
          MakeEventMsg(RestartFailedToString(
                           recording, kDeviceRestartResumedFromInterruption),
                       result, std::string()),
          recording);
      return;
    }
  }
  NotifyObservers(FROM_HERE, &StateObserver::OnAudioResumedFromInterruption,
                  AudioEventMsg("resume from interruption", std::string()));
  interrupted_ = false;
}

void AudioDeviceIOS::OnAudioSessionRouteChange(
    const AudioSessionRouteChangeDetail& detail) {
  const bool output_changed =
      detail.previous_output_port != detail.current_output_port;
  const bool input_changed =
      detail.previous_input_port != detail.current_input_port;
  // A change of output takes precedence, and the input handler runs only when the output port
  // stayed the same. The rest of the method just builds a log line.
  if (output_changed)
    OnAudioSessionRouteOutputChange(detail);
  else if (input_changed)
    OnAudioSessionRouteInputChange(detail);
  // Tested after the handlers, which may have restarted the unit or failed to.
  if (!IsAudioUnitWorking())
    return;
  std::string ports;
  if (output_changed) {
    ports += " previousPlayRouteType=" + detail.previous_output_port +
             " currentPlayRouteType=" + detail.current_output_port;
  }
  if (input_changed) {
    ports += " previousCaptureRouteType=" + detail.previous_input_port +
             " currentCaptureRouteType=" + detail.current_input_port;
  }
  std::string reason;
  // The numbers are the system's route change reasons. The ports are added for devices that come
  // or go and for overrides, while a category change logs the session's present settings instead.
  switch (detail.reason) {
    case 0:
      reason = " reason=Unknown";
      break;
    case 1:
      reason = " reason=NewDeviceAvailable" + ports;
      break;
    case 2:
      reason = " reason=OldDeviceUnavailable" + ports;
      break;
    case 3: {
      zy_shim::AVAudioSession* session =
          zy_shim::AVAudioSession::sharedInstance();
      reason = " reason=CategoryChange currentCategory=" + session->category() +
               " currentCategoryOptions=" +
               CategoryOptionToNSString(session->categoryOptions()) +
               " currentMode=" + session->mode();
      break;
    }
    case 4:
      reason = " reason=Override" + ports;
      break;
    case 6:
      reason = " reason=WakeFromSleep";
      break;
    case 7:
      reason = " reason=NoSuitableRouteForCategory";
      break;
    case 8:
      reason = " reason=RouteConfigurationChange";
      break;
    default:
      reason = " reason=Invalid";
      break;
  }
  LOG(INFO) << "AudioDeviceIOS OnAudioSessionRouteChange play="
            << BoolText(playing_) << " record=" << BoolText(recording_)
            << reason;
}

void AudioDeviceIOS::OnAudioSessionRouteOutputChange(
    const AudioSessionRouteChangeDetail& detail) {
  const AudioRouteType previous =
      ZyCAudioPortType::getOutputDeviceTypeWithPortString(
          detail.previous_output_port.c_str());
  AudioRouteType current = ZyCAudioPortType::getInUsePlayDeviceType();
  // Stored even when no unit is running, since the ear monitoring test and GetCurrentStatus read
  // this route.
  route_.SetCurrentSystemRoute(current);
  const AudioRouteType expect = route_.GetPreferredRoute();
  if (!IsAudioUnitWorking())
    return;
  switch (detail.reason) {
    case 1:
    case 2:
      HandleDeviceChanged(previous, expect);
      break;
    case 3:
      HandleCategoryChanged(detail);
      break;
    case 4:
      // An override matters here only when it leads away from Bluetooth, as that can call for
      // another mode or session category.
      if (previous == kAudioRouteBluetoothHeadset)
        HandleDeviceChanged(previous, expect);
      break;
    case 8:
      return;
    default:
      break;
  }
  // The override may have moved the sound back. If the system went from speaker to receiver and
  // this returns it to the speaker, `current` equals `previous` again and observers are not told.
  if (SwitchToSpeakerOrReceiverIfNeeded())
    current = ZyCAudioPortType::getInUsePlayDeviceType();
  if (previous != current) {
    NotifyObservers(
        FROM_HERE, &StateObserver::OnAudioDeviceChanged,
        AudioEventMsg(RouteChangeToString(previous, current), std::string()),
        previous, current);
  }
}

void AudioDeviceIOS::OnAudioSessionRouteInputChange(
    const AudioSessionRouteChangeDetail& detail) {
  if (IsAudioUnitWorking() && detail.reason == 3)
    HandleCategoryChanged(detail);
}

// Takes the mildest step that fits the new device. A different voice-processing mode means a
// switch with a restart, and a move to or from Bluetooth restarts when capture or voice processing
// is in play. Otherwise the category and the capture format are updated while the unit runs on.
// Plugging in a wired headset without a change of mode is the last case.
void AudioDeviceIOS::HandleDeviceChanged(AudioRouteType previous,
                                         AudioRouteType expect) {
  const bool plugging_bluetooth = expect == kAudioRouteBluetoothHeadset &&
                                  previous != kAudioRouteBluetoothHeadset;
  const bool unplugging_bluetooth = previous == kAudioRouteBluetoothHeadset &&
                                    expect != kAudioRouteBluetoothHeadset;
  const bool recording = recording_.load();
  const bool want = voip_mode_.ShouldEnableVoipMode(recording, expect);
  if (want != unit_voip_.load()) {
    SwitchVolumeTypeInternal(IsDeviceHeadset(expect)
                                 ? kVolumeTypeChangeByHeadsetPluggedIn
                                 : kVolumeTypeChangeByHeadsetUnplugged);
    // SwitchVolumeTypeInternal has restarted the unit and sent its own notice, so the steps below
    // would repeat the work.
    return;
  }
  if ((plugging_bluetooth || unplugging_bluetooth) && (recording || want)) {
    const SystemError result = RestartInternal();
    if (result.code != 0) {
      NotifyObservers(
          FROM_HERE, &StateObserver::OnAudioRestarted,
          MakeEventMsg(RestartFailedToString(
                           recording, plugging_bluetooth
                                          ? kDeviceRestartBluetoothPluggedIn
                                          : kDeviceRestartBluetoothUnplugged),
                       result, std::string()),
          recording);
    }
    return;
  }
  UpdateAudioSessionCategory(recording, false);
  UpdateFineAudioBufferParams(want);
}

void AudioDeviceIOS::HandleCategoryChanged(
    const AudioSessionRouteChangeDetail& /*detail*/) {
  // Works out the category the device needs now and sets it again after a change. It steps in only
  // when that is play-and-record and the shared session has no delegate.
  const ZyCAudioSessionConfig config = ZyCAudioSessionConfig::configWithFactors(
      GetAudioSessionFactors(recording_.load()));
  if (config.category != zy_shim::AVAudioSessionCategoryPlayAndRecord ||
      ZyCAudioSession::sharedInstance()->delegate()) {
    return;
  }
  const SystemError error =
      session_manager_->updateCategory(config.category, config.mode);
  if (error.code != 0) {
    LOG(WARNING) << "Failed to update category to "
                    "AVAudioSessionCategoryPlayAndRecord "
                 << error.code;
  }
}

void AudioDeviceIOS::onAudioSessionMediaServerTerminated() {
  LOG(INFO) << "AudioDeviceIOS onAudioSessionMediaServerTerminated";
}

void AudioDeviceIOS::onAudioSessionMediaServerReset() {
  LOG(INFO) << "AudioDeviceIOS onAudioSessionMediaServerReset";
}

void AudioDeviceIOS::OnAudioSessionOutputVolumeChanged(int volume) {
  NotifyObservers(
      FROM_HERE, &StateObserver::OnAudioDeviceVolumeChanged,
      AudioEventMsg(VolumeChangedToString(kDeviceDirectionPlayout, volume),
                    std::string()),
      volume);
}

void AudioDeviceIOS::OnAudioSessionOtherAppPlayoutStateChanged(
    bool is_playing) {
  LOG(INFO) << "OnAudioSessionOtherAppPlayoutStateChanged is_playing="
            << is_playing;
  NotifyObservers(FROM_HERE, &StateObserver::OnOtherAudioAppPlayStateChanged,
                  AudioEventMsg(is_playing ? "other app start playing(iOS)"
                                           : "other app stop playing(iOS)",
                                std::string()));
}

void AudioDeviceIOS::OnDeviceOrientationDidChange() {
  // The stereo setup is renewed only during capture; at other times a turn of the device changes
  // nothing here.
  if (recording_)
    session_manager_->enableBuiltInStereoCaptureIfNeeded();
}

// Answers what is wanted and not what the unit does: after a failed start it is still true.
bool AudioDeviceIOS::OnGetShouldRecording() {
  return recording_.load();
}

bool AudioDeviceIOS::OnGetShouldPlaying() {
  return playing_.load();
}

// Warns the observers first and then tries to bring the unit back. The side named is capture
// whenever recording is wanted, even if playout runs too.
void AudioDeviceIOS::OnAudioUnitIsAbnormal() {
  const bool recording = recording_.load();
  const AudioEventMsg msg(
      recording ? "may be a problem with the audio capture device. "
                : "may be a problem with the audio playback device. ",
      std::string());
  NotifyObservers(
      FROM_HERE, &StateObserver::OnAudioWarning,
      recording ? kZyMavelWarningCaptureProblem : kZyMavelWarningPlayoutProblem,
      msg);
  const bool active = session_manager_->isAppActive();
  LOG(INFO) << "AudioUnit is abnormal. is_interrupted="
            << BoolText(interrupted_) << " is_background=" << BoolText(!active);
  // Both conditions are needed to give up: an interrupted app in the foreground still gets its
  // restart, and so does one in the background that was not interrupted. The abnormal event is not
  // broadcast in this case.
  if (interrupted_ && !active) {
    LOG(WARNING) << "Ignore restart when system audio is interrupted and app "
                    "is in background!";
    session_manager_->updateAppActiveState();
    return;
  }
  const SystemError result = RestartLimitInternal();
  if (result.code == 0) {
    // A unit that starts again shows that the interruption is over, even if the system never
    // reported its end.
    interrupted_ = false;
  } else {
    LOG(WARNING) << "AudioUnit is abnormal. restart audiounit failed. code="
                 << result.ToString();
  }
  NotifyAbnormalEventToCenter(kZyAbnormalEventAudioUnitDead, msg.message);
}

}  // namespace audio
}  // namespace mavel
