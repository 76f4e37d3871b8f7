// QueryAccessResponse: reads the bare body of a signal server's answer to
// the access query (0x3002): the access key, token and packet key, the
// access servers, the retry control of the signal requests and the ping
// policy. Read within one task on the signal manager's sequence.
#ifndef VEXA_SIGNAL_QUERY_ACCESS_RESPONSE_H_
#define VEXA_SIGNAL_QUERY_ACCESS_RESPONSE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/server_records.h"
#include "vexa/signal/signal_body_reader.h"

namespace vexa {

class QueryAccessResponse : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x3002;

  QueryAccessResponse() : SignalBodyReader(kBare) {}
  ~QueryAccessResponse() override;

  std::string GetKey() const;
  // Up to two candidates per entry: its raw address bytes first (4 or 16
  // of them), then its numeric IPv4 address when not 0.
  std::vector<internal::ServerInfo> GetServers();
  bool HasRoomId() const;
  uint32_t GetRoomId() const;
  uint32_t GetServerType() const;
  bool IsEncryptDisabled() const;
  bool HasAesKey() const;
  std::string GetAesKey() const;
  uint32_t GetTagLength() const;
  bool HasToken() const;
  std::string GetToken() const;
  uint32_t GetTokenValidity() const;
  mav_base::Optional<internal::SignalRequestControl> GetSignalRequestControl();
  mav_base::Optional<uint32_t> GetClientIp() const;
  bool IsBgpServer() const;
  PingPolicy GetPingPolicy();
  // Every value followed by ";".
  std::string GetAnyCastIp() const;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_QUERY_ACCESS_RESPONSE_H_
