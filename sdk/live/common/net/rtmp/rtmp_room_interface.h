// RTMPRoomInterface: what the RTMP network asks of the room service for
// "room://" play addresses. This system has no room service: there is no
// real play address and a key-frame request goes nowhere.
#ifndef SDK_LIVE_COMMON_NET_RTMP_RTMP_ROOM_INTERFACE_H_
#define SDK_LIVE_COMMON_NET_RTMP_RTMP_ROOM_INTERFACE_H_

#include <string>

namespace mavel {
namespace live {
namespace rtmp_room {

class RTMPRoomInterface {
 public:
  RTMPRoomInterface() = delete;
  // The address to play for a room URL; empty here.
  static std::string GetRealPlayUrl(const std::string& url) { return {}; }
  static void RequestKeyFrame(const std::string& url) {}
};

}  // namespace rtmp_room
}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_ROOM_INTERFACE_H_
