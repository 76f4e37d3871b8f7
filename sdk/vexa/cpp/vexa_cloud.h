// VexaCloud: the room cloud behind getVexaShareInstance, over the room
// pipeline: every operation turns its public arguments into the pipeline's
// and calls one pipeline operation, which carries the work onto the room
// engine's queue; outcomes come back through VexaCloudPipelineClient, which
// calls the listeners on the pipeline's dispatch queue (the main queue).
// The main cloud shares the process-wide pipeline.
//
// Any thread may call it. The client's lock guards the listener list; a
// listener removed before an event is delivered is not called.
#ifndef SDK_VEXA_CPP_VEXA_CLOUD_H_
#define SDK_VEXA_CPP_VEXA_CLOUD_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/mavel_base/base/throtter.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/vexa/audio_data_client.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"
#include "sdk/vexa/cpp/zy_audio_effect_manager_impl.h"
#include "sdk/vexa/cpp/zy_device_manager_impl.h"
#include "sdk/vexa/pipeline_client.h"
#include "sdk/vexa/pipeline_interface.h"
#include "sdk/vexa/video_data_client.h"

namespace mavel {
namespace vexa {
// Gives the app one object for a room: requests go down through pipeline_, and events and media
// frames come back up through client_. Most requests return before their outcome is known, so a
// request such as enterRoom has a matching event such as OnEnterRoom. Events go to a list of
// listeners, while raw audio and local video processing each have a single listener slot with its
// own lock. A main cloud can create sub clouds, which it tracks by address and which point back to
// it. Separate locks guard sub clouds, log-warning throttling, sound effects and custom capture,
// so these areas do not block one another.
class Pipeline;
}  // namespace vexa
namespace video {
// A forward declaration is enough here because the factory is held only through std::unique_ptr.
// The code that destroys frame_factories_ needs the full type, so the constructors and destructor
// of VexaCloud must stay out of this header.
class NativePixelFrameFactory;
}  // namespace video

// Many operations come in overloaded pairs, an older form without a stream type and a newer one
// with it. A new overload has to be checked against the existing ones, because bool, integer and
// enum arguments convert into each other silently.
class VexaCloud : public IVexaCloud {
 public:
  // Turns the pipeline's events into calls of the app's listeners, and its
  // raw video and audio into calls of the frame listeners. The data
  // listeners are called with their lock held (so a replaced one is not
  // called once its setter returned); render listeners after the lock.
  class VexaCloudPipelineClient : public vexa::PipelineClient,
                                  public vexa::VideoDataClient,
                                  public vexa::AudioDataClient {
   public:
    // Longest extra data a local audio frame carries to the room.
    static constexpr uint32_t kMaxExtraDataLength = 100;

    VexaCloudPipelineClient();
    // Listeners are held as plain pointers, so the client does not keep them alive. The app has to
    // keep a listener valid until it has been removed or replaced.
    ~VexaCloudPipelineClient() override;

    // False when `callback` is null or already listed.
    bool AddCallback(IVexaCloudCallback* callback);
    // ForEach does not hold lock_ while it calls listeners, so a listener can remove itself, or
    // another one, from inside an event without waiting on its own thread.
    void RemoveCallback(IVexaCloudCallback* callback);
    // The renderer of `user_id` (empty: the local user); null erases it.
    void SetUserCustomRenderCallback(const std::string& user_id,
                                     IVexaVideoRenderCallback* callback);
    // The listener runs with video_lock_ held, so this setter waits for a running call to end, and
    // the old listener can be freed after it returns. Calling the setter from inside that callback
    // would ask for a lock its own thread already holds.
    void SetVideoFrameCallback(IVexaVideoFrameCallback* callback);
    // Works like SetVideoFrameCallback but on audio_lock_, so a slow video listener does not hold
    // up an audio change. The wait can last as long as one run of the app's audio callback.
    void SetAudioFrameCallback(IVexaAudioFrameCallback* callback);
    // Reports a finished snapshot; `image` may be empty.
    void OnSnapshotComplete(const std::string& user_id,
                            VexaVideoStreamType type,
                            vexa::PipelineInterface::ImageHandle image);

    // VideoDataClient.
    std::shared_ptr<video::NativePixelFrame> OnPreprocessVideoFrame(
        vexa::internal::VexaVideoStreamType type,
        std::shared_ptr<video::NativePixelFrame> source,
        std::shared_ptr<video::NativePixelFrame> destination) override;
    // Empty because the client keeps no GL objects among its fields, so there is nothing to
    // release with the context.
    void OnGLContextDestroy() override {}
    // Renderers are keyed by user alone, so big and sub frames of one user meet the same entry in
    // renderers_, and `type` is what tells them apart. An empty user_id finds the local user's
    // renderer. The lookup needs lock_, but the renderer is called after the lock is released so
    // that it can take its time or change renderers.
    void OnRenderVideoFrame(
        const std::string& user_id,
        vexa::internal::VexaVideoStreamType type,
        std::shared_ptr<video::NativePixelFrame> frame) override;

    // AudioDataClient.
    void OnCaptureProcessedData(audio::AudioFrame* frame) override;
    void OnPlayoutData(audio::AudioFrame* frame) override;
    // Mixed frames are dropped here, even when an audio listener is set.
    void OnMixedAllData(audio::AudioFrame*) override {}
    void OnLocalAudioStreamData(audio::AudioFrame* frame) override;
    // The extra data of the frame lives in remote_extra_, one buffer shared by all remote users.
    // It is valid only while the listener runs, since the next remote frame may overwrite it; a
    // listener that needs it later must copy it.
    void OnRemoteAudioStreamData(audio::AudioFrame* frame,
                                 const std::string& user_id) override;

    void OnEnterRoom(int result, const std::string& message) override;
    void OnExitRoom(int code, const std::string& message) override;
    void OnError(ZyMavelError error, const std::string& message) override;
    void OnWarning(ZyMavelWarning warning,
                   const std::string& message,
                   const mav_base::Value& extra) override;
    void OnUserOnline(const std::string& user_id) override;
    void OnUserOffline(const std::string& user_id, uint32_t reason) override;
    void OnUserAudioAvailable(const std::string& user_id,
                              bool available) override;
    void OnFirstAudioFrame(const std::string& user_id) override;
    void OnSendFirstLocalAudioFrame() override;
    void OnMicDidReady() override;
    void OnConnectionLost() override;
    void OnTryToReconnect() override;
    void OnConnectionRecovery() override;
    void OnUserVoiceVolume(
        const std::vector<vexa::internal::VexaVolumeInfo>& volumes,
        uint32_t total_volume) override;
    void OnStatsCollected(
        const vexa::internal::VexaStatistics& statistics) override;
    void OnNetworkQuality(
        const vexa::internal::VexaQualityInfo& local,
        const std::vector<vexa::internal::VexaQualityInfo>& remote) override;

    void OnSwitchRoom(ZyMavelError error, const std::string& message) override;
    void OnSwitchRole(ZyMavelError error, const std::string& message) override;
    void OnUserVideoAvailable(const std::string& user_id,
                              vexa::internal::VexaVideoStreamType type,
                              bool available) override;
    void OnConnectOtherRoom(const std::string& room,
                            const std::string& user_id,
                            ZyMavelError error,
                            const std::string& message) override;
    void OnDisconnectOtherRoom(ZyMavelError error,
                               const std::string& message) override;
    void OnStartPublishing(ZyMavelError error,
                           const std::string& message) override;
    void OnStopPublishing(ZyMavelError error,
                          const std::string& message) override;
    void OnFirstVideoFrame(const std::string& user_id,
                           vexa::internal::VexaVideoStreamType type,
                           uint32_t width,
                           uint32_t height) override;
    void OnSendFirstLocalVideoFrame(
        vexa::internal::VexaVideoStreamType type) override;
    void OnCameraDidReady() override;
    void OnScreenCaptureStarted() override;
    void OnScreenCaptureStopped(int reason) override;
    void OnScreenCapturePaused(int reason) override;
    void OnScreenCaptureResumed(int reason) override;
    // Custom messages are told apart by sender and cmd_id, and `sequence` places one message among
    // the others. Gaps are reported separately through OnCustomMessageMissed with the number
    // missed.
    void OnCustomMessageReceived(const std::string& user_id,
                                 uint32_t cmd_id,
                                 uint32_t sequence,
                                 const std::string& message,
                                 uint32_t size) override;
    void OnCustomMessageMissed(const std::string& user_id,
                               uint32_t cmd_id,
                               int32_t error,
                               uint32_t missed) override;
    // The payload is a buffer with its own length rather than text, so it may contain zero bytes
    // and must not be treated as a C string.
    void OnSEIMessageReceived(const std::string& user_id,
                              vexa::internal::VexaVideoStreamType type,
                              const CopyOnWriteBuffer& message,
                              unsigned char payload_type) override;
    void OnLocalRecordBegin(int32_t code, const std::string& path) override;
    void OnLocalRecording(int64_t duration_ms,
                          const std::string& path) override;
    void OnLocalRecordComplete(int32_t code, const std::string& path) override;
    void OnSpeedTest(const ::vexa::SpeedInfo& info,
                     uint32_t finished,
                     uint32_t total) override;
    void OnSpeedTest(const ::vexa::SpeedInfo& info) override;

    void OnStartPublishCDNStream(ZyMavelError error,
                                 const std::string& message) override;
    void OnStopPublishCDNStream(ZyMavelError error,
                                const std::string& message) override;
    void OnSetMixTranscodingConfig(ZyMavelError error,
                                   const std::string& message) override;
    void OnRemoteVideoStatusUpdate(
        const std::string& user_id,
        vexa::internal::VexaVideoStreamType type,
        vexa::internal::VexaAVStatusType status,
        vexa::internal::VexaAVStatusChangeReason reason) override;
    void OnRemoteAudioStatusUpdate(
        const std::string& user_id,
        vexa::internal::VexaAVStatusType status,
        vexa::internal::VexaAVStatusChangeReason reason) override;
    void OnUserVideoSizeChanged(const std::string& user_id,
                                vexa::internal::VexaVideoStreamType type,
                                uint32_t width,
                                uint32_t height) override;
    // This event hands out the task_id that updatePublishMediaStream and stopPublishMediaStream
    // need. `error` has to be checked before the id is used.
    void OnStartPublishMediaStream(const std::string& task_id,
                                   ZyMavelError error,
                                   const std::string& message,
                                   const std::string& extra_info) override;
    void OnUpdatePublishMediaStream(const std::string& task_id,
                                    ZyMavelError error,
                                    const std::string& message,
                                    const std::string& extra_info) override;
    void OnStopPublishMediaStream(const std::string& task_id,
                                  ZyMavelError error,
                                  const std::string& message,
                                  const std::string& extra_info) override;
    void OnCdnStreamStateChanged(const std::string& cdn_url,
                                 uint32_t status,
                                 ZyMavelError error,
                                 const std::string& message,
                                 const std::string& extra_info) override;

    // Not part of this face's listener.
    void OnCameraDeviceStateChanged(const std::string&, int) override {}
    void OnAudioRouteChanged(manager::internal::AudioRoute,
                             manager::internal::AudioRoute) override {}
    void OnUserEnter(const std::string&) override {}
    void OnUserExit(const std::string&) override {}

   private:
    // Calls `event` on each listener listed now, outside the lock.
    void ForEach(const std::function<void(IVexaCloudCallback*)>& event);
    // The audio data callbacks' step: with a frame and an audio listener,
    // runs `deliver(listener, &app_frame)` under the audio lock, the app's
    // frame a view of `frame`.
    template <typename Deliver>
    void DeliverAudioFrame(audio::AudioFrame* frame, Deliver deliver);

    // Held only to read or change the two containers below, not while app code runs. This differs
    // from audio_lock_ and video_lock_, which stay held during the listener call.
    mav_base::Lock lock_;
    // Null and repeated pointers are refused by AddCallback, so an event reaches a listener once
    // and the loop needs no null check. ForEach has to work on a copy, because an event may change
    // this list while the calls are under way.
    std::vector<IVexaCloudCallback*> listeners_;  // Guarded by lock_.
    // Guarded by lock_.
    std::map<std::string, IVexaVideoRenderCallback*> renderers_;
    // Held by DeliverAudioFrame for the whole listener call. This protects both the listener
    // pointer and remote_extra_, whose bytes the app may be reading during that call.
    mav_base::Lock audio_lock_;
    // While this is null, DeliverAudioFrame makes no call, so audio frames pass without reaching
    // the app.
    IVexaAudioFrameCallback* audio_listener_ = nullptr;  // Guarded.
    // A remote frame's extra data while its listener runs; reused.
    CopyOnWriteBuffer remote_extra_;  // Guarded by audio_lock_.
    mav_base::Lock video_lock_;
    IVexaVideoFrameCallback* video_listener_ = nullptr;  // Guarded.
  };

  static constexpr int32_t kDefaultVolume = 100;

  // The main cloud, on the process-wide pipeline.
  VexaCloud();
  // A sub cloud of `main_cloud`, on a new pipeline of its own.
  explicit VexaCloud(VexaCloud* main_cloud);
  // Copying is ruled out because identity matters: sub clouds are tracked by address in
  // sub_clouds_ and keep a plain pointer to their main cloud. A copy would be known to neither
  // side.
  VexaCloud(const VexaCloud&) = delete;
  VexaCloud& operator=(const VexaCloud&) = delete;
  ~VexaCloud() override;

  // The clock of the warning gate of clouds made from now on; null for the
  // system's. Not owned; it must outlive those clouds. For tests.
  static void SetWarningClockForTesting(const mav_base::TickClock* clock);

  // Builds the shared instance in place of VexaCloud while set; an empty
  // function restores the default. For tests and kora-probe.
  static void SetFactoryForTesting(std::function<IVexaCloud*()> factory);

  // The new cloud is built with this one as its main cloud and gets its own pipeline, so its room
  // is separate from the main cloud's. It is recorded in sub_clouds_ and should be given back
  // through destroySubCloud, not deleted by the app.
  IVexaCloud* createSubCloud() override;
  void destroySubCloud(IVexaCloud* cloud) override;
  // AddCallback refuses a null or already listed listener by returning false, but this method
  // returns nothing, so the caller is not told. Adding the same listener twice therefore still
  // needs only one removeCallback.
  void addCallback(IVexaCloudCallback* callback) override;
  void removeCallback(IVexaCloudCallback* callback) override;
  // Returning means only that the request was handed on. Whether the room was entered is known
  // when OnEnterRoom brings its result.
  void enterRoom(const VexaParams& params, VexaAppScene scene) override;
  // The room is not yet left when this returns; OnExitRoom marks that point. Code that has to run
  // after leaving belongs in that event.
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
  // The cloud keeps ownership, so the pointer must not be deleted and is valid only while the
  // cloud lives. SetAudioEffectManagerForTesting replaces the object, which leaves earlier
  // pointers dangling.
  ZyAudioEffectManager* getAudioEffectManager() override;
  // The device manager is a direct member of the cloud, so its lifetime is exactly the cloud's and
  // the caller must not delete it.
  IZyDeviceManager* getDeviceManager() override;
  const char* getSDKVersion() override;
  void setLogLevel(int32_t level) override;
  void setConsoleEnabled(bool enabled) override;
  void setLogDirPath(const char* path) override;
  // LogCallback is static and receives no cloud, so the log listener is shared by the whole
  // process rather than kept per cloud. Ending delivery through StopLogDelivery waits for other
  // threads but not for the calling one, so a listener can end its own delivery from inside a log
  // call without hanging.
  void setLogCallback(IVexaLogCallback* callback) override;
  int setCapturedRawAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  int setLocalProcessedAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  int setMixedPlayAudioFrameCallbackFormat(
      VexaAudioFrameCallbackFormat* format) override;
  const char* callExperimentalAPI(const char* jsonStr) override;

  void enableAudioVolumeEvaluation(uint32_t interval) override;
  void startLocalAudio() override;
  void setAudioQuality(VexaAudioQuality quality) override;
  void setMicVolumeOnMixing(uint32_t volume) override;
  void startRemoteView(const char* userId, void* view) override;
  void stopRemoteView(const char* userId) override;
  void setLocalViewFillMode(VexaVideoFillMode mode) override;
  void setLocalViewRotation(VexaVideoRotation rotation) override;
  void setLocalViewMirror(bool mirror) override;
  void setRemoteViewFillMode(const char* userId,
                             VexaVideoFillMode mode) override;
  void setRemoteViewRotation(const char* userId,
                             VexaVideoRotation rotation) override;
  // The older calls choose the stream by method name: this one for the sub stream, the
  // two-argument startRemoteView without naming one. The three-argument startRemoteView covers
  // both through its type argument.
  void startRemoteSubStreamView(const char* userId, void* view) override;
  void stopRemoteSubStreamView(const char* userId) override;
  void setPriorRemoteVideoStreamType(VexaVideoStreamType type) override;
  void playBGM(const char* path) override;
  void stopBGM() override;
  void pauseBGM() override;
  void resumeBGM() override;
  int getBGMDuration(const char* path) override;
  void setBGMPosition(uint32_t pos) override;
  void setBGMVolume(uint32_t volume) override;
  void setBGMPlayoutVolume(uint32_t volume) override;
  void setBGMPublishVolume(uint32_t volume) override;
  // The effect is recorded in effect_ids_ until it is stopped, because the calls for all effects
  // get no ids and have to find them there. The map holds one entry per id, so playing id 7 twice
  // without a stop leaves one entry, not two.
  void playAudioEffect(VexaAudioEffectParam* effect) override;
  void setAudioEffectVolume(int effectId, int volume) override;
  void stopAudioEffect(int effectId) override;
  // Works from the ids in effect_ids_, so it concerns effects started by playAudioEffect and not
  // sounds started directly on the audio effect manager.
  void stopAllAudioEffects() override;
  void setAllAudioEffectsVolume(int volume) override;
  void pauseAudioEffect(int effectId) override;
  void resumeAudioEffect(int effectId) override;
  void enableCustomVideoCapture(bool enable) override;
  void sendCustomVideoData(VexaVideoFrame* frame) override;
  // VexaVideoStreamType converts to integers implicitly, so a stream type passed here alone would
  // compile and be read as the mute flag. To name a stream, pass both arguments to the other
  // overload.
  void muteLocalVideo(bool mute) override;
  void muteRemoteVideoStream(const char* userId, bool mute) override;
  void startSpeedTest(uint32_t sdkAppId,
                      const char* userId,
                      const char* userSig) override;
  void switchRole(VexaRoleType role) override;
  void switchRole(VexaRoleType role, const char* privateMapKey) override;
  void connectOtherRoom(const char* params) override;
  void disconnectOtherRoom() override;
  void setDefaultStreamRecvMode(bool autoRecvAudio,
                                bool autoRecvVideo) override;
  void startPublishing(const char* streamId, VexaVideoStreamType type) override;
  void stopPublishing() override;
  void startLocalPreview(bool frontCamera, void* view) override;
  void updateLocalView(void* view) override;
  void muteLocalVideo(VexaVideoStreamType type, bool mute) override;
  void setVideoMuteImage(VexaImageBuffer* image, int fps) override;
  void startRemoteView(const char* userId,
                       VexaVideoStreamType type,
                       void* view) override;
  void updateRemoteView(const char* userId,
                        VexaVideoStreamType type,
                        void* view) override;
  void stopRemoteView(const char* userId, VexaVideoStreamType type) override;
  void stopAllRemoteView() override;
  void muteRemoteVideoStream(const char* userId,
                             VexaVideoStreamType type,
                             bool mute) override;
  void muteAllRemoteVideoStreams(bool mute) override;
  void setNetworkQosParam(const VexaNetworkQosParam& param) override;
  void setLocalRenderParams(const VexaRenderParams& params) override;
  void setRemoteRenderParams(const char* userId,
                             VexaVideoStreamType type,
                             const VexaRenderParams& params) override;
  void setVideoEncoderRotation(VexaVideoRotation rotation) override;
  void setVideoEncoderMirror(bool mirror) override;
  void setRemoteVideoStreamType(const char* userId,
                                VexaVideoStreamType type) override;
  // The picture does not come back from this call but later through OnSnapshotComplete, whose
  // image may be empty. The user id and stream type given there show which request it answers.
  void snapshotVideo(const char* userId,
                     VexaVideoStreamType type,
                     VexaSnapshotSourceType sourceType) override;
  void muteRemoteAudio(const char* userId, bool mute) override;
  void muteAllRemoteAudio(bool mute) override;
  void setRemoteAudioVolume(const char* userId, int volume) override;
  int startAudioRecording(const VexaAudioRecordingParams& params) override;
  void stopAudioRecording() override;
  // Returns no status, unlike startAudioRecording. The start is reported by OnLocalRecordBegin,
  // progress by OnLocalRecording and the end by OnLocalRecordComplete; the first and last carry a
  // code that tells whether it worked.
  void startLocalRecording(const VexaLocalRecordingParams& params) override;
  void stopLocalRecording() override;
  // The return value speaks only for the start of the test. The measurements arrive through
  // OnSpeedTest, in one form with a finished count and a total, and in another with the result
  // alone.
  int startSpeedTest(const VexaSpeedTestParams& params) override;
  void stopSpeedTest() override;
  void enableCustomVideoCapture(VexaVideoStreamType type, bool enable) override;
  // The frame is checked first, then MakeCustomFrame turns it into an engine frame with
  // custom_capture_lock_ held. A refused frame is reported only by a throttled log line from
  // WarnCustomVideo, since there is no return value, so missing video should be looked up in the
  // log.
  void sendCustomVideoData(VexaVideoStreamType type,
                           VexaVideoFrame* frame) override;
  // The size is passed on its own, so the data may contain zero bytes. The result covers the
  // hand-over only: sending happens later on the engine's queue, so true does not mean that anyone
  // received the message.
  bool sendCustomCmdMsg(uint32_t cmdId,
                        const uint8_t* data,
                        uint32_t dataSize,
                        bool reliable,
                        bool ordered) override;
  // SEI data travels inside the encoded video stream, so it needs outgoing video to carry it.
  // Messages that must arrive without video belong in sendCustomCmdMsg.
  bool sendSEIMsg(const uint8_t* data,
                  uint32_t dataSize,
                  int32_t repeatCount) override;
  int setLocalVideoProcessCallback(VexaVideoPixelFormat pixelFormat,
                                   VexaVideoBufferType bufferType,
                                   IVexaVideoFrameCallback* callback) override;
  // Uses the empty user id, which stands for the local user in the renderer map. SetRenderCallback
  // then switches custom rendering for both big and sub, so there is no separate renderer for the
  // local sub stream.
  int setLocalVideoRenderCallback(VexaVideoPixelFormat pixelFormat,
                                  VexaVideoBufferType bufferType,
                                  IVexaVideoRenderCallback* callback) override;
  // The user id becomes a std::string key, which cannot be built from null, so null has to be
  // handled before that step. An empty id would land on the local user's entry.
  int setRemoteVideoRenderCallback(const char* userId,
                                   VexaVideoPixelFormat pixelFormat,
                                   VexaVideoBufferType bufferType,
                                   IVexaVideoRenderCallback* callback) override;
  int setAudioFrameCallback(IVexaAudioFrameCallback* callback) override;
  void showDebugView(int showType) override;
  void switchRoom(const VexaSwitchRoomConfig& config) override;
  void setVideoEncoderParam(const VexaVideoEncParam& params) override;
  void setSubStreamEncoderParam(const VexaVideoEncParam& params) override;
  void enableSmallVideoStream(
      bool enable,
      const VexaVideoEncParam& smallVideoEncParam) override;
  void enableAudioVolumeEvaluation(
      bool enable,
      const VexaAudioVolumeEvaluateParams& params) override;
  void setRemoteAudioParallelParams(
      const VexaAudioParallelParams& params) override;
  void enable3DSpatialAudioEffect(bool enabled) override;
  // An array parameter is really a pointer, so the compiler does not check the length. The caller
  // has to supply at least three elements for each argument.
  void updateSelf3DSpatialPosition(int position[3],
                                   float axisForward[3],
                                   float axisRight[3],
                                   float axisUp[3]) override;
  void updateRemote3DSpatialPosition(const char* userId,
                                     int position[3]) override;
  void set3DSpatialReceivingRange(const char* userId, int range) override;
  void setSystemAudioLoopbackVolume(uint32_t volume) override;
  // Stores streamType in screen_stream_type_, because stop, pause and resume take no stream
  // argument. After a start on the big stream, pauseScreenCapture acts on big; before any start it
  // would act on sub. The field is atomic so that these calls may come from different threads
  // without a lock.
  void startScreenCapture(void* view,
                          VexaVideoStreamType streamType,
                          VexaVideoEncParam* encParam) override;
  void startScreenCapture(void* view) override;
  void pauseScreenCapture() override;
  void resumeScreenCapture() override;
  void enableCustomAudioCapture(bool enable) override;
  void sendCustomAudioData(VexaAudioFrame* frame) override;
  void enableMixExternalAudioFrame(bool enablePublish,
                                   bool enablePlayout) override;
  int mixExternalAudioFrame(VexaAudioFrame* frame) override;
  void setMixExternalAudioVolume(int publishVolume, int playoutVolume) override;
  void enableCustomAudioRendering(bool enable) override;
  void getCustomAudioRenderingFrame(VexaAudioFrame* frame) override;
  uint64_t generateCustomPTS() override;
  void setLogCompressEnabled(bool enabled) override;
  void startPublishCDNStream(const VexaPublishCDNParam& param) override;
  void stopPublishCDNStream() override;
  void setMixTranscodingConfig(VexaTranscodingConfig* config) override;
  // No task id is returned. It arrives in OnStartPublishMediaStream, so an update or stop of this
  // task has to wait for that event.
  void startPublishMediaStream(VexaPublishTarget* target,
                               VexaStreamEncoderParam* params,
                               VexaStreamMixingConfig* config) override;
  void updatePublishMediaStream(const char* taskId,
                                VexaPublishTarget* target,
                                VexaStreamEncoderParam* params,
                                VexaStreamMixingConfig* config) override;
  void stopPublishMediaStream(const char* taskId) override;
  void setBeautyStyle(VexaBeautyStyle style,
                      uint32_t beautyLevel,
                      uint32_t whitenessLevel,
                      uint32_t ruddinessLevel) override;
  // srcData comes without a length, so srcType decides how it is read and must match what the
  // pointer refers to.
  void setWaterMark(VexaVideoStreamType streamType,
                    const char* srcData,
                    VexaWaterMarkSrcType srcType,
                    uint32_t nWidth,
                    uint32_t nHeight,
                    float xOffset,
                    float yOffset,
                    float fWidthRatio,
                    bool isVisibleOnLocalPreview) override;

  // Puts `manager` in place of the cloud's audio effect manager.
  void SetAudioEffectManagerForTesting(
      std::unique_ptr<ZyAudioEffectManager> manager);

  // Ownership stays with the cloud. On a main cloud this is the process-wide pipeline, so a change
  // a test makes through it is seen by whatever else uses that pipeline.
  vexa::Pipeline* pipeline_for_testing() { return pipeline_.get(); }

  // Hands one log line to the app's listener. The listener runs outside
  // the lock and stays registered for the length of the call.
  static void LogCallback(const std::string& line, int engine_level);

 private:
  // Ends log delivery to the app's listener, waiting for the deliveries of
  // other threads.
  static void StopLogDelivery();
  // Runs on the main cloud, since that is where the sub cloud is listed. The entry has to leave
  // sub_clouds_ together with the object, or the set would keep a dangling address.
  void DestroySubCloudFromMainCloud(IVexaCloud* cloud);

  // Declared first, so it is built before the members below and released after them. Keep that
  // order if a member below is to use the pipeline while it is built or destroyed.
  std::shared_ptr<vexa::Pipeline> pipeline_;
  // Shared ownership lets an event still waiting on the dispatch queue keep the client alive after
  // the cloud is gone. The pointer is const, so any thread can read it without a lock.
  const std::shared_ptr<VexaCloudPipelineClient> client_;
  ZyDeviceManagerImpl device_manager_;
  std::unique_ptr<ZyAudioEffectManager> audio_effect_manager_;
  // Not owned, so a main cloud has to outlive its sub clouds.
  VexaCloud* const main_cloud_ = nullptr;  // Null for a main cloud.
  mav_base::Lock sub_cloud_lock_;
  // Holding addresses means a pointer passed to destroySubCloud can be looked up before it is
  // dereferenced.
  std::unordered_set<IVexaCloud*> sub_clouds_;  // Guarded by sub_cloud_lock_.
  // Stores the renderer and turns custom rendering of big and sub on or off.
  int SetRenderCallback(const std::string& user_id,
                        VexaVideoPixelFormat pixelFormat,
                        VexaVideoBufferType bufferType,
                        IVexaVideoRenderCallback* callback);
  // Logs a refused custom frame; at most one such warning per 5 s.
  void WarnCustomVideo(const char* text);
  // The engine frame of a checked custom frame through the stream's
  // factory; empty (with a warning) when none is made. Requires
  // custom_capture_lock_.
  std::shared_ptr<video::NativePixelFrame> MakeCustomFrame(
      VexaVideoStreamType type,
      const VexaVideoFrame& frame);

  // The stream of the screen-capture operations; sub until a start says
  // otherwise.
  std::atomic<int32_t> screen_stream_type_{VexaVideoStreamTypeSub};
  // Custom frames may be sent from several threads, and the gate changes its state on each check,
  // so checks must be serialized.
  mav_base::Lock warning_lock_;
  // Limits the log when every frame is refused. At 30 frames a second, 150 refusals in 5 s give
  // one line instead of 150.
  Throtter warning_gate_;  // Guarded by warning_lock_.
  mav_base::Lock effect_lock_;
  // Effects started by playAudioEffect and not stopped, by id.
  std::map<int, int> effect_ids_;  // Guarded by effect_lock_.
  // Must stay held from the factory lookup until the frame is made, otherwise another thread that
  // turns capture off could free the factory in use.
  mav_base::Lock custom_capture_lock_;
  // Guarded by custom_capture_lock_.
  std::map<int32_t, std::unique_ptr<video::NativePixelFrameFactory>>
      frame_factories_;
  // Kept per stream like frame_factories_, so big and sub count independently. A stream without an
  // entry starts from 0 when it is first reached through operator[].
  std::map<int32_t, int64_t> frame_counters_;
};

}  // namespace mavel

#endif  // SDK_VEXA_CPP_VEXA_CLOUD_H_
