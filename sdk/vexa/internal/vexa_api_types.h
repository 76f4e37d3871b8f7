// The values the room API faces and the room pipeline exchange: the
// enumerations of the API with their log names, and the records of room
// entry, QoS, encoding, quality, volume, statistics, recording and images.
// Plain copyable values owning their strings and vectors; each copy is used
// on one sequence at a time. The functions are pure; any thread.
#ifndef SDK_VEXA_INTERNAL_VEXA_API_TYPES_H_
#define SDK_VEXA_INTERNAL_VEXA_API_TYPES_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/encode_params.h"

namespace mavel {
namespace vexa {
namespace internal {

enum VexaRoleType : int32_t {
  kVexaRoleAnchor = 20,
  kVexaRoleAudience = 21,
};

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

enum VexaVideoStreamType : int32_t {
  kVexaVideoStreamTypeBig = 0,
  kVexaVideoStreamTypeSmall = 1,
  kVexaVideoStreamTypeSub = 2,
  // The custom-data stream: not a video stream for the stream operations.
  kVexaVideoStreamTypeCustom = 3,
};

enum VexaQosControlMode : int32_t {
  kVexaQosControlModeClient = 0,
  kVexaQosControlModeServer = 1,
};

enum VexaVideoQosPreference : int32_t {
  kVexaVideoQosPreferenceSmooth = 1,
  kVexaVideoQosPreferenceClear = 2,
};

enum VexaVideoResolutionMode : int32_t {
  kVexaVideoResolutionModeLandscape = 0,
  kVexaVideoResolutionModePortrait = 1,
  kVexaVideoResolutionModeLandscapeWithoutRotation = 2,
};

enum VexaAudiencePlayType : int32_t {
  kVexaAudiencePlayTypeNormal = 0,
  kVexaAudiencePlayTypeLowDelay = 1,
};

// Resolution codes, named after their landscape size.
enum VexaVideoResolution : int32_t {
  kVexaVideoResolution128x128 = 1,
  kVexaVideoResolution160x160 = 3,
  kVexaVideoResolution272x272 = 5,
  kVexaVideoResolution480x480 = 7,
  kVexaVideoResolution176x128 = 50,
  kVexaVideoResolution256x192 = 52,
  kVexaVideoResolution288x224 = 54,
  kVexaVideoResolution320x240 = 56,
  kVexaVideoResolution400x304 = 58,
  kVexaVideoResolution480x360 = 60,
  kVexaVideoResolution640x480 = 62,
  kVexaVideoResolution960x720 = 64,
  kVexaVideoResolution176x96 = 100,
  kVexaVideoResolution256x144 = 102,
  kVexaVideoResolution336x192 = 104,
  kVexaVideoResolution480x270 = 106,
  kVexaVideoResolution640x360 = 108,
  kVexaVideoResolution960x540 = 110,
  kVexaVideoResolution1280x720 = 112,
  kVexaVideoResolution1920x1080 = 114,
};

// The API log level, 0 (most) to 6 (none).
enum VexaLogLevel : int32_t {
  kVexaLogLevelVerbose = 0,
  kVexaLogLevelDebug = 1,
  kVexaLogLevelInfo = 2,
  kVexaLogLevelWarn = 3,
  kVexaLogLevelError = 4,
  kVexaLogLevelFatal = 5,
  kVexaLogLevelNone = 6,
};

// The playing state of a remote stream and what changed it, as the faces
// report them.
enum VexaAVStatusType : int32_t {
  kVexaAVStatusStopped = 0,
  kVexaAVStatusPlaying = 1,
  kVexaAVStatusLoading = 2,
};

enum VexaAVStatusChangeReason : int32_t {
  kVexaAVStatusChangeReasonInternal = 0,
  kVexaAVStatusChangeReasonBufferingBegin = 1,
  kVexaAVStatusChangeReasonBufferingEnd = 2,
  kVexaAVStatusChangeReasonLocalStarted = 3,
  kVexaAVStatusChangeReasonLocalStopped = 4,
  kVexaAVStatusChangeReasonRemoteStarted = 5,
  kVexaAVStatusChangeReasonRemoteStopped = 6,
};

// Each gives the log name of a value, or the empty text for a value the
// enumeration does not name (the custom stream type included).
std::string RoleTypeToString(VexaRoleType role);
std::string SceneTypeToString(VexaAppScene scene);
std::string AudioQualityToString(VexaAudioQuality quality);
std::string VideoStreamTypeToString(VexaVideoStreamType type);
std::string VexaQosControlModeToString(VexaQosControlMode mode);
std::string VexaVideoQosPreferenceToString(VexaVideoQosPreference preference);
std::string VideoResolutionModeToString(VexaVideoResolutionMode mode);
std::string AudiencePlayTypeToString(VexaAudiencePlayType type);

// True for the big, small and sub stream (a negative value is invalid).
bool IsValidStreamType(VexaVideoStreamType type);

struct VexaVideoSize {
  uint16_t width = 0;
  uint16_t height = 0;
};

// The size of a resolution code: its landscape size, swapped in portrait
// mode. A code outside the table gives the size of 640x360.
VexaVideoSize VexaVideoResolutionToSize(VexaVideoResolution resolution,
                                        VexaVideoResolutionMode mode);

// Room entry.
struct VexaParams {
  VexaParams();
  VexaParams(const VexaParams& other);
  VexaParams& operator=(const VexaParams& other);
  ~VexaParams();
  // "field=value ..." in field order, for logs and tools.
  std::string ToDebugString() const;

  uint32_t sdk_app_id = 0;
  std::string user_id;
  std::string user_sig;
  uint32_t room_id = 0;
  std::string str_room_id;
  VexaRoleType role = kVexaRoleAnchor;
  std::string stream_id;
  std::string user_define_record_id;
  std::string private_map_key;
  std::string business_info;
};

// Switching to another room while staying connected; the fields mean what
// those of VexaParams do.
struct VexaSwitchRoomConfig {
  VexaSwitchRoomConfig();
  VexaSwitchRoomConfig(const VexaSwitchRoomConfig& other);
  VexaSwitchRoomConfig& operator=(const VexaSwitchRoomConfig& other);
  ~VexaSwitchRoomConfig();
  std::string ToDebugString() const;

  uint32_t room_id = 0;
  std::string str_room_id;
  std::string user_sig;
  std::string private_map_key;
};

struct VexaNetworkQosParam {
  VexaNetworkQosParam();
  VexaNetworkQosParam(const VexaNetworkQosParam& other);
  VexaNetworkQosParam& operator=(const VexaNetworkQosParam& other);
  ~VexaNetworkQosParam();
  std::string ToDebugString() const;

  VexaVideoQosPreference preference = kVexaVideoQosPreferenceClear;
  VexaQosControlMode control_mode = kVexaQosControlModeServer;
};

// Encoder parameters of one stream type; a receiver applies only the fields
// that are present. The size of `video_resolution` counts only together
// with `res_mode`; `video_width` and `video_height` override its parts.
struct VexaVideoEncParams {
  VexaVideoEncParams();
  VexaVideoEncParams(const VexaVideoEncParams& other);
  VexaVideoEncParams& operator=(const VexaVideoEncParams& other);
  ~VexaVideoEncParams();
  // Absent fields print as "-".
  std::string ToDebugString() const;

  mav_base::Optional<VexaVideoResolution> video_resolution;
  mav_base::Optional<VexaVideoResolutionMode> res_mode;
  mav_base::Optional<uint32_t> video_fps;
  mav_base::Optional<uint32_t> video_bitrate;      // kbit/s
  mav_base::Optional<uint32_t> min_video_bitrate;  // kbit/s
  // Nonzero: the encoder may adjust the resolution.
  mav_base::Optional<uint32_t> enable_adjust_resolution;
  mav_base::Optional<uint32_t> video_width;
  mav_base::Optional<uint32_t> video_height;
  mav_base::Optional<video::RcMethod> rc_method;
  mav_base::Optional<uint32_t> gop;
  mav_base::Optional<uint32_t> min_qp;
  mav_base::Optional<uint32_t> max_qp;
  mav_base::Optional<video::EncoderStrategy> strategy;
  mav_base::Optional<uint32_t> thread_number;
  mav_base::Optional<uint32_t> complexity;
};

struct VexaQualityInfo {
  VexaQualityInfo();
  VexaQualityInfo(const VexaQualityInfo& other);
  VexaQualityInfo& operator=(const VexaQualityInfo& other);
  ~VexaQualityInfo();
  std::string ToDebugString() const;

  // Empty: the local user.
  std::string user_id;
  int32_t quality = 0;
};

struct VexaVolumeInfo {
  VexaVolumeInfo();
  VexaVolumeInfo(const VexaVolumeInfo& other);
  VexaVolumeInfo& operator=(const VexaVolumeInfo& other);
  ~VexaVolumeInfo();
  // The spectrum prints as its number of values.
  std::string ToDebugString() const;

  // Empty: the local user.
  std::string user_id;
  uint32_t volume = 0;
  // Filled for the local user only.
  int32_t vad = 0;
  std::vector<float> spectrum_data;
};

// One local stream, in the room engine's units.
struct VexaLocalStatistics {
  VexaLocalStatistics();
  VexaLocalStatistics(const VexaLocalStatistics& other);
  VexaLocalStatistics& operator=(const VexaLocalStatistics& other);
  ~VexaLocalStatistics();
  std::string ToDebugString() const;

  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_rate = 0;
  uint32_t video_bitrate = 0;
  uint32_t audio_sample_rate = 0;
  uint32_t audio_bitrate = 0;
  VexaVideoStreamType stream_type = kVexaVideoStreamTypeBig;
  // 0 normal, else 1, 2 or 3 for the capture fault the engine flagged.
  uint32_t audio_capture_state = 0;
};

// One remote stream, in the room engine's units.
struct VexaRemoteStatistics {
  VexaRemoteStatistics();
  VexaRemoteStatistics(const VexaRemoteStatistics& other);
  VexaRemoteStatistics& operator=(const VexaRemoteStatistics& other);
  ~VexaRemoteStatistics();
  std::string ToDebugString() const;

  std::string user_id;
  uint32_t audio_packet_loss = 0;
  uint32_t video_packet_loss = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_rate = 0;
  uint32_t video_bitrate = 0;
  uint32_t audio_sample_rate = 0;
  uint32_t audio_bitrate = 0;
  uint32_t jitter_buffer_delay = 0;
  uint32_t point2point_delay = 0;
  uint32_t audio_total_block_time = 0;
  uint32_t audio_block_rate = 0;
  uint32_t video_total_block_time = 0;
  uint32_t video_block_rate = 0;
  uint32_t remote_network_uplink_loss = 0;
  uint32_t remote_network_rtt = 0;
  VexaVideoStreamType stream_type = kVexaVideoStreamTypeBig;
};

// One statistics report of the room.
struct VexaStatistics {
  VexaStatistics();
  VexaStatistics(const VexaStatistics& other);
  VexaStatistics& operator=(const VexaStatistics& other);
  ~VexaStatistics();
  // The two lists print as their numbers of entries.
  std::string ToDebugString() const;

  uint32_t up_loss = 0;
  uint32_t down_loss = 0;
  uint32_t app_cpu = 0;
  uint32_t system_cpu = 0;
  uint32_t rtt = 0;
  uint32_t gateway_rtt = 0;
  uint64_t received_bytes = 0;
  uint64_t sent_bytes = 0;
  std::vector<VexaLocalStatistics> local_statistics;
  std::vector<VexaRemoteStatistics> remote_statistics;
};

struct VexaAudioRecordingParams {
  VexaAudioRecordingParams();
  VexaAudioRecordingParams(const VexaAudioRecordingParams& other);
  VexaAudioRecordingParams& operator=(const VexaAudioRecordingParams& other);
  ~VexaAudioRecordingParams();
  std::string ToDebugString() const;

  std::string file_path;
  // Which audio is recorded, 0 to 2.
  int32_t recording_content = 0;
};

struct VexaLocalRecordingParams {
  VexaLocalRecordingParams();
  VexaLocalRecordingParams(const VexaLocalRecordingParams& other);
  VexaLocalRecordingParams& operator=(const VexaLocalRecordingParams& other);
  ~VexaLocalRecordingParams();
  std::string ToDebugString() const;

  // Its extension chooses the file format.
  std::string file_path;
  // 0 audio only, 1 video only, 2 both.
  int32_t record_type = 2;
  // Period of the progress reports in ms; -1 for none.
  int32_t interval = -1;
};

// 32-bit pixels, width x height x 4 bytes.
struct VexaImageBuffer {
  VexaImageBuffer();
  VexaImageBuffer(const VexaImageBuffer& other);
  VexaImageBuffer& operator=(const VexaImageBuffer& other);
  ~VexaImageBuffer();
  // The buffer prints as its size in bytes.
  std::string ToDebugString() const;

  CopyOnWriteBuffer buffer;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace internal
}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_INTERNAL_VEXA_API_TYPES_H_
