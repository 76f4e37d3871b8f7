/*
 * Drives one user through a whole visit on the calling thread: access query, configuration query,
 * enter, optional media state, heartbeats, a stay, then quit, stopping at the first step that
 * fails. The access answer supplies the tinyid, token, keys and server list used later, so the
 * order of steps is fixed. A step builds a frame and hands it to Exchange, which sends it, waits
 * in Receive for the matching answer and gives pushes met on the way to HandlePush. Between
 * requests Pump keeps answering pushes. One counter numbers all requests, and the sockets belong
 * to the Client object.
 */
#include "testing/room_sim/room_sim_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "testing/room_sim/crypto.h"
#include "testing/room_sim/frame.h"
#include "testing/room_sim/room_sim_core.h"
#include "testing/room_sim/wire.h"

namespace room_sim {

namespace {

// Steady clock, so a change of the wall clock can't stretch a timeout or spoil a round-trip time.
// The values mean something only as differences; the heartbeat sends them to the server merely to
// get them back.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Hex4(uint32_t cmd) {
  char buf[16];
  snprintf(buf, sizeof(buf), "0x%04X", cmd);
  return buf;
}

uint32_t UnpackIp(uint32_t packed) {
  return (packed & 0xFF) << 24 | (packed >> 8 & 0xFF) << 16 |
         (packed >> 16 & 0xFF) << 8 | (packed >> 24 & 0xFF);
}

// The two words of the final "error step=S reason=R" line. A step that returns false has filled
// both, which RunReferenceClient relies on when it prints them.
struct Failure {
  std::string step;
  std::string reason;
};

// One received frame, its head decoded.
struct Incoming {
  Frame frame;
  Tree head;
  Endpoint from;
};

// State of a single visit. It keeps references to the options and to the output function, so both
// must outlive the object.
class Client {
 public:
  Client(const ClientOptions& o,
         const std::function<void(const std::string&)>& out)
      : o_(o), out_(out) {}
  // Also runs after a failed step, which is why the steps return early without closing anything.
  // Connections that Receive found dead have already left tcp_, so no descriptor is closed twice.
  ~Client() {
    if (udp_ >= 0)
      close(udp_);
    for (auto& [e, c] : tcp_)
      close(c.fd);
  }

  bool Run(Failure* f);

 private:
  struct TcpConn {
    int fd = -1;
    // Bytes read but not yet taken as frames; TCP may deliver half a frame or several at once.
    std::string in;
  };

  bool Access(Failure* f);
  bool Config(Failure* f);
  bool Enter(Failure* f);
  bool Request(uint32_t cmd, uint32_t field, const Tree& payload,
               Tree* answer, Failure* f, const char* step);
  // Sends and waits for the answer `answer_cmd` with `seq` (resending over
  // UDP every 500 ms); pushes met meanwhile are answered.
  bool Exchange(const Endpoint& to, const std::string& frame, bool flat,
                uint32_t answer_cmd, uint32_t seq, Incoming* answer,
                std::string* why);
  bool SendTo(const Endpoint& to, const std::string& bytes);
  // The next frame within `timeout_ms`; false on timeout or a dead link.
  bool Receive(int64_t timeout_ms, Incoming* in);
  void Pump(int64_t ms);
  void HandlePush(Incoming& in, bool sealed);
  // For frames to the access server only. The access and configuration queries call SealFrame
  // themselves, because they are sealed even when the server has switched encryption off for the
  // room.
  std::string Seal(std::string frame) const {
    if (encrypted_ && !room_key_.empty())
      SealFrame(&frame, room_key_, tag_len_);
    return frame;
  }
  // Header shared by enter and the later requests. The enter request carries zeros for room index
  // and location, since both arrive only with its answer.
  Tree AccessHead(uint32_t cmd, uint32_t seq) const {
    Tree h;
    h.AddVarint(1, seq).AddVarint(2, cmd).AddVarint(3, tinyid_);
    h.AddVarint(4, o_.room).AddVarint(5, room_index_);
    h.AddVarint(6, location_id_);
    return h;
  }

  const ClientOptions& o_;
  const std::function<void(const std::string&)>& out_;
  uint32_t sim_ip_ = 0;
  int udp_ = -1;
  // One connection per server endpoint, opened by the first send to it. A missing entry after a
  // send means Receive saw the link close.
  std::map<Endpoint, TcpConn> tcp_;
  uint32_t seq_ = 1;

  uint64_t tinyid_ = 0;
  std::string token_;
  std::string enter_key_;
  std::string room_key_;
  int tag_len_ = 16;
  bool encrypted_ = true;
  std::vector<Endpoint> servers_;
  Endpoint server_;
  uint32_t room_index_ = 0;
  uint32_t location_id_ = 0;
  // Split pushes still being collected: group, then piece number, then bytes.
  std::map<uint32_t, std::map<uint32_t, std::string>> pieces_;
};

bool Client::Run(Failure* f) {
  if (!ParseIp(o_.sim_ip, &sim_ip_)) {
    *f = {"setup", "bad_sim_address"};
    return false;
  }
  if (!o_.tcp) {
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any;
    memset(&any, 0, sizeof(any));
    any.sin_family = AF_INET;
    // 127.0.0.1. The port stays 0 from the memset, so the system picks a free one.
    any.sin_addr.s_addr = htonl(0x7F000001);
    if (udp_ < 0 ||
        bind(udp_, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
      *f = {"setup", "udp_socket"};
      return false;
    }
  }
  if (!Access(f) || !Config(f) || !Enter(f))
    return false;
  Tree answer;
  if (o_.media_state) {
    Tree sub, entry;
    // An entry naming the user's own tinyid sets its media state on the simulator and leaves its
    // subscriptions alone.
    entry.AddVarint(1, tinyid_).AddVarint(4, o_.media_state);
    sub.AddTree(1, entry);
    if (!Request(0x2015, 19, sub, &answer, f, "subscribe"))
      return false;
    out_("subscribe ok media=" + std::to_string(o_.media_state));
  }
  uint64_t server_time = 0;
  int64_t answer_at = 0;
  for (int i = 0; i < o_.heartbeats; ++i) {
    Tree rtt, hb;
    const int64_t sent = NowMs();
    // Field 1 returns the server time of the previous answer and field 2 says how long ago that
    // answer came, so the server could work out its own round trip. Both are 0 in the first
    // heartbeat.
    rtt.AddVarint(1, server_time);
    rtt.AddVarint(2, answer_at ? static_cast<uint64_t>(sent - answer_at) : 0);
    rtt.AddVarint(3, static_cast<uint64_t>(sent));
    hb.AddTree(4, rtt);
    if (!Request(0x2003, 3, hb, &answer, f, "heartbeat"))
      return false;
    answer_at = NowMs();
    Tree echo;
    answer.Sub(2, &echo);
    server_time = echo.Uint(3);
    // The server echoes the send time in field 1 and its holding time in field 2: sent at 1000,
    // answered at 1012 with 0 held gives 12 ms. A resent heartbeat keeps its first send time, so a
    // lost datagram adds its 500 ms wait to the figure.
    const int64_t r = answer_at - static_cast<int64_t>(echo.Uint(1)) -
                      static_cast<int64_t>(echo.Uint(2));
    out_("heartbeat ok rtt_ms=" + std::to_string(r));
    // Takes in pushes for 50 ms before the next heartbeat, so they are answered even when no
    // request is waiting.
    Pump(50);
  }
  Pump(o_.stay_ms);
  Tree quit;
  quit.AddInt(1, 1);
  if (!Request(0x200D, 8, quit, &answer, f, "quit"))
    return false;
  out_("quit ok");
  return true;
}

// Gets the tinyid, keys, token and server list. The query is sealed either with a key agreed
// through ECDH or, on the token path, with the room key of an earlier visit.
bool Client::Access(Failure* f) {
  std::map<std::string, std::string> stored;
  if (!o_.token_file.empty()) {
    std::ifstream in(o_.token_file);
    std::string line;
    while (std::getline(in, line)) {
      // Split at the first '=' only, so a value may contain further ones; lines without one are
      // skipped.
      const size_t eq = line.find('=');
      if (eq != std::string::npos)
        stored[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  // The stored grant is used only when it is complete and belongs to this user; otherwise the key
  // exchange runs and the file is overwritten after a good answer.
  const bool use_token = stored.count("token") && stored.count("tinyid") &&
                         stored.count("key") && stored.count("tag_len") &&
                         stored["user"] == o_.user;
  const uint32_t seq = seq_++;
  Tree head, body;
  head.AddVarint(1, seq).AddVarint(2, 0x3001);
  std::string key;
  // Tag length of the key exchange path, the same number HandleSignal starts with. The token path
  // replaces it with the length stored beside the key.
  int tag_len = 8;
  if (use_token) {
    head.AddBytes(3, stored["token"]);
    // Written twice as the engine does (0, then the stored tinyid): the
    // server reads the last.
    head.AddVarint(4, 0).AddVarint(4, strtoull(stored["tinyid"].c_str(),
                                               nullptr, 10));
    if (!HexDecode(stored["key"], &key)) {
      *f = {"access", "bad_token_file"};
      return false;
    }
    tag_len = atoi(stored["tag_len"].c_str());
  } else {
    // A fresh key pair for each visit. The public point goes into the head in clear, because the
    // server needs it to derive the key that opens the body.
    std::unique_ptr<EcdhKey> mine = EcdhKey::Generate();
    std::string server_point;
    if (!mine || !HexDecode(o_.public_key_hex, &server_point) ||
        !mine->SharedKey(server_point, &key)) {
      *f = {"access", "bad_public_key"};
      return false;
    }
    head.AddVarint(4, 0).AddBytes(7, mine->PublicPoint());
    body.AddBytes(13, "sig-" + o_.user);
  }
  body.AddVarint(1, o_.app_id).AddVarint(2, o_.room).AddVarint(3, 255);
  body.AddBytes(11, o_.user).AddVarint(16, 3);
  std::string frame = BuildFrame(head.Encode(), body.Encode());
  SealFrame(&frame, key, tag_len);
  Incoming answer;
  std::string why;
  if (!Exchange(Endpoint{sim_ip_, o_.signal_port}, frame, true, 0x3002, seq,
                &answer, &why)) {
    *f = {"access", why};
    return false;
  }
  // Errors are read from the head before the body is opened: the server answers an unknown token
  // unsealed, having no key for it, and opening first would hide the error code.
  if (answer.head.Int32(5) != 0) {
    *f = {"access", "error_" + std::to_string(answer.head.Int32(5))};
    return false;
  }
  Tree a;
  // Still the key of the query; the new room key is inside this body and takes effect from the
  // configuration query on.
  if (!OpenFrame(&answer.frame, key, tag_len) ||
      !Tree::Decode(answer.frame.body, &a)) {
    *f = {"access", "answer_does_not_open"};
    return false;
  }
  tinyid_ = answer.head.Uint(4);
  enter_key_ = a.Bytes(1);
  token_ = a.Bytes(8);
  tag_len_ = static_cast<int>(a.Uint(7));
  // Inverted on the wire: 0 means the access frames are encrypted.
  encrypted_ = a.Uint(5) == 0;
  if (!HexDecode(a.Bytes(6), &room_key_) || room_key_.size() != 16) {
    *f = {"access", "bad_room_key"};
    return false;
  }
  for (const Tree& s : a.Subs(2)) {
    // Field 3 is nonzero for TCP entries. Only servers of the transport in use are kept, in the
    // order offered, and Enter takes the first.
    if ((s.Uint(3) != 0) != o_.tcp)
      continue;
    servers_.push_back(Endpoint{UnpackIp(static_cast<uint32_t>(s.Uint(1))),
                                static_cast<uint16_t>(s.Uint(2))});
  }
  // Each good answer brings a new token and room key, so the file is rewritten whole. The key
  // saved here seals the next token query.
  if (!o_.token_file.empty()) {
    std::ofstream out(o_.token_file, std::ios::trunc);
    out << "user=" << o_.user << "\ntoken=" << token_ << "\ntinyid="
        << tinyid_ << "\nkey=" << HexEncode(room_key_) << "\ntag_len="
        << tag_len_ << "\n";
  }
  out_(std::string("access ok path=") + (use_token ? "token" : "ecdh") +
       " tinyid=" + std::to_string(tinyid_) + " tag_len=" +
       std::to_string(tag_len_) + " servers=" +
       std::to_string(servers_.size()));
  return true;
}

bool Client::Config(Failure* f) {
  const uint32_t seq = seq_++;
  Tree head, body;
  head.AddVarint(1, seq).AddVarint(2, 0x3003).AddBytes(3, token_);
  head.AddVarint(4, tinyid_);
  body.AddVarint(1, o_.app_id).AddVarint(2, o_.room).AddBytes(3, o_.user);
  std::string frame = BuildFrame(head.Encode(), body.Encode());
  // The token in the clear head tells the server which room key opens this body.
  SealFrame(&frame, room_key_, tag_len_);
  Incoming answer;
  std::string why;
  const Endpoint to{sim_ip_, static_cast<uint16_t>(o_.tcp ? 37528 : 9000)};
  if (!Exchange(to, frame, true, 0x3004, seq, &answer, &why)) {
    *f = {"config", why};
    return false;
  }
  Tree a;
  if (answer.head.Int32(5) != 0) {
    *f = {"config", "error_" + std::to_string(answer.head.Int32(5))};
    return false;
  }
  if (!OpenFrame(&answer.frame, room_key_, tag_len_) ||
      !Tree::Decode(answer.frame.body, &a)) {
    *f = {"config", "answer_does_not_open"};
    return false;
  }
  std::string sections;
  for (const auto& [field, values] : a.fields())
    sections += (sections.empty() ? "" : ",") + std::to_string(field);
  out_("config ok sections=" + sections);
  return true;
}

bool Client::Enter(Failure* f) {
  // Happens when each access server is down or none was offered for this transport.
  if (servers_.empty()) {
    *f = {"enter", "no_access_server"};
    return false;
  }
  server_ = servers_.front();
  const uint32_t seq = seq_++;
  Tree header = AccessHead(0x2001, seq);
  // The token lets the server find the key before a session exists; the enter key then proves the
  // request belongs to that grant.
  header.AddBytes(7, enter_key_).AddBytes(8, token_);
  Tree head, payload, body;
  head.AddInt(1, 1).AddTree(2, header);
  payload.AddBytes(1, o_.user).AddInt(4, 0).AddInt(5, 0).AddInt(11, 1);
  body.AddInt(1, o_.app_id).AddTree(2, payload);
  Incoming answer;
  std::string why;
  if (!Exchange(server_, Seal(BuildFrame(head.Encode(), body.Encode())),
                false, 0x2002, seq, &answer, &why)) {
    *f = {"enter", why};
    return false;
  }
  Tree response, a, entered;
  // An answer has head type 2 and keeps its header in field 3. The error is checked before opening
  // because a refused enter comes back unsealed.
  answer.head.Sub(3, &response);
  if (response.Int32(4) != 0) {
    *f = {"enter", "error_" + std::to_string(response.Int32(4))};
    return false;
  }
  if ((encrypted_ && !OpenFrame(&answer.frame, room_key_, tag_len_)) ||
      !Tree::Decode(answer.frame.body, &a) || !a.Sub(2, &entered)) {
    *f = {"enter", "answer_does_not_open"};
    return false;
  }
  room_index_ = static_cast<uint32_t>(entered.Uint(2));
  location_id_ = static_cast<uint32_t>(entered.Uint(4));
  out_("enter ok server=" + server_.ToString() + " room_index=" +
       std::to_string(room_index_) + " location_id=" +
       std::to_string(location_id_) + " users=" +
       std::to_string(entered.Subs(7).size()));
  return true;
}

// One round trip to the entered access server. It counts on the protocol's pairing: the answer has
// the request's command plus 1 and carries its payload in the same body field.
bool Client::Request(uint32_t cmd, uint32_t field, const Tree& payload,
                     Tree* answer, Failure* f, const char* step) {
  const uint32_t seq = seq_++;
  Tree head, body;
  head.AddInt(1, 1).AddTree(2, AccessHead(cmd, seq));
  body.AddInt(1, o_.app_id).AddTree(field, payload);
  Incoming in;
  std::string why;
  if (!Exchange(server_, Seal(BuildFrame(head.Encode(), body.Encode())),
                false, cmd + 1, seq, &in, &why)) {
    *f = {step, why};
    return false;
  }
  Tree response, a;
  in.head.Sub(3, &response);
  if (response.Int32(4) != 0) {
    *f = {step, "error_" + std::to_string(response.Int32(4))};
    return false;
  }
  if ((encrypted_ && !OpenFrame(&in.frame, room_key_, tag_len_)) ||
      !Tree::Decode(in.frame.body, &a)) {
    *f = {step, "answer_does_not_open"};
    return false;
  }
  *answer = Tree();
  // The answer is cleared first, so a body without the payload field leaves an empty tree and not
  // the previous request's data.
  a.Sub(field, answer);
  return true;
}

bool Client::Exchange(const Endpoint& to, const std::string& frame, bool flat,
                      uint32_t answer_cmd, uint32_t seq, Incoming* answer,
                      std::string* why) {
  const int64_t deadline = NowMs() + o_.timeout_ms;
  // 0 makes the first pass send at once. Resends carry the same bytes and sequence, so an answer
  // to either copy will match.
  int64_t resend = 0;
  for (;;) {
    const int64_t now = NowMs();
    if (now >= deadline) {
      *why = "timeout";
      return false;
    }
    if (now >= resend) {
      if (!SendTo(to, frame)) {
        *why = "send_failed";
        return false;
      }
      // TCP does not lose frames: one send.
      resend = o_.tcp ? deadline : now + 500;
    }
    Incoming in;
    // Wakes at the next resend or at the deadline, whichever comes first.
    if (!Receive(std::min(resend, deadline) - now, &in)) {
      // Over TCP a closed link can bring no answer, and one send is all there is, so the step
      // fails now instead of waiting for the timeout.
      if (o_.tcp && tcp_.find(to) == tcp_.end()) {
        *why = "connection_closed";
        return false;
      }
      continue;
    }
    // Signal and configuration answers keep command and sequence directly in the head; access
    // answers nest them in a response header.
    if (flat) {
      if (in.head.Uint(2) == answer_cmd && in.head.Uint(1) == seq) {
        *answer = std::move(in);
        return true;
      }
      continue;
    }
    Tree response;
    if (in.head.Int32(1) == 2 && in.head.Sub(3, &response)) {
      // A late answer to an earlier request, such as the second reply to a resent one, fails this
      // test and is dropped.
      if (response.Uint(2) == answer_cmd && response.Uint(1) == seq) {
        *answer = std::move(in);
        return true;
      }
      continue;
    }
    HandlePush(in, true);
  }
}

bool Client::SendTo(const Endpoint& to, const std::string& bytes) {
  if (!o_.tcp) {
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    return sendto(udp_, bytes.data(), bytes.size(), 0,
                  reinterpret_cast<sockaddr*>(&a),
                  sizeof(a)) == static_cast<ssize_t>(bytes.size());
  }
  // Connects on first use and keeps the connection for later requests to the same endpoint.
  auto it = tcp_.find(to);
  if (it == tcp_.end()) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    if (fd < 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      if (fd >= 0)
        close(fd);
      return false;
    }
    TcpConn c;
    c.fd = fd;
    it = tcp_.emplace(to, std::move(c)).first;
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    // A stream socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
    // peer into an error return where SIGPIPE would end the process.
    const ssize_t n = send(it->second.fd, bytes.data() + sent,
                           bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool Client::Receive(int64_t timeout_ms, Incoming* in) {
  const int64_t deadline = NowMs() + std::max<int64_t>(0, timeout_ms);
  char buf[65536];
  for (;;) {
    // A whole frame already buffered on a TCP connection comes first.
    for (auto& [e, c] : tcp_) {
      const long len = DelimitTcp(c.in);
      if (len > 0) {
        std::string why;
        const bool ok = ParseFrame(std::string_view(c.in).substr(
                                       0, static_cast<size_t>(len)),
                                   &in->frame, &why);
        // The frame leaves the buffer even if it doesn't parse, so a bad one can't block those
        // behind it.
        c.in.erase(0, static_cast<size_t>(len));
        in->from = e;
        if (ok && Tree::Decode(in->frame.head, &in->head))
          return true;
      }
    }
    // The UDP socket, when open, is entry 0 and the connections follow in the order of owners; the
    // index below depends on this.
    std::vector<pollfd> fds;
    std::vector<Endpoint> owners;
    if (udp_ >= 0)
      fds.push_back({udp_, POLLIN, 0});
    for (auto& [e, c] : tcp_) {
      fds.push_back({c.fd, POLLIN, 0});
      owners.push_back(e);
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0 || fds.empty())
      return false;
    // Timeouts and interrupted polls both go round again, where the time left is worked out afresh
    // and ends the wait.
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0)
      continue;
    size_t at = 0;
    if (udp_ >= 0) {
      if (fds[at++].revents) {
        sockaddr_in from;
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(udp_, buf, sizeof(buf), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        std::string why;
        if (n > 0 &&
            ParseFrame(std::string_view(buf, static_cast<size_t>(n)),
                       &in->frame, &why) &&
            Tree::Decode(in->frame.head, &in->head)) {
          in->from = Endpoint{ntohl(from.sin_addr.s_addr),
                              ntohs(from.sin_port)};
          return true;
        }
      }
    }
    for (size_t i = 0; i < owners.size(); ++i, ++at) {
      if (!fds[at].revents)
        continue;
      // Looked up by endpoint because a dead connection is erased below, which would upset a loop
      // over tcp_ itself.
      auto it = tcp_.find(owners[i]);
      const ssize_t n = recv(it->second.fd, buf, sizeof(buf), 0);
      if (n <= 0) {
        // The next send to that server connects again.
        out_("closed server=" + it->first.ToString());
        close(it->second.fd);
        tcp_.erase(it);
        continue;
      }
      it->second.in.append(buf, static_cast<size_t>(n));
    }
  }
}

// Serves pushes for the given time. Stray answers may arrive too; HandlePush ignores their head
// type.
void Client::Pump(int64_t ms) {
  const int64_t deadline = NowMs() + ms;
  for (int64_t left = ms; left > 0; left = deadline - NowMs()) {
    Incoming in;
    if (Receive(left, &in))
      HandlePush(in, true);
  }
}

// Answers one push. `sealed` is false for a frame put together from pieces, which was protected by
// the sealing of each piece. The frame is opened in place, so `in` changes.
void Client::HandlePush(Incoming& in, bool sealed) {
  const int32_t type = in.head.Int32(1);
  if (type != 3 && type != 5)
    return;
  Tree header;
  // The header of head type n sits in field n + 1: 4 for a push, 6 for a channel message.
  in.head.Sub(static_cast<uint32_t>(type) + 1, &header);
  if (sealed && encrypted_ && !OpenFrame(&in.frame, room_key_, tag_len_)) {
    out_("push_undecryptable");
    return;
  }
  Tree body;
  if (!Tree::Decode(in.frame.body, &body))
    return;
  const bool channel = type == 5;
  const uint32_t cmd = static_cast<uint32_t>(header.Uint(channel ? 3 : 2));
  const uint32_t seq = static_cast<uint32_t>(header.Uint(channel ? 2 : 1));
  const uint32_t index = static_cast<uint32_t>(header.Uint(channel ? 6 : 5));
  std::string line = "push cmd=" + Hex4(cmd) + " seq=" + std::to_string(seq);
  // Pieces (0x2300) are exempt, as the frame inside them is checked with its own header. A split
  // push with a wrong index thus has its pieces acknowledged and is then reported here once
  // joined.
  if (!channel && cmd != 0x2300 && index != room_index_) {
    // The engine drops a push of another room index unanswered.
    out_(line + " wrong_room_index=" + std::to_string(index));
    return;
  }
  out_(line);
  Tree answer_head, answer_body;
  answer_body.AddVarint(1, o_.app_id);
  if (channel) {
    Tree h;
    h.AddVarint(1, header.Uint(1)).AddVarint(2, seq).AddInt(3, 0x2404);
    h.AddVarint(4, tinyid_).AddVarint(6, room_index_);
    h.AddVarint(9, 0).AddVarint(10, 0).AddVarint(11, header.Uint(11));
    h.AddInt(100, 0).AddBytes(101, "OK");
    answer_head.AddInt(1, 5).AddTree(6, h);
    Tree inner;
    inner.AddVarint(1, header.Uint(4)).AddVarint(2, header.Uint(1));
    inner.AddVarint(3, header.Uint(11));
    answer_body = Tree().AddInt(1, o_.app_id).AddTree(17, inner);
  } else {
    Tree h;
    // Field 3 hands back the tinyid the push was addressed to; the server uses it to find the
    // session of this acknowledgement.
    h.AddVarint(1, seq).AddVarint(2, cmd + 1).AddVarint(3, header.Uint(3));
    h.AddVarint(4, room_index_).AddVarint(5, location_id_);
    answer_head.AddInt(1, 4).AddTree(5, h);
  }
  Tree piece;
  const bool sub = cmd == 0x2300 && body.Sub(13, &piece);
  if (sub) {
    // Names the group and the piece number, so each piece is acknowledged separately.
    answer_body.AddTree(13, Tree().AddVarint(1, piece.Uint(1))
                                .AddVarint(2, piece.Uint(3)));
  }
  if (cmd != 0x2104)
    SendTo(server_, Seal(BuildFrame(answer_head.Encode(),
                                    answer_body.Encode())));
  if (!sub)
    return;
  const uint32_t group = static_cast<uint32_t>(piece.Uint(1));
  auto& parts = pieces_[group];
  // Keyed by piece number: a repeated piece replaces itself and doesn't count twice, and pieces
  // arriving as 2, 0, 1 are still joined as 0, 1, 2.
  parts[static_cast<uint32_t>(piece.Uint(3))] = piece.Bytes(4);
  if (parts.size() < piece.Uint(2))
    return;
  std::string whole;
  for (const auto& [i, bytes] : parts)
    whole += bytes;
  // Ends the life of `parts`, a reference into this map, so the bytes are copied into `whole`
  // before it.
  pieces_.erase(group);
  Incoming inner;
  std::string why;
  if (!ParseFrame(whole, &inner.frame, &why) ||
      !Tree::Decode(inner.frame.head, &inner.head)) {
    out_("reassembly_failed");
    return;
  }
  HandlePush(inner, false);  // the inner frame travels in clear
}

}  // namespace

int RunReferenceClient(const ClientOptions& options,
                       const std::function<void(const std::string&)>& out) {
  Client client(options, out);
  Failure f;
  if (client.Run(&f))
    return 0;
  out("error step=" + f.step + " reason=" + f.reason);
  return 1;
}

}  // namespace room_sim
