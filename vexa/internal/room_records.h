// The room engine's plain records that signalling, the pipeline and the
// facades pass between them: room switches, cross-room links, ability and
// QoS choices, remote users, quality and statistics bundles, audio
// selection, key-path points and monitor events. Plain copyable values; each
// copy is used on one sequence at a time.
#ifndef VEXA_INTERNAL_ROOM_RECORDS_H_
#define VEXA_INTERNAL_ROOM_RECORDS_H_

#include <stdint.h>

#include <string>

namespace vexa {

struct SwitchRoomParams {
  uint32_t room_id = 0;
  std::string str_room_id;
  // Replace the join's values when not empty.
  std::string user_sig;
  std::string private_map_key;
};

enum CrossRoomLinkType : uint32_t {
  kCrossRoomLinkUser = 1,
  kCrossRoomLinkRoom = 2,
};

// A link to a user in another room, or of this room to another one.
struct CrossRoomLinkMicParams {
  std::string origin_room_id;
  std::string destination_room_id;
  std::string user_id;
  std::string sign;
  bool numeric_room_id = true;
  uint32_t link_type = kCrossRoomLinkUser;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_ROOM_RECORDS_H_
