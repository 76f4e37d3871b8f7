/*
 * Decodes the answer to the access query on demand: each getter looks up its own tag in payload()
 * and this class stores no result. Plain numbers and strings go through the field_read helpers,
 * while nested messages come from Message and Messages. For the room id, packet key and token,
 * presence is asked through a separate Has method, because the plain getters return a value either
 * way.
 */
#include "vexa/signal/query_access_response.h"

#include "vexa/internal/internal_utils.h"
#include "vexa/signal/field_read.h"

namespace vexa {

namespace {

using signal_internal::Has;
using signal_internal::HasNumber;
using signal_internal::ReadString;
using signal_internal::ReadUint32;
using signal_internal::ReadUint32IfPresent;
using signal_internal::ReadUint64;

// Tags of the outer body. kServers, kSignalRequestControl and kPingPolicy hold nested messages,
// whose own tags start again at 1.
enum Tag : int32_t {
  kKey = 1,
  kServers = 2,
  kRoomId = 3,
  kServerType = 4,
  kEncryptDisabled = 5,
  kAesKey = 6,
  kTagLength = 7,
  kToken = 8,
  kTokenValidity = 9,
  kSignalRequestControl = 10,
  kClientIp = 11,
  kBgpServer = 12,
  kPingPolicy = 13,
  kAnyCastIp = 14,
};

// An access server entry.
enum ServerTag : int32_t {
  // The address as a number; kServerAddressBytes holds the raw form, and one entry may carry both.
  kServerIp = 1,
  kServerPort = 2,
  kServerTransport = 3,
  kServerAddressBytes = 4,
};

}  // namespace

QueryAccessResponse::~QueryAccessResponse() = default;

std::string QueryAccessResponse::GetKey() const {
  return ReadString(payload(), kKey);
}

// Flattens the entries, in their order, into connection candidates. An entry with 4 address bytes
// and a numeric address other than 0 adds two endpoints with the same port and protocol, and one
// with neither adds none, so the list can be longer or shorter than the entry count.
std::vector<internal::ServerInfo> QueryAccessResponse::GetServers() {
  std::vector<internal::ServerInfo> servers;
  const auto& entries = Messages(payload(), kServers);
  servers.reserve(entries.size());
  for (const auto& entry : entries) {
    const uint16_t port =
        static_cast<uint16_t>(ReadUint32(entry.get(), kServerPort));
    // Only 0 selects UDP; any other transport number is taken as TCP.
    const TransportProtocol protocol =
        ReadUint32(entry.get(), kServerTransport) == 0 ? kTransportProtocolUdp
                                                       : kTransportProtocolTcp;
    const std::string bytes = ReadString(entry.get(), kServerAddressBytes);
    if (!bytes.empty()) {
      // Bytes of another length are no address; the numeric one may still
      // be.
      if (auto address = internal::CreateAddress(bytes))
        servers.emplace_back(mav_net::IPEndPoint(*address, port), protocol);
    }
    // Read even when the bytes already gave an endpoint: the numeric address is a further
    // candidate, not just a fallback.
    const uint32_t ip = ReadUint32(entry.get(), kServerIp);
    if (ip != 0) {
      servers.emplace_back(
          mav_net::IPEndPoint(internal::CreateAddress(ip), port), protocol);
    }
  }
  return servers;
}

bool QueryAccessResponse::HasRoomId() const {
  return HasNumber(payload(), kRoomId);
}
uint32_t QueryAccessResponse::GetRoomId() const {
  return ReadUint32(payload(), kRoomId);
}
uint32_t QueryAccessResponse::GetServerType() const {
  return ReadUint32(payload(), kServerType);
}
bool QueryAccessResponse::IsEncryptDisabled() const {
  return ReadUint32(payload(), kEncryptDisabled) != 0;
}
bool QueryAccessResponse::HasAesKey() const {
  return Has(payload(), kAesKey);
}
std::string QueryAccessResponse::GetAesKey() const {
  return ReadString(payload(), kAesKey);
}
uint32_t QueryAccessResponse::GetTagLength() const {
  return ReadUint32(payload(), kTagLength);
}
bool QueryAccessResponse::HasToken() const {
  return Has(payload(), kToken);
}
std::string QueryAccessResponse::GetToken() const {
  return ReadString(payload(), kToken);
}
uint32_t QueryAccessResponse::GetTokenValidity() const {
  return ReadUint32(payload(), kTokenValidity);
}

mav_base::Optional<internal::SignalRequestControl>
QueryAccessResponse::GetSignalRequestControl() {
  mavel::pb::PbBase* m = Message(payload(), kSignalRequestControl);
  if (!m)
    return mav_base::nullopt;
  internal::SignalRequestControl control;
  // Assigned whatever the message holds, whereas the limit interval below keeps the record's own
  // default when tag 3 is absent.
  control.default_interval = ReadUint32(m, 1);
  ReadUint32IfPresent(m, 3, &control.frequency_limit_interval);
  const auto& entries = Messages(m, 2);
  control.controls.reserve(entries.size());
  for (const auto& entry : entries) {
    internal::SignalControl c;
    c.cmd = ReadUint32(entry.get(), 1);
    c.interval = ReadUint32(entry.get(), 2);
    // Tag 3 of the entry, not of the outer message: a list of numbers, each cut to 32 bits and
    // kept in order. Without it interval_list stays empty.
    if (const mavel::pb::FieldItem* list = entry->GetFieldItem(3)) {
      const size_t count = list->varint_count();
      c.interval_list.reserve(count);
      for (size_t i = 0; i < count; ++i)
        c.interval_list.push_back(static_cast<uint32_t>(list->varint(i)));
    }
    control.controls.push_back(std::move(c));
  }
  return control;
}

// Presence decides, not the value: a 0 that was read is returned as 0, not turned into nullopt.
mav_base::Optional<uint32_t> QueryAccessResponse::GetClientIp() const {
  if (!HasNumber(payload(), kClientIp))
    return mav_base::nullopt;
  return ReadUint32(payload(), kClientIp);
}

bool QueryAccessResponse::IsBgpServer() const {
  return ReadUint32(payload(), kBgpServer) != 0;
}

// Returns the default policy when there is no policy message, so the caller cannot tell that case
// from an answer that repeats the defaults.
PingPolicy QueryAccessResponse::GetPingPolicy() {
  PingPolicy policy;
  mavel::pb::PbBase* m = Message(payload(), kPingPolicy);
  if (!m)
    return policy;
  struct Field {
    int32_t tag;
    uint32_t PingPolicy::*member;
  };
  // Pairs each tag with a member so that one loop reads all the numbers; tag 2 is missing because
  // it is the string list read below. If only tag 5 arrives, with value 3, ping_count becomes 3
  // and the other members keep their defaults.
  static constexpr Field kFields[] = {
      {1, &PingPolicy::flags},          {3, &PingPolicy::packet_size},
      {4, &PingPolicy::ping_interval},  {5, &PingPolicy::ping_count},
      {6, &PingPolicy::run_period},     {7, &PingPolicy::gateway_permission},
      {8, &PingPolicy::weak_threshold}, {9, &PingPolicy::weak_count},
  };
  for (const Field& f : kFields)
    ReadUint32IfPresent(m, f.tag, &(policy.*f.member));
  if (const mavel::pb::FieldItem* ips = m->GetFieldItem(2)) {
    const size_t count = ips->string_count();
    policy.ip_list.reserve(count);
    for (size_t i = 0; i < count; ++i)
      policy.ip_list.emplace_back(ips->string(i));
  }
  return policy;
}

// The values "a" and "b" give "a;b;", and no values give an empty string. The null test is needed
// because payload() is dereferenced here instead of being passed to a helper.
std::string QueryAccessResponse::GetAnyCastIp() const {
  std::string out;
  if (!payload())
    return out;
  const int count = payload()->GetRepeatStringCount(kAnyCastIp);
  for (int i = 0; i < count; ++i)
    out.append(payload()->GetRepeatString(kAnyCastIp, i)).append(";");
  return out;
}

}  // namespace vexa
