// EnterRoomResponse: reads the access server's answer to the enter-room
// request (0x2002, body tag 2): the session's room index and location id,
// the users already in the room and the mixing mode. Read within one task on
// the signal manager's sequence.
#ifndef VEXA_SIGNAL_ENTER_ROOM_RESPONSE_H_
#define VEXA_SIGNAL_ENTER_ROOM_RESPONSE_H_

#include <stdint.h>

#include <vector>

#include "vexa/internal/user_info.h"
#include "vexa/signal/signal_body_reader.h"

namespace vexa {

class EnterRoomResponse : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2002;
  static constexpr int kBodyTag = 2;

  EnterRoomResponse() : SignalBodyReader(kBodyTag) {}

  uint32_t GetRoomIndex() const;
  uint32_t GetLocationId() const;
  bool HasUserList() const;
  // The decodable user entries in order, without the own tinyid and the
  // server's mixing stream.
  std::vector<UserInfo> GetUserList(uint64_t own_tinyid);
  uint32_t GetMixMode() const;
  uint32_t GetRedirectFlag() const;
  bool GetIsHevcEncOn() const;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_ENTER_ROOM_RESPONSE_H_
