/*
 * Decodes the bodies of server answers and pushes into plain records. The getters read their
 * fields from the payload found under the class's body tag and walk repeated entries through
 * Messages. Lists are built anew on each call; the video control option is cached after its first
 * read. A host push keeps users and robots in separate fields, which GetAvUserList joins into one
 * list, while GetMixingRobotList returns the robots with the users they mix.
 */
#include "vexa/signal/server_requests.h"

#include "vexa/signal/field_read.h"
#include "vexa/signal/user_entry.h"
#include "vexa/udt/big_endian.h"

namespace vexa {

namespace {

using signal_internal::Has;
using signal_internal::HasNumber;
using signal_internal::ReadInt32;
using signal_internal::ReadString;
using signal_internal::ReadUint32;
using signal_internal::ReadUint64;

constexpr uint32_t kOptionRpsAck = 2;

// Returns the values in index order, duplicates included; a count of zero gives an empty list.
std::vector<uint32_t> ReadRepeatedUint32(const mavel::pb::PbBase* m,
                                         int32_t tag) {
  std::vector<uint32_t> values;
  const int count = m->GetRepeatUInt32Count(tag);
  values.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    values.push_back(m->GetRepeatUInt32(tag, i));
  return values;
}

// seq and room_action are assigned only when their number is present, so a missing one leaves the
// record's initial value in place. The other fields are read without that check.
UserSyncState ReadUserSyncState(const mavel::pb::PbBase* m) {
  UserSyncState state;
  state.tinyid = ReadUint64(m, 1);
  if (HasNumber(m, 2))
    state.seq = ReadUint32(m, 2);
  state.user_id = ReadString(m, 3);
  state.media_state = ReadUint32(m, 4);
  if (HasNumber(m, 5))
    state.room_action = ReadUint32(m, 5);
  return state;
}

}  // namespace

// Reads the same layout that ServerArqResponse writes: tinyid, stream type, then one field 3
// message per packet with its sequence number and state.
std::vector<internal::ArqResponseData> ArqResponse::GetArq() {
  std::vector<internal::ArqResponseData> out;
  for (const auto& entry : Messages(payload(), 1)) {
    internal::ArqResponseData data;
    data.tinyid = ReadUint64(entry.get(), 1);
    data.stream_type = ReadUint32(entry.get(), 2);
    for (const auto& state : Messages(entry.get(), 3)) {
      data.states.push_back(
          {ReadUint32(state.get(), 1), ReadUint32(state.get(), 2)});
    }
    out.push_back(std::move(data));
  }
  return out;
}

// Decodes the whole list through GetArq, then stops at the first nonzero state: states 0, 0 give
// true and 0, 1 give false.
bool ArqResponse::IsAllPacketUnavailable() {
  for (const internal::ArqResponseData& data : GetArq()) {
    for (const internal::ArqPacketState& state : data.states) {
      if (state.state != 0)
        return false;
    }
  }
  return true;
}

std::vector<internal::ArqRequestData> ServerArqRequest::GetArqs() {
  std::vector<internal::ArqRequestData> out;
  for (const auto& entry : Messages(payload(), 1)) {
    internal::ArqRequestData data;
    data.tinyid = ReadUint64(entry.get(), 1);
    data.stream_type = ReadUint32(entry.get(), 2);
    data.seqs = ReadRepeatedUint32(entry.get(), 3);
    out.push_back(std::move(data));
  }
  return out;
}

// The first call stores its result in options_, and later calls return that without reading the
// payload again. Option 2 gives true; 1 or 3 gives false.
bool ServerVideoControlRequest::GetOptions() {
  if (!options_)
    options_ = ReadUint32(payload(), 1) == kOptionRpsAck;
  return *options_;
}

// Does not consult GetOptions, nor does GetRpsAck: the caller picks the list that matches the
// option.
std::vector<internal::StreamSource>
ServerVideoControlRequest::GetKeyFrameRequest() {
  std::vector<internal::StreamSource> out;
  for (const auto& entry : Messages(payload(), 2))
    out.push_back({ReadUint64(entry.get(), 1), ReadUint32(entry.get(), 2)});
  return out;
}

std::vector<internal::RpsAck> ServerVideoControlRequest::GetRpsAck() {
  std::vector<internal::RpsAck> out;
  for (const auto& entry : Messages(payload(), 3)) {
    internal::RpsAck ack;
    ack.value = ReadUint64(entry.get(), 1);
    ack.stream_type = ReadUint32(entry.get(), 2);
    // Tags 3, 4 and 5 fill values[0], values[1] and values[2].
    for (int i = 0; i < 3; ++i)
      ack.values[i] = ReadUint32(entry.get(), 3 + i);
    const std::string bytes = ReadString(entry.get(), 6);
    // Under two bytes carry no value.
    if (bytes.size() >= 2) {
      // The high byte comes first: bytes 01 02 give 0x0102, which is 258. Bytes after the second
      // are ignored.
      ack.value_16 =
          udt::LoadBE16(reinterpret_cast<const uint8_t*>(bytes.data()));
    }
    out.push_back(ack);
  }
  return out;
}

std::string CustomMessagePushRequest::GetMessage() const {
  return ReadString(payload(), 1);
}

uint32_t FullSyncResponse::GetSyncSeq() const {
  return ReadUint32(payload(), 1);
}
int32_t FullSyncResponse::GetCode() const {
  return ReadInt32(payload(), 2);
}
std::vector<UserSyncState> FullSyncResponse::GetUserSyncStates(
    uint64_t own_tinyid) {
  std::vector<UserSyncState> out;
  for (const auto& entry : Messages(payload(), 3)) {
    UserSyncState state = ReadUserSyncState(entry.get());
    if (state.tinyid != own_tinyid)
      out.push_back(std::move(state));
  }
  return out;
}

// Empty when field 1 yields no message; the sync number in field 2 is read independently of it.
mav_base::Optional<UserSyncState> IncSyncRequest::GetUserSyncState() {
  mavel::pb::PbBase* m = Message(payload(), 1);
  if (!m)
    return mav_base::nullopt;
  return ReadUserSyncState(m);
}
uint32_t IncSyncRequest::GetSyncSeq() const {
  return ReadUint32(payload(), 2);
}

bool HostPushRequest::HasMixingRobotList() const {
  return Has(payload(), 2);
}
// Robots alone are enough, since GetAvUserList returns them as users too.
bool HostPushRequest::HasAvUserList() const {
  return Has(payload(), 1) || Has(payload(), 2);
}

std::vector<UserInfo> HostPushRequest::GetAvUserList(uint64_t own_tinyid) {
  std::vector<UserInfo> out;
  // Counted first: a lookup may move the lists an earlier one returned.
  const size_t user_count = Messages(payload(), 1).size();
  // An upper bound: 5 users and 2 robots reserve 7 places, and skipped entries leave some unused.
  out.reserve(user_count + Messages(payload(), 2).size());
  for (const auto& entry : Messages(payload(), 1)) {
    UserInfo user = signal_internal::ReadUserEntry(entry.get(), true);
    // The mixing pseudo id is filtered from the user list only; the robot loop below checks just
    // the own tinyid.
    if (user.tinyid == own_tinyid ||
        user.tinyid == signal_internal::kMixingPseudoTinyId) {
      continue;
    }
    out.push_back(std::move(user));
  }
  // Robots follow the users in the result. The users a robot mixes, in field 4, are left to
  // GetMixingRobotList.
  for (const auto& entry : Messages(payload(), 2)) {
    UserInfo robot;
    robot.tinyid = ReadUint64(entry.get(), 1);
    if (robot.tinyid == own_tinyid)
      continue;
    robot.user_id = ReadString(entry.get(), 2);
    robot.media_state = ReadUint32(entry.get(), 3);
    robot.is_mixing_robot = true;
    out.push_back(std::move(robot));
  }
  return out;
}

std::vector<MixingRobotInfo> HostPushRequest::GetMixingRobotList() {
  std::vector<MixingRobotInfo> out;
  for (const auto& entry : Messages(payload(), 2)) {
    MixingRobotInfo robot;
    robot.tinyid = ReadUint64(entry.get(), 1);
    robot.user_id = ReadString(entry.get(), 2);
    // The same field 3 that GetAvUserList stores as the robot's media_state.
    robot.robot_value = ReadUint32(entry.get(), 3);
    const auto& mixed_users = Messages(entry.get(), 4);
    robot.users.reserve(mixed_users.size());
    for (const auto& mixed : mixed_users) {
      UserInfo user;
      user.tinyid = ReadUint64(mixed.get(), 1);
      user.user_id = ReadString(mixed.get(), 2);
      // The media state of a mixed user is field 4, not field 3 as for a robot in GetAvUserList.
      user.media_state = ReadUint32(mixed.get(), 4);
      robot.users.push_back(std::move(user));
    }
    out.push_back(std::move(robot));
  }
  return out;
}

// Searches the user list only, not the robots. The tinyid is compared first, so just the first
// matching entry is decoded in full; no match gives nullopt.
mav_base::Optional<UserInfo> HostPushRequest::GetSelf(uint64_t own_tinyid) {
  for (const auto& entry : Messages(payload(), 1)) {
    if (ReadUint64(entry.get(), 1) == own_tinyid)
      return signal_internal::ReadUserEntry(entry.get(), false);
  }
  return mav_base::nullopt;
}

// A kick-out and a redirect share one layout: a signed code in field 1 and the reason text in
// field 2.
int32_t KickOutRequest::GetCode() const {
  return ReadInt32(payload(), 1);
}
std::string KickOutRequest::GetReason() const {
  return ReadString(payload(), 2);
}

int32_t RoomRedirectRequest::GetRedirectCode() const {
  return ReadInt32(payload(), 1);
}
std::string RoomRedirectRequest::GetRedirectReason() const {
  return ReadString(payload(), 2);
}

}  // namespace vexa
