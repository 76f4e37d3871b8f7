// The access servers' media plane: UDT v3 packets from entered endpoints
// are checked (sender endpoint, tinyid, room, key, command), opened with
// the sender's key and forwarded to every other user subscribed to the
// stream (or to every user of the room with `forward_all`) with the command
// + 1, sealed with that user's key and tag length, from that user's access
// endpoint over its transport. Raw packets stay 2 s in a cache by (sender,
// stream, raw sequence) for retransmission answers (1014). Each user and
// direction can be impaired (see impairment.h). No sockets or threads:
// packets go in with their endpoints and come out due at times of the
// injected clock. Used on one sequence only.
#ifndef TESTING_ROOM_SIM_MEDIA_RELAY_H_
#define TESTING_ROOM_SIM_MEDIA_RELAY_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "testing/room_sim/impairment.h"
#include "testing/room_sim/room_sim_core.h"

namespace room_sim {

// Whether a datagram or TCP frame is framed as a UDT v3 packet (0x07 ...
// 0x08).
bool LooksLikeUdt(std::string_view bytes);

// The header fields of a UDT v3 packet the relay reads.
struct UdtHeader {
  uint32_t mixed_seq = 0;
  uint16_t cmd = 0;
  uint64_t tinyid = 0;
  uint32_t room_id = 0;
  uint32_t seq = 0;
  uint32_t timestamp = 0;
  uint8_t stream = 0;
  size_t payload_offset = 0;  // the payload runs up to the end byte
  size_t payload_len = 0;
};
// False unless the framing, the total length and the extension length hold.
bool ParseUdt(std::string_view bytes, UdtHeader* out);
// Seals or opens the payload in place (IV: bytes 3 to 14) and rewrites the
// total length. False, with the packet unchanged, on any failure.
bool SealUdt(std::string* packet, std::string_view key, int tag_len);
bool OpenUdt(std::string* packet, std::string_view key, int tag_len);

struct RelayUser {
  uint64_t tinyid = 0;
  uint32_t room_id = 0;
  std::string key;  // empty: packets travel in clear
  int tag_len = 16;
  Endpoint local;  // its access server's endpoint
  Endpoint peer;   // where its packets come from and go to
  Proto proto = Proto::kUdp;
};

struct RelayOptions {
  uint64_t seed = 1;
  bool forward_all = false;
  bool check_room = true;
  std::vector<ImpairRule> impair;
  int64_t cache_ms = 2000;
};

class MediaRelay {
 public:
  using NowFunction = std::function<int64_t()>;  // ms since start
  using LineSink = std::function<void(const std::string& line)>;

  MediaRelay(const RelayOptions& options, NowFunction now);
  ~MediaRelay();
  MediaRelay(const MediaRelay&) = delete;
  MediaRelay& operator=(const MediaRelay&) = delete;

  void SetTrace(LineSink sink) { trace_ = std::move(sink); }

  // A user entered (again: its endpoint, key and room are replaced).
  void SetUser(const RelayUser& user);
  void RemoveUser(uint64_t tinyid);
  // `receiver` takes (or stops taking) `sender`'s stream. Each change is
  // kept for the statistics.
  void Subscribe(uint64_t receiver, uint64_t sender, uint8_t stream, bool on);
  // The (sender, stream) pairs `receiver` takes.
  std::set<std::pair<uint64_t, uint8_t>> SubscriptionsOf(
      uint64_t receiver) const;
  // A subscribe request as `receiver` sent it, (tinyid, bits) per entry,
  // kept for the statistics.
  void NoteSubscribeRequest(
      uint64_t receiver,
      const std::vector<std::pair<uint64_t, uint32_t>>& entries);

  // One received UDT packet on an access endpoint.
  void Receive(const Endpoint& local,
               const Endpoint& peer,
               Proto proto,
               std::string_view bytes);
  // Retransmissions (1014) to `receiver` of the cached raw packets of
  // `sender`'s stream; the number found.
  int Resend(uint64_t receiver,
             uint64_t sender,
             uint8_t stream,
             const std::vector<uint32_t>& seqs);

  std::vector<OutPacket> TakeDue(int64_t now_ms);
  int64_t NextDueMs() const;

  int64_t Count(const std::string& key) const;
  const std::map<std::string, int64_t>& counters() const { return counters_; }
  // The probe's summary: the "relay ..." line, then a "link ..." line per
  // impaired link.
  std::vector<std::string> SummaryLines() const;
  // One JSON object: links, flows, rejects, the subscribe changes (count
  // and log) and the subscribe requests.
  std::string StatsJson() const;

 private:
  struct Link;
  using FlowKey = std::tuple<uint64_t, uint64_t, uint8_t, uint16_t>;

  Link* LinkFor(bool up, uint64_t tinyid);
  void Reject(const char* why,
              const Endpoint& peer,
              const UdtHeader* h,
              size_t bytes);
  void Forward(const RelayUser& to,
               const UdtHeader& h,
               std::string plain,
               uint16_t cmd,
               int64_t at_ms);
  void Trace(const char* ev,
             uint64_t from,
             uint64_t to,
             const UdtHeader& h,
             uint16_t cmd,
             const char* fate,
             int64_t delay_ms);
  void ExpireCache(int64_t now_ms);

  RelayOptions options_;
  NowFunction now_;
  LineSink trace_;
  std::map<uint64_t, RelayUser> users_;
  std::set<std::tuple<uint64_t, uint64_t, uint8_t>> subscriptions_;
  struct SubscribeChange {
    int64_t t_ms;
    uint64_t receiver;
    uint64_t sender;
    uint8_t stream;
    bool on;
  };
  std::vector<SubscribeChange> subscribe_changes_;
  struct SubscribeRequest {
    int64_t t_ms;
    uint64_t receiver;
    std::vector<std::pair<uint64_t, uint32_t>> entries;
  };
  std::vector<SubscribeRequest> subscribe_requests_;
  std::map<std::pair<bool, uint64_t>, std::unique_ptr<Link>> links_;
  struct Cached {
    int64_t at_ms;
    std::string plain;
  };
  std::map<std::tuple<uint64_t, uint8_t, uint32_t>, Cached> cache_;
  std::multimap<int64_t, OutPacket> outbox_;
  std::map<std::string, int64_t> counters_;
  std::map<FlowKey, int64_t> flows_;
};

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_MEDIA_RELAY_H_
