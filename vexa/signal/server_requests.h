// Readers of the access server's answers and pushes beyond entering and the
// heartbeat: ARQ answers and requests, video control, pushed custom
// messages, user sync, host push, kick-out and redirect. Each reads one
// received body (Init) and is dropped within the same task on the signal
// manager's sequence.
#ifndef VEXA_SIGNAL_SERVER_REQUESTS_H_
#define VEXA_SIGNAL_SERVER_REQUESTS_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/user_info.h"
#include "vexa/signal/signal_body_reader.h"

namespace vexa {

class ArqResponse : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2010;
  static constexpr int kBodyTag = 14;
  ArqResponse() : SignalBodyReader(kBodyTag) {}

  std::vector<internal::ArqResponseData> GetArq();
  // No packet state says the server can resend (also without any state).
  bool IsAllPacketUnavailable();
};

class ServerArqRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2106;
  static constexpr int kBodyTag = 15;
  ServerArqRequest() : SignalBodyReader(kBodyTag) {}

  // Sequence numbers one value per tag; a packed list is not read.
  std::vector<internal::ArqRequestData> GetArqs();
};

class ServerVideoControlRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2104;
  static constexpr int kBodyTag = 11;
  ServerVideoControlRequest() : SignalBodyReader(kBodyTag) {}

  // True when the message carries reference-picture acknowledgements
  // (option 2), else key-frame requests.
  bool GetOptions();
  std::vector<internal::StreamSource> GetKeyFrameRequest();
  std::vector<internal::RpsAck> GetRpsAck();

 private:
  mav_base::Optional<bool> options_;
};

class CustomMessagePushRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2403;
  static constexpr int kBodyTag = 17;
  CustomMessagePushRequest() : SignalBodyReader(kBodyTag) {}

  std::string GetMessage() const;
};

class FullSyncResponse : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x210D;
  static constexpr int kBodyTag = 30;
  FullSyncResponse() : SignalBodyReader(kBodyTag) {}

  uint32_t GetSyncSeq() const;
  int32_t GetCode() const;
  // In order, without the own tinyid.
  std::vector<UserSyncState> GetUserSyncStates(uint64_t own_tinyid);
};

class IncSyncRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2108;
  static constexpr int kBodyTag = 20;
  IncSyncRequest() : SignalBodyReader(kBodyTag) {}

  mav_base::Optional<UserSyncState> GetUserSyncState();
  uint32_t GetSyncSeq() const;
};

class HostPushRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2102;
  static constexpr int kBodyTag = 10;
  HostPushRequest() : SignalBodyReader(kBodyTag) {}

  bool HasMixingRobotList() const;
  bool HasAvUserList() const;
  // The users with audio or video (without the own tinyid and the server's
  // mixing stream), then the robots as users with the robot flag.
  std::vector<UserInfo> GetAvUserList(uint64_t own_tinyid);
  std::vector<MixingRobotInfo> GetMixingRobotList();
  // The own entry, its flags word unchanged.
  mav_base::Optional<UserInfo> GetSelf(uint64_t own_tinyid);
};

class KickOutRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x210A;
  static constexpr int kBodyTag = 26;
  KickOutRequest() : SignalBodyReader(kBodyTag) {}

  int32_t GetCode() const;
  std::string GetReason() const;
};

class RoomRedirectRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2112;
  static constexpr int kBodyTag = 46;
  RoomRedirectRequest() : SignalBodyReader(kBodyTag) {}

  int32_t GetRedirectCode() const;
  std::string GetRedirectReason() const;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SERVER_REQUESTS_H_
