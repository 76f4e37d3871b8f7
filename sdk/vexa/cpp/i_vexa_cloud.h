// The C++ room API: the room cloud IVexaCloud, its listener interface, the
// records they exchange and the audio-effect and device managers the cloud
// hands out. The process-wide cloud comes from getVexaShareInstance and ends
// with destroyVexaShareInstance. Every operation may be called from any
// thread; events reach the listeners on the main dispatch queue, one listener
// after the other. Texts in records are borrowed for the duration of the call
// that carries them; a null text counts as the empty text.
#ifndef SDK_VEXA_CPP_I_VEXA_CLOUD_H_
#define SDK_VEXA_CPP_I_VEXA_CLOUD_H_

#include <stdint.h>

namespace mavel {

enum VexaAppScene : int32_t {
  kVexaAppSceneVideoCall = 0,
  kVexaAppSceneLive = 1,
  kVexaAppSceneAudioCall = 2,
  kVexaAppSceneVoiceChatRoom = 3,
};

enum VexaAudioQuality : int32_t {
  kVexaAudioQualitySpeech = 1,
  kVexaAudioQualityDefault = 2,
  kVexaAudioQualityMusic = 3,
};

enum VexaRoleType : int32_t {
  kVexaRoleAnchor = 20,
  kVexaRoleAudience = 21,
};

enum VexaLogLevel : int32_t {
  kVexaLogLevelVerbose = 0,
  kVexaLogLevelDebug = 1,
  kVexaLogLevelInfo = 2,
  kVexaLogLevelWarn = 3,
  kVexaLogLevelError = 4,
  kVexaLogLevelFatal = 5,
  kVexaLogLevelNone = 6,
};

enum VexaVideoPixelFormat : int32_t {
  VexaVideoPixelFormat_Unknown = 0,
  VexaVideoPixelFormat_I420 = 1,
  VexaVideoPixelFormat_Texture_2D = 2,
  VexaVideoPixelFormat_BGRA32 = 3,
  VexaVideoPixelFormat_NV21 = 4,
  VexaVideoPixelFormat_RGBA32 = 5,
};

// 0, 90, 180 and 270 degrees.
enum VexaVideoRotation : int32_t {
  VexaVideoRotation0 = 0,
  VexaVideoRotation90 = 1,
  VexaVideoRotation180 = 2,
  VexaVideoRotation270 = 3,
};

enum VexaVideoFillMode : int32_t {
  VexaVideoFillMode_Fill = 0,
  VexaVideoFillMode_Fit = 1,
};

enum VexaVideoMirrorType : int32_t {
  VexaVideoMirrorType_Auto = 0,
  VexaVideoMirrorType_Enable = 1,
  VexaVideoMirrorType_Disable = 2,
};

// preference 1 smooth, 2 clear; controlMode 0 client, 1 server.
struct VexaNetworkQosParam {
  int32_t preference = 2;
  int32_t controlMode = 1;
};

struct VexaRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The shape of audio frames handed to an audio frame listener; mode 1
// lets the listener change the samples.
struct VexaAudioFrameCallbackFormat {
  int32_t sampleRate = 0;
  int32_t channel = 0;
  int32_t samplesPerCall = 0;
  int32_t mode = 0;
};

// Room entry.
struct VexaParams {
  uint32_t sdkAppId = 0;
  const char* userId = nullptr;
  const char* userSig = nullptr;
  uint32_t roomId = 0;
  const char* strRoomId = nullptr;
  int32_t role = kVexaRoleAnchor;
  const char* streamId = nullptr;
  const char* userDefineRecordId = nullptr;
  const char* privateMapKey = nullptr;
  const char* bussInfo = nullptr;
};

struct VexaQualityInfo {
  const char* userId = nullptr;
  int32_t quality = 0;
};

struct VexaVolumeInfo {
  const char* userId = nullptr;
  uint32_t volume = 0;
};

struct VexaLocalStatistics {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRate = 0;
  uint32_t videoBitrate = 0;
  uint32_t audioSampleRate = 0;
  uint32_t audioBitrate = 0;
  uint32_t streamType = 0;
  uint32_t audioCaptureState = 0;
};

struct VexaRemoteStatistics {
  const char* userId = nullptr;
  uint32_t audioPacketLoss = 0;
  uint32_t videoPacketLoss = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRate = 0;
  uint32_t videoBitrate = 0;
  uint32_t audioSampleRate = 0;
  uint32_t audioBitrate = 0;
  uint32_t jitterBufferDelay = 0;
  uint32_t point2PointDelay = 0;
  uint32_t audioTotalBlockTime = 0;
  uint32_t audioBlockRate = 0;
  uint32_t videoTotalBlockTime = 0;
  uint32_t videoBlockRate = 0;
  uint32_t finalLoss = 0;
  uint32_t remoteNetworkUplinkLoss = 0;
  uint32_t remoteNetworkRTT = 0;
  uint32_t streamType = 0;
};

struct VexaStatistics {
  uint32_t appCpu = 0;
  uint32_t systemCpu = 0;
  uint32_t upLoss = 0;
  uint32_t downLoss = 0;
  uint32_t rtt = 0;
  uint32_t gatewayRtt = 0;
  uint64_t sentBytes = 0;
  uint64_t receivedBytes = 0;
  VexaLocalStatistics* localStatisticsArray = nullptr;
  uint32_t localStatisticsArraySize = 0;
  VexaRemoteStatistics* remoteStatisticsArray = nullptr;
  uint32_t remoteStatisticsArraySize = 0;
};

// One music file played under its id.
struct AudioMusicParam {
  int32_t id = 0;
  const char* path = nullptr;
  int32_t loopCount = 0;
  // Also send the music into the room.
  bool publish = false;
  bool isShortFile = false;
  int64_t startTimeMS = 0;
  int64_t endTimeMS = 0;
};

// A room listener. Every operation has an empty default.
class IVexaCloudCallback {
 public:
  virtual ~IVexaCloudCallback() = default;
  virtual void onError(int32_t errCode, const char* errMsg, void* extraInfo) {}
  virtual void onWarning(int32_t warningCode,
                         const char* warningMsg,
                         void* extraInfo) {}
  // Above 0: the time the entry took in milliseconds; below 0: an error.
  virtual void onEnterRoom(int32_t result) {}
  virtual void onExitRoom(int32_t reason) {}
  virtual void onRemoteUserEnterRoom(const char* userId) {}
  virtual void onRemoteUserLeaveRoom(const char* userId, int32_t reason) {}
  virtual void onNetworkQuality(VexaQualityInfo localQuality,
                                VexaQualityInfo* remoteQuality,
                                uint32_t remoteQualityCount) {}
  virtual void onStatistics(const VexaStatistics& statistics) {}
  virtual void onConnectionLost() {}
  virtual void onTryToReconnect() {}
  virtual void onConnectionRecovery() {}
  virtual void onUserVoiceVolume(VexaVolumeInfo* userVolumes,
                                 uint32_t userVolumesCount,
                                 uint32_t totalVolume) {}
  virtual void onUserAudioAvailable(const char* userId, bool available) {}
  virtual void onFirstAudioFrame(const char* userId) {}
  virtual void onSendFirstLocalAudioFrame() {}
  virtual void onMicDidReady() {}
};

// The app's log listener, shared by all clouds. Called on the thread that
// wrote the line; it may call setLogCallback.
class IVexaLogCallback {
 public:
  virtual ~IVexaLogCallback() = default;
  virtual void onLog(const char* log,
                     VexaLogLevel level,
                     const char* module) = 0;
};

// Music playback of the room cloud; owned by the cloud.
class ZyAudioEffectManager {
 public:
  virtual ~ZyAudioEffectManager() = default;
  virtual void startPlayMusic(AudioMusicParam musicParam) = 0;
  virtual void stopPlayMusic(int32_t id) = 0;
};

enum ZyAudioRoute : int32_t {
  kZyAudioRouteSpeakerphone = 0,
  kZyAudioRouteEarpiece = 1,
};

// Audio devices of the room cloud; owned by the cloud.
class IZyDeviceManager {
 public:
  virtual ~IZyDeviceManager() = default;
  // 1 selects the earpiece, any other value the speakerphone; -1 when the
  // engine side is gone.
  virtual int32_t setAudioRoute(int32_t route) = 0;
};

class IVexaCloud {
 public:
  // The shared instance, built on first use under a lock.
  static IVexaCloud* getVexaShareInstance();
  // Destroys the shared instance; a later getVexaShareInstance builds a new
  // one.
  static void destroyVexaShareInstance();

  virtual ~IVexaCloud() = default;

  // A cloud of its own room, with a pipeline nothing else uses; null when
  // called on a sub cloud. Destroyed by destroySubCloud or with its main
  // cloud.
  virtual IVexaCloud* createSubCloud() = 0;
  // A cloud this cloud's main cloud did not make is ignored.
  virtual void destroySubCloud(IVexaCloud* cloud) = 0;

  // A null listener, or one already added, is ignored.
  virtual void addCallback(IVexaCloudCallback* callback) = 0;
  virtual void removeCallback(IVexaCloudCallback* callback) = 0;

  // Copies the record's texts and enters asynchronously: onEnterRoom later,
  // never from within the call.
  virtual void enterRoom(const VexaParams& params, VexaAppScene scene) = 0;
  // onExitRoom later.
  virtual void exitRoom() = 0;

  virtual void startLocalAudio(VexaAudioQuality quality) = 0;
  virtual void stopLocalAudio() = 0;
  virtual void stopLocalPreview() = 0;
  virtual void stopScreenCapture() = 0;
  virtual void muteLocalAudio(bool mute) = 0;
  virtual void enableAudioVolumeEvaluation(uint32_t interval,
                                           bool enable_vad) = 0;

  virtual void setAudioCaptureVolume(int32_t volume) = 0;
  virtual int32_t getAudioCaptureVolume() = 0;
  virtual void setAudioPlayoutVolume(int32_t volume) = 0;
  virtual int32_t getAudioPlayoutVolume() = 0;

  virtual ZyAudioEffectManager* getAudioEffectManager() = 0;
  virtual IZyDeviceManager* getDeviceManager() = 0;

  virtual const char* getSDKVersion() = 0;
  virtual void setLogLevel(int32_t level) = 0;
  virtual void setConsoleEnabled(bool enabled) = 0;
  virtual void setLogDirPath(const char* path) = 0;
  // Null removes the listener. Returns once deliveries to the previous
  // listener on other threads have ended (at once when called from onLog).
  virtual void setLogCallback(IVexaLogCallback* callback) = 0;

  // The shape of the frames of the audio frame callbacks; 0, or -1 for a
  // null or unsupported format.
  virtual int setCapturedRawAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) = 0;
  virtual int setLocalProcessedAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) = 0;
  virtual int setMixedPlayAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) = 0;
  // The engine's answer, or null when it has none. The text stays valid
  // until the calling thread's next non-empty answer.
  virtual const char* callExperimentalAPI(const char* jsonStr) = 0;
};

}  // namespace mavel

extern "C" {
// The shared instance as plain functions, for hosts that load the SDK.
mavel::IVexaCloud* getVexaShareInstance();
void destroyVexaShareInstance();
}

#endif  // SDK_VEXA_CPP_I_VEXA_CLOUD_H_
