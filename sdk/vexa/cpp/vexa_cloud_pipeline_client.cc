// VexaCloud::VexaCloudPipelineClient: the callback adapter, which turns
// the pipeline's callbacks and data into the app's listener calls.
#include "sdk/vexa/cpp/vexa_cloud.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/vexa/beauty_interface.h"
#include "sdk/vexa/cpp/vexa_cloud_converters.h"
#include "sdk/vexa/cpp/vexa_image_helpers.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/uikit/ui_view.h"
#include "video/common/native_pixel_frame_factory.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {

namespace {

// Turns pipeline events and media frames into calls on objects the app has registered. Room, user,
// statistics and recording events are converted to the app's types and sent through ForEach, which
// reaches the registered listeners in turn on the calling thread. Audio and video frames bypass
// ForEach: one callback processes video, one renderer per user shows it, and one callback hears
// audio. lock_ guards the listener list and the renderers, video_lock_ the video callback, and
// audio_lock_ the audio callback and the extra-data buffer. Strings and arrays passed out borrow
// from the pipeline's arguments or from locals, so the app must copy what it keeps.
constexpr vexa::internal::VexaVideoStreamType kBig =
    vexa::internal::kVexaVideoStreamTypeBig;
// OnUserVideoAvailable tells these two stream types apart, because the app has a separate call for
// each of them.
constexpr vexa::internal::VexaVideoStreamType kSub =
    vexa::internal::kVexaVideoStreamTypeSub;

}  // namespace

VexaCloud::VexaCloudPipelineClient::VexaCloudPipelineClient() = default;
// The listeners and renderers are held as plain pointers and are not deleted here. The app owns
// them and must keep them alive while they are registered.
VexaCloud::VexaCloudPipelineClient::~VexaCloudPipelineClient() = default;

// Returns true only when the callback is newly listed. Null and duplicates are refused, so a
// callback is listed at most once: adding the same one twice gives true, then false, and a single
// RemoveCallback ends its events.
bool VexaCloud::VexaCloudPipelineClient::AddCallback(
    IVexaCloudCallback* callback) {
  if (!callback)
    return false;
  mav_base::AutoLock hold(lock_);
  // The search and the push_back share one hold of the lock. Otherwise two threads adding the same
  // callback could both miss it and list it twice.
  if (std::find(listeners_.begin(), listeners_.end(), callback) !=
      listeners_.end())
    return false;
  listeners_.push_back(callback);
  return true;
}

// A callback that was not registered is ignored. Erasing the first match is enough, since
// AddCallback keeps duplicates out.
void VexaCloud::VexaCloudPipelineClient::RemoveCallback(
    IVexaCloudCallback* callback) {
  mav_base::AutoLock hold(lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), callback);
  if (it != listeners_.end())
    listeners_.erase(it);
}

// Calls `event` for the registered listeners in the order they were added and returns when the
// last call is done. Because it is synchronous, the callers' lambdas can capture their arguments
// by reference and pass out c_str() pointers. If `event` were ever posted to another thread, those
// references would dangle.
void VexaCloud::VexaCloudPipelineClient::ForEach(
    const std::function<void(IVexaCloudCallback*)>& event) {
  std::vector<IVexaCloudCallback*> listeners;
  {
    mav_base::AutoLock hold(lock_);
    // The loop walks a copy, so a listener may add or remove callbacks from inside its call
    // without invalidating the iteration. One added during an event first hears the next event.
    listeners = listeners_;
  }
  for (IVexaCloudCallback* listener : listeners) {
    // One removed by an earlier listener of this event is skipped.
    bool listed;
    {
      // The lock is taken again for each listener and released before the call. With A, B and C
      // listed and A removing B from inside its call, the copy still holds B, but this search
      // fails for it and C is called next.
      mav_base::AutoLock hold(lock_);
      listed = std::find(listeners_.begin(), listeners_.end(), listener) !=
               listeners_.end();
    }
    if (listed)
      event(listener);
  }
}

// The result number goes on unchanged; the text that comes with it has no place in the app's call
// and is dropped. OnExitRoom does the same.
void VexaCloud::VexaCloudPipelineClient::OnEnterRoom(int result,
                                                     const std::string&) {
  ForEach([result](IVexaCloudCallback* l) { l->onEnterRoom(result); });
}

void VexaCloud::VexaCloudPipelineClient::OnExitRoom(int code,
                                                    const std::string&) {
  ForEach([code](IVexaCloudCallback* l) { l->onExitRoom(code); });
}

// The enum travels as its plain number. The last argument of onError, like that of onWarning, is
// filled with null.
void VexaCloud::VexaCloudPipelineClient::OnError(ZyMavelError error,
                                                 const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onError(static_cast<int32_t>(error), message.c_str(), nullptr);
  });
}

// The mav_base::Value with further details is not passed on; the app gets the number and the text.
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

// The reason is carried over as a number, changed only from unsigned to signed.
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

// Builds an array of the app's structs that points into `volumes` for user ids and spectrum data.
// Listeners are called even when `volumes` is empty: they then get null, a count of 0 and the
// total volume.
void VexaCloud::VexaCloudPipelineClient::OnUserVoiceVolume(
    const std::vector<vexa::internal::VexaVolumeInfo>& volumes,
    uint32_t total_volume) {
  // Sized once before it is filled, so the loop writes by index and the array does not move while
  // listeners read it.
  std::vector<VexaVolumeInfo> out(volumes.size());
  for (size_t i = 0; i < volumes.size(); ++i) {
    out[i].userId = volumes[i].user_id.c_str();
    out[i].volume = volumes[i].volume;
    out[i].vad = volumes[i].vad;
    // data() of an empty vector need not be null, so null is set explicitly. The app can then test
    // either the pointer or the length.
    out[i].spectrumData = volumes[i].spectrum_data.empty()
                              ? nullptr
                              : volumes[i].spectrum_data.data();
    out[i].spectrumDataLength =
        static_cast<uint32_t>(volumes[i].spectrum_data.size());
  }
  ForEach([&](IVexaCloudCallback* l) {
    l->onUserVoiceVolume(out.empty() ? nullptr : out.data(),
                         static_cast<uint32_t>(out.size()), total_volume);
  });
}

// Copies the figures field by field into two arrays, one per direction, and wraps them in a single
// struct that all listeners get by turns. The arrays live on this stack frame, so they are valid
// during onStatistics and gone once this method returns.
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
    // Borrows the id from `statistics`, which the caller keeps alive throughout this call. A
    // pointer into a temporary string would dangle by the time ForEach runs.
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
  // A loss with no stream of its direction means nothing to the app.
  out.upLoss = local.empty() ? 0 : statistics.up_loss;
  // With two local streams and no remote one, upLoss keeps its reported value while downLoss
  // becomes 0, whatever down_loss says.
  out.downLoss = remote.empty() ? 0 : statistics.down_loss;
  out.rtt = statistics.rtt;
  out.gatewayRtt = statistics.gateway_rtt;
  out.sentBytes = statistics.sent_bytes;
  out.receivedBytes = statistics.received_bytes;
  // The pointers are taken after both arrays are complete. An empty direction is given as null
  // with size 0.
  out.localStatisticsArray = local.empty() ? nullptr : local.data();
  out.localStatisticsArraySize = static_cast<uint32_t>(local.size());
  out.remoteStatisticsArray = remote.empty() ? nullptr : remote.data();
  out.remoteStatisticsArraySize = static_cast<uint32_t>(remote.size());
  ForEach([&](IVexaCloudCallback* l) { l->onStatistics(out); });
}

// The local user's quality is a single struct, the remote users' an array that may be empty. Both
// borrow their user ids from the arguments, and an empty array goes out as null with a count of 0.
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

void VexaCloud::VexaCloudPipelineClient::OnSwitchRoom(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onSwitchRoom(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSwitchRole(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onSwitchRole(static_cast<int32_t>(error), message.c_str());
  });
}

// The app has no stream type in these calls, so the type picks the method: the big stream goes to
// onUserVideoAvailable, the sub stream to onUserSubStreamAvailable. Any other type is dropped
// without a call, so a new type would need a branch here to reach the app.
void VexaCloud::VexaCloudPipelineClient::OnUserVideoAvailable(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    bool available) {
  if (type == kBig) {
    ForEach([&](IVexaCloudCallback* l) {
      l->onUserVideoAvailable(user_id.c_str(), available);
    });
  } else if (type == kSub) {
    ForEach([&](IVexaCloudCallback* l) {
      l->onUserSubStreamAvailable(user_id.c_str(), available);
    });
  }
}

// The first string is not passed on; the app identifies the result by the user id.
void VexaCloud::VexaCloudPipelineClient::OnConnectOtherRoom(
    const std::string&,
    const std::string& user_id,
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onConnectOtherRoom(user_id.c_str(), static_cast<int32_t>(error),
                          message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnDisconnectOtherRoom(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onDisconnectOtherRoom(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStartPublishing(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onStartPublishing(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStopPublishing(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onStopPublishing(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnFirstVideoFrame(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    uint32_t width,
    uint32_t height) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onFirstVideoFrame(
        user_id.c_str(), static_cast<VexaVideoStreamType>(type),
        static_cast<int32_t>(width), static_cast<int32_t>(height));
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSendFirstLocalVideoFrame(
    vexa::internal::VexaVideoStreamType type) {
  ForEach([type](IVexaCloudCallback* l) {
    l->onSendFirstLocalVideoFrame(static_cast<VexaVideoStreamType>(type));
  });
}

void VexaCloud::VexaCloudPipelineClient::OnCameraDidReady() {
  ForEach([](IVexaCloudCallback* l) { l->onCameraDidReady(); });
}

void VexaCloud::VexaCloudPipelineClient::OnScreenCaptureStarted() {
  ForEach([](IVexaCloudCallback* l) { l->onScreenCaptureStarted(); });
}

// The listener's method is spelled onScreenCaptureStoped. It is part of the app's interface, so
// the spelling must stay as it is there.
void VexaCloud::VexaCloudPipelineClient::OnScreenCaptureStopped(int reason) {
  ForEach(
      [reason](IVexaCloudCallback* l) { l->onScreenCaptureStoped(reason); });
}

void VexaCloud::VexaCloudPipelineClient::OnScreenCapturePaused(int reason) {
  ForEach(
      [reason](IVexaCloudCallback* l) { l->onScreenCapturePaused(reason); });
}

void VexaCloud::VexaCloudPipelineClient::OnScreenCaptureResumed(int reason) {
  ForEach(
      [reason](IVexaCloudCallback* l) { l->onScreenCaptureResumed(reason); });
}

void VexaCloud::VexaCloudPipelineClient::OnCustomMessageReceived(
    const std::string& user_id,
    uint32_t cmd_id,
    uint32_t sequence,
    const std::string& message,
    uint32_t size) {
  // The payload goes out as a byte pointer and a count, so a zero byte inside it does not end it
  // as it would a C string.
  ForEach([&](IVexaCloudCallback* l) {
    l->onRecvCustomCmdMsg(user_id.c_str(), cmd_id, sequence,
                          reinterpret_cast<const uint8_t*>(message.data()),
                          size);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnCustomMessageMissed(
    const std::string& user_id,
    uint32_t cmd_id,
    int32_t error,
    uint32_t missed) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onMissCustomCmdMsg(user_id.c_str(), cmd_id, error, missed);
  });
}

// The app gets the sender and the bytes; the stream type and the trailing byte are dropped. An
// empty message is still reported, as null with size 0.
void VexaCloud::VexaCloudPipelineClient::OnSEIMessageReceived(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType,
    const CopyOnWriteBuffer& message,
    unsigned char) {
  const uint8_t* bytes = message.empty() ? nullptr : message.cdata();
  const uint32_t size = static_cast<uint32_t>(message.size());
  // Pointer and size are taken once, before the loop, so all listeners see the same bytes, which
  // `message` keeps alive until ForEach returns.
  ForEach([&](IVexaCloudCallback* l) {
    l->onRecvSEIMsg(user_id.c_str(), bytes, size);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnLocalRecordBegin(
    int32_t code,
    const std::string& path) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onLocalRecordBegin(code, path.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnLocalRecording(
    int64_t duration_ms,
    const std::string& path) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onLocalRecording(duration_ms, path.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnLocalRecordComplete(
    int32_t code,
    const std::string& path) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onLocalRecordComplete(code, path.c_str());
  });
}

// Reports one step of a running test, with `finished` out of `total` as the progress. It fills in
// the address, quality, loss and round trip; success, the error text and the bandwidths are filled
// in by the other overload.
void VexaCloud::VexaCloudPipelineClient::OnSpeedTest(
    const ::vexa::SpeedInfo& info,
    uint32_t finished,
    uint32_t total) {
  VexaSpeedTestResult result;
  result.ip = info.ip.c_str();
  result.quality = static_cast<int32_t>(info.quality);
  result.upLostRate = info.up_lost_rate;
  result.downLostRate = info.down_lost_rate;
  result.rtt = info.rtt;
  ForEach(
      [&](IVexaCloudCallback* l) { l->onSpeedTest(result, finished, total); });
}

// This overload has no progress counts and goes to onSpeedTestResult instead of onSpeedTest. Its
// errMsg and ip point into `info` and end with the call.
void VexaCloud::VexaCloudPipelineClient::OnSpeedTest(
    const ::vexa::SpeedInfo& info) {
  VexaSpeedTestResult result;
  result.success = info.success;
  result.errMsg = info.error_message.c_str();
  result.ip = info.ip.c_str();
  result.quality = static_cast<int32_t>(info.quality);
  result.upLostRate = info.up_lost_rate;
  result.downLostRate = info.down_lost_rate;
  result.rtt = info.rtt;
  result.availableUpBandwidth = info.available_up_bandwidth;
  result.availableDownBandwidth = info.available_down_bandwidth;
  ForEach([&](IVexaCloudCallback* l) { l->onSpeedTestResult(result); });
}

void VexaCloud::VexaCloudPipelineClient::OnStartPublishCDNStream(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onStartPublishCDNStream(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStopPublishCDNStream(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onStopPublishCDNStream(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSetMixTranscodingConfig(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onSetMixTranscodingConfig(static_cast<int32_t>(error), message.c_str());
  });
}

// The stream type goes through the converter, while status and reason are cast number for number.
// The pipeline's and the app's enums for those two must therefore keep equal values.
void VexaCloud::VexaCloudPipelineClient::OnRemoteVideoStatusUpdate(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    vexa::internal::VexaAVStatusType status,
    vexa::internal::VexaAVStatusChangeReason reason) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRemoteVideoStatusUpdated(
        user_id.c_str(), ToExternalVexaVideoStreamType(type),
        static_cast<VexaAVStatusType>(status),
        static_cast<VexaAVStatusChangeReason>(reason), nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnRemoteAudioStatusUpdate(
    const std::string& user_id,
    vexa::internal::VexaAVStatusType status,
    vexa::internal::VexaAVStatusChangeReason reason) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRemoteAudioStatusUpdated(
        user_id.c_str(), static_cast<VexaAVStatusType>(status),
        static_cast<VexaAVStatusChangeReason>(reason), nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserVideoSizeChanged(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    uint32_t width,
    uint32_t height) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onUserVideoSizeChanged(
        user_id.c_str(), ToExternalVexaVideoStreamType(type),
        static_cast<int32_t>(width), static_cast<int32_t>(height));
  });
}

// The three media stream results share this shape: task id, error number, text and a pointer to
// the extra information.
void VexaCloud::VexaCloudPipelineClient::OnStartPublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  // The argument is const, so a local copy supplies the string whose address is passed. One copy
  // serves all listeners of this event and is destroyed on return, so the app must not keep the
  // pointer.
  std::string extra = extra_info;
  ForEach([&](IVexaCloudCallback* l) {
    l->onStartPublishMediaStream(task_id.c_str(), static_cast<int32_t>(error),
                                 message.c_str(), &extra);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUpdatePublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  std::string extra = extra_info;
  ForEach([&](IVexaCloudCallback* l) {
    l->onUpdatePublishMediaStream(task_id.c_str(), static_cast<int32_t>(error),
                                  message.c_str(), &extra);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStopPublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  std::string extra = extra_info;
  ForEach([&](IVexaCloudCallback* l) {
    l->onStopPublishMediaStream(task_id.c_str(), static_cast<int32_t>(error),
                                message.c_str(), &extra);
  });
}

// Unlike the media stream results, the extra string is dropped here and the app gets null in its
// place.
void VexaCloud::VexaCloudPipelineClient::OnCdnStreamStateChanged(
    const std::string& cdn_url,
    uint32_t status,
    ZyMavelError error,
    const std::string& message,
    const std::string&) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onCdnStreamStateChanged(cdn_url.c_str(), status,
                               static_cast<int32_t>(error), message.c_str(),
                               nullptr);
  });
}

// Keeps at most one renderer per user: a second call for the same id replaces the first, and null
// removes the entry. The stream type is not part of the key, so a user's streams all go to the
// same renderer.
void VexaCloud::VexaCloudPipelineClient::SetUserCustomRenderCallback(
    const std::string& user_id,
    IVexaVideoRenderCallback* callback) {
  mav_base::AutoLock hold(lock_);
  if (callback)
    renderers_[user_id] = callback;
  else
    renderers_.erase(user_id);
}

// OnPreprocessVideoFrame holds video_lock_ while it calls the app. A change from another thread
// therefore waits for a running call to end, and afterwards the old callback gets no more frames.
void VexaCloud::VexaCloudPipelineClient::SetVideoFrameCallback(
    IVexaVideoFrameCallback* callback) {
  mav_base::AutoLock hold(video_lock_);
  video_listener_ = callback;
}

// Waits in the same way on audio_lock_, which DeliverAudioFrame holds during its calls. Null stops
// audio delivery.
void VexaCloud::VexaCloudPipelineClient::SetAudioFrameCallback(
    IVexaAudioFrameCallback* callback) {
  mav_base::AutoLock hold(audio_lock_);
  audio_listener_ = callback;
}

// Ends in one of three ways. Without an image, listeners are told with null data and zero sizes,
// so the app is not left waiting. An image that converts to no bytes is logged and not reported.
// Otherwise listeners get BGRA pixels, valid during the call.
void VexaCloud::VexaCloudPipelineClient::OnSnapshotComplete(
    const std::string& user_id,
    VexaVideoStreamType type,
    vexa::PipelineInterface::ImageHandle image) {
  const VexaVideoStreamType external = ToExternalVexaVideoStreamType(type);
  // Both the handle and the image it holds can be empty, and the handle must be tested first
  // because the second test dereferences it.
  if (!image || !image->get()) {
    ForEach([&](IVexaCloudCallback* l) {
      l->onSnapshotComplete(user_id.c_str(), external, nullptr, 0, 0, 0,
                            VexaVideoPixelFormat_BGRA32);
    });
    return;
  }
  // The pixels stay alive until the last listener has returned.
  vexa::internal::VexaImageBuffer pixels = ConvertToExternalImage(image->get());
  if (pixels.buffer.empty()) {
    LOG(WARNING) << "snapshot of " << user_id << " not reported: no pixels";
    return;
  }
  char* data = pixels.buffer.data<char>();
  // The length is in bytes, not pixels. BGRA32 takes four bytes a pixel, so a 1280 by 720 image
  // with unpadded rows has 3686400.
  const uint32_t length = static_cast<uint32_t>(pixels.buffer.size());
  ForEach([&](IVexaCloudCallback* l) {
    l->onSnapshotComplete(user_id.c_str(), external, data, length, pixels.width,
                          pixels.height, VexaVideoPixelFormat_BGRA32);
  });
}

// Lets the app's callback process `source` into `destination`. Returns `destination` when the
// callback answers 0. Null means there is no processed frame: a frame is missing or cannot be
// converted, no callback is set, or the callback answered something else.
std::shared_ptr<video::NativePixelFrame>
VexaCloud::VexaCloudPipelineClient::OnPreprocessVideoFrame(
    vexa::internal::VexaVideoStreamType,
    std::shared_ptr<video::NativePixelFrame> source,
    std::shared_ptr<video::NativePixelFrame> destination) {
  if (!source || !destination)
    return nullptr;
  VexaVideoFrame src;
  VexaVideoFrame dst;
  // The textures are declared beside the frame records so that they last until the callback has
  // returned.
  VexaTexture src_texture;
  VexaTexture dst_texture;
  if (!ToVexaVideoFrame(*source, &src, &src_texture) ||
      !ToVexaVideoFrame(*destination, &dst, &dst_texture))
    return nullptr;
  // Held across the callback, so calls to it never overlap and it cannot be replaced halfway. A
  // slow callback delays SetVideoFrameCallback by as long as it runs.
  mav_base::AutoLock hold(video_lock_);
  // The short-circuit keeps a missing callback from being called. `dst` is not read back
  // afterwards, so changes to its own fields do not reach `destination`.
  if (!video_listener_ || video_listener_->onProcessVideoFrame(&src, &dst) != 0)
    return nullptr;
  return destination;
}

// Hands a frame to the renderer registered for its user. A missing frame, one that cannot be
// converted or a user without a renderer ends it quietly.
void VexaCloud::VexaCloudPipelineClient::OnRenderVideoFrame(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    std::shared_ptr<video::NativePixelFrame> frame) {
  if (!frame)
    return;
  // On the stack: a frame reaches its renderer without a heap block.
  VexaVideoFrame record;
  VexaTexture texture;
  if (!ToVexaVideoFrame(*frame, &record, &texture))
    return;
  IVexaVideoRenderCallback* renderer = nullptr;
  {
    // The lock covers the lookup alone. The renderer runs outside it, so a slow one does not hold
    // up listener events, and it may call SetUserCustomRenderCallback itself.
    mav_base::AutoLock hold(lock_);
    auto it = renderers_.find(user_id);
    if (it != renderers_.end())
      renderer = it->second;
  }
  if (renderer) {
    // The converted type lets a renderer that receives several streams of one user tell them
    // apart.
    renderer->onRenderVideoFrame(user_id.c_str(),
                                 ToExternalVexaVideoStreamType(type), &record);
  }
}

// The common path of the four audio methods below, which differ in the `deliver` they pass. It
// drops null frames and frames that come while no callback is set, so `deliver` can use both
// pointers unchecked.
template <typename Deliver>
void VexaCloud::VexaCloudPipelineClient::DeliverAudioFrame(
    audio::AudioFrame* frame,
    Deliver deliver) {
  if (!frame)
    return;
  // Held until `deliver` returns, so captured, mixed, local and remote audio reach the callback
  // one at a time even from different threads. Time spent in the callback delays the other audio
  // paths too.
  mav_base::AutoLock hold(audio_lock_);
  if (!audio_listener_)
    return;
  // The converted frame lives on the stack, so the app may use the struct only during its call.
  VexaAudioFrame out = ToExternalAudioFrame(frame);
  deliver(audio_listener_, &out);
}

void VexaCloud::VexaCloudPipelineClient::OnCaptureProcessedData(
    audio::AudioFrame* frame) {
  DeliverAudioFrame(frame, [](IVexaAudioFrameCallback* l, VexaAudioFrame* out) {
    l->onCapturedRawAudioFrame(out);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnPlayoutData(
    audio::AudioFrame* frame) {
  DeliverAudioFrame(frame, [](IVexaAudioFrameCallback* l, VexaAudioFrame* out) {
    l->onMixedPlayAudioFrame(out);
  });
}

// The one audio path that takes something back: the callback may set extraData on its frame, and
// those bytes are then attached to the pipeline's frame.
void VexaCloud::VexaCloudPipelineClient::OnLocalAudioStreamData(
    audio::AudioFrame* frame) {
  DeliverAudioFrame(
      frame, [frame](IVexaAudioFrameCallback* l, VexaAudioFrame* out) {
        // Must come before the checks below, since it is this call that may fill in the extra
        // data.
        l->onLocalProcessedAudioFrame(out);
        // Either a null pointer or a zero length means nothing to attach, and the pipeline's frame
        // is left untouched.
        if (!out->extraData || out->extraDataLength == 0)
          return;
        // A length equal to kMaxExtraDataLength is accepted. One byte more drops the whole block
        // with a warning; it is not cut short.
        if (out->extraDataLength > kMaxExtraDataLength) {
          LOG(WARNING) << "Audioframe.extraData length need to be under 100!";
          return;
        }
        frame->SetExtraData(out->extraData, out->extraDataLength);
      });
}

// Besides the samples, the app gets the extra data that came with the remote user's frame.
// Capturing by reference is fine because DeliverAudioFrame runs the lambda before it returns.
void VexaCloud::VexaCloudPipelineClient::OnRemoteAudioStreamData(
    audio::AudioFrame* frame,
    const std::string& user_id) {
  DeliverAudioFrame(frame, [this, frame, &user_id](IVexaAudioFrameCallback* l,
                                                   VexaAudioFrame* out) {
    // Under the audio lock, which guards the reused buffer.
    if (frame->GetExtraSize() > 0) {
      // Takes the bytes out of the frame and parks them in a member, which keeps them alive while
      // `out` points at them. The pointer must be read after this assignment, not before.
      remote_extra_ = std::move(frame->MoveExtraData());
      out->extraData = remote_extra_.data();
      out->extraDataLength = static_cast<uint32_t>(remote_extra_.size());
    }
    l->onRemoteUserAudioFrame(out, user_id.c_str());
    // Resets the buffer only after the callback has returned, because extraData points into it
    // until then. No bytes of one user's frame remain for the next.
    remote_extra_ = CopyOnWriteBuffer();
  });
}

}  // namespace mavel
