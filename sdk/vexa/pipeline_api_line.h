// The shape every public pipeline operation shares: the key-path point of
// the operations that record one (event 40001 with the operation's API id),
// the "vexa_api" log line with its fields, the stream-type check of the
// operations that take a stream type, and the hop of the work onto the
// pipeline's runner.
//
// Plain values, built and used on the calling thread.
#ifndef SDK_VEXA_PIPELINE_API_LINE_H_
#define SDK_VEXA_PIPELINE_API_LINE_H_

#include <stdint.h>

#include <string>
#include <string_view>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "vexa/internal/room_records.h"

namespace mavel {
namespace vexa {

// The key-path event of an API call; its code is the operation's id.
inline constexpr uint32_t kApiCallKeyPathEvent = 40001;

// The API ids the service knows the operations by. Only these operations
// record a key-path point.
enum PipelineApiId : int32_t {
  kApiIdEnterRoom = 200,
  kApiIdExitRoom = 201,
  kApiIdExitRoomSync = 202,
  kApiIdSwitchRoom = 203,
  kApiIdSwitchRole = 204,
  kApiIdSetDefaultStreamRecvMode = 205,
  kApiIdConnectOtherRoom = 206,
  kApiIdDisconnectOtherRoom = 207,
  kApiIdSwitchRoleWithPrivateMapKey = 210,
  kApiIdStartLocalPreview = 300,
  kApiIdStopLocalPreview = 303,
  kApiIdSetCaptureParams = 304,
  kApiIdSetNetworkQosParam = 306,
  kApiIdMuteLocalVideo = 308,
  kApiIdMuteRemoteVideoStream = 310,
  kApiIdStopAllRemoteView = 313,
  kApiIdMuteAllRemoteVideoStreams = 314,
  kApiIdSetGSensor = 318,
  kApiIdStartLocalAudio = 400,
  kApiIdStopLocalAudio = 401,
  kApiIdMuteLocalAudio = 402,
  kApiIdMuteRemoteAudio = 403,
  kApiIdMuteAllRemoteAudio = 404,
  kApiIdStartPublishing = 500,
  kApiIdStopPublishing = 501,
  kApiIdStartPublishCDNStream = 502,
  kApiIdStopPublishCDNStream = 503,
  kApiIdSetMixTranscodingConfig = 504,
  kApiIdStartPublishMediaStream = 505,
  kApiIdUpdatePublishMediaStream = 506,
  kApiIdStopPublishMediaStream = 507,
  kApiIdEnableCustomVideoCapture = 1000,
  kApiIdEnableVideoCustomPreprocess = 1008,
  kApiIdEnableVideoCustomRender = 1010,
  kApiIdSetAudioQuality = 6200,
  kApiIdSetSystemVolumeType = 6826,
};

// The key-path point of one API call. `text` stays empty except for the
// few operations that name their value (a quality, a preference).
::vexa::KeyPathPoint ApiCallKeyPathPoint(PipelineApiId id,
                                         std::string text = std::string());

// One API log line: "vexa_api: Name [key:value|key:value]", or
// "vexa_api: Name " for an operation without fields.
class PipelineApiLine {
 public:
  explicit PipelineApiLine(std::string_view name);

  PipelineApiLine& Add(std::string_view key, std::string_view value);
  PipelineApiLine& AddInt(std::string_view key, int64_t value);
  // "True" or "False".
  PipelineApiLine& AddBool(std::string_view key, bool value);
  // "BigStream", "SmallStream", "SubStream"; other values by number.
  PipelineApiLine& AddStreamType(std::string_view key,
                                 internal::VexaVideoStreamType type);
  // "Anchor" or "Audience"; other values by number.
  PipelineApiLine& AddRole(std::string_view key, internal::VexaRoleType role);
  // The address of a platform object, "0x%08x".
  PipelineApiLine& AddAddress(std::string_view key, const void* address);

  std::string ToString() const;
  // The fields alone, "[key:value|...]", as result texts show them.
  std::string FieldsText() const;

 private:
  std::string name_;
  std::string fields_;
  bool has_fields_ = false;
};

// The prefix of the pipeline's own (not API) log lines.
inline constexpr char kPipelineLogTag[] = "VexaPipeline-main:";

// Stream types 0, 1 and 2 name a video stream an operation can act on.
bool IsValidVideoStreamType(internal::VexaVideoStreamType type);

// The warning of an operation given an invalid stream type; `owner` is the
// pipeline's own log name.
std::string IllegalStreamTypeText(std::string_view owner,
                                  internal::VexaVideoStreamType type);

// Runs `work` at once when the caller is on `runner`, else posts it there.
// Bind `work` to a weak pointer of its owner so that work arriving after the
// owner is gone is dropped.
void RunOrPostToRunner(mav_base::SequencedTaskRunner& runner,
                       const mav_base::Location& from_here,
                       mav_base::OnceClosure work);

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_API_LINE_H_
