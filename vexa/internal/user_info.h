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

// What the local side subscribes of one remote user: hard states from the
// mute calls, soft (view) states from the view calls, the preferred video
// size and, per stream type, the start of its hold window.
struct AvSubscriptionState {
  // Hard state bits of `flags`.
  static constexpr uint32_t kVideoOn = 0x01;
  static constexpr uint32_t kSubVideoOn = 0x04;
  static constexpr uint32_t kAudioOn = 0x08;
  static constexpr uint32_t kVideoOff = 0x10;
  static constexpr uint32_t kSubVideoOff = 0x20;
  static constexpr uint32_t kAudioOff = 0x40;
  static constexpr uint32_t kCustomDataOn = 0x100;
  static constexpr uint32_t kCustomDataOff = 0x200;
  // View states.
  static constexpr uint32_t kViewNone = 0;
  static constexpr uint32_t kViewing = 1;
  static constexpr uint32_t kNotViewing = 2;
  // What GetStreamSubscription answers.
  enum Subscription : uint32_t {
    kStateNone = 0,
    kStateSubscribed = 1,
    kStateUnsubscribed = 2,
    kStateViewing = 3,
    kStateNotViewing = 4,
  };
  // What InHoldTime answers.
  enum Hold : int {
    kNoHold = 0,
    kHoldExpired = 1,
    kInHold = 2,
  };
  static constexpr int64_t kHoldUs = 5000000;

  uint32_t GetStreamSubscription(uint32_t stream_type) const;
  uint32_t VideoSubscriptionState() const;
  uint32_t AuxVideoSubscriptionState() const;
  // True for the subscribed and viewing states.
  bool IsWanted(uint32_t stream_type) const {
    const uint32_t s = GetStreamSubscription(stream_type);
    return s == kStateSubscribed || s == kStateViewing;
  }

  void SetAudioSubscribed(bool on);
  void SetVideoSubscribed(bool on);
  void SetAuxVideoSubscribed(bool on);
  void SetCustomDataSubscribed(bool on);
  void SetSubscribed(bool on, uint32_t stream_type);
  void SetSoftSubscribed(bool on, uint32_t stream_type);
  void SetCreateTime(uint32_t stream_type, mav_base::TimeTicks t) {
    create_times[stream_type] = t;
  }
  void RemoveCreateTime(uint32_t stream_type) {
    create_times.erase(stream_type);
  }

  int InHoldTime(uint32_t stream_type, mav_base::TimeTicks now) const;
  bool IsStreamNeedHoldSubscription(uint32_t stream_type,
                                    bool auto_receive,
                                    bool has_media,
                                    mav_base::TimeTicks now) const;
  bool IsSubscribeStateChanged(bool on, uint32_t stream_type) const;
  bool IsNeedChangeChannel(bool on, uint32_t stream_type) const;

  uint32_t flags = 0;
  std::map<uint32_t, mav_base::TimeTicks> create_times;
  // The view states of video and sub video.
  uint32_t video_soft = kViewNone;
  uint32_t aux_video_soft = kViewNone;
  // The preferred video size: big or small.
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
  // Set when the user is a member of a mixing robot that also mixes the
  // local user.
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
