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

// Big, small and sub (the screen); other values count as big where a
// stream type is normalised.
enum VexaVideoStreamType : int32_t {
  VexaVideoStreamTypeBig = 0,
  VexaVideoStreamTypeSmall = 1,
  VexaVideoStreamTypeSub = 2,
};

enum VexaVideoBufferType : int32_t {
  VexaVideoBufferType_Unknown = 0,
  VexaVideoBufferType_Buffer = 1,
  VexaVideoBufferType_Texture = 3,
};

enum VexaBeautyStyle : int32_t {
  VexaBeautyStyleSmooth = 0,
  VexaBeautyStyleNature = 1,
};

// 0: a watermark's source is an image file's path; other values: encoded
// image bytes.
enum VexaWaterMarkSrcType : int32_t {
  VexaWaterMarkSrcTypeFile = 0,
  VexaWaterMarkSrcTypeData = 1,
};

// An image handed to the engine as encoded bytes (PNG, JPEG).
struct VexaImageBuffer {
  const char* buffer = nullptr;
  uint32_t length = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// 0 the stream's last frame, 1 what the view shows.
enum VexaSnapshotSourceType : int32_t {
  VexaSnapshotSourceTypeStream = 0,
  VexaSnapshotSourceTypeView = 1,
};

struct VexaRenderParams {
  VexaVideoRotation rotation = VexaVideoRotation0;
  VexaVideoFillMode fillMode = VexaVideoFillMode_Fit;
  VexaVideoMirrorType mirrorType = VexaVideoMirrorType_Auto;
};

struct VexaTexture {
  int32_t glTextureId = 0;
};

// A picture handed to or by the app. A buffer frame's data is borrowed for
// the call.
struct VexaVideoFrame {
  VexaVideoPixelFormat videoFormat = VexaVideoPixelFormat_Unknown;
  VexaVideoBufferType bufferType = VexaVideoBufferType_Unknown;
  VexaTexture* texture = nullptr;
  char* data = nullptr;
  uint32_t length = 0;
  uint32_t width = 640;
  uint32_t height = 360;
  uint64_t timestamp = 0;
  VexaVideoRotation rotation = VexaVideoRotation0;
};

// 16-bit PCM handed to or by the app; data and extraData are borrowed for
// the call. A listener may change the samples in place.
struct VexaAudioFrame {
  int32_t audioFormat = 1;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t sampleRate = 48000;
  uint32_t channel = 1;
  uint64_t timestamp = 0;
  uint8_t* extraData = nullptr;
  uint32_t extraDataLength = 0;
};

// recordingContent 0 both sides, 1 the local side, 2 the remote side.
struct VexaAudioRecordingParams {
  const char* filePath = nullptr;
  int32_t recordingContent = 0;
};

// recordType 0 audio, 1 video, 2 both; interval of the progress in ms.
struct VexaLocalRecordingParams {
  const char* filePath = nullptr;
  int32_t recordType = 2;
  int32_t interval = -1;
};

// One sound effect played under its id.
struct VexaAudioEffectParam {
  int32_t effectId = 0;
  const char* path = nullptr;
  int32_t loopCount = 0;
  bool publish = false;
  int32_t volume = 100;
};

struct VexaSpeedTestParams {
  uint32_t sdkAppId = 0;
  const char* userId = nullptr;
  const char* userSig = nullptr;
  int32_t expectedUpBandwidth = 0;
  int32_t expectedDownBandwidth = 0;
};

struct VexaSpeedTestResult {
  bool success = false;
  const char* errMsg = nullptr;
  const char* ip = nullptr;
  int32_t quality = 0;
  float upLostRate = 0;
  float downLostRate = 0;
  int32_t rtt = 0;
  int32_t availableUpBandwidth = 0;
  int32_t availableDownBandwidth = 0;
};

// Numbered as the engine's.
enum VexaVideoResolution : int32_t {
  VexaVideoResolution_120_120 = 1,
  VexaVideoResolution_160_160 = 3,
  VexaVideoResolution_270_270 = 5,
  VexaVideoResolution_480_480 = 7,
  VexaVideoResolution_160_120 = 50,
  VexaVideoResolution_240_180 = 52,
  VexaVideoResolution_280_210 = 54,
  VexaVideoResolution_320_240 = 56,
  VexaVideoResolution_400_300 = 58,
  VexaVideoResolution_480_360 = 60,
  VexaVideoResolution_640_480 = 62,
  VexaVideoResolution_960_720 = 64,
  VexaVideoResolution_160_90 = 100,
  VexaVideoResolution_256_144 = 102,
  VexaVideoResolution_320_180 = 104,
  VexaVideoResolution_480_270 = 106,
  VexaVideoResolution_640_360 = 108,
  VexaVideoResolution_960_540 = 110,
  VexaVideoResolution_1280_720 = 112,
  VexaVideoResolution_1920_1080 = 114,
};

enum VexaVideoResolutionMode : int32_t {
  VexaVideoResolutionModeLandscape = 0,
  VexaVideoResolutionModePortrait = 1,
};

struct VexaVideoEncParam {
  VexaVideoResolution videoResolution = VexaVideoResolution_640_360;
  VexaVideoResolutionMode resMode = VexaVideoResolutionModePortrait;
  uint32_t videoFps = 15;
  uint32_t videoBitrate = 550;
  uint32_t minVideoBitrate = 0;
  bool enableAdjustRes = false;
};

struct VexaSwitchRoomConfig {
  uint32_t roomId = 0;
  const char* strRoomId = nullptr;
  const char* userSig = nullptr;
  const char* privateMapKey = nullptr;
};

// At most maxCount remote users are heard at once; includeUsers always.
struct VexaAudioParallelParams {
  uint32_t maxCount = 0;
  char** includeUsers = nullptr;
  uint32_t includeUsersCount = 0;
};

struct VexaAudioVolumeEvaluateParams {
  uint32_t interval = 300;
  bool enableVadDetection = false;
  bool enableSpectrumCalculation = false;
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

// Relay of the room's stream to another CDN.
struct VexaPublishCDNParam {
  uint32_t appId = 0;
  uint32_t bizId = 0;
  const char* url = nullptr;
  const char* streamId = nullptr;
};

// One input of cloud mixing; rect in the mixed picture's pixels.
struct VexaMixUser {
  const char* userId = nullptr;
  const char* roomId = nullptr;
  VexaRect rect;
  int32_t zOrder = 0;
  VexaVideoStreamType streamType = VexaVideoStreamTypeBig;
  bool pureAudio = false;
  int32_t inputType = 0;
  int32_t renderMode = 0;
  int32_t soundLevel = 100;
  const char* image = nullptr;
};

struct VexaTranscodingConfig {
  int32_t mode = 0;
  uint32_t appId = 0;
  uint32_t bizId = 0;
  uint32_t videoWidth = 0;
  uint32_t videoHeight = 0;
  uint32_t videoBitrate = 0;
  uint32_t videoFramerate = 15;
  uint32_t videoGOP = 2;
  uint32_t backgroundColor = 0;
  const char* backgroundImage = nullptr;
  uint32_t audioSampleRate = 48000;
  uint32_t audioBitrate = 64;
  uint32_t audioChannels = 1;
  uint32_t audioCodec = 0;
  VexaMixUser* mixUsersArray = nullptr;
  uint32_t mixUsersArraySize = 0;
  const char* streamId = nullptr;
};

struct VexaUser {
  const char* userId = nullptr;
  uint32_t intRoomId = 0;
  const char* strRoomId = nullptr;
};

struct VexaPublishCdnUrl {
  const char* rtmpUrl = nullptr;
  bool isInternalLine = true;
};

// mode 1 to 4; other values count as unknown (0).
struct VexaPublishTarget {
  uint32_t mode = 0;
  VexaPublishCdnUrl* cdnUrlList = nullptr;
  uint32_t cdnUrlListSize = 0;
  VexaUser* mixStreamIdentity = nullptr;
};

struct VexaStreamEncoderParam {
  int32_t videoEncodedWidth = 368;
  int32_t videoEncodedHeight = 640;
  int32_t videoEncodedFPS = 0;
  int32_t videoEncodedGOP = 3;
  int32_t videoEncodedKbps = 0;
  int32_t audioEncodedSampleRate = 48000;
  int32_t audioEncodedChannelNum = 1;
  int32_t audioEncodedKbps = 50;
  int32_t audioEncodedCodecType = 0;
};

// fillMode 0 fill, 1 fit.
struct VexaVideoLayout {
  VexaRect rect;
  int32_t zOrder = 0;
  int32_t fillMode = 0;
  uint32_t backgroundColor = 0;
  const char* placeHolderImage = nullptr;
  VexaUser* fixedVideoUser = nullptr;
  VexaVideoStreamType fixedVideoStreamType = VexaVideoStreamTypeBig;
};

struct VexaWatermark {
  const char* watermarkUrl = nullptr;
  VexaRect rect;
  int32_t zOrder = 0;
};

struct VexaStreamMixingConfig {
  uint32_t backgroundColor = 0;
  const char* backgroundImage = nullptr;
  VexaVideoLayout* videoLayoutList = nullptr;
  uint32_t videoLayoutListSize = 0;
  VexaUser* audioMixUserList = nullptr;
  uint32_t audioMixUserListSize = 0;
  VexaWatermark* watermarkList = nullptr;
  uint32_t watermarkListSize = 0;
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
  // Voice activity (local user only) and the spectrum, when evaluated.
  int32_t vad = 0;
  const float* spectrumData = nullptr;
  uint32_t spectrumDataLength = 0;
};

// Numbered as the engine's.
enum VexaAVStatusType : int32_t {
  VexaAVStatusStopped = 0,
  VexaAVStatusPlaying = 1,
  VexaAVStatusLoading = 2,
};

enum VexaAVStatusChangeReason : int32_t {
  VexaAVStatusChangeReasonInternal = 0,
  VexaAVStatusChangeReasonBufferingBegin = 1,
  VexaAVStatusChangeReasonBufferingEnd = 2,
  VexaAVStatusChangeReasonLocalStarted = 3,
  VexaAVStatusChangeReasonLocalStopped = 4,
  VexaAVStatusChangeReasonRemoteStarted = 5,
  VexaAVStatusChangeReasonRemoteStopped = 6,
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
  virtual void onError(int32_t /*errCode*/,
                       const char* /*errMsg*/,
                       void* /*extraInfo*/) {}
  virtual void onWarning(int32_t /*warningCode*/,
                         const char* /*warningMsg*/,
                         void* /*extraInfo*/) {}
  // Above 0: the time the entry took in milliseconds; below 0: an error.
  virtual void onEnterRoom(int32_t /*result*/) {}
  virtual void onExitRoom(int32_t /*reason*/) {}
  virtual void onRemoteUserEnterRoom(const char* /*userId*/) {}
  virtual void onRemoteUserLeaveRoom(const char* /*userId*/,
                                     int32_t /*reason*/) {}
  virtual void onNetworkQuality(VexaQualityInfo /*localQuality*/,
                                VexaQualityInfo* /*remoteQuality*/,
                                uint32_t /*remoteQualityCount*/) {}
  virtual void onStatistics(const VexaStatistics& /*statistics*/) {}
  virtual void onConnectionLost() {}
  virtual void onTryToReconnect() {}
  virtual void onConnectionRecovery() {}
  virtual void onUserVoiceVolume(VexaVolumeInfo* /*userVolumes*/,
                                 uint32_t /*userVolumesCount*/,
                                 uint32_t /*totalVolume*/) {}
  virtual void onUserAudioAvailable(const char* /*userId*/,
                                    bool /*available*/) {}
  virtual void onFirstAudioFrame(const char* /*userId*/) {}
  virtual void onSendFirstLocalAudioFrame() {}
  virtual void onMicDidReady() {}
  virtual void onSwitchRole(int32_t /*errCode*/, const char* /*errMsg*/) {}
  virtual void onSwitchRoom(int32_t /*errCode*/, const char* /*errMsg*/) {}
  virtual void onConnectOtherRoom(const char* /*userId*/,
                                  int32_t /*errCode*/,
                                  const char* /*errMsg*/) {}
  virtual void onDisconnectOtherRoom(int32_t /*errCode*/,
                                     const char* /*errMsg*/) {}
  // The big stream of a user appeared or went.
  virtual void onUserVideoAvailable(const char* /*userId*/,
                                    bool /*available*/) {}
  virtual void onUserSubStreamAvailable(const char* /*userId*/,
                                        bool /*available*/) {}
  virtual void onFirstVideoFrame(const char* /*userId*/,
                                 VexaVideoStreamType /*streamType*/,
                                 int32_t /*width*/,
                                 int32_t /*height*/) {}
  virtual void onSendFirstLocalVideoFrame(VexaVideoStreamType /*streamType*/) {}
  virtual void onCameraDidReady() {}
  virtual void onRecvCustomCmdMsg(const char* /*userId*/,
                                  uint32_t /*cmdID*/,
                                  uint32_t /*seq*/,
                                  const uint8_t* /*message*/,
                                  uint32_t /*messageSize*/) {}
  virtual void onMissCustomCmdMsg(const char* /*userId*/,
                                  uint32_t /*cmdID*/,
                                  int32_t /*errCode*/,
                                  uint32_t /*missed*/) {}
  // A null message when the message is empty.
  virtual void onRecvSEIMsg(const char* /*userId*/,
                            const uint8_t* /*message*/,
                            uint32_t /*messageSize*/) {}
  virtual void onStartPublishing(int32_t /*errCode*/, const char* /*errMsg*/) {}
  virtual void onStopPublishing(int32_t /*errCode*/, const char* /*errMsg*/) {}
  virtual void onStartPublishCDNStream(int32_t /*errCode*/,
                                       const char* /*errMsg*/) {}
  virtual void onStopPublishCDNStream(int32_t /*errCode*/,
                                      const char* /*errMsg*/) {}
  virtual void onSetMixTranscodingConfig(int32_t /*errCode*/,
                                         const char* /*errMsg*/) {}
  // extraInfo points at a std::string copy of the engine's extra text,
  // valid during the call.
  virtual void onStartPublishMediaStream(const char* /*taskId*/,
                                         int32_t /*errCode*/,
                                         const char* /*errMsg*/,
                                         void* /*extraInfo*/) {}
  virtual void onUpdatePublishMediaStream(const char* /*taskId*/,
                                          int32_t /*errCode*/,
                                          const char* /*errMsg*/,
                                          void* /*extraInfo*/) {}
  virtual void onStopPublishMediaStream(const char* /*taskId*/,
                                        int32_t /*errCode*/,
                                        const char* /*errMsg*/,
                                        void* /*extraInfo*/) {}
  virtual void onCdnStreamStateChanged(const char* /*cdnUrl*/,
                                       uint32_t /*status*/,
                                       int32_t /*errCode*/,
                                       const char* /*errMsg*/,
                                       void* /*extraInfo*/) {}
  virtual void onRemoteVideoStatusUpdated(const char* /*userId*/,
                                          VexaVideoStreamType /*streamType*/,
                                          VexaAVStatusType /*status*/,
                                          VexaAVStatusChangeReason /*reason*/,
                                          void* /*extraInfo*/) {}
  virtual void onRemoteAudioStatusUpdated(const char* /*userId*/,
                                          VexaAVStatusType /*status*/,
                                          VexaAVStatusChangeReason /*reason*/,
                                          void* /*extraInfo*/) {}
  virtual void onUserVideoSizeChanged(const char* /*userId*/,
                                      VexaVideoStreamType /*streamType*/,
                                      int32_t /*newWidth*/,
                                      int32_t /*newHeight*/) {}
  virtual void onScreenCaptureStarted() {}
  virtual void onScreenCapturePaused(int32_t /*reason*/) {}
  virtual void onScreenCaptureResumed(int32_t /*reason*/) {}
  virtual void onScreenCaptureStoped(int32_t /*reason*/) {}
  virtual void onLocalRecordBegin(int32_t /*errCode*/,
                                  const char* /*storagePath*/) {}
  virtual void onLocalRecording(int64_t /*duration*/,
                                const char* /*storagePath*/) {}
  virtual void onLocalRecordComplete(int32_t /*errCode*/,
                                     const char* /*storagePath*/) {}
  // Packed 4-byte pixels, valid during the call; null with zero sizes when
  // the snapshot has no image.
  virtual void onSnapshotComplete(const char* /*userId*/,
                                  VexaVideoStreamType /*type*/,
                                  char* /*data*/,
                                  uint32_t /*length*/,
                                  uint32_t /*width*/,
                                  uint32_t /*height*/,
                                  VexaVideoPixelFormat /*format*/) {}
  virtual void onSpeedTestResult(const VexaSpeedTestResult& /*result*/) {}
  // The older progress report: only the address, quality, losses and round
  // trip are filled.
  virtual void onSpeedTest(const VexaSpeedTestResult& /*currentResult*/,
                           uint32_t /*finishedCount*/,
                           uint32_t /*totalCount*/) {}
};

// The app's renderer of one user's video (the empty user id is the local
// user). Called on a video thread; the frame is valid during the call.
class IVexaVideoRenderCallback {
 public:
  virtual ~IVexaVideoRenderCallback() = default;
  virtual void onRenderVideoFrame(const char* userId,
                                  VexaVideoStreamType streamType,
                                  VexaVideoFrame* frame) = 0;
};

// The app's processing of local video before encoding.
class IVexaVideoFrameCallback {
 public:
  virtual ~IVexaVideoFrameCallback() = default;
  // 0 when `dstFrame` now holds the processed picture.
  virtual int onProcessVideoFrame(VexaVideoFrame* srcFrame,
                                  VexaVideoFrame* dstFrame) = 0;
};

// The app's view of raw audio, on the audio threads; each frame is valid
// during the call and may be changed in place.
class IVexaAudioFrameCallback {
 public:
  virtual ~IVexaAudioFrameCallback() = default;
  virtual void onCapturedRawAudioFrame(VexaAudioFrame* frame) = 0;
  // Extra data the listener attaches (at most 100 bytes) travels with the
  // frame to the room.
  virtual void onLocalProcessedAudioFrame(VexaAudioFrame* frame) = 0;
  virtual void onRemoteUserAudioFrame(VexaAudioFrame* frame,
                                      const char* userId) = 0;
  virtual void onMixedPlayAudioFrame(VexaAudioFrame* frame) = 0;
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

// Reports of one music id, on the main dispatch queue.
class IZyMusicPlayObserver {
 public:
  virtual ~IZyMusicPlayObserver() = default;
  virtual void onStart(int32_t id, int32_t errCode) = 0;
  virtual void onPlayProgress(int32_t id,
                              int64_t curPtsMS,
                              int64_t durationMS) = 0;
  virtual void onComplete(int32_t id, int32_t errCode) = 0;
};

class IZyMusicPreloadObserver {
 public:
  virtual ~IZyMusicPreloadObserver() = default;
  virtual void onLoadProgress(int32_t id, int32_t progress) = 0;
  virtual void onLoadError(int32_t id, int32_t errorCode) = 0;
};

// 0 none; 1 to 10 the engine's reverbs.
enum ZyVoiceReverbType : int32_t {
  kZyVoiceReverbType_0 = 0,
  kZyVoiceReverbType_1 = 1,
  kZyVoiceReverbType_2 = 2,
  kZyVoiceReverbType_3 = 3,
  kZyVoiceReverbType_4 = 4,
  kZyVoiceReverbType_5 = 5,
  kZyVoiceReverbType_6 = 6,
  kZyVoiceReverbType_7 = 7,
  kZyVoiceReverbType_8 = 8,
  kZyVoiceReverbType_9 = 9,
  kZyVoiceReverbType_10 = 10,
};

// 0 none; 1 to 11 the engine's voice changers.
enum ZyVoiceChangerType : int32_t {
  kZyVoiceChangerType_0 = 0,
  kZyVoiceChangerType_1 = 1,
  kZyVoiceChangerType_2 = 2,
  kZyVoiceChangerType_3 = 3,
  kZyVoiceChangerType_4 = 4,
  kZyVoiceChangerType_5 = 5,
  kZyVoiceChangerType_6 = 6,
  kZyVoiceChangerType_7 = 7,
  kZyVoiceChangerType_8 = 8,
  kZyVoiceChangerType_9 = 9,
  kZyVoiceChangerType_10 = 10,
  kZyVoiceChangerType_11 = 11,
};

// Voice effects and music playback of the room cloud; owned by the cloud.
// Once the engine side is gone every call does nothing and the getters
// answer 0.
class ZyAudioEffectManager {
 public:
  virtual ~ZyAudioEffectManager() = default;
  virtual void setVoiceReverbType(ZyVoiceReverbType type) = 0;
  virtual void setVoiceChangerType(ZyVoiceChangerType type) = 0;
  virtual void setVoiceCaptureVolume(int volume) = 0;
  virtual void setVoicePitch(double pitch) = 0;
  // Reports of `id` go to `observer` (null: to nobody) until replaced;
  // stopping the music keeps it. The app keeps it alive meanwhile.
  virtual void setMusicObserver(int id, IZyMusicPlayObserver* observer) = 0;
  virtual void startPlayMusic(AudioMusicParam musicParam) = 0;
  virtual void stopPlayMusic(int32_t id) = 0;
  virtual void pausePlayMusic(int32_t id) = 0;
  virtual void resumePlayMusic(int32_t id) = 0;
  virtual void setAllMusicVolume(int volume) = 0;
  virtual void setMusicPublishVolume(int32_t id, int32_t volume) = 0;
  virtual void setMusicPlayoutVolume(int32_t id, int32_t volume) = 0;
  virtual void setMusicPitch(int id, float pitch) = 0;
  virtual void setMusicSpeedRate(int id, float speedRate) = 0;
  virtual int64_t getMusicCurrentPosInMS(int id) = 0;
  // 0 for a null or empty path.
  virtual int64_t getMusicDurationInMS(const char* path) = 0;
  virtual void seekMusicToPosInTime(int32_t id, int32_t pts) = 0;
  virtual void setMusicScratchSpeedRate(int id, float scratchSpeedRate) = 0;
  // Null stops the preload reports.
  virtual void setPreloadObserver(IZyMusicPreloadObserver* observer) = 0;
  virtual void preloadMusic(AudioMusicParam preloadParam) = 0;
};

enum ZyAudioRoute : int32_t {
  kZyAudioRouteSpeakerphone = 0,
  kZyAudioRouteEarpiece = 1,
};

enum ZySystemVolumeType : int32_t {
  kZySystemVolumeTypeAuto = 0,
  kZySystemVolumeTypeMedia = 1,
  kZySystemVolumeTypeVOIP = 2,
};

// Camera and audio devices of the room cloud; owned by the cloud. Once the
// engine side is gone the int operations answer -1, the zoom -1.0 and the
// queries false.
class IZyDeviceManager {
 public:
  virtual ~IZyDeviceManager() = default;
  virtual bool isFrontCamera() = 0;
  virtual int switchCamera(bool frontCamera) = 0;
  virtual float getCameraZoomMaxRatio() = 0;
  virtual int setCameraZoomRatio(float zoomRatio) = 0;
  virtual bool isAutoFocusEnabled() = 0;
  virtual int enableCameraAutoFocus(bool enabled) = 0;
  virtual int setCameraFocusPosition(float x, float y) = 0;
  virtual int enableCameraTorch(bool enabled) = 0;
  // 1 selects the earpiece, any other value the speakerphone.
  virtual int32_t setAudioRoute(int32_t route) = 0;
  // 1 media, 2 VoIP, any other value automatic.
  virtual int setSystemVolumeType(int32_t type) = 0;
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
  // Older forms.
  virtual void enableAudioVolumeEvaluation(uint32_t interval) = 0;
  virtual void startLocalAudio() = 0;
  virtual void setAudioQuality(VexaAudioQuality quality) = 0;
  virtual void setMicVolumeOnMixing(uint32_t volume) = 0;
  virtual void startRemoteView(const char* userId, void* view) = 0;
  virtual void stopRemoteView(const char* userId) = 0;
  virtual void setLocalViewFillMode(VexaVideoFillMode mode) = 0;
  virtual void setLocalViewRotation(VexaVideoRotation rotation) = 0;
  virtual void setLocalViewMirror(bool mirror) = 0;
  virtual void setRemoteViewFillMode(const char* userId,
                                     VexaVideoFillMode mode) = 0;
  virtual void setRemoteViewRotation(const char* userId,
                                     VexaVideoRotation rotation) = 0;
  virtual void startRemoteSubStreamView(const char* userId, void* view) = 0;
  virtual void stopRemoteSubStreamView(const char* userId) = 0;
  virtual void setPriorRemoteVideoStreamType(VexaVideoStreamType type) = 0;
  // Background music plays under one fixed id of the audio effect manager.
  virtual void playBGM(const char* path) = 0;
  virtual void stopBGM() = 0;
  virtual void pauseBGM() = 0;
  virtual void resumeBGM() = 0;
  // 0 for a null path.
  virtual int getBGMDuration(const char* path) = 0;
  virtual void setBGMPosition(uint32_t pos) = 0;
  virtual void setBGMVolume(uint32_t volume) = 0;
  virtual void setBGMPlayoutVolume(uint32_t volume) = 0;
  virtual void setBGMPublishVolume(uint32_t volume) = 0;
  // Effects started here are remembered until stopped; the "all" forms
  // act on those only, in ascending id order.
  virtual void playAudioEffect(VexaAudioEffectParam* effect) = 0;
  virtual void setAudioEffectVolume(int effectId, int volume) = 0;
  virtual void stopAudioEffect(int effectId) = 0;
  virtual void stopAllAudioEffects() = 0;
  virtual void setAllAudioEffectsVolume(int volume) = 0;
  virtual void pauseAudioEffect(int effectId) = 0;
  virtual void resumeAudioEffect(int effectId) = 0;
  virtual void enableCustomVideoCapture(bool enable) = 0;
  virtual void sendCustomVideoData(VexaVideoFrame* frame) = 0;
  virtual void muteLocalVideo(bool mute) = 0;
  virtual void muteRemoteVideoStream(const char* userId, bool mute) = 0;
  virtual void startSpeedTest(uint32_t sdkAppId,
                              const char* userId,
                              const char* userSig) = 0;

  // Roles, rooms and receiving.
  virtual void switchRole(VexaRoleType role) = 0;
  virtual void switchRole(VexaRoleType role, const char* privateMapKey) = 0;
  virtual void connectOtherRoom(const char* params) = 0;
  virtual void disconnectOtherRoom() = 0;
  virtual void setDefaultStreamRecvMode(bool autoRecvAudio,
                                        bool autoRecvVideo) = 0;
  virtual void startPublishing(const char* streamId,
                               VexaVideoStreamType type) = 0;
  virtual void stopPublishing() = 0;

  // Video. A view is the app's platform view (null for none).
  virtual void startLocalPreview(bool frontCamera, void* view) = 0;
  virtual void updateLocalView(void* view) = 0;
  virtual void muteLocalVideo(VexaVideoStreamType type, bool mute) = 0;
  // What the big stream shows while muted, at `fps`; null shows none.
  virtual void setVideoMuteImage(VexaImageBuffer* image, int fps) = 0;
  virtual void startRemoteView(const char* userId,
                               VexaVideoStreamType type,
                               void* view) = 0;
  virtual void updateRemoteView(const char* userId,
                                VexaVideoStreamType type,
                                void* view) = 0;
  virtual void stopRemoteView(const char* userId, VexaVideoStreamType type) = 0;
  virtual void stopAllRemoteView() = 0;
  virtual void muteRemoteVideoStream(const char* userId,
                                     VexaVideoStreamType type,
                                     bool mute) = 0;
  virtual void muteAllRemoteVideoStreams(bool mute) = 0;
  virtual void setNetworkQosParam(const VexaNetworkQosParam& param) = 0;
  virtual void setLocalRenderParams(const VexaRenderParams& params) = 0;
  virtual void setRemoteRenderParams(const char* userId,
                                     VexaVideoStreamType type,
                                     const VexaRenderParams& params) = 0;
  virtual void setVideoEncoderRotation(VexaVideoRotation rotation) = 0;
  virtual void setVideoEncoderMirror(bool mirror) = 0;
  virtual void setRemoteVideoStreamType(const char* userId,
                                        VexaVideoStreamType type) = 0;
  // onSnapshotComplete later.
  virtual void snapshotVideo(const char* userId,
                             VexaVideoStreamType type,
                             VexaSnapshotSourceType sourceType) = 0;

  // Remote audio.
  virtual void muteRemoteAudio(const char* userId, bool mute) = 0;
  virtual void muteAllRemoteAudio(bool mute) = 0;
  virtual void setRemoteAudioVolume(const char* userId, int volume) = 0;

  // Recording and the network speed test.
  virtual int startAudioRecording(const VexaAudioRecordingParams& params) = 0;
  virtual void stopAudioRecording() = 0;
  virtual void startLocalRecording(const VexaLocalRecordingParams& params) = 0;
  virtual void stopLocalRecording() = 0;
  virtual int startSpeedTest(const VexaSpeedTestParams& params) = 0;
  virtual void stopSpeedTest() = 0;

  // Custom video capture: frames of a stream go out only while its capture
  // is on. A refused frame is logged (one warning per 5 s at most).
  virtual void enableCustomVideoCapture(VexaVideoStreamType type,
                                        bool enable) = 0;
  virtual void sendCustomVideoData(VexaVideoStreamType type,
                                   VexaVideoFrame* frame) = 0;

  // Messages: false for no data.
  virtual bool sendCustomCmdMsg(uint32_t cmdId,
                                const uint8_t* data,
                                uint32_t dataSize,
                                bool reliable,
                                bool ordered) = 0;
  virtual bool sendSEIMsg(const uint8_t* data,
                          uint32_t dataSize,
                          int32_t repeatCount) = 0;

  // Frame listeners. The render setters take I420 or BGRA32 in byte
  // buffers only (-1 otherwise); a null listener turns rendering off
  // whatever the format. The setters return 0 otherwise.
  virtual int setLocalVideoProcessCallback(
      VexaVideoPixelFormat pixelFormat,
      VexaVideoBufferType bufferType,
      IVexaVideoFrameCallback* callback) = 0;
  virtual int setLocalVideoRenderCallback(
      VexaVideoPixelFormat pixelFormat,
      VexaVideoBufferType bufferType,
      IVexaVideoRenderCallback* callback) = 0;
  virtual int setRemoteVideoRenderCallback(
      const char* userId,
      VexaVideoPixelFormat pixelFormat,
      VexaVideoBufferType bufferType,
      IVexaVideoRenderCallback* callback) = 0;
  virtual int setAudioFrameCallback(IVexaAudioFrameCallback* callback) = 0;

  virtual void switchRoom(const VexaSwitchRoomConfig& config) = 0;
  virtual void setVideoEncoderParam(const VexaVideoEncParam& params) = 0;
  virtual void setSubStreamEncoderParam(const VexaVideoEncParam& params) = 0;
  // The small stream's parameters are set even when disabling.
  virtual void enableSmallVideoStream(
      bool enable,
      const VexaVideoEncParam& smallVideoEncParam) = 0;
  virtual void enableAudioVolumeEvaluation(
      bool enable,
      const VexaAudioVolumeEvaluateParams& params) = 0;
  virtual void setRemoteAudioParallelParams(
      const VexaAudioParallelParams& params) = 0;
  virtual void enable3DSpatialAudioEffect(bool enabled) = 0;
  virtual void updateSelf3DSpatialPosition(int position[3],
                                           float axisForward[3],
                                           float axisRight[3],
                                           float axisUp[3]) = 0;
  virtual void updateRemote3DSpatialPosition(const char* userId,
                                             int position[3]) = 0;
  virtual void set3DSpatialReceivingRange(const char* userId, int range) = 0;
  virtual void setSystemAudioLoopbackVolume(uint32_t volume) = 0;

  // Screen sharing on the stream given at the start (normalised).
  virtual void startScreenCapture(void* view,
                                  VexaVideoStreamType streamType,
                                  VexaVideoEncParam* encParam) = 0;
  virtual void startScreenCapture(void* view) = 0;
  virtual void pauseScreenCapture() = 0;
  virtual void resumeScreenCapture() = 0;

  // Custom audio. A null frame is ignored (mixExternalAudioFrame: -1).
  virtual void enableCustomAudioCapture(bool enable) = 0;
  virtual void sendCustomAudioData(VexaAudioFrame* frame) = 0;
  virtual void enableMixExternalAudioFrame(bool enablePublish,
                                           bool enablePlayout) = 0;
  virtual int mixExternalAudioFrame(VexaAudioFrame* frame) = 0;
  virtual void setMixExternalAudioVolume(int publishVolume,
                                         int playoutVolume) = 0;
  virtual void enableCustomAudioRendering(bool enable) = 0;
  // Fills at most frame->length bytes of frame->data.
  virtual void getCustomAudioRenderingFrame(VexaAudioFrame* frame) = 0;
  // Milliseconds of the engine's clock, for custom frames' timestamps.
  virtual uint64_t generateCustomPTS() = 0;
  virtual void setLogCompressEnabled(bool enabled) = 0;

  // Publishing beyond the room: relay, cloud mixing (null stops it) and
  // media-stream tasks (null parameter blocks for none).
  virtual void startPublishCDNStream(const VexaPublishCDNParam& param) = 0;
  virtual void stopPublishCDNStream() = 0;
  virtual void setMixTranscodingConfig(VexaTranscodingConfig* config) = 0;
  virtual void startPublishMediaStream(VexaPublishTarget* target,
                                       VexaStreamEncoderParam* params,
                                       VexaStreamMixingConfig* config) = 0;
  virtual void updatePublishMediaStream(const char* taskId,
                                        VexaPublishTarget* target,
                                        VexaStreamEncoderParam* params,
                                        VexaStreamMixingConfig* config) = 0;
  virtual void stopPublishMediaStream(const char* taskId) = 0;

  // Levels 0 to 9; a style other than smooth and nature is passed as -1.
  virtual void setBeautyStyle(VexaBeautyStyle style,
                              uint32_t beautyLevel,
                              uint32_t whitenessLevel,
                              uint32_t ruddinessLevel) = 0;

  // A watermark on `streamType` from an image file (`srcType` 0, `srcData`
  // its path) or encoded image bytes (width x height x 4 of them); null
  // removes it. x, y and the width are ratios of the picture.
  virtual void setWaterMark(VexaVideoStreamType streamType,
                            const char* srcData,
                            VexaWaterMarkSrcType srcType,
                            uint32_t nWidth,
                            uint32_t nHeight,
                            float xOffset,
                            float yOffset,
                            float fWidthRatio,
                            bool isVisibleOnLocalPreview = false) = 0;

  // 0 hides the debug view, 1 and 2 show it; other values are ignored.
  virtual void showDebugView(int showType) = 0;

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
