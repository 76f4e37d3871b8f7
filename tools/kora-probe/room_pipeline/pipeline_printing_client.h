// The printing of the room pipeline's client callbacks for kora-probe: one
// line per callback, "PREFIX NAME key=value ...", the keys named as the
// callback names its arguments. Values print as the fan-out script writes
// them (numbers, 1/0, JSON, hex bytes, "USER:N" records, lists with ",").
//
// A client prints on the thread its wrapper calls it on; lines of several
// threads do not interleave within a line.
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_PRINTING_CLIENT_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_PRINTING_CLIENT_H_

#include <stdint.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/json_writer.h"
#include "base/values.h"
#include "sdk/vexa/pipeline_client.h"
#include "tools/kora-probe/udt_probe_util.h"

namespace kora_probe {
namespace pipeline_print {

using mavel::CopyOnWriteBuffer;
using mavel::vexa::PipelineClient;
namespace internal = mavel::vexa::internal;
namespace manager = mavel::manager;
using ZyMavelError = PipelineClient::ZyMavelError;
using ZyMavelWarning = PipelineClient::ZyMavelWarning;

inline std::string Fmt(int64_t v) {
  return std::to_string(v);
}
inline std::string Fmt(int v) {
  return std::to_string(v);
}
inline std::string Fmt(uint32_t v) {
  return std::to_string(v);
}
inline std::string Fmt(unsigned char v) {
  return std::to_string(static_cast<int>(v));
}
inline std::string Fmt(bool v) {
  return v ? "1" : "0";
}
inline std::string Fmt(const std::string& v) {
  return v;
}
template <typename E>
requires std::is_enum_v<E>
inline std::string Fmt(E v) {
  return std::to_string(static_cast<int64_t>(v));
}
inline std::string Fmt(const mav_base::Value& v) {
  std::string json;
  mav_base::JSONWriter::Write(v, &json);
  return json;
}
inline std::string Fmt(const CopyOnWriteBuffer& v) {
  return LowerHex(v.cdata(), v.size());
}
inline std::string Fmt(const internal::VexaQualityInfo& v) {
  return v.user_id + ":" + std::to_string(v.quality);
}
inline std::string Fmt(const internal::VexaVolumeInfo& v) {
  return v.user_id + ":" + std::to_string(v.volume);
}
inline std::string Fmt(const ::vexa::SpeedInfo& v) {
  return v.ip + ":" + std::to_string(v.rtt) + ":" + std::to_string(v.quality);
}
inline std::string Fmt(const internal::VexaStatistics& v) {
  std::string text = v.ToDebugString();
  for (char& c : text) {
    if (c == ' ')
      c = ',';
    else if (c == '=')
      c = ':';
  }
  return text;
}
template <typename T>
std::string Fmt(const std::vector<T>& v) {
  std::string text;
  for (size_t i = 0; i < v.size(); ++i)
    text += (i ? "," : "") + Fmt(v[i]);
  return text;
}

// A client that prints each call; it may remove itself in its next call.

// Prints each call with `prefix` ("cb " or "cb NAME ") in front.
class PrintingPipelineClient : public PipelineClient {
 public:
  explicit PrintingPipelineClient(std::string prefix)
      : prefix_(std::move(prefix)) {}
  ~PrintingPipelineClient() override = default;

  void OnEnterRoom(int result, const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnEnterRoom"
        << " result=" << Fmt(result) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnExitRoom(int code, const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnExitRoom"
        << " code=" << Fmt(code) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnSwitchRoom(ZyMavelError error, const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnSwitchRoom"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnSwitchRole(ZyMavelError error, const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnSwitchRole"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnError(ZyMavelError error, const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnError"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnWarning(ZyMavelWarning warning,
                 const std::string& message,
                 const mav_base::Value& extra) override {
    std::ostringstream out;
    out << prefix_ << "OnWarning"
        << " warning=" << Fmt(warning) << " message=" << Fmt(message)
        << " extra=" << Fmt(extra);
    Emit(out.str());
  }
  void OnUserOnline(const std::string& user_id) override {
    std::ostringstream out;
    out << prefix_ << "OnUserOnline"
        << " user_id=" << Fmt(user_id);
    Emit(out.str());
  }
  void OnUserOffline(const std::string& user_id, uint32_t reason) override {
    std::ostringstream out;
    out << prefix_ << "OnUserOffline"
        << " user_id=" << Fmt(user_id) << " reason=" << Fmt(reason);
    Emit(out.str());
  }
  void OnUserVideoAvailable(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            bool available) override {
    std::ostringstream out;
    out << prefix_ << "OnUserVideoAvailable"
        << " user_id=" << Fmt(user_id) << " type=" << Fmt(type)
        << " available=" << Fmt(available);
    Emit(out.str());
  }
  void OnUserAudioAvailable(const std::string& user_id,
                            bool available) override {
    std::ostringstream out;
    out << prefix_ << "OnUserAudioAvailable"
        << " user_id=" << Fmt(user_id) << " available=" << Fmt(available);
    Emit(out.str());
  }
  void OnConnectOtherRoom(const std::string& room_id,
                          const std::string& user_id,
                          ZyMavelError error,
                          const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnConnectOtherRoom"
        << " room_id=" << Fmt(room_id) << " user_id=" << Fmt(user_id)
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnDisconnectOtherRoom(ZyMavelError error,
                             const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnDisconnectOtherRoom"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnStartPublishing(ZyMavelError error,
                         const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnStartPublishing"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnStopPublishing(ZyMavelError error,
                        const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnStopPublishing"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnStartPublishCDNStream(ZyMavelError error,
                               const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnStartPublishCDNStream"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnStopPublishCDNStream(ZyMavelError error,
                              const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnStopPublishCDNStream"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnSetMixTranscodingConfig(ZyMavelError error,
                                 const std::string& message) override {
    std::ostringstream out;
    out << prefix_ << "OnSetMixTranscodingConfig"
        << " error=" << Fmt(error) << " message=" << Fmt(message);
    Emit(out.str());
  }
  void OnFirstAudioFrame(const std::string& user_id) override {
    std::ostringstream out;
    out << prefix_ << "OnFirstAudioFrame"
        << " user_id=" << Fmt(user_id);
    Emit(out.str());
  }
  void OnCaptureFirstLocalAudioFrame() override {
    std::ostringstream out;
    out << prefix_ << "OnCaptureFirstLocalAudioFrame";
    Emit(out.str());
  }
  void OnSendFirstLocalAudioFrame() override {
    std::ostringstream out;
    out << prefix_ << "OnSendFirstLocalAudioFrame";
    Emit(out.str());
  }
  void OnFirstVideoFrame(const std::string& user_id,
                         internal::VexaVideoStreamType type,
                         uint32_t width,
                         uint32_t height) override {
    std::ostringstream out;
    out << prefix_ << "OnFirstVideoFrame"
        << " user_id=" << Fmt(user_id) << " type=" << Fmt(type)
        << " width=" << Fmt(width) << " height=" << Fmt(height);
    Emit(out.str());
  }
  void OnCaptureFirstLocalVideoFrame(
      internal::VexaVideoStreamType type) override {
    std::ostringstream out;
    out << prefix_ << "OnCaptureFirstLocalVideoFrame"
        << " type=" << Fmt(type);
    Emit(out.str());
  }
  void OnSendFirstLocalVideoFrame(internal::VexaVideoStreamType type) override {
    std::ostringstream out;
    out << prefix_ << "OnSendFirstLocalVideoFrame"
        << " type=" << Fmt(type);
    Emit(out.str());
  }
  void OnConnectionLost() override {
    std::ostringstream out;
    out << prefix_ << "OnConnectionLost";
    Emit(out.str());
  }
  void OnTryToReconnect() override {
    std::ostringstream out;
    out << prefix_ << "OnTryToReconnect";
    Emit(out.str());
  }
  void OnConnectionRecovery() override {
    std::ostringstream out;
    out << prefix_ << "OnConnectionRecovery";
    Emit(out.str());
  }
  void OnCameraDidReady() override {
    std::ostringstream out;
    out << prefix_ << "OnCameraDidReady";
    Emit(out.str());
  }
  void OnScreenCaptureStarted() override {
    std::ostringstream out;
    out << prefix_ << "OnScreenCaptureStarted";
    Emit(out.str());
  }
  void OnScreenCaptureStopped(int reason) override {
    std::ostringstream out;
    out << prefix_ << "OnScreenCaptureStopped"
        << " reason=" << Fmt(reason);
    Emit(out.str());
  }
  void OnScreenCapturePaused(int reason) override {
    std::ostringstream out;
    out << prefix_ << "OnScreenCapturePaused"
        << " reason=" << Fmt(reason);
    Emit(out.str());
  }
  void OnScreenCaptureResumed(int reason) override {
    std::ostringstream out;
    out << prefix_ << "OnScreenCaptureResumed"
        << " reason=" << Fmt(reason);
    Emit(out.str());
  }
  void OnScreenCaptureCovered() override {
    std::ostringstream out;
    out << prefix_ << "OnScreenCaptureCovered";
    Emit(out.str());
  }
  void OnMicDidReady() override {
    std::ostringstream out;
    out << prefix_ << "OnMicDidReady";
    Emit(out.str());
  }
  void OnCameraDeviceStateChanged(const std::string& device_id,
                                  int state) override {
    std::ostringstream out;
    out << prefix_ << "OnCameraDeviceStateChanged"
        << " device_id=" << Fmt(device_id) << " state=" << Fmt(state);
    Emit(out.str());
  }
  void OnUserVoiceVolume(const std::vector<internal::VexaVolumeInfo>& volumes,
                         uint32_t total_volume) override {
    std::ostringstream out;
    out << prefix_ << "OnUserVoiceVolume"
        << " volumes=" << Fmt(volumes) << " total_volume=" << Fmt(total_volume);
    Emit(out.str());
  }
  void OnStatsCollected(const internal::VexaStatistics& statistics) override {
    std::ostringstream out;
    out << prefix_ << "OnStatsCollected"
        << " statistics=" << Fmt(statistics);
    Emit(out.str());
  }
  void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) override {
    std::ostringstream out;
    out << prefix_ << "OnNetworkQuality"
        << " local=" << Fmt(local) << " remote=" << Fmt(remote);
    Emit(out.str());
  }
  void OnAudioRouteChanged(manager::internal::AudioRoute route,
                           manager::internal::AudioRoute previous) override {
    std::ostringstream out;
    out << prefix_ << "OnAudioRouteChanged"
        << " route=" << Fmt(route) << " previous=" << Fmt(previous);
    Emit(out.str());
  }
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t cmd_id,
                               uint32_t seq,
                               const std::string& message,
                               uint32_t message_size) override {
    std::ostringstream out;
    out << prefix_ << "OnCustomMessageReceived"
        << " user_id=" << Fmt(user_id) << " cmd_id=" << Fmt(cmd_id)
        << " seq=" << Fmt(seq) << " message=" << Fmt(message)
        << " message_size=" << Fmt(message_size);
    Emit(out.str());
  }
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t cmd_id,
                             int32_t error_code,
                             uint32_t missed) override {
    std::ostringstream out;
    out << prefix_ << "OnCustomMessageMissed"
        << " user_id=" << Fmt(user_id) << " cmd_id=" << Fmt(cmd_id)
        << " error_code=" << Fmt(error_code) << " missed=" << Fmt(missed);
    Emit(out.str());
  }
  void OnSEIMessageReceived(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            const CopyOnWriteBuffer& data,
                            unsigned char payload_type) override {
    std::ostringstream out;
    out << prefix_ << "OnSEIMessageReceived"
        << " user_id=" << Fmt(user_id) << " type=" << Fmt(type)
        << " data=" << Fmt(data) << " payload_type=" << Fmt(payload_type);
    Emit(out.str());
  }
  void OnLocalRecordBegin(int32_t error_code,
                          const std::string& storage_path) override {
    std::ostringstream out;
    out << prefix_ << "OnLocalRecordBegin"
        << " error_code=" << Fmt(error_code)
        << " storage_path=" << Fmt(storage_path);
    Emit(out.str());
  }
  void OnLocalRecording(int64_t duration_ms,
                        const std::string& storage_path) override {
    std::ostringstream out;
    out << prefix_ << "OnLocalRecording"
        << " duration_ms=" << Fmt(duration_ms)
        << " storage_path=" << Fmt(storage_path);
    Emit(out.str());
  }
  void OnLocalRecordComplete(int32_t error_code,
                             const std::string& storage_path) override {
    std::ostringstream out;
    out << prefix_ << "OnLocalRecordComplete"
        << " error_code=" << Fmt(error_code)
        << " storage_path=" << Fmt(storage_path);
    Emit(out.str());
  }
  void OnSpeedTest(const ::vexa::SpeedInfo& info,
                   uint32_t finished_count,
                   uint32_t total_count) override {
    std::ostringstream out;
    out << prefix_ << "OnSpeedTest"
        << " info=" << Fmt(info) << " finished_count=" << Fmt(finished_count)
        << " total_count=" << Fmt(total_count);
    Emit(out.str());
  }
  void OnSpeedTest(const ::vexa::SpeedInfo& info) override {
    std::ostringstream out;
    out << prefix_ << "OnSpeedTest"
        << " info=" << Fmt(info);
    Emit(out.str());
  }
  void OnRemoteVideoStatusUpdate(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override {
    std::ostringstream out;
    out << prefix_ << "OnRemoteVideoStatusUpdate"
        << " user_id=" << Fmt(user_id) << " type=" << Fmt(type)
        << " status=" << Fmt(status) << " reason=" << Fmt(reason);
    Emit(out.str());
  }
  void OnRemoteAudioStatusUpdate(
      const std::string& user_id,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override {
    std::ostringstream out;
    out << prefix_ << "OnRemoteAudioStatusUpdate"
        << " user_id=" << Fmt(user_id) << " status=" << Fmt(status)
        << " reason=" << Fmt(reason);
    Emit(out.str());
  }
  void OnUserVideoSizeChanged(const std::string& user_id,
                              internal::VexaVideoStreamType type,
                              uint32_t width,
                              uint32_t height) override {
    std::ostringstream out;
    out << prefix_ << "OnUserVideoSizeChanged"
        << " user_id=" << Fmt(user_id) << " type=" << Fmt(type)
        << " width=" << Fmt(width) << " height=" << Fmt(height);
    Emit(out.str());
  }
  void OnUserEnter(const std::string& user_id) override {
    std::ostringstream out;
    out << prefix_ << "OnUserEnter"
        << " user_id=" << Fmt(user_id);
    Emit(out.str());
  }
  void OnUserExit(const std::string& user_id) override {
    std::ostringstream out;
    out << prefix_ << "OnUserExit"
        << " user_id=" << Fmt(user_id);
    Emit(out.str());
  }
  void OnStartPublishMediaStream(const std::string& task_id,
                                 ZyMavelError error,
                                 const std::string& message,
                                 const std::string& extra_info) override {
    std::ostringstream out;
    out << prefix_ << "OnStartPublishMediaStream"
        << " task_id=" << Fmt(task_id) << " error=" << Fmt(error)
        << " message=" << Fmt(message) << " extra_info=" << Fmt(extra_info);
    Emit(out.str());
  }
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  ZyMavelError error,
                                  const std::string& message,
                                  const std::string& extra_info) override {
    std::ostringstream out;
    out << prefix_ << "OnUpdatePublishMediaStream"
        << " task_id=" << Fmt(task_id) << " error=" << Fmt(error)
        << " message=" << Fmt(message) << " extra_info=" << Fmt(extra_info);
    Emit(out.str());
  }
  void OnStopPublishMediaStream(const std::string& task_id,
                                ZyMavelError error,
                                const std::string& message,
                                const std::string& extra_info) override {
    std::ostringstream out;
    out << prefix_ << "OnStopPublishMediaStream"
        << " task_id=" << Fmt(task_id) << " error=" << Fmt(error)
        << " message=" << Fmt(message) << " extra_info=" << Fmt(extra_info);
    Emit(out.str());
  }
  void OnCdnStreamStateChanged(const std::string& cdn_url,
                               uint32_t status,
                               ZyMavelError error,
                               const std::string& message,
                               const std::string& extra_info) override {
    std::ostringstream out;
    out << prefix_ << "OnCdnStreamStateChanged"
        << " cdn_url=" << Fmt(cdn_url) << " status=" << Fmt(status)
        << " error=" << Fmt(error) << " message=" << Fmt(message)
        << " extra_info=" << Fmt(extra_info);
    Emit(out.str());
  }

 protected:
  // Prints `line`; a subclass may do more with it.
  virtual void Emit(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
  }

 private:
  const std::string prefix_;
};

}  // namespace pipeline_print

using pipeline_print::PrintingPipelineClient;

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_PRINTING_CLIENT_H_
