// PipelineInterface: the whole room API as a room pipeline offers it to the
// room API faces and to the experimental JSON API. Any thread may call any
// operation: each one logs itself, records its key-path point where it has
// one (pipeline_api_line.h), checks its input and carries its work to the
// pipeline's runner; results come back as PipelineClient callbacks, never
// from within the call. The operations are declared in the order their
// callers' tables rely on; keep new ones at the end.
#ifndef SDK_VEXA_PIPELINE_INTERFACE_H_
#define SDK_VEXA_PIPELINE_INTERFACE_H_

#include <memory>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "common_audio/base/audio_value_texts.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "shims/dispatch/dispatch.h"
#include "video/common/video_defines.h"
#include "video/common/video_frame.h"

namespace zy_shim {
// Only named as template arguments of the handles below, so no platform header is needed here.
class UIView;
class UIImage;
}  // namespace zy_shim

namespace vexa {
// Global vexa, the room engine's namespace. Inside mavel::vexa a plain `vexa::` would find the
// inner namespace, hence the leading `::` in the signatures below. A caller that builds one of
// these structs must include its definition.
struct MixedTranscodingConfig;
struct PublishTarget;
struct RemoteAudioSelectorParams;
struct SpeedTestParams;
struct StreamEncoderParam;
struct StreamMixingConfig;
struct ThirdPartyCdnConfig;
// 0 or 1; what each means is the room engine's business.
enum RoomType : int32_t;
}  // namespace vexa

namespace mavel {
namespace manager {
// Incomplete types are enough for returning a shared_ptr; calling a method on the manager needs
// its own header.
class AudioEffectManager;
class DeviceManager;
}  // namespace manager

namespace video {
// An opaque shared handle to a platform object (a view, an image).
template <typename T>
class ObjcWrapper;
class NativePixelFrame;
class ScopedVideoProducer;
// The fixed underlying type is what lets an enum be passed by value before its enumerators are
// known. The full definition must name the same type, or it will not compile.
enum Orientation : int32_t;
}  // namespace video

namespace vexa {

// Held through weak pointers only, so the declarations suffice here.
class AudioDataClient;
class VideoDataClient;

// Abstract, with pure virtual operations except for one SwitchRole overload, so adding a pure one
// obliges every implementation to define it. StreamType in here means the API's enum, not the
// engine's ::vexa::StreamType; the two number their streams differently and need the conversion
// functions between them. View and image handles are shared pointers and may be null as far as the
// type goes.
class PipelineInterface {
 public:
  using UIView = zy_shim::UIView;
  using UIImage = zy_shim::UIImage;
  using ViewHandle = std::shared_ptr<video::ObjcWrapper<UIView>>;
  using ImageHandle = std::shared_ptr<video::ObjcWrapper<UIImage>>;
  using StreamType = internal::VexaVideoStreamType;

  // Virtual, so that an implementation can be deleted through a pointer to this interface.
  virtual ~PipelineInterface() = default;

  // Life and clients.
  // Tears the room objects down before it returns.
  virtual void Uninit() = 0;
  // Callbacks run on `queue` from then on instead of the main queue.
  virtual void AttachDispatchThread(zy_shim::dispatch_queue_t queue) = 0;
  // The weak pointer does not keep the client alive: the caller must hold a shared_ptr for as long
  // as it wants data. An empty weak_ptr is a valid argument and locks to null.
  virtual void SetVideoDataClient(std::weak_ptr<VideoDataClient> client) = 0;
  virtual void SetAudioDataClient(std::weak_ptr<AudioDataClient> client) = 0;

  // Room.
  virtual void EnterRoom(const internal::VexaParams& params,
                         internal::VexaAppScene scene) = 0;
  // Does not offer a wait; a caller that must know the exit is complete before going on uses
  // ExitRoomSync, others rely on the client callback.
  virtual void ExitRoom(bool stop_capture) = 0;
  // Waits up to `max_wait_time` seconds for the exit to complete (a
  // negative value: no bound).
  virtual void ExitRoomSync(int max_wait_time) = 0;
  virtual void SwitchRoom(const internal::VexaSwitchRoomConfig& config) = 0;
  // An implementation that overrides only one of the two SwitchRole overloads hides the other for
  // calls made through its own type, though not for calls through this interface.
  virtual void SwitchRole(internal::VexaRoleType role) = 0;
  // The only operation with a default body. An implementation that does not override it ignores
  // both the role and the key; it does not fall back to the overload above.
  virtual void SwitchRole(internal::VexaRoleType role,
                          const std::string& private_map_key) {}
  virtual void SetDefaultStreamRecvMode(bool auto_recv_audio,
                                        bool auto_recv_video) = 0;

  // Local video and screen sharing.
  virtual void StartLocalPreview(bool front_camera, ViewHandle view) = 0;
  // Takes a stream type, unlike StartLocalPreview, which picks a camera instead.
  virtual void UpdateLocalView(StreamType type, ViewHandle view) = 0;
  virtual void SetLocalRenderParams(StreamType type,
                                    const video::RenderParams& params) = 0;
  virtual void StopLocalPreview() = 0;
  virtual void SetCaptureParams(StreamType type,
                                const video::VideoCaptureParams& params) = 0;
  virtual void SetHomeOrientation(video::Orientation orientation) = 0;
  virtual void EnableCustomVideoCapture(StreamType type, bool enable) = 0;
  // The frame is shared, not copied, and may still be in use after the call returns, so the caller
  // should send a new frame rather than write into this one again.
  virtual void SendCustomVideoData(
      StreamType type,
      std::shared_ptr<video::NativePixelFrame> frame) = 0;
  virtual void StartScreenCapture(StreamType type,
                                  const video::VideoCaptureParams& params) = 0;
  // Needs the source besides the stream type; pausing and resuming go by the stream type alone.
  virtual void StopScreenCapture(StreamType type,
                                 video::VideoSourceType source) = 0;
  virtual void PauseScreenCapture(StreamType type) = 0;
  virtual void ResumeScreenCapture(StreamType type) = 0;
  // Unsigned: a negative int converts to a huge value instead of staying below zero, so -1 arrives
  // as 4294967295 where unsigned has 32 bits. The same holds for the other unsigned volumes, rates
  // and intervals here.
  virtual void SetSystemAudioLoopbackVolume(unsigned volume) = 0;
  virtual void MuteLocalVideo(StreamType type, bool mute) = 0;
  virtual void SetVideoMuteImage(StreamType type,
                                 ImageHandle image,
                                 unsigned fps) = 0;

  // Remote video.
  virtual void StartRemoteView(const std::string& user_id,
                               StreamType type,
                               ViewHandle view) = 0;
  // The overload without a stream type; callers that mean a particular stream of the user pass the
  // type.
  virtual void StartRemoteView(const std::string& user_id, ViewHandle view) = 0;
  virtual void UpdateRemoteView(const std::string& user_id,
                                StreamType type,
                                ViewHandle view) = 0;
  virtual void SetRemoteRenderParams(const std::string& user_id,
                                     StreamType type,
                                     const video::RenderParams& params) = 0;
  virtual void EnableBackgroundDecoding(const std::string& user_id,
                                        StreamType type,
                                        bool enable) = 0;
  // Takes the user id by value, so the implementation can move it into a task rather than copy it
  // again.
  virtual void StopRemoteView(std::string user_id,
                              StreamType type,
                              bool clear_last_frame) = 0;
  // Always give the flag along with a stream type. A type passed alone as second argument converts
  // to bool and selects this overload: the small stream, number 1, would be read as
  // clear_last_frame = true.
  virtual void StopRemoteView(std::string user_id, bool clear_last_frame) = 0;
  virtual void StopAllRemoteView(bool clear_last_frame) = 0;
  virtual void MuteRemoteVideoStream(const std::string& user_id,
                                     StreamType type,
                                     bool mute) = 0;
  virtual void MuteAllRemoteVideoStreams(bool mute) = 0;
  // The picture comes through the callback, not through PipelineClient. A OnceCallback runs at
  // most once and can only be moved, so it has to be handed on to whatever produces the image.
  virtual void SnapshotVideo(
      const std::string& user_id,
      StreamType type,
      video::SnapshotSourceType source,
      mav_base::OnceCallback<void(ImageHandle)> callback) = 0;

  // Encoding and custom video.
  virtual void SetVideoEncoderParam(
      StreamType type,
      const internal::VexaVideoEncParams& params) = 0;
  virtual void SetVideoEncoderRotation(StreamType type,
                                       video::VideoRotation rotation) = 0;
  virtual void SetVideoEncoderMirror(StreamType type, bool mirror) = 0;
  virtual void SetGSensor(StreamType type, video::GSensorMode mode) = 0;
  virtual void EnableSmallVideoStream(bool enable) = 0;
  // Carries no user id, so it cannot single out a remote user; SetRemoteVideoStreamType does that.
  virtual void SetPriorRemoteVideoStreamType(StreamType type) = 0;
  virtual void SetRemoteVideoStreamType(const std::string& user_id,
                                        StreamType type) = 0;
  virtual void EnableVideoCustomPreprocess(bool enable,
                                           StreamType type,
                                           video::PixelFormat format,
                                           video::BufferType buffer) = 0;
  // With the user id in front, the stream type is third here but second in
  // EnableVideoCustomPreprocess.
  virtual void EnableVideoCustomRender(bool enable,
                                       const std::string& user_id,
                                       StreamType type,
                                       video::PixelFormat format,
                                       video::BufferType buffer) = 0;
  // Only a width is given, so the watermark's height has to follow from something else, such as
  // the image's proportions.
  virtual void SetWatermark(StreamType type,
                            ImageHandle image,
                            double x,
                            double y,
                            double width,
                            bool visible_on_local_preview) = 0;

  // Audio.
  virtual void StartLocalAudio(internal::VexaAudioQuality quality) = 0;
  virtual void SetAudioQuality(internal::VexaAudioQuality quality) = 0;
  // Passes no quality, so the choice is left to the implementation.
  virtual void StartLocalAudio() = 0;
  virtual void StopLocalAudio() = 0;
  virtual void SetAudioCaptureVolume(int volume) = 0;
  // Volume getters answer in the return value and cannot wait for a callback. As any thread may
  // ask, the implementation must keep the value readable from outside the runner.
  virtual int GetAudioCaptureVolume() const = 0;
  virtual void MuteLocalAudio(bool mute) = 0;
  virtual void SetAudioPlayoutVolume(int volume) = 0;
  virtual int GetAudioPlayoutVolume() const = 0;
  // Set as unsigned but read back as int by GetRemoteAudioVolume.
  virtual void SetRemoteAudioVolume(const std::string& user_id,
                                    unsigned volume) = 0;
  virtual int GetRemoteAudioVolume(const std::string& user_id) const = 0;
  virtual void MuteRemoteAudio(const std::string& user_id, bool mute) = 0;
  virtual void MuteAllRemoteAudio(bool mute) = 0;
  virtual void EnableAudioEarMonitoring(bool enable) = 0;
  virtual void SetEarMonitoringVolume(int volume) = 0;
  virtual void SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type) = 0;
  virtual void EnableCustomAudioCapture(bool enable) = 0;
  // The frame is only borrowed for the call. An implementation that works on it later, on its
  // runner, must copy the samples before returning.
  virtual void SendCustomAudioData(const audio::AudioFrame& frame) = 0;
  virtual void EnableAudioVolumeEvaluation(bool enable,
                                           unsigned interval_ms,
                                           bool enable_vad,
                                           bool enable_spectrum) = 0;
  virtual void SetRemoteAudioParallelParams(
      const ::vexa::RemoteAudioSelectorParams& params) = 0;
  virtual void Enable3DSpatialAudioEffect(bool enable) = 0;
  // Bare pointers without lengths: caller and implementation must agree on the number of elements.
  // The values have to be read before the call returns, since the arrays belong to the caller.
  virtual void UpdateSelf3DSpatialPosition(int* position,
                                           float* axis_forward,
                                           float* axis_right,
                                           float* axis_up) = 0;
  virtual void UpdateRemote3DSpatialPosition(const std::string& user_id,
                                             int* position) = 0;
  virtual void Set3DSpatialReceivingRange(const std::string& user_id,
                                          int range) = 0;
  // Gives no result, so an unsupported format cannot be told from the return as it can with the
  // three setters below.
  virtual void SetRemoteAudioStreamDataCallbackFormat(
      const std::string& user_id,
      const audio::DataCallbackFormat& format) = 0;
  // These three give 0, or -1 for a format they do not support.
  virtual int SetLocalProcessedAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format) = 0;
  virtual int SetCapturedRawAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format) = 0;
  virtual int SetMixedPlayAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format) = 0;
  virtual void EnableAudioFrameNotification(bool enable) = 0;
  virtual void EnableCustomAudioRendering(bool enable) = 0;
  // Fills the caller's frame.
  virtual void GetCustomAudioRenderingFrame(audio::AudioFrame* frame) = 0;
  // Publishing comes first and playout second, here and in SetMixExternalAudioVolume. Both pairs
  // share one type, so swapped arguments compile unnoticed.
  virtual void EnableMixExternalAudioFrame(bool enable_publish,
                                           bool enable_playout) = 0;
  // -1 when there is no track to mix into.
  virtual int MixExternalAudioFrame(const audio::AudioFrame& frame) = 0;
  virtual void SetMixExternalAudioVolume(int publish_volume,
                                         int playout_volume) = 0;

  // Managers, debug and room services.
  virtual std::shared_ptr<manager::AudioEffectManager>
  GetAudioEffectManager() = 0;
  // The returned shared_ptr is a share in the manager: as long as the caller holds it, the manager
  // object stays in memory.
  virtual std::shared_ptr<manager::DeviceManager> GetDeviceManager() = 0;
  virtual void ShowDebugView(bool show) = 0;
  virtual void EnableBlackStream(StreamType type,
                                 video::VideoCaptureParams params,
                                 bool enable) = 0;
  virtual void SetCheckDuplicateEnterRoom(bool is_check) = 0;
  virtual void ConnectOtherRoom(const std::string& json) = 0;
  virtual void DisconnectOtherRoom() = 0;
  // The stream id comes before the type, unlike most stream operations, and StopPublishing names
  // neither.
  virtual void StartPublishing(const std::string& stream_id,
                               StreamType type) = 0;
  virtual void StopPublishing() = 0;
  virtual void StartPublishCDNStream(
      const ::vexa::ThirdPartyCdnConfig& config) = 0;
  virtual void StopPublishCDNStream() = 0;
  // Ownership passes to the pipeline; the caller moves its pointer in and finds it null
  // afterwards.
  virtual void SetMixTranscodingConfig(
      std::unique_ptr<::vexa::MixedTranscodingConfig> config) = 0;
  // Empty when the command gives no result.
  virtual std::string CallExperimentalAPI(const std::string& json) = 0;
  // Answers through the callback with a reference-counted producer, which lives at least as long
  // as the receiver keeps its reference.
  virtual void GetCaptureInfo(
      StreamType type,
      mav_base::OnceCallback<void(scoped_refptr<video::ScopedVideoProducer>,
                                  video::VideoSourceType)> callback) = 0;
  // nullopt says that no source is given, which no value of the enum itself has to stand for. The
  // producer is shared by reference count.
  virtual void SetCaptureInfo(
      StreamType type,
      mav_base::Optional<video::VideoSourceType> source,
      scoped_refptr<video::ScopedVideoProducer> producer) = 0;
  // The result is known when the call returns, so it speaks for the call and not for delivery to
  // the other side.
  virtual bool SendCustomCmdMsg(unsigned cmd_id,
                                const std::string& data,
                                bool reliable,
                                bool ordered) = 0;
  virtual bool SendSEIMsg(const CopyOnWriteBuffer& data, int repeat_count) = 0;
  virtual int StartAudioRecording(
      const internal::VexaAudioRecordingParams& params) = 0;
  virtual void StopAudioRecording() = 0;
  virtual void StartLocalRecording(
      const internal::VexaLocalRecordingParams& params) = 0;
  virtual void StopLocalRecording() = 0;
  // -1 when the user id or the user signature is empty, else 0.
  virtual int StartSpeedTest(const ::vexa::SpeedTestParams& params) = 0;
  virtual void StopSpeedTest() = 0;
  virtual void SetNetworkQosParam(
      const internal::VexaNetworkQosParam& param) = 0;
  // Concerns one payload type at a time; EnableReceiveSeiMessage takes a payload type of its own
  // with a switch, so the two are set separately.
  virtual void SetSeiPayloadType(int payload_type) = 0;
  virtual void EnableReceiveSeiMessage(int payload_type, bool enable) = 0;
  // This header shows no enumerators of RoomType, so a caller without the engine's definition has
  // to cast a number to it.
  virtual void SetRoomType(::vexa::RoomType type) = 0;
  // Returns nothing, so the task id that the update and stop calls need has to come back through
  // the client callbacks. The shared pointers are passed by reference, which adds no share: an
  // implementation must copy them into any task it posts.
  virtual void StartPublishMediaStream(
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) = 0;
  // Takes the same target, encoder and mixing arguments as the start call, with the task id in
  // front to choose the running task.
  virtual void UpdatePublishMediaStream(
      const std::string& task_id,
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) = 0;
  virtual void StopPublishMediaStream(const std::string& task_id) = 0;
  // Always false.
  virtual bool UsesNewProducerAndConsumer() = 0;
  // Writes the address of the implementation's beauty part into `*out`.
  virtual void QueryBeautyInterface(void** out) = 0;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_INTERFACE_H_
