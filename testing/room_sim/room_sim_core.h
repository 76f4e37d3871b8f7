// The room servers' stand-in without sockets or threads: the signal server
// (access query 0x3001 on the signal ports, configuration 0x3003 on 9000 and
// 37528) and the access servers "access1".."accessK" (enter, heartbeat,
// membership, media control, custom messages, quit). Packets go in with
// their endpoints and protocol; answers and pushes come out, each due at a
// time of the injected clock. Rules change answers per server and command;
// pushes, kick-outs and redirects are injected; faults kill servers or
// silence ports. Every frame and event can go to a transcript, one JSON
// object a line. Owned by its user and used on one sequence only (the
// socket front end's thread, or a test's).
#ifndef TESTING_ROOM_SIM_ROOM_SIM_CORE_H_
#define TESTING_ROOM_SIM_ROOM_SIM_CORE_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/room_sim/crypto.h"
#include "testing/room_sim/frame.h"
#include "testing/room_sim/impairment.h"
#include "testing/room_sim/wire.h"

namespace room_sim {

class MediaRelay;

enum class Proto { kUdp = 1, kTcp = 2 };

// An IPv4 endpoint; `ip` in host order.
struct Endpoint {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const Endpoint& o) const {
    return ip == o.ip && port == o.port;
  }
  bool operator<(const Endpoint& o) const {
    return ip != o.ip ? ip < o.ip : port < o.port;
  }
  std::string ToString() const;
  static bool Parse(std::string_view text, Endpoint* out);
};
std::string IpToString(uint32_t ip);
bool ParseIp(std::string_view text, uint32_t* ip);

// A packet leaving the simulator.
struct OutPacket {
  Endpoint local;
  Endpoint peer;
  Proto proto = Proto::kUdp;
  std::string bytes;
  int64_t due_ms = 0;
};

// The audio part of a streaming-control push (0x2100) an access server
// sends a session when its audio stream first reaches the relay. Bitrate 0
// leaves the sender's own; the FEC fields repeat the 4:1 a call starts with,
// since a ratio of 0 would switch the sender's FEC off.
struct AudioQos {
  uint32_t bitrate_bps = 0;
  uint32_t frame_ms = 20;
  uint32_t fec_pct = 25;
  uint32_t fec_depth = 4;
  uint32_t arq_bps = 0;
  uint32_t pacing_bps = 0;
};
// "BITRATE,FRAME_MS,FEC_PCT,FEC_DEPTH,ARQ_BPS[,PACING_BPS]".
bool ParseAudioQos(std::string_view text, AudioQos* out);

struct SimOptions {
  uint32_t ip = 0x7F000001;
  std::vector<uint16_t> signal_ports = {8000, 8080, 16285, 443, 13275, 23275};
  std::vector<uint16_t> config_ports = {9000, 37528};
  // One port per access server (UDP and TCP); "access1" is the first.
  std::vector<uint16_t> access_ports = {20001};
  int tag_len = 16;
  bool encryption = true;
  // The whole 0x3004 body instead of the built-in sections.
  std::optional<Tree> config_answer;
  int64_t token_validity_s = 7 * 24 * 3600;
  // The access answer's server type: 0 access servers, 1 a proxy.
  uint32_t server_type = 0;
  // The media relay: impairment seed and rules, and whether every user
  // takes every other user's streams.
  uint64_t relay_seed = 1;
  bool forward_all = false;
  std::vector<ImpairRule> impair;
  // Whether a retransmission request for a packet the relay never received
  // is passed to its publisher (0x2106); off, only relay-cache hits are
  // resent, for tests of what a receiver does with loss it cannot recover.
  bool ask_publisher = true;
  // Sent once per session when its audio is first published; none: the
  // sender keeps its own audio settings and resend budget.
  std::optional<AudioQos> audio_qos;
};

// One decoded client request to an access server, as it arrived.
struct RequestRecord {
  int64_t t_ms = 0;
  std::string server;
  uint32_t cmd = 0;
  uint32_t seq = 0;
  uint64_t tinyid = 0;
  Tree header;
  // The request's own message (the body field of its command, or field 17
  // of a custom message); empty when it has none.
  Tree payload;
};

// One answer rule for a server ("signal", "config" or "accessI") and a
// request command. `count` < 0: for every matching request.
struct Rule {
  std::string server;
  uint32_t cmd = 0;
  std::optional<int32_t> error;
  std::string reason;
  uint32_t overload_s = 0;
  bool silent = false;
  int64_t delay_ms = 0;
  bool dup = false;
  uint16_t from_port = 0;
  std::optional<Tree> body;
  int count = -1;
};

class RoomSimCore {
 public:
  using NowFunction = std::function<int64_t()>;
  using TranscriptSink = std::function<void(const std::string& line)>;

  RoomSimCore(const SimOptions& options, NowFunction now);
  ~RoomSimCore();
  RoomSimCore(const RoomSimCore&) = delete;
  RoomSimCore& operator=(const RoomSimCore&) = delete;

  const SimOptions& options() const { return options_; }
  // The clock reading every transcript and trace time counts from.
  int64_t start_ms() const { return start_ms_; }
  // The signal servers' public key: 66 upper-case hex digits.
  std::string PublicKeyHex() const;
  Endpoint AccessEndpoint(int index) const;  // index from 1
  int AccessCount() const {
    return static_cast<int>(options_.access_ports.size());
  }
  // The server a local endpoint belongs to ("signal", "config", "accessI"),
  // empty when none.
  std::string ServerAt(const Endpoint& local) const;

  void SetTranscript(TranscriptSink sink) { transcript_ = std::move(sink); }

  // One received datagram or TCP frame.
  void Receive(const Endpoint& local, const Endpoint& peer, Proto proto,
               std::string_view bytes);
  // A TCP stream that broke its framing (the front end closes it).
  void ReportBrokenStream(const Endpoint& local, const Endpoint& peer);

  // Packets due by `now_ms`, in due order; they leave the queue.
  std::vector<OutPacket> TakeDue(int64_t now_ms);
  // The earliest due time, or -1 when nothing waits.
  int64_t NextDueMs() const;

  // --- control ---------------------------------------------------------
  void AddRule(const Rule& rule);
  // A push of `cmd` with `body` under its body field, to one session
  // (tinyid) or all (0). `split` > 1 cuts the frame into 0x2300 pieces
  // sent in `order` (indexes; empty: in order). False with `error` when no
  // session matches or the arguments do not fit.
  bool Push(uint64_t tinyid, uint32_t cmd, const Tree& body,
            std::optional<uint32_t> room_index, int split,
            const std::vector<int>& order, std::string* error);
  // A custom message of `from` (any tinyid) on its stream to the session
  // `to`, as the relay sends one (0x2403).
  bool PushCustomMessage(uint64_t to, uint64_t from, uint32_t stream_id,
                         uint32_t stream_seq, bool reliable, bool ordered,
                         const std::string& data, std::string* error);
  bool Kick(uint64_t tinyid, int32_t code, const std::string& reason,
            std::string* error);
  bool Redirect(uint64_t tinyid, int32_t code, const std::string& reason,
                std::string* error);
  // Sessions gone; the server stays down (packets to it are dropped) until
  // restarted with no sessions.
  void KillAccess(int index);
  void RestartAccess(int index);
  bool IsAccessAlive(int index) const;
  // Inbound packets of a target are dropped while silenced: "signal-udp",
  // "signal-tcp" (the signal and config ports) or a server name.
  bool Silence(const std::string& target, bool on);
  bool IsSilenced(const std::string& server, Proto proto) const;
  // A transcript line for an event of the front end.
  void Event(const std::string& what, const std::string& detail);

  // The access servers' media relay (UDT packets).
  MediaRelay& relay() { return *relay_; }

  // --- observation -----------------------------------------------------
  int64_t Count(const std::string& key) const;
  int64_t CountCmd(bool in, uint32_t cmd) const;
  const std::map<std::string, int64_t>& counters() const { return counters_; }
  std::vector<uint64_t> SessionTinyids() const;
  // Every request the access servers decoded, in arrival order.
  const std::vector<RequestRecord>& requests() const { return requests_; }
  std::vector<RequestRecord> RequestsOf(uint32_t cmd) const;
  size_t SessionCount() const { return sessions_.size(); }

 private:
  struct Grant;
  struct Session;
  struct Received;

  void HandleSignal(Received& r);
  void HandleConfig(Received& r);
  void HandleAccess(Received& r, int index);
  void HandleEnter(Received& r, int index, const Tree& header);
  void HandleRequest(Received& r, int index, Session& s, const Tree& header,
                     uint32_t cmd);
  void HandleChannel(Received& r, int index, Session* s, const Tree& header);

  // Answer paths: rules applied, frame sealed, queued.
  void AnswerSignal(Received& r, const std::string& server, uint32_t cmd,
                    uint64_t tinyid, Tree body, const std::string& key,
                    int tag_len, const char* key_kind, int32_t error = 0,
                    const std::string& reason = std::string());
  void AnswerAccess(Received& r, int index, Session* s, const Tree& header,
                    uint32_t answer_cmd, uint32_t body_field, Tree body,
                    int32_t error = 0,
                    const std::string& reason = std::string());
  void SendPush(Session& s, uint32_t cmd, uint32_t body_field,
                const Tree& body, std::optional<uint32_t> room_index,
                int split, const std::vector<int>& order);
  void SendCustomMessage(Session& to, uint64_t from, uint32_t stream_id,
                         uint32_t stream_seq, uint64_t reliable,
                         uint64_t ordered, const Tree& message);
  void SendToSession(Session& s, const std::string& frame, uint32_t cmd,
                     uint32_t seq, const Tree& head, const Tree& body,
                     int64_t delay_ms);
  void Queue(const Endpoint& local, const Endpoint& peer, Proto proto,
             std::string bytes, int64_t delay_ms);
  // The rule for (server, cmd), used up by one; null when none.
  std::optional<Rule> TakeRule(const std::string& server, uint32_t cmd);

  void Membership(Session& s, bool enter);
  void HostPush(uint32_t room_id);
  // The first media of a stream sets its published bit in the sender's
  // media state, which the room's next host push carries.
  void OnStreamPublished(uint64_t tinyid, uint8_t stream);
  Session* FindSession(uint64_t tinyid);
  uint32_t RoomIndexOf(uint32_t room_id);

  void Bad(const Received& r, const std::string& counter,
           const std::string& why);
  void Log(const char* dir, const std::string& server, Proto proto,
           const Endpoint& local, const Endpoint& peer, uint32_t cmd,
           uint32_t seq, uint64_t tinyid, const char* key, bool ok,
           const std::string& why, const Tree* head, const Tree* body);
  void Bump(const std::string& key, int64_t n = 1) { counters_[key] += n; }
  // The relay's view of a session: its access endpoint, address and key.
  void SyncRelayUser(const Session& s);
  void EraseSession(uint64_t tinyid);

  SimOptions options_;
  NowFunction now_;
  int64_t start_ms_ = 0;
  std::unique_ptr<EcdhKey> signal_key_;
  std::unique_ptr<MediaRelay> relay_;
  TranscriptSink transcript_;

  std::map<std::string, std::unique_ptr<Grant>> grants_by_token_;
  std::map<uint64_t, Grant*> grants_by_tinyid_;
  std::map<uint64_t, std::unique_ptr<Session>> sessions_;
  std::map<uint32_t, uint32_t> room_indexes_;
  std::vector<bool> access_alive_;
  std::set<std::string> silenced_;
  std::vector<Rule> rules_;
  std::multimap<int64_t, OutPacket> outbox_;
  std::map<std::string, int64_t> counters_;
  std::vector<RequestRecord> requests_;
  uint64_t next_tinyid_ = 0x100000000ull + 0x1001;
  uint32_t next_push_seq_ = 1;
  uint32_t next_group_ = 1;
  uint32_t sync_seq_ = 0;
};

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_ROOM_SIM_CORE_H_
