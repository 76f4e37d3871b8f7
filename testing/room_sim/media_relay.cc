/*
 * Relays UDT media packets between the users of a simulated room, impairing them on the way in and
 * on the way out. Receive finds the sender by its endpoints, checks and decrypts the packet, runs
 * it through the sender's uplink and gives each copy that arrives to Forward. Forward encrypts for
 * one receiver, runs that user's downlink and queues the result in outbox_, which TakeDue empties
 * as packets fall due. Resend sends cached plaintext through the same Forward. A user must be
 * registered with SetUser before its packets are taken.
 */
#include "testing/room_sim/media_relay.h"

#include <stdio.h>

#include <algorithm>

#include "testing/room_sim/crypto.h"

namespace room_sim {
namespace {

uint32_t Be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) |
         (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
uint16_t Be16(std::string_view b, size_t at) {
  return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}
void PutBe16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = char(v >> 8);
  (*b)[at + 1] = char(v & 0xFF);
}

// Encrypts or decrypts the payload in place and leaves the header readable. The IV is packet bytes
// 3 to 14, which hold mixed_seq, cmd and the upper six bytes of the tinyid, so changing any of
// these after sealing makes opening fail.
bool Crypt(std::string* packet, std::string_view key, int tag_len, bool seal) {
  UdtHeader h;
  if (!ParseUdt(*packet, &h))
    return false;
  const std::string iv = packet->substr(3, 12);
  // A view into *packet, so the packet must not be resized until the cipher call has written
  // `out`.
  const std::string_view payload =
      std::string_view(*packet).substr(h.payload_offset, h.payload_len);
  std::string out;
  if (seal ? !GcmSeal(key, iv, payload, tag_len, &out)
           : !GcmOpen(key, iv, payload, tag_len, &out))
    return false;
  const size_t size = h.payload_offset + out.size() + 1;
  // The total must fit the 16-bit length field. Nothing has been modified yet, so each failure
  // leaves the packet as it was.
  if (size > 0xFFFF)
    return false;
  // Saved because the resize below cuts off the end marker together with the old payload.
  const char end = packet->back();
  packet->resize(h.payload_offset);
  *packet += out;
  packet->push_back(end);
  // ParseUdt demands that this field equal the size, so it follows the tag: a 138-byte packet
  // sealed with an 8-byte tag becomes 146.
  PutBe16(packet, 1, static_cast<uint16_t>(size));
  return true;
}

}  // namespace

bool LooksLikeUdt(std::string_view bytes) {
  return !bytes.empty() && uint8_t(bytes.front()) == 0x07 &&
         uint8_t(bytes.back()) == 0x08;
}

bool ParseUdt(std::string_view b, UdtHeader* out) {
  const size_t n = b.size();
  // The size test comes before Be16, which does no bounds check of its own.
  if (!LooksLikeUdt(b) || n < 38 || Be16(b, 1) != n)
    return false;
  const size_t l = Be16(b, 29);
  // Guarantees that the fields shifted by l are in range and that payload_len cannot wrap below 0.
  // With l = 4 and n = 142 the payload starts at 41 and has 100 bytes, followed by the end marker.
  if (n < l + 38)
    return false;
  UdtHeader h;
  h.mixed_seq = Be32(b, 3);
  h.cmd = Be16(b, 7);
  h.tinyid = (uint64_t(Be32(b, 9)) << 32) | Be32(b, 13);
  h.room_id = Be32(b, 17);
  h.seq = Be32(b, 25);
  h.timestamp = Be32(b, l + 31);
  h.stream = uint8_t(b[l + 35]);
  h.payload_offset = l + 37;
  h.payload_len = n - l - 38;
  *out = h;
  return true;
}

bool SealUdt(std::string* packet, std::string_view key, int tag_len) {
  return Crypt(packet, key, tag_len, true);
}
bool OpenUdt(std::string* packet, std::string_view key, int tag_len) {
  return Crypt(packet, key, tag_len, false);
}

struct MediaRelay::Link {
  bool up = true;
  uint64_t tinyid = 0;
  std::unique_ptr<LinkImpairment> impairment;  // null: not impaired
};

MediaRelay::MediaRelay(const RelayOptions& options, NowFunction now)
    : options_(options), now_(std::move(now)) {}

MediaRelay::~MediaRelay() = default;

// Setting a known tinyid again replaces its data, but links that already exist keep their
// impairment and counts.
void MediaRelay::SetUser(const RelayUser& user) {
  users_[user.tinyid] = user;
  // Its links exist from the start, so their counts show before traffic.
  LinkFor(true, user.tinyid);
  LinkFor(false, user.tinyid);
}

// Forgets the user, its seen streams and its subscriptions in both roles. The links stay, so their
// counts remain in the summaries and a returning user continues with the same generator state.
void MediaRelay::RemoveUser(uint64_t tinyid) {
  users_.erase(tinyid);
  for (auto it = streams_seen_.begin(); it != streams_seen_.end();) {
    if (it->first == tinyid)
      it = streams_seen_.erase(it);
    else
      ++it;
  }
  const int64_t now = now_();
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    const auto& [receiver, sender, stream] = *it;
    if (receiver == tinyid || sender == tinyid) {
      // Logged before the erase, because the three names refer to the element being erased.
      subscribe_changes_.push_back({now, receiver, sender, stream, false});
      it = subscriptions_.erase(it);
    } else {
      ++it;
    }
  }
}

void MediaRelay::Subscribe(uint64_t receiver,
                           uint64_t sender,
                           uint8_t stream,
                           bool on) {
  auto key = std::make_tuple(receiver, sender, stream);
  const bool changed =
      on ? subscriptions_.insert(key).second : subscriptions_.erase(key) > 0;
  // Repeating a subscription, or removing one that is not there, changes nothing and is not
  // logged.
  if (changed)
    subscribe_changes_.push_back({now_(), receiver, sender, stream, on});
}

std::set<std::pair<uint64_t, uint8_t>> MediaRelay::SubscriptionsOf(
    uint64_t receiver) const {
  std::set<std::pair<uint64_t, uint8_t>> out;
  // Tuples sort by receiver first, so {receiver, 0, 0} is at or before that receiver's first
  // entry, and the loop ends at the next receiver.
  for (auto it = subscriptions_.lower_bound({receiver, 0, 0});
       it != subscriptions_.end() && std::get<0>(*it) == receiver; ++it)
    out.emplace(std::get<1>(*it), std::get<2>(*it));
  return out;
}

// Only records the request; subscriptions_ changes through Subscribe and RemoveUser.
void MediaRelay::NoteSubscribeRequest(
    uint64_t receiver,
    const std::vector<std::pair<uint64_t, uint32_t>>& entries) {
  subscribe_requests_.push_back({now_(), receiver, entries});
}

// Creates the link on first use and fixes its impairment then; later calls return the same object
// with its running state.
MediaRelay::Link* MediaRelay::LinkFor(bool up, uint64_t tinyid) {
  std::unique_ptr<Link>& link = links_[{up, tinyid}];
  if (!link) {
    link = std::make_unique<Link>();
    link->up = up;
    link->tinyid = tinyid;
    const ImpairRule* best = nullptr;
    for (const ImpairRule& r : options_.impair) {
      if (r.up != up || (r.tinyid != 0 && r.tinyid != tinyid))
        continue;
      // A rule naming the user beats a "*" rule wherever it stands, and between equals the later
      // one wins: for "*", 7, "*" user 7 gets the middle rule.
      if (!best || r.tinyid != 0 || best->tinyid == 0)
        best = &r;
    }
    if (best) {
      link->impairment = std::make_unique<LinkImpairment>(
          best->spec, options_.seed, up, tinyid);
    }
  }
  return link.get();
}

void MediaRelay::Reject(const char* why,
                        const Endpoint& peer,
                        const UdtHeader* h,
                        size_t bytes) {
  // The reason doubles as the counter name. SummaryLines and StatsJson look up the same strings,
  // so a name changed only here would show there as 0.
  ++counters_[why];
  if (!trace_)
    return;
  UdtHeader none;
  // With no parsed header the trace reports the size of the whole packet as its payload.
  none.payload_len = bytes;
  Trace("in", h ? h->tinyid : 0, 0, h ? *h : none, h ? h->cmd : 0, why, 0);
}

void MediaRelay::Receive(const Endpoint& local,
                         const Endpoint& peer,
                         Proto proto,
                         std::string_view bytes) {
  const int64_t now = now_();
  ExpireCache(now);
  ++counters_["in"];
  UdtHeader h;
  const bool parsed = ParseUdt(bytes, &h);
  const RelayUser* from = nullptr;
  for (const auto& [id, u] : users_) {
    if (u.local == local && u.peer == peer && u.proto == proto) {
      from = &u;
      break;
    }
  }
  // Tested before `parsed`, so a malformed packet from an unknown endpoint counts as not_entered,
  // not as bad_packet.
  if (!from)
    return Reject("not_entered", peer, parsed ? &h : nullptr, bytes.size());
  if (!parsed)
    return Reject("bad_packet", peer, nullptr, bytes.size());
  // The header is not encrypted, so sender, room and command are checked before any decryption.
  if (h.tinyid != from->tinyid)
    return Reject("bad_sender", peer, &h, bytes.size());
  if (options_.check_room && h.room_id != from->room_id)
    return Reject("bad_room", peer, &h, bytes.size());
  // These commands are forwarded as cmd + 1, for instance 1009 as 1010.
  if (h.cmd != 1009 && h.cmd != 1011 && h.cmd != 1013)
    return Reject("bad_command", peer, &h, bytes.size());
  std::string plain(bytes);
  // An empty key means that this user's packets are not encrypted.
  if (!from->key.empty() && !OpenUdt(&plain, from->key, from->tag_len))
    return Reject("decrypt_failed", peer, &h, bytes.size());
  // Parsed again because opening removed the tag, and payload_len in the old header still included
  // it.
  ParseUdt(plain, &h);

  // The sender's uplink decides whether, when and how often it arrives.
  Link* up = LinkFor(true, from->tinyid);
  std::vector<LinkImpairment::Copy> copies;
  if (up->impairment)
    copies = up->impairment->Apply(now, bytes.size());
  else
    copies.push_back(LinkImpairment::Copy{Fate::kOk, now, false, false});
  // Only what came through the uplink can be resent from the cache.
  const bool arrived = std::any_of(
      copies.begin(), copies.end(),
      [](const LinkImpairment::Copy& c) { return c.fate == Fate::kOk; });
  // Stored decrypted, since a resend is sealed with the receiver's key. A packet with the same
  // sender, stream and seq replaces the older entry; command 1011 is not cached.
  if (arrived && (h.cmd == 1009 || h.cmd == 1013))
    cache_[{h.tinyid, h.stream, h.seq}] = Cached{now, plain};
  // Copied before the sink runs: a callback that removed the user would leave `from` dangling.
  const RelayUser sender = *from;
  // The insert makes this fire once per user and stream until RemoveUser clears the record. It
  // does not depend on the uplink, so a lost first packet still announces the stream.
  if (h.cmd == 1009 && streams_seen_.insert({h.tinyid, h.stream}).second &&
      stream_sink_) {
    stream_sink_(h.tinyid, h.stream);
  }
  for (const LinkImpairment::Copy& c : copies) {
    Trace("in", sender.tinyid, 0, h, h.cmd, FateName(c.fate), c.due_ms - now);
    if (c.fate != Fate::kOk)
      continue;
    // Counts copies, so a duplicated packet can add 2 here while "in" grew by 1.
    ++counters_["accepted"];
    for (const auto& [id, to] : users_) {
      if (id == sender.tinyid ||
          (options_.check_room && to.room_id != sender.room_id))
        continue;
      if (!options_.forward_all &&
          !subscriptions_.count({id, sender.tinyid, h.stream}))
        continue;
      // The time of leaving the uplink is the time of entering the downlink, so delays add up: 40
      // ms up and 30 ms down make 70. `plain` is passed by value because Forward patches and seals
      // its own copy for each receiver.
      Forward(to, h, plain, static_cast<uint16_t>(h.cmd + 1), c.due_ms);
    }
  }
}

void MediaRelay::Forward(const RelayUser& to,
                         const UdtHeader& h,
                         std::string plain,
                         uint16_t cmd,
                         int64_t at_ms) {
  // Must come before SealUdt, since the command bytes are part of the IV.
  PutBe16(&plain, 7, cmd);
  if (!to.key.empty() && !SealUdt(&plain, to.key, to.tag_len)) {
    ++counters_["seal_failed"];
    return;
  }
  Link* down = LinkFor(false, to.tinyid);
  std::vector<LinkImpairment::Copy> copies;
  if (down->impairment)
    copies = down->impairment->Apply(at_ms, plain.size());
  else
    copies.push_back(LinkImpairment::Copy{Fate::kOk, at_ms, false, false});
  for (const LinkImpairment::Copy& c : copies) {
    Trace("out", h.tinyid, to.tinyid, h, cmd, FateName(c.fate),
          c.fate == Fate::kOk ? c.due_ms - now_() : 0);
    if (c.fate != Fate::kOk)
      continue;
    ++counters_["forwarded"];
    // Keyed by command too, so resent packets (1014) are counted apart from first deliveries.
    ++flows_[{h.tinyid, to.tinyid, h.stream, cmd}];
    OutPacket out;
    out.local = to.local;
    out.peer = to.peer;
    out.proto = to.proto;
    out.bytes = plain;
    out.due_ms = c.due_ms;
    outbox_.emplace(c.due_ms, std::move(out));
  }
}

// Returns how many packets were found and handed to Forward, not how many arrive: the downlink may
// still drop them. An unknown receiver gives 0.
int MediaRelay::Resend(uint64_t receiver,
                       uint64_t sender,
                       uint8_t stream,
                       const std::vector<uint32_t>& seqs) {
  const int64_t now = now_();
  ExpireCache(now);
  auto to = users_.find(receiver);
  if (to == users_.end())
    return 0;
  int found = 0;
  for (uint32_t seq : seqs) {
    auto it = cache_.find({sender, stream, seq});
    if (it == cache_.end()) {
      ++counters_["resend_missing"];
      continue;
    }
    UdtHeader h;
    ParseUdt(it->second.plain, &h);
    if (options_.check_room && h.room_id != to->second.room_id) {
      ++counters_["resend_other_room"];
      continue;
    }
    ++found;
    Forward(to->second, h, it->second.plain, 1014, now);
  }
  return found;
}

void MediaRelay::ExpireCache(int64_t now_ms) {
  for (auto it = cache_.begin(); it != cache_.end();) {
    // With cache_ms at 1000, a packet stored at 5000 is gone at 6000. The whole cache is scanned
    // because its keys are not ordered by time.
    if (now_ms - it->second.at_ms >= options_.cache_ms)
      it = cache_.erase(it);
    else
      ++it;
  }
}

std::vector<OutPacket> MediaRelay::TakeDue(int64_t now_ms) {
  std::vector<OutPacket> due;
  // The earliest due time comes first, so the loop can stop at the first packet that lies in the
  // future.
  while (!outbox_.empty() && outbox_.begin()->first <= now_ms) {
    due.push_back(std::move(outbox_.begin()->second));
    outbox_.erase(outbox_.begin());
  }
  return due;
}

int64_t MediaRelay::NextDueMs() const {
  // -1 means that nothing is queued.
  return outbox_.empty() ? -1 : outbox_.begin()->first;
}

int64_t MediaRelay::Count(const std::string& key) const {
  // find does not add an entry for a name that was never counted, as operator[] would.
  auto it = counters_.find(key);
  return it == counters_.end() ? 0 : it->second;
}

void MediaRelay::Trace(const char* ev,
                       uint64_t from,
                       uint64_t to,
                       const UdtHeader& h,
                       uint16_t cmd,
                       const char* fate,
                       int64_t delay_ms) {
  if (!trace_)
    return;
  char line[512];
  // `ev` and `fate` go into the JSON unescaped, so callers must keep to plain words without quotes
  // or backslashes.
  snprintf(line, sizeof(line),
           "{\"t\":%lld,\"ev\":\"%s\",\"from\":%llu,\"to\":%llu,\"stream\":%u,"
           "\"cmd\":%u,\"seq\":%u,\"mixed\":%u,\"ts\":%u,\"payload\":%zu,"
           "\"fate\":\"%s\",\"delay_ms\":%lld}",
           static_cast<long long>(now_()), ev,
           static_cast<unsigned long long>(from),
           static_cast<unsigned long long>(to), unsigned(h.stream),
           unsigned(cmd), h.seq, h.mixed_seq, h.timestamp, h.payload_len, fate,
           static_cast<long long>(delay_ms));
  trace_(line);
}

std::vector<std::string> MediaRelay::SummaryLines() const {
  std::vector<std::string> lines;
  std::string relay = "relay";
  for (const char* k : {"in", "forwarded", "not_entered", "bad_sender",
                        "bad_room", "decrypt_failed", "bad_command"})
    relay += std::string(" ") + k + "=" + std::to_string(Count(k));
  lines.push_back(relay);
  for (const auto& [key, link] : links_) {
    // A link without impairment has no LinkCounts to print.
    if (!link->impairment)
      continue;
    const LinkCounts& c = link->impairment->counts();
    lines.push_back("link dir=" + std::string(link->up ? "up" : "down") +
                    " user=" + std::to_string(link->tinyid) +
                    " packets=" + std::to_string(c.packets) + " lost=" +
                    std::to_string(c.lost) + " dup=" + std::to_string(c.dup) +
                    " reordered=" + std::to_string(c.reordered) +
                    " blackout=" + std::to_string(c.blackout) +
                    " ratecap=" + std::to_string(c.ratecap));
  }
  return lines;
}

// The JSON is put together by hand; `first` is reset before each list so that commas fall only
// between its items.
std::string MediaRelay::StatsJson() const {
  std::string out = "{\"t\":" + std::to_string(now_()) + ",\"links\":[";
  bool first = true;
  for (const auto& [key, link] : links_) {
    if (!link->impairment)
      continue;
    const LinkCounts& c = link->impairment->counts();
    out += first ? "" : ",";
    first = false;
    out += "{\"dir\":\"" + std::string(link->up ? "up" : "down") +
           "\",\"user\":" + std::to_string(link->tinyid) +
           ",\"packets\":" + std::to_string(c.packets) +
           ",\"lost\":" + std::to_string(c.lost) +
           ",\"dup\":" + std::to_string(c.dup) +
           ",\"reordered\":" + std::to_string(c.reordered) +
           ",\"blackout\":" + std::to_string(c.blackout) +
           ",\"ratecap\":" + std::to_string(c.ratecap) + "}";
  }
  out += "],\"flows\":[";
  first = true;
  // The tuple order is the one Forward writes: sender, receiver, stream, command.
  for (const auto& [k, n] : flows_) {
    out += first ? "" : ",";
    first = false;
    out += "{\"from\":" + std::to_string(std::get<0>(k)) +
           ",\"to\":" + std::to_string(std::get<1>(k)) +
           ",\"stream\":" + std::to_string(std::get<2>(k)) +
           ",\"cmd\":" + std::to_string(std::get<3>(k)) +
           ",\"count\":" + std::to_string(n) + "}";
  }
  out += "],\"rejects\":{";
  first = true;
  for (const char* k : {"not_entered", "bad_packet", "bad_sender", "bad_room",
                        "decrypt_failed", "bad_command"}) {
    out += first ? "" : ",";
    first = false;
    out += "\"" + std::string(k) + "\":" + std::to_string(Count(k));
  }
  out +=
      "},\"subscribe_changes\":" + std::to_string(subscribe_changes_.size()) +
      ",\"subscribe_log\":[";
  first = true;
  for (const SubscribeChange& c : subscribe_changes_) {
    out += first ? "" : ",";
    first = false;
    // "to" and "from" follow the media here: the receiver is "to" and the sender is "from".
    out += "{\"t\":" + std::to_string(c.t_ms) +
           ",\"to\":" + std::to_string(c.receiver) +
           ",\"from\":" + std::to_string(c.sender) +
           ",\"stream\":" + std::to_string(c.stream) +
           ",\"on\":" + (c.on ? "true" : "false") + "}";
  }
  out += "],\"subscribe_requests\":[";
  first = true;
  for (const SubscribeRequest& r : subscribe_requests_) {
    out += first ? "" : ",";
    first = false;
    // Here "from" is the receiver, as the user that made the request.
    out += "{\"t\":" + std::to_string(r.t_ms) +
           ",\"from\":" + std::to_string(r.receiver) + ",\"users\":[";
    for (size_t i = 0; i < r.entries.size(); ++i) {
      out += (i ? "," : "") + std::string("{\"tinyid\":") +
             std::to_string(r.entries[i].first) +
             ",\"bits\":" + std::to_string(r.entries[i].second) + "}";
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

}  // namespace room_sim
