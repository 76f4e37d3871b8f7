// The room's users as the signalling knows them: user records with their
// subscription state, the server-side mixing robots, and one user's
// membership change. Plain copyable values, filled by the signal message
// readers on the signal manager's sequence and copied to the channels.
#ifndef VEXA_INTERNAL_USER_INFO_H_
#define VEXA_INTERNAL_USER_INFO_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/optional.h"
#include "base/time/time.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

// What the local side subscribes of one remote user.
struct AvSubscriptionState {
  uint32_t flags = 0;
  std::map<uint32_t, mav_base::TimeTicks> create_times;
  uint32_t video_soft = 0;
  uint32_t aux_video_soft = 0;
  uint32_t video_stream_type = kStreamTypeBigVideo;
};

struct UserInfo {
  uint64_t tinyid = 0;
  std::string user_id;
  // Field 3 of the server's user entry, carried unchanged.
  uint32_t user_attr = 0;
  MediaState media_state = 0;
  MediaState previous_media_state = 0;
  AvSubscriptionState subscription;
  bool is_mixing_robot = false;
  bool extra_flag = false;

  // One tinyid is one user.
  bool operator<(const UserInfo& other) const { return tinyid < other.tinyid; }
};

struct MixingRobotInfo {
  uint64_t tinyid = 0;
  std::string user_id;
  uint32_t robot_value = 0;
  std::vector<UserInfo> users;
};

// A user sync state's action, carried as the server sends it.
enum RoomAction : uint32_t {
  kRoomActionEnter = 1,
  kRoomActionExit = 2,
};

struct UserSyncState {
  uint64_t tinyid = 0;
  std::string user_id;
  MediaState media_state = 0;
  mav_base::Optional<uint32_t> room_action;
  mav_base::Optional<uint32_t> seq;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_USER_INFO_H_
