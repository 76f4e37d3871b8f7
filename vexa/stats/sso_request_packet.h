// The SSO envelope that carries completion and re-entry reports to the
// quality-report service: a plain big-endian outer part around a TEA-
// enciphered inner part (routing header, then the request body).
//
// The cipher key is the deployment's: the setting KORA_QUALITY_REPORT_KEY
// (32 hex digits) read at each packing; none is built in. TEA under a fixed
// key only obscures the report; the transport's TLS is what protects it.
// Value records and a free function; any thread.
#ifndef VEXA_STATS_SSO_REQUEST_PACKET_H_
#define VEXA_STATS_SSO_REQUEST_PACKET_H_

#include <stdint.h>

#include <string>

#include "mavel_base/core/copy_on_write_buffer.h"

namespace vexa {

inline constexpr char kQualityReportKeySetting[] = "KORA_QUALITY_REPORT_KEY";
inline constexpr char kQualityReportCommand[] = "AVQualityReportSvc.C2S";

// The routing header, enciphered on the wire. Each length holds the byte
// length of the string beside it; the producer keeps them equal.
struct SsoRequestHeader {
  uint32_t seq = 0;
  uint32_t app_id = 0;
  uint8_t id[16] = {};
  uint32_t field_1_length = 0;
  std::string field_1;
  uint32_t command_length = 0;
  std::string command;
  uint32_t field_3_length = 0;
  std::string field_3;
  uint32_t field_4_length = 0;
  std::string field_4;
  uint32_t field_5_length = 0;
  std::string field_5;
  uint16_t extra_length = 0;
  std::string extra;
};

struct SsoRequestPacket {
  uint32_t version = 2000;
  uint8_t flag = 2;
  uint32_t reserved_length = 0;
  std::string reserved;
  uint8_t kind = 30;
  uint32_t prefix_length = 0;
  std::string prefix;
  SsoRequestHeader header;
  mavel::CopyOnWriteBuffer body;
};

// The outer part, ready to send; empty (after one warning) when the key
// setting is unset or not 32 hex digits.
mavel::CopyOnWriteBuffer PackSsoRequestPacket(const SsoRequestPacket& packet);

}  // namespace vexa

#endif  // VEXA_STATS_SSO_REQUEST_PACKET_H_
