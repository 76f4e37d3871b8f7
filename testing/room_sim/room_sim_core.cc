/*
 * Plays the signal, configuration and access servers without sockets: Receive takes one packet
 * with its endpoints, and answers and pushes wait in an outbox until TakeDue hands them over. An
 * access query creates a Grant with tinyid, token and room key. The token then finds that key for
 * the configuration query and for the enter request, which turns the grant into a Session whose
 * key opens later requests. Media packets go to the relay, kept in step with the sessions. Rules
 * bend chosen answers, while counters, request records and the transcript show tests what
 * happened.
 */
#include "testing/room_sim/room_sim_core.h"

#include <stdio.h>

#include <stdlib.h>

#include <algorithm>
#include <set>
#include <utility>

#include "testing/room_sim/media_relay.h"

namespace room_sim {

namespace {

// An answer's command is the query's plus 1, so 0x3002 and 0x3004 have no constants of their own.
constexpr uint32_t kAccessQuery = 0x3001;
constexpr uint32_t kConfigQuery = 0x3003;

// Errors of the simulator's own choosing (the servers' codes are theirs).
constexpr int32_t kErrorBadQuery = -100010;
constexpr int32_t kErrorUnknownToken = -100014;
constexpr int32_t kErrorTokenExpired = -100015;
constexpr int32_t kErrorEnterRefused = -102010;

// Subscription bits of a 0x2015 entry and the stream each names: audio,
// big, small and sub video, custom data.
constexpr std::pair<uint32_t, uint8_t> kSubscribeStreams[] = {
    {0x8, 1}, {0x1, 2}, {0x2, 3}, {0x4, 7}, {0x100, 4},
};

// Body field of a client request's payload, and so of its answer.
uint32_t RequestBodyField(uint32_t cmd) {
  // 0 means the command has no known payload field; HandleRequest then leaves it unanswered. An
  // answer with a different field, as for 0x2033, has to be built separately.
  switch (cmd) {
    case 0x2001: return 2;
    case 0x2003: return 3;
    case 0x2005: return 4;
    case 0x2007: return 5;
    case 0x2009: return 6;
    case 0x200B: return 7;
    case 0x200D: return 8;
    case 0x200F: return 14;
    case 0x2011: return 16;
    case 0x2015: return 19;
    case 0x2017: return 21;
    case 0x2019: return 22;
    case 0x201B: return 23;
    case 0x201D: return 24;
    case 0x2021: return 28;
    case 0x2023: return 29;
    case 0x2025: return 32;
    case 0x2027: return 33;
    case 0x2029: return 34;
    case 0x202B: return 35;
    case 0x2033: return 47;
    case 0x2035: return 48;
    case 0x2037: return 49;
    case 0x203D: return 52;
    case 0x210C: return 30;
    default: return 0;
  }
}

// Body field of a server push.
uint32_t PushBodyField(uint32_t cmd) {
  // 0 makes SendPush treat the given tree as the whole body, so a test can push a command this
  // table doesn't know.
  switch (cmd) {
    case 0x2039: return 50;
    case 0x2100: return 9;
    case 0x2102: return 10;
    case 0x2104: return 11;
    case 0x2106: return 15;
    case 0x2108: return 20;
    case 0x210A: return 26;
    case 0x2112: return 46;
    case 0x2300: return 13;
    default: return 0;
  }
}

// Also forms the counter names, such as "in.0x3001", so CountCmd finds a count only while both use
// this same spelling.
std::string CmdText(uint32_t cmd) {
  char buf[16];
  snprintf(buf, sizeof(buf), "0x%04X", cmd);
  return buf;
}

// The packed form of an IPv4 address on this wire: first octet lowest.
uint32_t PackIp(uint32_t ip) {
  return (ip >> 24 & 0xFF) | (ip >> 16 & 0xFF) << 8 | (ip >> 8 & 0xFF) << 16 |
         (ip & 0xFF) << 24;
}

// The Secret functions mark the fields the transcript must treat as secret. Each gets the path of
// field numbers from the root of a tree, so size 1 means a top-level field.
bool SecretSignalHead(const std::vector<uint32_t>& p) {
  return p.size() == 1 && p[0] == 3;  // token
}
bool SecretQueryBody(const std::vector<uint32_t>& p) {
  return p.size() == 1 && p[0] == 13;  // user signature
}
bool SecretAccessAnswer(const std::vector<uint32_t>& p) {
  // Enter key, room key and token, as HandleSignal writes them.
  return p.size() == 1 && (p[0] == 1 || p[0] == 6 || p[0] == 8);
}
bool SecretAccessHead(const std::vector<uint32_t>& p) {
  // Field 2 is the request header; 7 and 8 inside it are the enter key and token of an enter
  // request.
  return p.size() == 2 && p[0] == 2 && (p[1] == 7 || p[1] == 8);
}

}  // namespace

// Reads bitrate, frame length, FEC share, FEC depth, ARQ rate and an optional pacing rate,
// separated by commas. "32000,20,30,2,16000" passes with pacing 0. `out` is written only on
// success.
bool ParseAudioQos(std::string_view text, AudioQos* out) {
  std::vector<uint32_t> v;
  size_t i = 0;
  // "<=" gives one more pass when the text ends in a comma or is empty; the word is then empty and
  // the text is refused.
  while (i <= text.size()) {
    const size_t comma = std::min(text.find(',', i), text.size());
    const std::string_view word = text.substr(i, comma - i);
    // Ten digits hold the largest 32-bit number and can't overflow the 64-bit sum, so the range
    // test after the loop is reliable.
    if (word.empty() || word.size() > 10)
      return false;
    uint64_t n = 0;
    for (char c : word) {
      if (c < '0' || c > '9')
        return false;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > UINT32_MAX)
      return false;
    v.push_back(static_cast<uint32_t>(n));
    i = comma + 1;
  }
  if (v.size() != 5 && v.size() != 6)
    return false;
  AudioQos q;
  q.bitrate_bps = v[0];
  q.frame_ms = v[1];
  q.fec_pct = v[2];
  q.fec_depth = v[3];
  q.arq_bps = v[4];
  q.pacing_bps = v.size() == 6 ? v[5] : 0;
  *out = q;
  return true;
}

std::string IpToString(uint32_t ip) {
  char buf[20];
  snprintf(buf, sizeof(buf), "%u.%u.%u.%u", ip >> 24 & 0xFF, ip >> 16 & 0xFF,
           ip >> 8 & 0xFF, ip & 0xFF);
  return buf;
}

// Strict dotted form: four decimal parts of one to three digits, up to 255 each, with nothing
// before or after. `ip` stays untouched on failure.
bool ParseIp(std::string_view text, uint32_t* ip) {
  uint32_t result = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
      return false;
    uint32_t v = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<uint32_t>(text[i] - '0');
      if (++digits > 3 || v > 255)
        return false;
      ++i;
    }
    result = result << 8 | v;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.')
        return false;
      ++i;
    }
  }
  if (i != text.size())
    return false;
  *ip = result;
  return true;
}

std::string Endpoint::ToString() const {
  return IpToString(ip) + ":" + std::to_string(port);
}

bool Endpoint::Parse(std::string_view text, Endpoint* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos)
    return false;
  uint32_t ip = 0;
  if (!ParseIp(text.substr(0, colon), &ip))
    return false;
  const std::string_view port = text.substr(colon + 1);
  // Five digits at most keep the sum below 100000, so it can't overflow before the range test.
  if (port.empty() || port.size() > 5)
    return false;
  uint32_t p = 0;
  for (char c : port) {
    if (c < '0' || c > '9')
      return false;
    p = p * 10 + static_cast<uint32_t>(c - '0');
  }
  if (p == 0 || p > 65535)
    return false;
  // Written last, so a failed parse leaves `out` as it was.
  out->ip = ip;
  out->port = static_cast<uint16_t>(p);
  return true;
}

// What an access answer handed out: kept by token and by tinyid.
struct RoomSimCore::Grant {
  uint64_t tinyid = 0;
  std::string user_id;
  uint32_t app_id = 0;
  uint32_t room_id = 0;
  std::string token;
  std::string enter_key;
  std::string room_key;
  int tag_len = 16;
  // On the clock of now_(), not counted from the start of the simulator.
  int64_t expiry_ms = 0;
};

// An entered user. It copies what it needs from the grant, so later access queries by the same
// user don't change a running session.
struct RoomSimCore::Session {
  uint64_t tinyid = 0;
  std::string user_id;
  uint32_t app_id = 0;
  uint32_t room_id = 0;
  uint32_t room_index = 0;
  uint32_t location_id = 0;
  // Access server number, counted from 1; requests reaching any other access server don't find
  // this session.
  int server = 0;
  Endpoint peer;
  Proto proto = Proto::kUdp;
  std::string key;
  int tag_len = 16;
  uint32_t media_state = 0;
  // Signal packets since the last heartbeat, reported in the heartbeat answer. Media packets go
  // straight to the relay and aren't counted.
  int64_t packets_since_heartbeat = 0;
};

// Working state of one incoming packet, filled in step by step. Bad and Log may be called at any
// point and report what is known so far, with zeros and "none" for the rest.
struct RoomSimCore::Received {
  Endpoint local;
  Endpoint peer;
  Proto proto = Proto::kUdp;
  std::string server;
  Frame frame;
  Tree head;
  Tree body;
  uint32_t cmd = 0;
  uint32_t seq = 0;
  uint64_t tinyid = 0;
  const char* key = "none";
};

RoomSimCore::RoomSimCore(const SimOptions& options, NowFunction now)
    : options_(options), now_(std::move(now)) {
  // Must come before the relay is built, since the relay's clock is now_() less this value.
  start_ms_ = now_();
  signal_key_ = EcdhKey::Generate();
  RelayOptions relay;
  relay.seed = options_.relay_seed;
  relay.forward_all = options_.forward_all;
  relay.impair = options_.impair;
  // Both callbacks hold `this`, so the object must stay at one address for as long as the relay
  // lives.
  relay_ = std::make_unique<MediaRelay>(
      relay, [this] { return now_() - start_ms_; });
  relay_->SetStreamSink([this](uint64_t tinyid, uint8_t stream) {
    OnStreamPublished(tinyid, stream);
  });
  access_alive_.assign(options_.access_ports.size(), true);
}

// Defined here because the grants and sessions are held by unique_ptr, whose destruction needs the
// full types, and those exist only in this source.
RoomSimCore::~RoomSimCore() = default;

std::string RoomSimCore::PublicKeyHex() const {
  // Empty when no key could be generated; key exchange queries then fail as "bad_key".
  return signal_key_ ? HexEncode(signal_key_->PublicPoint(), true)
                     : std::string();
}

Endpoint RoomSimCore::AccessEndpoint(int index) const {
  Endpoint e;
  e.ip = options_.ip;
  // Indexes count from 1. Any other index gives an endpoint without one of the configured ports,
  // which Silence relies on to reject unknown names.
  if (index >= 1 && index <= AccessCount())
    e.port = options_.access_ports[static_cast<size_t>(index - 1)];
  return e;
}

std::string RoomSimCore::ServerAt(const Endpoint& local) const {
  if (local.ip != options_.ip)
    return std::string();
  // Signal ports are tried first, then configuration, then access, so a port listed twice belongs
  // to the earlier kind.
  for (uint16_t p : options_.signal_ports) {
    if (p == local.port)
      return "signal";
  }
  for (uint16_t p : options_.config_ports) {
    if (p == local.port)
      return "config";
  }
  for (size_t i = 0; i < options_.access_ports.size(); ++i) {
    if (options_.access_ports[i] == local.port)
      return "access" + std::to_string(i + 1);
  }
  return std::string();
}

// Entry point for each packet. The checks go from cheap to specific: known endpoint, silenced
// server, media or signal, then the frame itself. What fails is counted and mostly logged, and the
// sender hears nothing.
void RoomSimCore::Receive(const Endpoint& local, const Endpoint& peer,
                          Proto proto, std::string_view bytes) {
  Received r;
  r.local = local;
  r.peer = peer;
  r.proto = proto;
  r.server = ServerAt(local);
  Bump("in.packets");
  if (r.server.empty()) {
    Bad(r, "unknown_server", "no server at this endpoint");
    return;
  }
  if (IsSilenced(r.server, proto)) {
    Bump("silenced");
    Log("in", r.server, proto, local, peer, 0, 0, 0, "none", false,
        "silenced", nullptr, nullptr);
    return;
  }
  // Media must be split off before ParseFrame, as it isn't a signal frame. Only access servers
  // carry it; on other ports the same bytes are judged as a signal frame.
  if (LooksLikeUdt(bytes) && r.server.rfind("access", 0) == 0) {
    // "access" has six letters, so substr(6) of "access2" is "2".
    if (!IsAccessAlive(std::stoi(r.server.substr(6)))) {
      Bump("dead_server");
      return;
    }
    relay_->Receive(local, peer, proto, bytes);
    return;
  }
  std::string why;
  if (!ParseFrame(bytes, &r.frame, &why)) {
    Bad(r, "bad_frame", why);
    return;
  }
  if (!Tree::Decode(r.frame.head, &r.head)) {
    Bad(r, "bad_frame", "head does not decode");
    return;
  }
  if (r.server == "signal") {
    HandleSignal(r);
  } else if (r.server == "config") {
    HandleConfig(r);
  } else {
    const int index = std::stoi(r.server.substr(6));
    if (!IsAccessAlive(index)) {
      Bump("dead_server");
      Log("in", r.server, proto, local, peer, 0, 0, 0, "none", false,
          "server killed", &r.head, nullptr);
      return;
    }
    HandleAccess(r, index);
  }
}

// Lets the owner of the TCP connections report bytes that can't be cut into frames. The packet
// record is built only so that Bad can count and log it.
void RoomSimCore::ReportBrokenStream(const Endpoint& local,
                                     const Endpoint& peer) {
  Received r;
  r.local = local;
  r.peer = peer;
  r.proto = Proto::kTcp;
  r.server = ServerAt(local);
  Bad(r, "bad_frame", "TCP stream is not a run of signal frames");
}

// --- signal server ---------------------------------------------------------

void RoomSimCore::HandleSignal(Received& r) {
  r.cmd = static_cast<uint32_t>(r.head.Uint(2));
  r.seq = static_cast<uint32_t>(r.head.Uint(1));
  r.tinyid = r.head.Uint(4);
  if (r.cmd != kAccessQuery) {
    Bad(r, "wrong_port", "signal ports answer " + CmdText(kAccessQuery) +
                             " only, got " + CmdText(r.cmd));
    return;
  }
  Bump("in." + CmdText(r.cmd));
  std::string key;
  int tag_len = 8;
  const Grant* old = nullptr;
  // A public point wins when a head carries both it and a token.
  if (r.head.Has(7)) {
    r.key = "ecdh";
    if (!signal_key_ || !signal_key_->SharedKey(r.head.Bytes(7), &key)) {
      Bad(r, "bad_key", "client public key does not decode");
      return;
    }
  } else if (r.head.Has(3)) {
    r.key = "token";
    auto it = grants_by_token_.find(r.head.Bytes(3));
    if (it == grants_by_token_.end()) {
      Bad(r, "unknown_token", "token not issued here");
      // No shared key exists for an unknown token, so this answer goes out unsealed; the empty key
      // tells AnswerSignal to leave it in clear.
      AnswerSignal(r, "signal", r.cmd + 1, 0, Tree(), std::string(), 0,
                   "none", kErrorUnknownToken, "token unknown");
      return;
    }
    // The token path is sealed with the room key and tag length of the grant that issued the
    // token.
    old = it->second.get();
    key = old->room_key;
    tag_len = old->tag_len;
  } else {
    Bad(r, "bad_query", "neither key exchange nor token");
    AnswerSignal(r, "signal", r.cmd + 1, 0, Tree(), std::string(), 0, "none",
                 kErrorBadQuery, "neither public key nor token");
    return;
  }
  // No answer here, so the client sees a timeout.
  if (!OpenFrame(&r.frame, key, tag_len)) {
    Bad(r, "decrypt_failed", "body does not open");
    return;
  }
  if (!Tree::Decode(r.frame.body, &r.body)) {
    Bad(r, "bad_frame", "body does not decode");
    return;
  }
  Log("in", r.server, r.proto, r.local, r.peer, r.cmd, r.seq, r.tinyid, r.key,
      true, std::string(), &r.head, &r.body);

  // Checked after opening, so the refusal can be sealed with the old key. A tinyid that matches
  // leaves expiry as the only cause, which is how the two errors are told apart.
  if (old && (old->tinyid != r.tinyid || old->expiry_ms <= now_())) {
    const bool expired = old->tinyid == r.tinyid;
    AnswerSignal(r, "signal", r.cmd + 1, 0, Tree(), key, tag_len, r.key,
                 expired ? kErrorTokenExpired : kErrorUnknownToken,
                 expired ? "token expired" : "token of another tinyid");
    return;
  }

  auto grant = std::make_unique<Grant>();
  // A token keeps its tinyid and user; every key exchange gets a new tinyid, even for the same
  // user name. App and room come from this query, so a token can lead to another room.
  grant->tinyid = old ? old->tinyid : next_tinyid_++;
  grant->user_id = old ? old->user_id : r.body.Bytes(11);
  grant->app_id = static_cast<uint32_t>(r.body.Uint(1));
  grant->room_id = static_cast<uint32_t>(r.body.Uint(2));
  Tree answer;
  if (grant->room_id == 0 && r.body.Has(9)) {
    // A room named by text gets a number of its own, stable per name.
    static_assert(sizeof(uint32_t) == 4);
    // 32-bit FNV-1a, where unsigned wrap-around is part of the hash. The name "a" hashes to
    // 3826002220 and becomes room 1002220. Results lie between 1000000 and 1999999, and two names
    // may share a number.
    uint32_t h = 2166136261u;
    for (unsigned char c : r.body.Bytes(9))
      h = (h ^ c) * 16777619u;
    grant->room_id = 1000000u + h % 1000000u;
    answer.AddVarint(3, grant->room_id);
  }
  grant->token = HexEncode(RandomBytes(16));
  grant->enter_key = HexEncode(RandomBytes(16));
  grant->room_key = RandomBytes(16);
  grant->tag_len = options_.tag_len;
  grant->expiry_ms = now_() + options_.token_validity_s * 1000;

  answer.AddBytes(1, grant->enter_key);
  for (int i = 1; i <= AccessCount(); ++i) {
    // Killed servers aren't offered, so a client that asks again is led to a live one. With all of
    // them down the list is empty.
    if (!IsAccessAlive(i))
      continue;
    Tree entry;
    entry.AddVarint(1, PackIp(options_.ip));
    entry.AddVarint(2, AccessEndpoint(i).port);
    entry.AddVarint(3, r.proto == Proto::kTcp ? 1 : 0);
    answer.AddTree(2, entry);
  }
  answer.AddVarint(4, options_.server_type);
  // Inverted: 0 announces encryption. It covers the access servers only; signal and configuration
  // frames are sealed either way.
  answer.AddVarint(5, options_.encryption ? 0 : 1);
  answer.AddBytes(6, HexEncode(grant->room_key));
  answer.AddVarint(7, static_cast<uint64_t>(grant->tag_len));
  answer.AddBytes(8, grant->token);
  answer.AddVarint(9, static_cast<uint64_t>(options_.token_validity_s));
  answer.AddVarint(11, PackIp(r.peer.ip));

  const uint64_t tinyid = grant->tinyid;
  // `grant` is empty after the move below, so the plain pointer is taken first. The map by token
  // owns the grant and the map by tinyid only points to it, so erasing a token would also need
  // care for the other map.
  Grant* raw = grant.get();
  grants_by_tinyid_[tinyid] = raw;
  grants_by_token_[raw->token] = std::move(grant);
  // Sealed with the key of the query, because the client learns the new room key only from this
  // body.
  AnswerSignal(r, "signal", r.cmd + 1, tinyid, std::move(answer), key,
               tag_len, r.key);
}

// Serves the configuration query. The token in the clear head finds the room key, so only a client
// that went through the access query gets configuration.
void RoomSimCore::HandleConfig(Received& r) {
  r.cmd = static_cast<uint32_t>(r.head.Uint(2));
  r.seq = static_cast<uint32_t>(r.head.Uint(1));
  r.tinyid = r.head.Uint(4);
  if (r.cmd != kConfigQuery) {
    Bad(r, "wrong_port", "configuration ports answer " +
                             CmdText(kConfigQuery) + " only, got " +
                             CmdText(r.cmd));
    return;
  }
  Bump("in." + CmdText(r.cmd));
  r.key = "room";
  const Grant* grant = nullptr;
  auto it = grants_by_token_.find(r.head.Bytes(3));
  if (it != grants_by_token_.end()) {
    grant = it->second.get();
  } else {
    Bad(r, "unknown_token", "token not issued here");
    AnswerSignal(r, "config", r.cmd + 1, r.tinyid, Tree(), std::string(), 0,
                 "none", kErrorUnknownToken, "token unknown");
    return;
  }
  if (!OpenFrame(&r.frame, grant->room_key, grant->tag_len)) {
    Bad(r, "decrypt_failed", "body does not open");
    return;
  }
  if (!Tree::Decode(r.frame.body, &r.body)) {
    Bad(r, "bad_frame", "body does not decode");
    return;
  }
  Log("in", r.server, r.proto, r.local, r.peer, r.cmd, r.seq, r.tinyid, r.key,
      true, std::string(), &r.head, &r.body);
  Tree answer;
  // A tree set in the options replaces the built-in one completely; nothing is merged.
  if (options_.config_answer) {
    answer = *options_.config_answer;
  } else {
    answer.AddTree(1, Tree().AddVarint(1, 1).AddVarint(6, 1));
    answer.AddTree(2, Tree().AddVarint(11, 300).AddVarint(12, 1600));
    answer.AddTree(3, Tree().AddVarint(1, 1).AddVarint(4, 0));
    answer.AddTree(4, Tree().AddVarint(9, 6));
    answer.AddTree(5, Tree().AddVarint(1, 4).AddVarint(2, 0));
    answer.AddTree(6, Tree().AddVarint(1, 0));
    answer.AddTree(8, Tree().AddVarint(1, 0));
  }
  AnswerSignal(r, "config", r.cmd + 1, grant->tinyid, std::move(answer),
               grant->room_key, grant->tag_len, "room");
}

// Sends a signal or configuration answer after applying at most one rule. Rules are looked up by
// the command of the query, so one for 0x3001 changes the 0x3002 answer.
void RoomSimCore::AnswerSignal(Received& r, const std::string& server,
                               uint32_t cmd, uint64_t tinyid, Tree body,
                               const std::string& key, int tag_len,
                               const char* key_kind, int32_t error,
                               const std::string& reason) {
  std::optional<Rule> rule = TakeRule(server, r.cmd);
  if (rule && rule->silent) {
    Log("out", server, r.proto, r.local, r.peer, cmd, r.seq, tinyid, key_kind,
        false, "silent by rule", nullptr, nullptr);
    return;
  }
  Tree head;
  head.AddVarint(1, r.seq).AddVarint(2, cmd).AddVarint(4, tinyid);
  // A rule's error replaces any error already decided and drops the normal body.
  if (rule && rule->error) {
    error = *rule->error;
    head.AddInt(5, error);
    if (!rule->reason.empty())
      head.AddBytes(6, rule->reason);
    if (rule->overload_s)
      head.AddVarint(8, rule->overload_s);
    body = Tree();
  } else if (error) {
    head.AddInt(5, error);
    head.AddBytes(6, reason);
  }
  // Comes after the error handling, so a rule with both an error and a body sends both.
  if (rule && rule->body)
    body = *rule->body;
  std::string frame = BuildFrame(head.Encode(), body.Encode());
  if (!key.empty() && !SealFrame(&frame, key, tag_len)) {
    Bump("seal_failed");
    return;
  }
  Endpoint local = r.local;
  // UDP only: a TCP answer has to leave through the connection the query came in on.
  if (rule && rule->from_port && r.proto == Proto::kUdp)
    local.port = rule->from_port;
  const int64_t delay = rule ? rule->delay_ms : 0;
  Bump("out." + CmdText(cmd));
  Log("out", server, r.proto, local, r.peer, cmd, r.seq, tinyid, key_kind,
      true, std::string(), &head, &body);
  Queue(local, r.peer, r.proto, frame, delay);
  // The same sealed bytes twice, due at the same time.
  if (rule && rule->dup)
    Queue(local, r.peer, r.proto, frame, delay);
}

// --- access servers --------------------------------------------------------

void RoomSimCore::HandleAccess(Received& r, int index) {
  const int32_t type = r.head.Int32(1);
  Tree header;
  // The header of type n is in field n + 1, so type 1 uses field 2 and type 5 uses field 6.
  if (type < 1 || type > 5 || !r.head.Sub(static_cast<uint32_t>(type) + 1,
                                          &header)) {
    Bad(r, "bad_frame", "head type " + std::to_string(type) +
                            " without its header");
    return;
  }
  // Channel messages number their header fields differently from the other types, hence the two
  // sets of field numbers.
  const bool channel = type == 5;
  r.cmd = static_cast<uint32_t>(header.Uint(channel ? 3 : 2));
  r.seq = static_cast<uint32_t>(header.Uint(channel ? 2 : 1));
  r.tinyid = header.Uint(channel ? 4 : 3);
  Bump("in." + CmdText(r.cmd));

  // The key: the grant of the enter request's token, else the session's.
  Session* s = FindSession(r.tinyid);
  std::string key;
  int tag_len = 0;
  // An enter has no session yet, so its token supplies the key. The token must belong to the
  // tinyid in the header, otherwise one user could enter with another's grant.
  if (type == 1 && r.cmd == 0x2001) {
    auto it = grants_by_token_.find(header.Bytes(8));
    if (it == grants_by_token_.end() || it->second->tinyid != r.tinyid) {
      Bad(r, "unknown_session", "enter with an unknown token");
      AnswerAccess(r, index, nullptr, header, 0x2002, 2, Tree(),
                   kErrorEnterRefused, "token unknown");
      return;
    }
    key = it->second->room_key;
    // The session must live on this very server: one entered on access1 gets "unknown_session" and
    // no answer from access2.
    tag_len = it->second->tag_len;
  } else if (s && s->server == index) {
    key = s->key;
    tag_len = s->tag_len;
  } else {
    Bad(r, "unknown_session", "no session for this tinyid");
    return;
  }
  if (options_.encryption) {
    r.key = "room";
    if (!OpenFrame(&r.frame, key, tag_len)) {
      Bad(r, "decrypt_failed", "body does not open");
      return;
    }
  }
  if (!Tree::Decode(r.frame.body, &r.body)) {
    Bad(r, "bad_frame", "body does not decode");
    return;
  }
  Log("in", r.server, r.proto, r.local, r.peer, r.cmd, r.seq, r.tinyid, r.key,
      true, std::string(), &r.head, &r.body);
  {
    // Recorded after opening, so tests see decoded requests only. Acknowledgements are recorded as
    // well, with an empty payload where their command has no field.
    RequestRecord record;
    record.t_ms = now_() - start_ms_;
    record.server = r.server;
    record.cmd = r.cmd;
    record.seq = r.seq;
    record.tinyid = r.tinyid;
    record.header = header;
    const uint32_t field = channel ? 17 : RequestBodyField(r.cmd);
    if (field)
      r.body.Sub(field, &record.payload);
    requests_.push_back(std::move(record));
  }
  if (s) {
    ++s->packets_since_heartbeat;
    // A session follows its client to a new address (NAT rebinding, TCP
    // reconnect).
    if (!(s->peer == r.peer) || s->proto != r.proto) {
      s->peer = r.peer;
      s->proto = r.proto;
      // The relay checks where media comes from, so it has to learn the new address together with
      // the session.
      SyncRelayUser(*s);
    }
  }

  switch (type) {
    case 1:
      if (r.cmd == 0x2001)
        HandleEnter(r, index, header);
      else
        HandleRequest(r, index, *s, header, r.cmd);
      return;
    case 4:
      Bump("ack." + CmdText(r.cmd));
      return;
    case 5:
      HandleChannel(r, index, s, header);
      return;
    default:
      Bad(r, "bad_frame", "head type " + std::to_string(type) +
                              " is the server's to send");
      return;
  }
}

void RoomSimCore::HandleEnter(Received& r, int index, const Tree& header) {
  // HandleAccess has already found this token. Without that check the lookup would insert an empty
  // entry and return null.
  const Grant* grant = grants_by_token_[header.Bytes(8)].get();
  if (header.Bytes(7) != grant->enter_key) {
    AnswerAccess(r, index, nullptr, header, 0x2002, 2, Tree(),
                 kErrorEnterRefused, "enter key does not match");
    return;
  }
  // Entering again ends the old session first, so the others in the room see a leave and then an
  // enter. The erase also destroys the session HandleAccess was holding, which is why it returns
  // right after this call.
  if (Session* old = FindSession(grant->tinyid)) {
    Membership(*old, false);
    EraseSession(grant->tinyid);
  }
  auto session = std::make_unique<Session>();
  // Stays valid after the move into the map, as only the pointer moves and not the session.
  Session& s = *session;
  s.tinyid = grant->tinyid;
  s.user_id = grant->user_id;
  s.app_id = grant->app_id;
  s.room_id = grant->room_id;
  s.room_index = RoomIndexOf(grant->room_id);
  // access1 gives 11, access2 gives 12.
  s.location_id = 10u + static_cast<uint32_t>(index);
  s.server = index;
  s.peer = r.peer;
  s.proto = r.proto;
  s.key = grant->room_key;
  s.tag_len = grant->tag_len;
  sessions_[s.tinyid] = std::move(session);
  SyncRelayUser(s);

  Tree answer;
  answer.AddVarint(2, s.room_index).AddVarint(4, s.location_id);
  // Everyone already in the room, whichever access server they are on; the new user leaves itself
  // out.
  for (const auto& [tinyid, other] : sessions_) {
    if (tinyid == s.tinyid || other->room_id != s.room_id)
      continue;
    Tree user;
    user.AddVarint(1, tinyid).AddBytes(2, other->user_id);
    user.AddVarint(4, other->media_state);
    answer.AddTree(7, user);
  }
  AnswerAccess(r, index, &s, header, 0x2002, 2, std::move(answer));
  Membership(s, true);
}

// Serves the requests of an entered user. Commands with an effect have their own case, a group of
// others gets an empty success answer, and the rest is logged without an answer.
void RoomSimCore::HandleRequest(Received& r, int index, Session& s,
                                const Tree& header, uint32_t cmd) {
  const uint32_t field = RequestBodyField(cmd);
  Tree payload;
  if (field)
    r.body.Sub(field, &payload);
  switch (cmd) {
    case 0x2003: {
      Tree rtt_in, rtt, answer;
      payload.Sub(4, &rtt_in);
      // Returns the client's own send time, with 0 as the time held, so the client can subtract it
      // on arrival. Field 3 gives the server time that the client returns in its next heartbeat.
      rtt.AddVarint(1, rtt_in.Uint(3)).AddVarint(2, 0);
      rtt.AddVarint(3, static_cast<uint64_t>(now_()));
      answer.AddTree(2, rtt);
      // Includes this heartbeat, as HandleAccess counted it before coming here. With no other
      // packet since the enter, the value is 1.
      answer.AddVarint(3, static_cast<uint64_t>(s.packets_since_heartbeat));
      answer.AddVarint(4, static_cast<uint64_t>(s.packets_since_heartbeat));
      s.packets_since_heartbeat = 0;
      AnswerAccess(r, index, &s, header, 0x2004, 3, std::move(answer));
      return;
    }
    case 0x200D: {
      // Answered first, since sealing and addressing need the session that is erased below.
      AnswerAccess(r, index, &s, header, 0x200E, 8, Tree());
      // Copied because `s` no longer exists when the host list goes out.
      const uint64_t tinyid = s.tinyid;
      const uint32_t room = s.room_id;
      Membership(s, false);
      EraseSession(tinyid);
      HostPush(room);
      return;
    }
    case 0x210C: {
      Tree answer;
      // The room's own sync sequence, never below the one asked with.
      answer.AddVarint(1, std::max<uint64_t>(payload.Uint(1), sync_seq_))
          .AddVarint(2, 0);
      for (const auto& [tinyid, other] : sessions_) {
        if (tinyid == s.tinyid || other->room_id != s.room_id)
          continue;
        Tree state;
        state.AddVarint(1, tinyid).AddBytes(3, other->user_id);
        state.AddVarint(4, other->media_state).AddVarint(5, 1);
        answer.AddTree(3, state);
      }
      AnswerAccess(r, index, &s, header, 0x210D, 30, std::move(answer));
      return;
    }
    case 0x2015: {
      // The client's own entry is its media state; a request naming anyone
      // else, or no one, is its whole subscription list.
      std::vector<std::pair<uint64_t, uint32_t>> entries;
      // Separates the two uses of this command. An entry for the user itself with 0x9 only sets
      // its media state; an entry for another user with 0x9 asks for that user's streams 1 and 2
      // and drops every other subscription; an empty list drops all of them.
      bool own_only = true;
      std::set<std::pair<uint64_t, uint8_t>> wanted;
      for (const Tree& entry : payload.Subs(1)) {
        const uint64_t tinyid = entry.Uint(1);
        const uint32_t bits = static_cast<uint32_t>(entry.Uint(4));
        entries.emplace_back(tinyid, bits);
        if (tinyid == s.tinyid) {
          s.media_state = bits;
          continue;
        }
        own_only = false;
        for (const auto& [bit, stream] : kSubscribeStreams) {
          if (bits & bit)
            wanted.emplace(tinyid, stream);
        }
      }
      if (!own_only || entries.empty()) {
        relay_->NoteSubscribeRequest(s.tinyid, entries);
        // Removes what is no longer wanted, then adds the new list. SubscriptionsOf returns a set
        // of its own, so unsubscribing inside the loop doesn't disturb it.
        for (const auto& [sender, stream] : relay_->SubscriptionsOf(s.tinyid)) {
          if (!wanted.count({sender, stream}))
            relay_->Subscribe(s.tinyid, sender, stream, false);
        }
        for (const auto& [sender, stream] : wanted)
          relay_->Subscribe(s.tinyid, sender, stream, true);
      }
      AnswerAccess(r, index, &s, header, 0x2016, 19, Tree());
      // A changed media state has to reach the room; the list goes out even when only
      // subscriptions changed.
      HostPush(s.room_id);
      return;
    }
    case 0x2011: {
      Tree answer;
      for (const auto& [tinyid, other] : sessions_) {
        if (tinyid == s.tinyid || other->room_id != s.room_id ||
            !other->media_state) {
          continue;
        }
        answer.AddTree(4, Tree().AddVarint(1, tinyid).AddVarint(2, 0)
                              .AddVarint(3, 0));
      }
      AnswerAccess(r, index, &s, header, 0x2012, 16, std::move(answer));
      return;
    }
    case 0x200F: {
      // A packet still in the relay's cache is resent as 1014 (state 1);
      // any other one cannot be (state 0) and, as a relay does for what
      // its uplink lost, is asked of the publisher (0x2106), whose resend
      // comes through the relay like any other packet.
      Tree answer;
      // Grouped by publisher, so missing packets of several streams become one push per publisher.
      std::map<uint64_t, Tree> asked;  // publisher -> its 0x2106 payload
      for (const Tree& req : payload.Subs(1)) {
        Tree entry;
        entry.AddVarint(1, req.Uint(1)).AddVarint(2, req.Uint(2));
        Tree missing;
        missing.AddVarint(1, req.Uint(1)).AddVarint(2, req.Uint(2));
        bool any_missing = false;
        for (uint64_t seq : req.Uints(3)) {
          // Asked one sequence at a time, because the relay returns only a number found and the
          // answer needs a state per packet. With 5, 6 and 7 asked and only 6 cached, 6 gets state
          // 1 and 5 and 7 go into `missing`.
          const int resent = relay_->Resend(
              s.tinyid, req.Uint(1), static_cast<uint8_t>(req.Uint(2)),
              {static_cast<uint32_t>(seq)});
          entry.AddTree(3, Tree().AddVarint(1, seq).AddVarint(2, resent));
          if (!resent) {
            missing.AddVarint(3, seq);
            any_missing = true;
          }
        }
        answer.AddTree(1, entry);
        if (any_missing && options_.ask_publisher)
          asked[req.Uint(1)].AddTree(1, missing);
      }
      AnswerAccess(r, index, &s, header, 0x2010, 14, std::move(answer));
      for (const auto& [publisher, request] : asked) {
        Session* p = FindSession(publisher);
        // The publisher must still be in the same room, and a user is never asked for its own
        // packets.
        if (p && p != &s && p->room_id == s.room_id)
          SendPush(*p, 0x2106, 15, request, std::nullopt, 1, {});
      }
      return;
    }
    case 0x200B: {
      AnswerAccess(r, index, &s, header, 0x200C, 7, Tree());
      // A set, so a publisher named in both lists gets one push. Each of them receives the whole
      // request payload.
      std::set<uint64_t> publishers;
      for (const Tree& e : payload.Subs(2))
        publishers.insert(e.Uint(1));
      for (const Tree& e : payload.Subs(3))
        publishers.insert(e.Uint(1));
      for (uint64_t tinyid : publishers) {
        Session* p = FindSession(tinyid);
        if (p && p->room_id == s.room_id)
          SendPush(*p, 0x2104, 11, payload, std::nullopt, 1, {});
      }
      return;
    }
    default:
      break;
  }
  // Odd commands are requests and even ones their answers. Being in the range isn't enough: 0x201F
  // passes this test but has no body field and stays unserved.
  const bool plain_ok = cmd == 0x2005 || cmd == 0x2007 || cmd == 0x2009 ||
                        cmd == 0x201B || cmd == 0x201D || cmd == 0x203D ||
                        (cmd >= 0x2017 && cmd <= 0x2037 && (cmd & 1));
  if (!plain_ok || !field) {
    // A second transcript line for the same packet: it was decoded well, but nothing here answers
    // it.
    Log("in", r.server, r.proto, r.local, r.peer, cmd, r.seq, r.tinyid,
        r.key, false, "command not served", nullptr, nullptr);
    Bump("unserved");
    return;
  }
  if (cmd == 0x2033) {
    // The start answer carries the task id in a field of its own.
    Tree answer;
    // Borrows the push counter for a unique task number, so push sequences skip that value.
    answer.AddBytes(1, "task-" + std::to_string(next_push_seq_++));
    AnswerAccess(r, index, &s, header, 0x2034, 45, std::move(answer));
    return;
  }
  AnswerAccess(r, index, &s, header, cmd + 1, field, Tree());
}

// A user's custom message (0x2401) is confirmed to the sender with 0x2402 and passed to the others
// in the room as 0x2403. Their 0x2404 replies come through here as well and are only counted.
void RoomSimCore::HandleChannel(Received& r, int index, Session* s,
                                const Tree& header) {
  if (!s) {
    Bump("unknown_session");
    return;
  }
  if (r.cmd == 0x2404) {
    Bump("ack." + CmdText(r.cmd));
    return;
  }
  if (r.cmd != 0x2401) {
    Bump("unserved");
    return;
  }
  // A silent rule stops the message completely, with neither answer nor forwarding. An error rule
  // changes only the result in the answer; the message still reaches the room.
  std::optional<Rule> rule = TakeRule(r.server, r.cmd);
  if (rule && rule->silent)
    return;
  Tree answer_header;
  answer_header.AddVarint(1, header.Uint(1)).AddVarint(2, r.seq);
  answer_header.AddVarint(3, 0x2402).AddVarint(4, s->tinyid);
  answer_header.AddVarint(6, s->room_index).AddVarint(11, header.Uint(11));
  answer_header.AddInt(100, rule && rule->error ? *rule->error : 0);
  Tree head;
  head.AddInt(1, 5).AddTree(6, answer_header);
  Tree body;
  body.AddVarint(1, s->app_id);
  SendToSession(*s, BuildFrame(head.Encode(), body.Encode()), 0x2402, r.seq,
                head, body, rule ? rule->delay_ms : 0);
  Tree message;
  r.body.Sub(17, &message);
  for (auto& [tinyid, other] : sessions_) {
    if (tinyid == s->tinyid || other->room_id != s->room_id)
      continue;
    // Stream id, stream sequence and the two delivery flags pass through unchanged, so receivers
    // can order messages as the sender numbered them.
    SendCustomMessage(*other, s->tinyid, static_cast<uint32_t>(header.Uint(1)),
                      static_cast<uint32_t>(header.Uint(11)), header.Uint(9),
                      header.Uint(10), message);
  }
  (void)index;
}

void RoomSimCore::SendCustomMessage(Session& to, uint64_t from,
                                    uint32_t stream_id, uint32_t stream_seq,
                                    uint64_t reliable, uint64_t ordered,
                                    const Tree& message) {
  Tree push_header;
  // Counts the server's own packets and differs for every receiver, while stream_seq is the
  // sender's number and the same for all.
  const uint32_t seq = next_push_seq_++;
  push_header.AddVarint(1, stream_id).AddVarint(2, seq);
  push_header.AddVarint(3, 0x2403).AddVarint(4, from);
  push_header.AddVarint(6, to.room_index);
  push_header.AddVarint(9, reliable).AddVarint(10, ordered);
  push_header.AddVarint(11, stream_seq);
  Tree push_head;
  push_head.AddInt(1, 5).AddTree(6, push_header);
  Tree push_body;
  push_body.AddVarint(1, to.app_id).AddTree(17, message);
  SendToSession(to, BuildFrame(push_head.Encode(), push_body.Encode()), 0x2403,
                seq, push_head, push_body, 0);
}

// Injects a custom message as if `from` had sent it. Only the receiver needs a session; `from` is
// copied into the header unchecked.
bool RoomSimCore::PushCustomMessage(uint64_t to, uint64_t from,
                                    uint32_t stream_id, uint32_t stream_seq,
                                    bool reliable, bool ordered,
                                    const std::string& data,
                                    std::string* error) {
  Session* s = FindSession(to);
  if (!s) {
    *error = "no_session";
    return false;
  }
  Tree message;
  message.AddBytes(1, data);
  SendCustomMessage(*s, from, stream_id, stream_seq, reliable ? 1 : 0,
                    ordered ? 1 : 0, message);
  return true;
}

// Access counterpart of AnswerSignal, with the same rule handling. `s` is null for a refused
// enter: no session means no key, so that answer goes out in clear with app id 0.
void RoomSimCore::AnswerAccess(Received& r, int index, Session* s,
                               const Tree& header, uint32_t answer_cmd,
                               uint32_t body_field, Tree body, int32_t error,
                               const std::string& reason) {
  const std::string server = "access" + std::to_string(index);
  std::optional<Rule> rule = TakeRule(server, r.cmd);
  if (rule && rule->silent) {
    Log("out", server, r.proto, r.local, r.peer, answer_cmd, r.seq, r.tinyid,
        r.key, false, "silent by rule", nullptr, nullptr);
    return;
  }
  Tree response;
  response.AddVarint(1, r.seq).AddVarint(2, answer_cmd);
  response.AddVarint(3, r.tinyid);
  if (rule && rule->error) {
    error = *rule->error;
    body = Tree();
    response.AddInt(4, error);
    if (!rule->reason.empty())
      response.AddBytes(5, rule->reason);
  } else if (error) {
    response.AddInt(4, error);
    response.AddBytes(5, reason);
  }
  if (rule && rule->body)
    body = *rule->body;
  response.AddVarint(6, PackIp(r.peer.ip)).AddVarint(7, r.peer.port);
  Tree head;
  head.AddInt(1, 2).AddTree(3, response);
  Tree full_body;
  full_body.AddVarint(1, s ? s->app_id : 0);
  // A success without content still carries its empty payload field, which clients look for. Only
  // an error with nothing to add leaves it out.
  if (!(error && body.empty()))
    full_body.AddTree(body_field, body);
  std::string frame = BuildFrame(head.Encode(), full_body.Encode());
  if (options_.encryption && s && !SealFrame(&frame, s->key, s->tag_len)) {
    Bump("seal_failed");
    return;
  }
  Endpoint local = r.local;
  if (rule && rule->from_port && r.proto == Proto::kUdp)
    local.port = rule->from_port;
  const int64_t delay = rule ? rule->delay_ms : 0;
  Bump("out." + CmdText(answer_cmd));
  Log("out", server, r.proto, local, r.peer, answer_cmd, r.seq, r.tinyid,
      s && options_.encryption ? "room" : "none", true, std::string(), &head,
      &full_body);
  Queue(local, r.peer, r.proto, frame, delay);
  if (rule && rule->dup)
    Queue(local, r.peer, r.proto, frame, delay);
  (void)header;
}

// Sends one server push, whole or split. `room_index` overrides the session's index so that tests
// can send a mismatch. Rules don't apply to pushes.
void RoomSimCore::SendPush(Session& s, uint32_t cmd, uint32_t body_field,
                           const Tree& payload,
                           std::optional<uint32_t> room_index, int split,
                           const std::vector<int>& order) {
  const uint32_t seq = next_push_seq_++;
  Tree req;
  req.AddVarint(1, seq).AddVarint(2, cmd).AddVarint(3, s.tinyid);
  req.AddVarint(4, s.room_id).AddVarint(5, room_index.value_or(s.room_index));
  Tree head;
  head.AddInt(1, 3).AddTree(4, req);
  Tree body;
  if (body_field) {
    body.AddVarint(1, s.app_id).AddTree(body_field, payload);
  } else {
    body = payload;
    // With no known field the caller's tree is the whole body; the app id is added only if the
    // caller gave none.
    if (!body.Has(1))
      body.AddVarint(1, s.app_id);
  }
  const std::string frame = BuildFrame(head.Encode(), body.Encode());
  if (split <= 1) {
    SendToSession(s, frame, cmd, seq, head, body, 0);
    return;
  }
  // The inner frame travels in clear inside the pieces.
  Log("event", "access" + std::to_string(s.server), s.proto,
      AccessEndpoint(s.server), s.peer, cmd, seq, s.tinyid, "none", true,
      "split into " + std::to_string(split) + " pieces", &head, &body);
  const uint32_t group = next_group_++;
  // Rounded up, so the pieces cover the frame: 250 bytes in 3 pieces gives 84, 84 and 82.
  const size_t piece = (frame.size() + static_cast<size_t>(split) - 1) /
                       static_cast<size_t>(split);
  for (size_t n = 0; n < static_cast<size_t>(split); ++n) {
    // order[n] is the piece sent in place n, so {2, 0, 1} sends the last piece first. It must hold
    // each index once, which Push checks.
    const int i = order.empty() ? static_cast<int>(n) : order[n];
    const size_t at = static_cast<size_t>(i) * piece;
    Tree sub;
    sub.AddVarint(1, group).AddVarint(2, static_cast<uint64_t>(split));
    sub.AddVarint(3, static_cast<uint64_t>(i));
    // Rounding up can use the frame up early: 5 bytes in 4 pieces makes 2 per piece, and the piece
    // at offset 6 is empty. It is sent anyway, as the receiver waits for the full number.
    sub.AddBytes(4, at < frame.size() ? frame.substr(at, piece) : "");
    // Each piece is a push with its own sequence and seal. Split 1 ends the recursion after one
    // level.
    SendPush(s, 0x2300, 13, sub, room_index, 1, {});
  }
}

// Last step for pushes and channel messages: seals with the session's key and sends from its
// access server to the client's latest address.
void RoomSimCore::SendToSession(Session& s, const std::string& frame,
                                uint32_t cmd, uint32_t seq, const Tree& head,
                                const Tree& body, int64_t delay_ms) {
  std::string bytes = frame;
  if (options_.encryption && !SealFrame(&bytes, s.key, s.tag_len)) {
    Bump("seal_failed");
    return;
  }
  const Endpoint local = AccessEndpoint(s.server);
  Bump("out." + CmdText(cmd));
  Log("out", "access" + std::to_string(s.server), s.proto, local, s.peer, cmd,
      seq, s.tinyid, options_.encryption ? "room" : "none", true,
      std::string(), &head, &body);
  Queue(local, s.peer, s.proto, std::move(bytes), delay_ms);
}

void RoomSimCore::Queue(const Endpoint& local, const Endpoint& peer,
                        Proto proto, std::string bytes, int64_t delay_ms) {
  OutPacket p;
  p.local = local;
  p.peer = peer;
  p.proto = proto;
  p.bytes = std::move(bytes);
  // Absolute time on the clock of now_(); a negative delay counts as none.
  p.due_ms = now_() + std::max<int64_t>(0, delay_ms);
  outbox_.emplace(p.due_ms, std::move(p));
}

// Hands over everything due up to and including now_ms, in order of due time.
std::vector<OutPacket> RoomSimCore::TakeDue(int64_t now_ms) {
  std::vector<OutPacket> due;
  auto end = outbox_.upper_bound(now_ms);
  for (auto it = outbox_.begin(); it != end; ++it)
    due.push_back(std::move(it->second));
  outbox_.erase(outbox_.begin(), end);
  // Relay times count from the start.
  std::vector<OutPacket> media = relay_->TakeDue(now_ms - start_ms_);
  if (!media.empty()) {
    for (OutPacket& p : media) {
      // With a start at 5000, a media packet due at relay time 120 is due at 5120 here.
      p.due_ms += start_ms_;
      due.push_back(std::move(p));
    }
    // A stable sort keeps packets with equal times in their order, signal before media.
    std::stable_sort(due.begin(), due.end(),
                     [](const OutPacket& a, const OutPacket& b) {
                       return a.due_ms < b.due_ms;
                     });
  }
  return due;
}

// Earliest due time of both queues, or -1 when nothing waits. The relay's time is moved to this
// clock before the comparison.
int64_t RoomSimCore::NextDueMs() const {
  int64_t next = outbox_.empty() ? -1 : outbox_.begin()->first;
  const int64_t media = relay_->NextDueMs();
  if (media >= 0 && (next < 0 || media + start_ms_ < next))
    next = media + start_ms_;
  return next;
}

// Tells the others in the room that `s` entered or left. It reads the session, so a leave has to
// be announced before the erase.
void RoomSimCore::Membership(Session& s, bool enter) {
  // One counter for all rooms: the numbers a client sees always rise but may have gaps.
  ++sync_seq_;
  for (auto& [tinyid, other] : sessions_) {
    if (tinyid == s.tinyid || other->room_id != s.room_id)
      continue;
    Tree state;
    state.AddVarint(1, s.tinyid).AddVarint(2, sync_seq_);
    state.AddBytes(3, s.user_id).AddVarint(4, s.media_state);
    state.AddVarint(5, enter ? 1 : 2);
    Tree sync;
    sync.AddTree(1, state).AddVarint(2, sync_seq_);
    SendPush(*other, 0x2108, 20, sync, std::nullopt, 1, {});
  }
}

// The relay reports a stream of a user; the first report of a kind marks it as published and
// announces it to the room.
void RoomSimCore::OnStreamPublished(uint64_t tinyid, uint8_t stream) {
  // Published bits by stream: audio 0x8, big 0x1, small 0x2, sub 0x4,
  // custom data 0x100.
  uint32_t bit = 0;
  switch (stream) {
    case 1: bit = 0x8; break;
    case 2: bit = 0x1; break;
    case 3: bit = 0x2; break;
    case 7: bit = 0x4; break;
    case 4: bit = 0x100; break;
    default: return;
  }
  Session* s = FindSession(tinyid);
  // Later reports of a stream already marked stop here, so the room isn't flooded with lists.
  if (!s || (s->media_state & bit))
    return;
  s->media_state |= bit;
  HostPush(s->room_id);
  // Sent once, to the publisher alone, when this call has just set its audio bit.
  if (bit == 0x8 && options_.audio_qos) {
    const AudioQos& q = *options_.audio_qos;
    Tree audio;
    audio.AddVarint(1, 1).AddVarint(2, q.bitrate_bps).AddVarint(3, q.frame_ms)
        .AddVarint(4, q.fec_pct).AddVarint(5, q.fec_depth)
        .AddVarint(6, q.arq_bps).AddVarint(8, q.pacing_bps);
    SendPush(*s, 0x2100, 9, Tree().AddTree(1, audio), std::nullopt, 1, {});
  }
}

// Sends the full list of publishing users to everyone in the room, publishers included. It is a
// complete state and not a change, so an empty list means nobody publishes.
void RoomSimCore::HostPush(uint32_t room_id) {
  Tree list;
  for (const auto& [tinyid, s] : sessions_) {
    if (s->room_id != room_id || !s->media_state)
      continue;
    Tree user;
    user.AddVarint(1, tinyid).AddBytes(2, s->user_id);
    user.AddVarint(4, s->media_state);
    list.AddTree(1, user);
  }
  for (auto& [tinyid, s] : sessions_) {
    if (s->room_id == room_id)
      SendPush(*s, 0x2102, 10, list, std::nullopt, 1, {});
  }
}

void RoomSimCore::SyncRelayUser(const Session& s) {
  RelayUser u;
  u.tinyid = s.tinyid;
  // Clients write the room index they entered with into the UDT header's
  // room field.
  u.room_id = s.room_index;
  // Left empty without encryption, which makes the relay pass packets in clear.
  if (options_.encryption)
    u.key = s.key;
  u.tag_len = s.tag_len;
  u.local = AccessEndpoint(s.server);
  u.peer = s.peer;
  u.proto = s.proto;
  relay_->SetUser(u);
}

// Session and relay user have to go together, or the relay would keep forwarding for someone who
// left. The tinyid is taken by value, since the first line can destroy the session it was read
// from.
void RoomSimCore::EraseSession(uint64_t tinyid) {
  sessions_.erase(tinyid);
  relay_->RemoveUser(tinyid);
}

// The pointer holds until that session is erased; adding other sessions doesn't move it.
RoomSimCore::Session* RoomSimCore::FindSession(uint64_t tinyid) {
  auto it = sessions_.find(tinyid);
  return it == sessions_.end() ? nullptr : it->second.get();
}

uint32_t RoomSimCore::RoomIndexOf(uint32_t room_id) {
  auto it = room_indexes_.find(room_id);
  if (it != room_indexes_.end())
    return it->second;
  // Handed out in order of first use: the first room gets 100, the next 101. An index is kept for
  // the whole run, so a room entered again has the same one.
  const uint32_t index = 100u + static_cast<uint32_t>(room_indexes_.size());
  room_indexes_[room_id] = index;
  return index;
}

// --- control ---------------------------------------------------------------

void RoomSimCore::AddRule(const Rule& rule) {
  rules_.push_back(rule);
}

std::optional<Rule> RoomSimCore::TakeRule(const std::string& server,
                                          uint32_t cmd) {
  // The first rule that matches wins, so several rules for one command act in the order they were
  // added.
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->server != server || it->cmd != cmd)
      continue;
    // Copied before the erase below, which ends the stored one.
    Rule rule = *it;
    // A count of 2 acts on two answers and is removed with the second. A rule that starts at 0 is
    // never used up.
    if (it->count > 0 && --it->count == 0)
      rules_.erase(it);
    Bump("rule." + server + "." + CmdText(cmd));
    return rule;
  }
  return std::nullopt;
}

// Sends a push on behalf of a test. All arguments are checked before the first packet, so a false
// return has sent nothing.
bool RoomSimCore::Push(uint64_t tinyid, uint32_t cmd, const Tree& body,
                       std::optional<uint32_t> room_index, int split,
                       const std::vector<int>& order, std::string* error) {
  if (split < 1 || split > 64) {
    *error = "split_out_of_range";
    return false;
  }
  if (!order.empty()) {
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, a valid order reads 0, 1, 2 and so on: {2, 0, 1} passes for 3 pieces, {0, 0, 2}
    // doesn't.
    bool ok = static_cast<int>(sorted.size()) == split;
    for (int i = 0; ok && i < split; ++i)
      ok = sorted[static_cast<size_t>(i)] == i;
    if (!ok) {
      *error = "order_not_a_permutation";
      return false;
    }
  }
  std::vector<Session*> targets;
  for (auto& [id, s] : sessions_) {
    // tinyid 0 addresses every session, in all rooms.
    if (tinyid == 0 || id == tinyid)
      targets.push_back(s.get());
  }
  if (targets.empty()) {
    *error = "no_session";
    return false;
  }
  for (Session* s : targets)
    SendPush(*s, cmd, PushBodyField(cmd), body, room_index, split, order);
  return true;
}

// Only sends the push; the session stays until the client quits, enters again or its server is
// killed.
bool RoomSimCore::Kick(uint64_t tinyid, int32_t code,
                       const std::string& reason, std::string* error) {
  Tree body;
  body.AddInt(1, code).AddBytes(2, reason);
  return Push(tinyid, 0x210A, body, std::nullopt, 1, {}, error);
}

bool RoomSimCore::Redirect(uint64_t tinyid, int32_t code,
                           const std::string& reason, std::string* error) {
  Tree body;
  body.AddInt(1, code).AddBytes(2, reason);
  return Push(tinyid, 0x2112, body, std::nullopt, 1, {}, error);
}

// Acts like a crash: the sessions vanish without a push to anyone. Grants stay, so clients can
// enter elsewhere with the token they have.
void RoomSimCore::KillAccess(int index) {
  if (index < 1 || index > AccessCount())
    return;
  access_alive_[static_cast<size_t>(index - 1)] = false;
  // Collected first, because EraseSession changes the map this loop walks.
  std::vector<uint64_t> gone;
  for (auto& [tinyid, s] : sessions_) {
    if (s->server == index)
      gone.push_back(tinyid);
  }
  for (uint64_t tinyid : gone)
    EraseSession(tinyid);
  Event("kill", "access" + std::to_string(index) + " sessions=" +
                    std::to_string(gone.size()));
}

// Brings the server back empty; its former users have to enter again.
void RoomSimCore::RestartAccess(int index) {
  if (index < 1 || index > AccessCount())
    return;
  access_alive_[static_cast<size_t>(index - 1)] = true;
  Event("restart", "access" + std::to_string(index));
}

bool RoomSimCore::IsAccessAlive(int index) const {
  return index >= 1 && index <= AccessCount() &&
         access_alive_[static_cast<size_t>(index - 1)];
}

bool RoomSimCore::Silence(const std::string& target, bool on) {
  // An access name is turned into its number and back, and has to come out the same: "access2"
  // passes, "access02" and "access2x" don't.
  const bool known = target == "signal-udp" || target == "signal-tcp" ||
                     target == "signal" || target == "config" ||
                     (target.rfind("access", 0) == 0 && target.size() > 6 &&
                      ServerAt(AccessEndpoint(atoi(target.c_str() + 6))) ==
                          target);
  if (!known)
    return false;
  if (on)
    silenced_.insert(target);
  else
    silenced_.erase(target);
  Event(on ? "silence" : "unsilence", target);
  return true;
}

bool RoomSimCore::IsSilenced(const std::string& server, Proto proto) const {
  if (silenced_.count(server))
    return true;
  // The "-udp" and "-tcp" targets silence a transport on both the signal and the configuration
  // ports, while plain "signal" covers the signal ports alone, over either transport.
  if (server == "signal" || server == "config") {
    return silenced_.count(proto == Proto::kUdp ? "signal-udp"
                                                : "signal-tcp") > 0;
  }
  return false;
}

int64_t RoomSimCore::Count(const std::string& key) const {
  // A counter never bumped reads as 0 and isn't created by asking.
  auto it = counters_.find(key);
  return it == counters_.end() ? 0 : it->second;
}

int64_t RoomSimCore::CountCmd(bool in, uint32_t cmd) const {
  return Count(std::string(in ? "in." : "out.") + CmdText(cmd));
}

std::vector<uint64_t> RoomSimCore::SessionTinyids() const {
  std::vector<uint64_t> ids;
  for (const auto& [id, s] : sessions_)
    ids.push_back(id);
  return ids;
}

// --- transcript ------------------------------------------------------------

void RoomSimCore::Bad(const Received& r, const std::string& counter,
                      const std::string& why) {
  Bump(counter);
  Log("in", r.server.empty() ? "none" : r.server, r.proto, r.local, r.peer,
      r.cmd, r.seq, r.tinyid, r.key, false, counter + ": " + why,
      r.head.empty() ? nullptr : &r.head, nullptr);
}

void RoomSimCore::Event(const std::string& what, const std::string& detail) {
  if (!transcript_)
    return;
  std::string line = "{\"t_ms\":" + std::to_string(now_() - start_ms_) +
                     ",\"dir\":\"event\",\"event\":" + JsonQuote(what) +
                     ",\"detail\":" + JsonQuote(detail) + "}";
  transcript_(line);
}

// Returns copies, in order of arrival, which stay valid while further requests come in.
std::vector<RequestRecord> RoomSimCore::RequestsOf(uint32_t cmd) const {
  std::vector<RequestRecord> out;
  for (const RequestRecord& r : requests_) {
    if (r.cmd == cmd)
      out.push_back(r);
  }
  return out;
}

// Writes one JSON object per call and does nothing without a transcript sink. Callers pass trees
// and not sealed bytes, so the transcript stays readable under encryption.
void RoomSimCore::Log(const char* dir, const std::string& server, Proto proto,
                      const Endpoint& local, const Endpoint& peer,
                      uint32_t cmd, uint32_t seq, uint64_t tinyid,
                      const char* key, bool ok, const std::string& why,
                      const Tree* head, const Tree* body) {
  if (!transcript_)
    return;
  const bool signal = server == "signal" || server == "config";
  // Signal and access heads keep their secrets at different paths, so the server kind picks the
  // predicate. Bodies hold marked secrets only in the access query and its answer.
  SecretPredicate head_secret = signal ? SecretSignalHead : SecretAccessHead;
  SecretPredicate body_secret = nullptr;
  if (cmd == kAccessQuery)
    body_secret = SecretQueryBody;
  else if (cmd == kAccessQuery + 1)
    body_secret = SecretAccessAnswer;
  std::string line = "{\"t_ms\":" + std::to_string(now_() - start_ms_);
  line += ",\"dir\":\"" + std::string(dir) + "\"";
  line += ",\"server\":" + JsonQuote(server);
  line += std::string(",\"proto\":\"") +
          (proto == Proto::kTcp ? "tcp" : "udp") + "\"";
  line += ",\"local\":\"" + local.ToString() + "\"";
  line += ",\"peer\":\"" + peer.ToString() + "\"";
  line += ",\"cmd\":\"" + CmdText(cmd) + "\"";
  line += ",\"seq\":" + std::to_string(seq);
  line += ",\"tinyid\":" + std::to_string(tinyid);
  line += ",\"key\":\"" + std::string(key) + "\"";
  line += std::string(",\"ok\":") + (ok ? "true" : "false");
  // The same text is the reason of a failure or a remark on a success, under different names, so a
  // search for "why" finds failures only.
  if (!ok)
    line += ",\"why\":" + JsonQuote(why);
  else if (!why.empty())
    line += ",\"note\":" + JsonQuote(why);
  if (head)
    line += ",\"head\":" + TreeToJson(*head, head_secret);
  if (body)
    line += ",\"body\":" + TreeToJson(*body, body_secret);
  line += "}";
  transcript_(line);
}

}  // namespace room_sim
