// The room-join parameters and the external-CDN publishing configuration:
// plain copyable values that the room pipeline fills and the signal manager
// keeps and reads on its sequence.
#ifndef VEXA_INTERNAL_VEXA_INIT_PARAMS_H_
#define VEXA_INTERNAL_VEXA_INIT_PARAMS_H_

#include <stdint.h>

#include <string>

#include "vexa/internal/stream_type.h"

namespace vexa {

enum VexaRole : uint32_t {
  kVexaRoleAnchor = 20,
  kVexaRoleAudience = 21,
};

// Which remote streams are received without being asked for.
enum StreamRecvMode : uint32_t {
  kStreamRecvModeManual = 0,
  kStreamRecvModeAuto = 1,
  kStreamRecvModeAudioOnly = 2,
  kStreamRecvModeVideoOnly = 3,
  kStreamRecvModeNone = 4,
};

inline constexpr uint32_t kInvalidRoomId = 0xFFFFFFFF;

struct VexaInitParams {
  uint32_t sdk_app_id = 0;
  std::string user_id;
  std::string user_sig;
  // kInvalidRoomId when the room is named by `str_room_id` alone.
  uint32_t room_id = kInvalidRoomId;
  std::string str_room_id;
  uint32_t mode = 0;
  uint32_t role = 0;
  uint32_t call_mode = 1;
  bool aux_video_auto_recv = true;
  std::string private_map_key;
  bool visible = true;
  bool room_type_flag = false;
  uint32_t support_video_codec = 3;
  uint32_t expect_video_codec = 1;
  bool allow_rps = true;
  uint32_t unlimited_gop = 0;
  uint32_t svc_encode_mask = 0;
  uint32_t svc_decode_mask = 0;
  std::string stream_id;
  // JSON text, checked and rewritten by BizInfoParser.
  std::string business_info;
  // 2 for the audio-only scenes.
  uint32_t push_mode = 0;
  std::string user_define_main_stream_id;
  std::string user_define_record_id;
  uint32_t recv_mode = kStreamRecvModeAuto;
};

struct ThirdPartyCdnConfig {
  // 0: no external CDN publishing.
  uint32_t app_id = 0;
  uint32_t biz_id = 0;
  uint32_t stream_type = kStreamTypeBigVideo;
  std::string url;
  std::string stream_id;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_VEXA_INIT_PARAMS_H_
