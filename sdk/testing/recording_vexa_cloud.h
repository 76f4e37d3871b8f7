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

  // Recorded by name only; the workstation does not call them.
  void enableAudioVolumeEvaluation(uint32_t interval) override {
    Record("room enableAudioVolumeEvaluation");
  }
  void startLocalAudio() override { Record("room startLocalAudio"); }
  void setAudioQuality(VexaAudioQuality quality) override {
    Record("room setAudioQuality");
  }
  void setMicVolumeOnMixing(uint32_t volume) override {
    Record("room setMicVolumeOnMixing");
  }
  void startRemoteView(const char* userId, void* view) override {
    Record("room startRemoteView");
  }
  void stopRemoteView(const char* userId) override {
    Record("room stopRemoteView");
  }
  void setLocalViewFillMode(VexaVideoFillMode mode) override {
    Record("room setLocalViewFillMode");
  }
  void setLocalViewRotation(VexaVideoRotation rotation) override {
    Record("room setLocalViewRotation");
  }
  void setLocalViewMirror(bool mirror) override {
    Record("room setLocalViewMirror");
  }
  void setRemoteViewFillMode(const char* userId,
                             VexaVideoFillMode mode) override {
    Record("room setRemoteViewFillMode");
  }
  void setRemoteViewRotation(const char* userId,
                             VexaVideoRotation rotation) override {
    Record("room setRemoteViewRotation");
  }
  void startRemoteSubStreamView(const char* userId, void* view) override {
    Record("room startRemoteSubStreamView");
  }
  void stopRemoteSubStreamView(const char* userId) override {
    Record("room stopRemoteSubStreamView");
  }
  void setPriorRemoteVideoStreamType(VexaVideoStreamType type) override {
    Record("room setPriorRemoteVideoStreamType");
  }
  void playBGM(const char* path) override { Record("room playBGM"); }
  void stopBGM() override { Record("room stopBGM"); }
  void pauseBGM() override { Record("room pauseBGM"); }
  void resumeBGM() override { Record("room resumeBGM"); }
  int getBGMDuration(const char* path) override {
    Record("room getBGMDuration");
    return 0;
  }
  void setBGMPosition(uint32_t pos) override { Record("room setBGMPosition"); }
  void setBGMVolume(uint32_t volume) override { Record("room setBGMVolume"); }
  void setBGMPlayoutVolume(uint32_t volume) override {
    Record("room setBGMPlayoutVolume");
  }
  void setBGMPublishVolume(uint32_t volume) override {
    Record("room setBGMPublishVolume");
  }
  void playAudioEffect(VexaAudioEffectParam* effect) override {
    Record("room playAudioEffect");
  }
  void setAudioEffectVolume(int effectId, int volume) override {
    Record("room setAudioEffectVolume");
  }
  void stopAudioEffect(int effectId) override {
    Record("room stopAudioEffect");
  }
  void stopAllAudioEffects() override { Record("room stopAllAudioEffects"); }
  void setAllAudioEffectsVolume(int volume) override {
    Record("room setAllAudioEffectsVolume");
  }
  void pauseAudioEffect(int effectId) override {
    Record("room pauseAudioEffect");
  }
  void resumeAudioEffect(int effectId) override {
    Record("room resumeAudioEffect");
  }
  void enableCustomVideoCapture(bool enable) override {
    Record("room enableCustomVideoCapture");
  }
  void sendCustomVideoData(VexaVideoFrame* frame) override {
    Record("room sendCustomVideoData");
  }
  void muteLocalVideo(bool mute) override { Record("room muteLocalVideo"); }
  void muteRemoteVideoStream(const char* userId, bool mute) override {
    Record("room muteRemoteVideoStream");
  }
  void startSpeedTest(uint32_t sdkAppId,
                      const char* userId,
                      const char* userSig) override {
    Record("room startSpeedTest");
  }
  void switchRole(VexaRoleType role) override { Record("room switchRole"); }
  void switchRole(VexaRoleType role, const char* privateMapKey) override {
    Record("room switchRole");
  }
  void connectOtherRoom(const char* params) override {
    Record("room connectOtherRoom");
  }
  void disconnectOtherRoom() override { Record("room disconnectOtherRoom"); }
  void setDefaultStreamRecvMode(bool autoRecvAudio,
                                bool autoRecvVideo) override {
    Record("room setDefaultStreamRecvMode");
  }
  void startPublishing(const char* streamId,
                       VexaVideoStreamType type) override {
    Record("room startPublishing");
  }
  void stopPublishing() override { Record("room stopPublishing"); }
  void startLocalPreview(bool frontCamera, void* view) override {
    Record("room startLocalPreview");
  }
  void updateLocalView(void* view) override { Record("room updateLocalView"); }
  void muteLocalVideo(VexaVideoStreamType type, bool mute) override {
    Record("room muteLocalVideo");
  }
  void setVideoMuteImage(VexaImageBuffer* image, int fps) override {
    Record("room setVideoMuteImage");
  }
  void startRemoteView(const char* userId,
                       VexaVideoStreamType type,
                       void* view) override {
    Record("room startRemoteView");
  }
  void updateRemoteView(const char* userId,
                        VexaVideoStreamType type,
                        void* view) override {
    Record("room updateRemoteView");
  }
  void stopRemoteView(const char* userId, VexaVideoStreamType type) override {
    Record("room stopRemoteView");
  }
  void stopAllRemoteView() override { Record("room stopAllRemoteView"); }
  void muteRemoteVideoStream(const char* userId,
                             VexaVideoStreamType type,
                             bool mute) override {
    Record("room muteRemoteVideoStream");
  }
  void muteAllRemoteVideoStreams(bool mute) override {
    Record("room muteAllRemoteVideoStreams");
  }
  void setNetworkQosParam(const VexaNetworkQosParam& param) override {
    Record("room setNetworkQosParam");
  }
  void setLocalRenderParams(const VexaRenderParams& params) override {
    Record("room setLocalRenderParams");
  }
  void setRemoteRenderParams(const char* userId,
                             VexaVideoStreamType type,
                             const VexaRenderParams& params) override {
    Record("room setRemoteRenderParams");
  }
  void setVideoEncoderRotation(VexaVideoRotation rotation) override {
    Record("room setVideoEncoderRotation");
  }
  void setVideoEncoderMirror(bool mirror) override {
    Record("room setVideoEncoderMirror");
  }
  void setRemoteVideoStreamType(const char* userId,
                                VexaVideoStreamType type) override {
    Record("room setRemoteVideoStreamType");
  }
  void snapshotVideo(const char* userId,
                     VexaVideoStreamType type,
                     VexaSnapshotSourceType sourceType) override {
    Record("room snapshotVideo");
  }
  void muteRemoteAudio(const char* userId, bool mute) override {
    Record("room muteRemoteAudio");
  }
  void muteAllRemoteAudio(bool mute) override {
    Record("room muteAllRemoteAudio");
  }
  void setRemoteAudioVolume(const char* userId, int volume) override {
    Record("room setRemoteAudioVolume");
  }
  int startAudioRecording(const VexaAudioRecordingParams& params) override {
    Record("room startAudioRecording");
    return 0;
  }
  void stopAudioRecording() override { Record("room stopAudioRecording"); }
  void startLocalRecording(const VexaLocalRecordingParams& params) override {
    Record("room startLocalRecording");
  }
  void stopLocalRecording() override { Record("room stopLocalRecording"); }
  int startSpeedTest(const VexaSpeedTestParams& params) override {
    Record("room startSpeedTest");
    return 0;
  }
  void stopSpeedTest() override { Record("room stopSpeedTest"); }
  void enableCustomVideoCapture(VexaVideoStreamType type,
                                bool enable) override {
    Record("room enableCustomVideoCapture");
  }
  void sendCustomVideoData(VexaVideoStreamType type,
                           VexaVideoFrame* frame) override {
    Record("room sendCustomVideoData");
  }
  bool sendCustomCmdMsg(uint32_t cmdId,
                        const uint8_t* data,
                        uint32_t dataSize,
                        bool reliable,
                        bool ordered) override {
    Record("room sendCustomCmdMsg");
    return true;
  }
  bool sendSEIMsg(const uint8_t* data,
                  uint32_t dataSize,
                  int32_t repeatCount) override {
    Record("room sendSEIMsg");
    return true;
  }
  int setLocalVideoProcessCallback(VexaVideoPixelFormat pixelFormat,
                                   VexaVideoBufferType bufferType,
                                   IVexaVideoFrameCallback* callback) override {
    Record("room setLocalVideoProcessCallback");
    return 0;
  }
  int setLocalVideoRenderCallback(VexaVideoPixelFormat pixelFormat,
                                  VexaVideoBufferType bufferType,
                                  IVexaVideoRenderCallback* callback) override {
    Record("room setLocalVideoRenderCallback");
    return 0;
  }
  int setRemoteVideoRenderCallback(
      const char* userId,
      VexaVideoPixelFormat pixelFormat,
      VexaVideoBufferType bufferType,
      IVexaVideoRenderCallback* callback) override {
    Record("room setRemoteVideoRenderCallback");
    return 0;
  }
  int setAudioFrameCallback(IVexaAudioFrameCallback* callback) override {
    Record("room setAudioFrameCallback");
    return 0;
  }
  void showDebugView(int showType) override { Record("room showDebugView"); }
  void setBeautyStyle(VexaBeautyStyle style,
                      uint32_t beautyLevel,
                      uint32_t whitenessLevel,
                      uint32_t ruddinessLevel) override {
    Record("room setBeautyStyle");
  }
  void setWaterMark(VexaVideoStreamType streamType,
                    const char* srcData,
                    VexaWaterMarkSrcType srcType,
                    uint32_t nWidth,
                    uint32_t nHeight,
                    float xOffset,
                    float yOffset,
                    float fWidthRatio,
                    bool isVisibleOnLocalPreview) override {
    Record("room setWaterMark");
  }
  void startPublishCDNStream(const VexaPublishCDNParam& param) override {
    Record("room startPublishCDNStream");
  }
  void stopPublishCDNStream() override { Record("room stopPublishCDNStream"); }
  void setMixTranscodingConfig(VexaTranscodingConfig* config) override {
    Record("room setMixTranscodingConfig");
  }
  void startPublishMediaStream(VexaPublishTarget* target,
                               VexaStreamEncoderParam* params,
                               VexaStreamMixingConfig* config) override {
    Record("room startPublishMediaStream");
  }
  void updatePublishMediaStream(const char* taskId,
                                VexaPublishTarget* target,
                                VexaStreamEncoderParam* params,
                                VexaStreamMixingConfig* config) override {
    Record("room updatePublishMediaStream");
  }
  void stopPublishMediaStream(const char* taskId) override {
    Record("room stopPublishMediaStream");
  }
  void switchRoom(const VexaSwitchRoomConfig& config) override {
    Record("room switchRoom");
  }
  void setVideoEncoderParam(const VexaVideoEncParam& params) override {
    Record("room setVideoEncoderParam");
  }
  void setSubStreamEncoderParam(const VexaVideoEncParam& params) override {
    Record("room setSubStreamEncoderParam");
  }
  void enableSmallVideoStream(
      bool enable,
      const VexaVideoEncParam& smallVideoEncParam) override {
    Record("room enableSmallVideoStream");
  }
  void enableAudioVolumeEvaluation(
      bool enable,
      const VexaAudioVolumeEvaluateParams& params) override {
    Record("room enableAudioVolumeEvaluation");
  }
  void setRemoteAudioParallelParams(
      const VexaAudioParallelParams& params) override {
    Record("room setRemoteAudioParallelParams");
  }
  void enable3DSpatialAudioEffect(bool enabled) override {
    Record("room enable3DSpatialAudioEffect");
  }
  void updateSelf3DSpatialPosition(int position[3],
                                   float axisForward[3],
                                   float axisRight[3],
                                   float axisUp[3]) override {
    Record("room updateSelf3DSpatialPosition");
  }
  void updateRemote3DSpatialPosition(const char* userId,
                                     int position[3]) override {
    Record("room updateRemote3DSpatialPosition");
  }
  void set3DSpatialReceivingRange(const char* userId, int range) override {
    Record("room set3DSpatialReceivingRange");
  }
  void setSystemAudioLoopbackVolume(uint32_t volume) override {
    Record("room setSystemAudioLoopbackVolume");
  }
  void startScreenCapture(void* view,
                          VexaVideoStreamType streamType,
                          VexaVideoEncParam* encParam) override {
    Record("room startScreenCapture");
  }
  void startScreenCapture(void* view) override {
    Record("room startScreenCapture");
  }
  void pauseScreenCapture() override { Record("room pauseScreenCapture"); }
  void resumeScreenCapture() override { Record("room resumeScreenCapture"); }
  void enableCustomAudioCapture(bool enable) override {
    Record("room enableCustomAudioCapture");
  }
  void sendCustomAudioData(VexaAudioFrame* frame) override {
    Record("room sendCustomAudioData");
  }
  void enableMixExternalAudioFrame(bool enablePublish,
                                   bool enablePlayout) override {
    Record("room enableMixExternalAudioFrame");
  }
  int mixExternalAudioFrame(VexaAudioFrame* frame) override {
    Record("room mixExternalAudioFrame");
    return 0;
  }
  void setMixExternalAudioVolume(int publishVolume,
                                 int playoutVolume) override {
    Record("room setMixExternalAudioVolume");
  }
  void enableCustomAudioRendering(bool enable) override {
    Record("room enableCustomAudioRendering");
  }
  void getCustomAudioRenderingFrame(VexaAudioFrame* frame) override {
    Record("room getCustomAudioRenderingFrame");
  }
  uint64_t generateCustomPTS() override {
    Record("room generateCustomPTS");
    return 0;
  }
  void setLogCompressEnabled(bool enabled) override {
    Record("room setLogCompressEnabled");
  }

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
