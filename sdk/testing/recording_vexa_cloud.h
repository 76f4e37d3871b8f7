// RecordingVexaCloud: a room cloud for tests and kora-probe. It writes one
// line "room <operation> key=value..." for every call it gets (the
// audio-effect and device managers' too), keeps the values a getter reads
// back, and raises room events on the listeners the way the room cloud does:
// on the main dispatch queue, reading the listener list at delivery. Put in
// place of the shared room cloud with Install.
//
// Any thread; `lock_` guards the lines, the listeners and the kept values.
// The line sink is called outside the lock, on the calling thread.
#ifndef SDK_TESTING_RECORDING_VEXA_CLOUD_H_
#define SDK_TESTING_RECORDING_VEXA_CLOUD_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace mavel {
namespace testing {

class RecordingVexaCloud : public IVexaCloud {
 public:
  using LineSink = std::function<void(const std::string&)>;

  // getVexaShareInstance builds RecordingVexaCloud from now on, each new one
  // handing its lines to `sink` (when set) and being counted by Built and
  // Destroyed.
  static void Install(LineSink sink);
  static void Uninstall();
  // The recording cloud that is the shared instance; null when none.
  static RecordingVexaCloud* Current();
  // How many were built and destroyed since Install.
  static int Built();
  static int Destroyed();

  explicit RecordingVexaCloud(LineSink sink = nullptr);
  RecordingVexaCloud(const RecordingVexaCloud&) = delete;
  RecordingVexaCloud& operator=(const RecordingVexaCloud&) = delete;
  ~RecordingVexaCloud() override;

  std::vector<std::string> Lines() const;
  void ClearLines();
  size_t ListenerCount() const;
  bool muted() const;
  int32_t route() const;

  // From now on every enterRoom is answered with onEnterRoom(`result`) on
  // the main queue.
  void SetEnterRoomResult(int32_t result);

  // Room events, delivered on the main queue like the room cloud's.
  void RaiseError(int32_t code, const std::string& message);
  void RaiseWarning(int32_t code, const std::string& message);
  void RaiseEnterRoom(int32_t result);
  void RaiseExitRoom(int32_t reason);
  void RaiseRemoteUserEnter(const std::string& user_id);
  void RaiseRemoteUserLeave(const std::string& user_id, int32_t reason);
  // (user id, value) pairs for the remote records; an empty list raises a
  // null array with count 0.
  void RaiseNetworkQuality(
      const std::string& local_user,
      int32_t local_quality,
      const std::vector<std::pair<std::string, int32_t>>& remote);
  void RaiseStatistics(uint64_t sent_bytes, uint64_t received_bytes);
  void RaiseConnectionLost();
  void RaiseTryToReconnect();
  void RaiseConnectionRecovery();
  void RaiseUserVoiceVolume(
      const std::vector<std::pair<std::string, uint32_t>>& volumes);

  IVexaCloud* createSubCloud() override;
  void destroySubCloud(IVexaCloud* cloud) override;
  void addCallback(IVexaCloudCallback* callback) override;
  void removeCallback(IVexaCloudCallback* callback) override;
  void enterRoom(const VexaParams& params, VexaAppScene scene) override;
  void exitRoom() override;
  void startLocalAudio(VexaAudioQuality quality) override;
  void stopLocalAudio() override;
  void stopLocalPreview() override;
  void stopScreenCapture() override;
  void muteLocalAudio(bool mute) override;
  void enableAudioVolumeEvaluation(uint32_t interval, bool enable_vad) override;
  void setAudioCaptureVolume(int32_t volume) override;
  int32_t getAudioCaptureVolume() override;
  void setAudioPlayoutVolume(int32_t volume) override;
  int32_t getAudioPlayoutVolume() override;
  ZyAudioEffectManager* getAudioEffectManager() override;
  IZyDeviceManager* getDeviceManager() override;
  const char* getSDKVersion() override;
  void setLogLevel(int32_t level) override;
  void setConsoleEnabled(bool enabled) override;
  void setLogDirPath(const char* path) override;
  void setLogCallback(IVexaLogCallback* callback) override;
  int setCapturedRawAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  int setLocalProcessedAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  int setMixedPlayAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  const char* callExperimentalAPI(const char* jsonStr) override;

  static constexpr char kVersion[] = "9.9.0-recording";

 private:
  class EffectManager;
  class DeviceManager;
  struct Listeners {
    mav_base::Lock lock;
    std::vector<IVexaCloudCallback*> list;  // Guarded by lock.
  };

  void Record(const std::string& line);
  // Keep or read a volume (`kept` guarded by lock_) and record the call.
  void SetVolume(int32_t* kept, const char* operation, int32_t volume);
  int32_t GetVolume(const int32_t* kept, const char* operation);
  void Deliver(std::function<void(IVexaCloudCallback*)> event);

  const LineSink sink_;
  const std::shared_ptr<Listeners> listeners_;
  mutable mav_base::Lock lock_;
  std::vector<std::string> lines_;  // Guarded by lock_.
  bool muted_ = false;              // Guarded by lock_.
  int32_t capture_volume_ = 100;    // Guarded by lock_.
  int32_t playout_volume_ = 100;    // Guarded by lock_.
  int32_t route_ = 0;               // Guarded by lock_.
  bool answer_entry_ = false;       // Guarded by lock_.
  int32_t entry_result_ = 0;        // Guarded by lock_.
  std::unique_ptr<EffectManager> effect_manager_;
  std::unique_ptr<DeviceManager> device_manager_;
};

}  // namespace testing
}  // namespace mavel

#endif  // SDK_TESTING_RECORDING_VEXA_CLOUD_H_
