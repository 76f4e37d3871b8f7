/*
 * Turns the body of the enter-room answer into plain values, one field number per getter. The
 * getters do not depend on each other's results, and with a null body the numbers read as 0 and
 * the flags as false.
 */
#include "vexa/signal/enter_room_response.h"

#include "vexa/signal/field_read.h"
#include "vexa/signal/user_entry.h"

namespace vexa {

namespace {

using signal_internal::Has;
using signal_internal::ReadUint32;

enum Tag : int32_t {
  kRoomIndex = 2,
  kLocationId = 4,
  kUserList = 7,
  kMixMode = 8,
  kRedirectFlag = 9,
  kHevcEncOn = 10,
};

}  // namespace

uint32_t EnterRoomResponse::GetRoomIndex() const {
  return ReadUint32(payload(), kRoomIndex);
}
uint32_t EnterRoomResponse::GetLocationId() const {
  return ReadUint32(payload(), kLocationId);
}
// Tells a missing list from one whose entries GetUserList() all filtered out; both give an empty
// vector there.
bool EnterRoomResponse::HasUserList() const {
  return Has(payload(), kUserList);
}
std::vector<UserInfo> EnterRoomResponse::GetUserList(uint64_t own_tinyid) {
  std::vector<UserInfo> users;
  for (const auto& entry : Messages(payload(), kUserList)) {
    UserInfo user = signal_internal::ReadUserEntry(entry.get(), true);
    // The filter runs after decoding, because the tinyid is known only then.
    if (user.tinyid == own_tinyid ||
        user.tinyid == signal_internal::kMixingPseudoTinyId) {
      continue;
    }
    users.push_back(std::move(user));
  }
  return users;
}
uint32_t EnterRoomResponse::GetMixMode() const {
  return ReadUint32(payload(), kMixMode);
}
uint32_t EnterRoomResponse::GetRedirectFlag() const {
  return ReadUint32(payload(), kRedirectFlag);
}
bool EnterRoomResponse::GetIsHevcEncOn() const {
  return ReadUint32(payload(), kHevcEncOn) != 0;
}

}  // namespace vexa
