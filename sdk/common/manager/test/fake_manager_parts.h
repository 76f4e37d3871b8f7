// Stand-ins for what the audio effect and device managers drive: the audio
// engine with its device, effects and music manager, the camera, the
// platform dispatcher and the pipeline. Each records its calls as text in a
// shared CallLog, which outlives them (the music manager is deleted on the
// runner).
#ifndef SDK_COMMON_MANAGER_TEST_FAKE_MANAGER_PARTS_H_
#define SDK_COMMON_MANAGER_TEST_FAKE_MANAGER_PARTS_H_

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_effects_interface.h"
#include "audio/audio_engine.h"
#include "audio/bgm/audio_bgm_manager_interface.h"
#include "audio/device/audio_device.h"
#include "audio/local_audio_stream_interface.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "sdk/common/manager/manager_proxy_interface.h"
#include "video/capturer/capturer1/camera_device_manager.h"

namespace mavel {
namespace manager {
namespace testing {

class CallLog {
 public:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

template <typename... Args>
std::string Call(const Args&... args) {
  std::ostringstream out;
  bool first = true;
  ((out << (first ? "" : " ") << args, first = false), ...);
  return out.str();
}

class FakeBgmManager : public audio::AudioBgmManagerInterface {
 public:
  explicit FakeBgmManager(std::shared_ptr<CallLog> log)
      : log_(std::move(log)) {}
  ~FakeBgmManager() override { log_->Add("bgm deleted"); }

  void AddNotifyCallback(audio::AudioBgmNotifyCallback* callback) override {
    log_->Add("bgm AddNotifyCallback");
  }
  void RemoveNotifyCallback(audio::AudioBgmNotifyCallback* callback) override {
    log_->Add("bgm RemoveNotifyCallback");
  }
  void AddPublishObserver(PublishObserver* observer) override {}
  void RemovePublishObserver(PublishObserver* observer) override {}
  void Preload(int64_t id, const audio::AudioBgmParams& p) override {
    log_->Add(Call("bgm Preload", id, p.path, "loop", p.loop_count, "mode",
                   p.cache_clean_mode, "seek", p.enable_seek_precisely,
                   "publish", p.publish));
  }
  void StartPlay(int64_t id) override { log_->Add(Call("bgm StartPlay", id)); }
  void StopPlay(int64_t id) override { log_->Add(Call("bgm StopPlay", id)); }
  void Pause(int64_t id) override { log_->Add(Call("bgm Pause", id)); }
  void Resume(int64_t id) override { log_->Add(Call("bgm Resume", id)); }
  void Seek(int64_t id, int64_t position_ms) override {
    log_->Add(Call("bgm Seek", id, position_ms));
  }
  void SetPublishOn(bool on) override {}
  void SetPitch(int64_t id, float pitch) override {
    log_->Add(Call("bgm SetPitch", id, pitch));
  }
  void SetSpeedRate(int64_t id, float rate) override {
    log_->Add(Call("bgm SetSpeedRate", id, rate));
  }
  void SetScratchSpeedRate(int64_t id, float rate) override {
    log_->Add(Call("bgm SetScratchSpeedRate", id, rate));
  }
  void SetPlayoutVolume(int64_t id, int volume) override {
    log_->Add(Call("bgm SetPlayoutVolume", id, volume));
  }
  void SetPublishVolume(int64_t id, int volume) override {
    log_->Add(Call("bgm SetPublishVolume", id, volume));
  }
  void SetActiveSoundChannel(int64_t id,
                             audio::AudioBgmActiveSoundChannel c) override {
    log_->Add(Call("bgm SetActiveSoundChannel", id, static_cast<int>(c)));
  }
  void SetAllVolume(int volume) override {
    log_->Add(Call("bgm SetAllVolume", volume));
  }
  void SetRoomInfo(const std::string& room_id,
                   const std::string& user_id) override {}
  int64_t GetTotalDurationInMs(int64_t id) override { return 0; }
  int64_t GetCurrentPositionInMs(int64_t id) override {
    return id == 1 ? 1234 : 0;
  }
  int64_t GetDurationByPath(const std::string& path) override {
    return path == "/known.wav" ? 5000 : -1;
  }
  void Reset() override { log_->Add("bgm Reset"); }

 private:
  const std::shared_ptr<CallLog> log_;
};

class FakeEffects : public audio::AudioEffectsInterface {
 public:
  explicit FakeEffects(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void SetReverbType(audio::AudioReverbType type) override {
    log_->Add(Call("fx SetReverbType", static_cast<int>(type)));
  }
  void SetPitch(float pitch) override { log_->Add(Call("fx SetPitch", pitch)); }
  void SetChangerType(audio::AudioChangerType type) override {
    log_->Add(Call("fx SetChangerType", static_cast<int>(type)));
  }

 private:
  const std::shared_ptr<CallLog> log_;
};

class FakeAudioDevice : public audio::AudioDevice {
 public:
  explicit FakeAudioDevice(std::shared_ptr<CallLog> log)
      : log_(std::move(log)) {}
  void AddObserver(StateObserver* observer) override {
    log_->Add("dev AddObserver");
  }
  void RemoveObserver(StateObserver* observer) override {
    log_->Add("dev RemoveObserver");
  }
  void SetChorusEnable(bool enable) override {}
  void SetLowLatencyModeEnabled(bool enable) override {}
  void Restart() override {}
  int GetPlayerBufferLengthMs() override { return 0; }
  int GetRecorderBufferLengthMs() override { return 0; }
  int GetPlayThreadCostMs() override { return 0; }
  void SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type) override {
    log_->Add(Call("dev SetSystemVolumeType", static_cast<int>(type)));
  }
  void SetPlayRoute(audio::AudioRouteType route) override {
    log_->Add(Call("dev SetPlayRoute", static_cast<int>(route)));
  }
  void SetEarMonitoringEnabled(bool enable) override {
    log_->Add(Call("dev SetEarMonitoringEnabled", enable));
  }
  void SetEarMonitoringVolume(int volume) override {
    log_->Add(Call("dev SetEarMonitoringVolume", volume));
  }
  void SetEarMonitoringReverbType(audio::AudioReverbType type) override {
    log_->Add(Call("dev SetEarMonitoringReverbType", static_cast<int>(type)));
  }
  void SetEarMonitoringPitch(float pitch) override {
    log_->Add(Call("dev SetEarMonitoringPitch", pitch));
  }
  void AddLoopbackObserver(audio::SystemLoopbackObserver* observer) override {}
  void RemoveLoopbackObserver(
      audio::SystemLoopbackObserver* observer) override {}
  void SetStereoCaptureDirection(bool reversed) override {
    log_->Add(Call("dev SetStereoCaptureDirection", reversed));
  }
  void SetBluetoothA2DPEnabled(bool enable) override {}
  void SetIOFactory(const audio::IOFactory& factory) override {}
  void Initialize() override {}
  void Terminate() override {}
  void StartPlayout() override {}
  void StopPlayout() override {}
  void StartRecording() override {}
  void StopRecording() override {}
  void SetAudioQualityParams(
      const audio::AudioQualityDeviceParams& params) override {}
  void SetServerConfig(const ServerAudioConfig& config) override {}
  void SetHasRemoteStream(bool has) override {}
  void Reset() override {}

 private:
  const std::shared_ptr<CallLog> log_;
};

class FakeAudioEngine : public audio::AudioEngine {
 public:
  explicit FakeAudioEngine(std::shared_ptr<CallLog> log)
      : log_(log), device_(log), effects_(log) {}
  void Initialize() override {}
  void Terminate() override {}
  audio::AudioDevice* GetDevice() override { return &device_; }
  audio::AudioCallbackInterface* GetAudioCallbackInterface() override {
    return nullptr;
  }
  audio::AudioEffectsInterface* GetAudioEffectsInterface() override {
    return &effects_;
  }
  audio::AudioSpatialEffectorInterface* GetAudioSpatialEffectorInterface()
      override {
    return nullptr;
  }
  audio::AudioDspConfigManager* Get3aControlInterface() override {
    return nullptr;
  }
  audio::Audio3aProcessorManager* Get3aProcessorManager() override {
    return nullptr;
  }
  void AddTrack(const scoped_refptr<audio::AudioTrack>& track) override {}
  void RemoveTrack(const scoped_refptr<audio::AudioTrack>& track) override {}
  std::unique_ptr<audio::AudioBgmManagerInterface> CreateBgmManager() override {
    return std::make_unique<FakeBgmManager>(log_);
  }
  std::unique_ptr<audio::LocalAudioStreamInterface> CreateLocalStream(
      audio::AudioBgmManagerInterface* bgm_manager) override {
    return nullptr;
  }
  audio::AudioStats GetStats() override { return audio::AudioStats(); }
  void SendCustomAudioData(audio::AudioFrame* frame) override {}
  void SetCustomAudioRenderingEnabled(uint64_t render_id,
                                      bool enabled) override {}
  void GetCustomAudioRenderingFrame(uint64_t render_id,
                                    audio::AudioFrame* frame) override {}
  void SetChorusEnable(bool enabled) override {}
  void SetPlayoutVolume(uint32_t volume) override {}
  uint32_t GetPlayoutVolume() override { return 100; }
  void SetServerConfig(const ServerAudioConfig& config) override {}
  void EnableHowlingDetect(bool enabled) override {}
  void EnableHowlingSuppression(bool enabled) override {}

  FakeAudioDevice* device() { return &device_; }

 private:
  const std::shared_ptr<CallLog> log_;
  FakeAudioDevice device_;
  FakeEffects effects_;
};

// Keeps the callbacks until the test runs them, so that a test sees what
// reached the dispatcher apart from what its callbacks did.
class FakeDispatcher : public PlatformDispatcher {
 public:
  void AttachThread(zy_shim::dispatch_queue_t queue) override {}
  void DispatchAsync(const mav_base::Location& location,
                     mav_base::OnceCallback<void()> callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(callback));
  }
  void Quit() override {}
  void QuitAndWaitDone() override {}

  // Runs what was dispatched, on the calling thread.
  void RunAll() {
    std::vector<mav_base::OnceCallback<void()>> pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending.swap(pending_);
    }
    for (auto& callback : pending)
      std::move(callback).Run();
  }

 private:
  std::mutex mutex_;
  std::vector<mav_base::OnceCallback<void()>> pending_;
};

class FakeCamera : public video::CameraDeviceManager {
 public:
  explicit FakeCamera(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  ~FakeCamera() override = default;

  void SetCaptureResolution(int width, int height) override {
    log_->Add(Call("cam SetCaptureResolution", width, height));
  }
  void SwitchCamera(bool front) override {
    log_->Add(Call("cam SwitchCamera", front));
  }
  bool IsFrontCamera() override { return true; }
  bool IsCameraZoomSupported() override { return true; }
  void SetCameraZoomRatio(float ratio) override {
    log_->Add(Call("cam SetCameraZoomRatio", ratio));
  }
  float GetCameraZoomMaxRatio() override { return 5.5f; }
  bool IsAutoFocusEnabled() override { return true; }
  void EnableCameraAutoFocus(bool enabled) override {
    log_->Add(Call("cam EnableCameraAutoFocus", enabled));
  }
  bool IsTorchSupported() override { return torch_; }
  void EnableCameraTorch(bool enabled) override {
    log_->Add(Call("cam EnableCameraTorch", enabled));
  }
  void SetExposureTargetBias(float bias) override {
    log_->Add(Call("cam SetExposureTargetBias", bias));
  }

  bool torch_ = false;

 private:
  const std::shared_ptr<CallLog> log_;
};

class FakeProxy : public ManagerProxyInterface {
 public:
  explicit FakeProxy(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void SetAudioCaptureVolume(int volume) override {
    log_->Add(Call("proxy SetAudioCaptureVolume", volume));
  }
  void SetCaptureParams(const video::VideoCaptureParams& params) override {
    log_->Add(Call("proxy SetCaptureParams", params.ToString()));
  }
  void SetCameraFocusPosition(int x, int y) override {
    log_->Add(Call("proxy SetCameraFocusPosition", x, y));
  }

 private:
  const std::shared_ptr<CallLog> log_;
};

// Waits until what was posted to `runner` before has run.
inline void Flush(mav_base::SequencedTaskRunner* runner) {
  mav_base::WaitableEvent done;
  runner->PostTask(FROM_HERE,
                   mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                      mav_base::Unretained(&done)));
  done.Wait();
}

}  // namespace testing
}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_TEST_FAKE_MANAGER_PARTS_H_
