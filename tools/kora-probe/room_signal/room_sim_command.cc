// room-sim serve|client: the loopback room-server simulator and its
// reference client.
//   room-sim serve [--addr A|auto] [--access K] [--transcript FILE] [--tag-len T]
//                  [--encryption off] [--config-answer FILE]
//                  [--impair up|down:TINYID|*:SPEC]... [--seed N]
//                  [--forward-all] [--cache-resend-only]
//                  [--audio-qos BITRATE,FRAME_MS,FEC_PCT,FEC_DEPTH,ARQ_BPS[,PACING]]
//                  [--relay-stats FILE] [--trace FILE]
// prints "ready addr=A public_key=HEX unbound=... access1=A:P ... env=JSON",
// then answers one control command per standard-input line with one line
// ("ok ..." or "error reason=...").
//   room-sim client --sim A --public-key HEX [--tcp] [--user U] [--room N]
//                   [--token-file F] [--heartbeats N] [--stay-ms M]
//                   [--media STATE]
// runs the reference client and prints one line per step.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/room_sim/media_relay.h"
#include "testing/room_sim/room_sim_client.h"
#include "testing/room_sim/room_sim_server.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"

namespace kora_probe {

namespace {

using room_sim::RoomSimCore;
using room_sim::Tree;

// Reads a whole string as a signed number in C notation: base 0 makes "0x10" 16 and "010" 8. Text
// left over after the digits, as in "12x", and a value outside 64 bits are refused, and then
// `*out` keeps what it had, which lets callers preset a default.
bool ParseNumber(const std::string& text, int64_t* out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  // strtoll reports overflow through errno and does not clear it on success, so an old value would
  // look like a failure here.
  errno = 0;
  const long long v = strtoll(text.c_str(), &end, 0);
  if (errno || !end || *end)
    return false;
  *out = v;
  return true;
}

// Zero is refused as well as anything above 32 bits, which leaves 0 free to mean "no command
// given"; the wait command in Handle relies on that.
bool ParseCmd(const std::string& text, uint32_t* cmd) {
  int64_t v = 0;
  if (!ParseNumber(text, &v) || v <= 0 || v > 0xFFFFFFFFll)
    return false;
  *cmd = static_cast<uint32_t>(v);
  return true;
}

// A TREE (JSON object) starting at `pos`: its text, and `pos` moved past it.
bool TakeJson(const std::string& line, size_t* pos, std::string* json) {
  // Works on a copy of the position, so on failure `*pos` and `*json` are unchanged. Only spaces
  // may stand before the opening brace.
  size_t i = *pos;
  while (i < line.size() && line[i] == ' ')
    ++i;
  if (i >= line.size() || line[i] != '{')
    return false;
  // Finds the matching brace by depth without parsing the JSON. Braces inside strings do not
  // count: from `{"a":"}"} count=2` it takes `{"a":"}"}` and leaves `*pos` on the space before
  // count. Whether the text is valid JSON is for TreeFromJson to say.
  int depth = 0;
  bool in_string = false;
  for (size_t j = i; j < line.size(); ++j) {
    const char c = line[j];
    if (in_string) {
      // The character after a backslash is stepped over, so an escaped quote does not end the
      // string.
      if (c == '\\')
        ++j;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      *json = line.substr(i, j + 1 - i);
      *pos = j + 1;
      return true;
    }
  }
  // The line ended before the depth came back to zero.
  return false;
}

// Splits on any whitespace and drops empty pieces; there is no quoting. A blank line gives an
// empty vector, which Handle answers with "empty".
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w)
    words.push_back(w);
  return words;
}

// "all" is passed on as tinyid 0, and for that reason a literal 0 is refused: a mistyped number
// cannot turn into everyone. The base is fixed at 10, so unlike ParseNumber this takes no hex.
bool ParseTarget(const std::string& text, uint64_t* tinyid) {
  if (text == "all") {
    *tinyid = 0;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = strtoull(text.c_str(), &end, 10);
  if (errno || !end || *end || v == 0)
    return false;
  *tinyid = v;
  return true;
}

std::string Error(const std::string& reason) {
  return "error reason=" + reason;
}

// Checks the whole line before the rule is added, so a refused line leaves the core's rules as
// they were. Runs inside server.Run, from Handle.
std::string RuleCommand(const std::string& line, RoomSimCore& core) {
  // rule SERVER CMD [key=value ...] [body=TREE] [count=K]
  std::string rest = line.substr(4);
  std::string body_json;
  const size_t body_at = rest.find("body=");
  // The body is cut out before the line is split into words, because its JSON may contain spaces
  // and equals signs. ` signal 0x10 body={"a": 1} count=2` becomes ` signal 0x10  count=2`, so
  // options may stand on either side of the body.
  if (body_at != std::string::npos) {
    size_t pos = body_at + 5;
    if (!TakeJson(rest, &pos, &body_json))
      return Error("bad_tree");
    rest = rest.substr(0, body_at) + rest.substr(pos);
  }
  const std::vector<std::string> w = Words(rest);
  if (w.size() < 2)
    return Error("usage");
  room_sim::Rule rule;
  rule.server = w[0];
  // rfind with position 0 is a prefix test. The number after "access" counts from 1: with two
  // access servers access2 is accepted, while access3 and a bare "access", which atoi reads as 0,
  // are not.
  if (rule.server != "signal" && rule.server != "config" &&
      !(rule.server.rfind("access", 0) == 0 &&
        atoi(rule.server.c_str() + 6) >= 1 &&
        atoi(rule.server.c_str() + 6) <= core.AccessCount())) {
    return Error("unknown_server");
  }
  if (!ParseCmd(w[1], &rule.cmd))
    return Error("bad_cmd");
  for (size_t i = 2; i < w.size(); ++i) {
    const size_t eq = w[i].find('=');
    if (eq == std::string::npos)
      return Error("bad_option");
    // Split at the first equals sign, so a value may contain further ones.
    const std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
    int64_t n = 0;
    // The one option with a text value, so it is taken before the number check that the rest go
    // through. Being one word of the line, it cannot contain a space.
    if (key == "reason") {
      rule.reason = value;
      continue;
    }
    // A value that is no number names its key, as in "bad_count". A number out of range, such as
    // count=0 or from_port=70000, fails its branch below and ends as "bad_option".
    if (!ParseNumber(value, &n))
      return Error("bad_" + key);
    if (key == "error")
      rule.error = static_cast<int32_t>(n);
    else if (key == "overload")
      rule.overload_s = static_cast<uint32_t>(n);
    else if (key == "silent")
      rule.silent = n != 0;
    else if (key == "delay_ms")
      rule.delay_ms = n;
    else if (key == "dup")
      rule.dup = n != 0;
    else if (key == "from_port" && n > 0 && n < 65536)
      rule.from_port = static_cast<uint16_t>(n);
    else if (key == "count" && n > 0)
      rule.count = static_cast<int>(n);
    else
      return Error("bad_option");
  }
  // An answer may come from another port of the simulator, never from one
  // it does not hold.
  if (rule.from_port &&
      core.ServerAt(room_sim::Endpoint{core.options().ip, rule.from_port})
          .empty()) {
    return Error("from_port_not_served");
  }
  // TakeJson yields at least "{}", so empty text here means that no body= was given, and rule.body
  // is left as constructed.
  if (!body_json.empty()) {
    Tree body;
    std::string error;
    if (!room_sim::TreeFromJson(body_json, &body, &error))
      return Error("bad_tree");
    rule.body = body;
  }
  core.AddRule(rule);
  return "ok rule";
}

// Sends one message to a session or to all of them. The tree is taken from the original line
// rather than from the words, since splitting would break JSON with spaces in it.
std::string PushCommand(const std::string& line, RoomSimCore& core) {
  // push TINYID|all CMD TREE [room_index=N] [split=K order=i,j,...]
  std::vector<std::string> head = Words(line);
  // Verb, target, command and at least the first word of the tree.
  if (head.size() < 4)
    return Error("usage");
  uint64_t tinyid = 0;
  uint32_t cmd = 0;
  if (!ParseTarget(head[1], &tinyid))
    return Error("bad_target");
  if (!ParseCmd(head[2], &cmd))
    return Error("bad_cmd");
  // Finds where the command's text ends. The search for it starts behind the target, because the
  // two may be the same text: in "push 12 12 {...}" the target is at 5, the command is found at 8
  // and `pos` becomes 10, the space before the tree.
  size_t pos = line.find(head[2], line.find(head[1]) + head[1].size()) +
               head[2].size();
  std::string json;
  if (!TakeJson(line, &pos, &json))
    return Error("bad_tree");
  Tree body;
  std::string error;
  if (!room_sim::TreeFromJson(json, &body, &error))
    return Error("bad_tree");
  // Stays empty unless the option is given, so that an explicit room_index=0 can be told from
  // none.
  std::optional<uint32_t> room_index;
  int split = 1;
  std::vector<int> order;
  for (const std::string& opt : Words(line.substr(pos))) {
    const size_t eq = opt.find('=');
    // Without an equals sign `eq` is npos, the key is the whole word and the value is empty; a
    // number option then fails in ParseNumber and is answered with "bad_option".
    const std::string key = opt.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : opt.substr(eq + 1);
    int64_t n = 0;
    // "order=2,0,1" becomes {2, 0, 1}. Neither the entries nor the size of split are checked for
    // range here.
    if (key == "order") {
      std::stringstream s(value);
      std::string item;
      while (std::getline(s, item, ',')) {
        if (!ParseNumber(item, &n))
          return Error("bad_order");
        order.push_back(static_cast<int>(n));
      }
    } else if (key == "room_index" && ParseNumber(value, &n) && n >= 0) {
      room_index = static_cast<uint32_t>(n);
    } else if (key == "split" && ParseNumber(value, &n)) {
      split = static_cast<int>(n);
    } else {
      return Error("bad_option");
    }
  }
  // What Push refuses comes back with its own text as the reason.
  if (!core.Push(tinyid, cmd, body, room_index, split, order, &error))
    return Error(error);
  return "ok push";
}

// Lists the core's counters as NAME=VALUE. The two failure counters are added with 0 when the core
// has no entry for them, so a script can compare them without treating a missing name apart.
std::string Counters(const RoomSimCore& core) {
  std::string out = "ok";
  bool bad = false, decrypt = false;
  for (const auto& [key, n] : core.counters()) {
    out += " " + key + "=" + std::to_string(n);
    bad |= key == "bad_frame";
    decrypt |= key == "decrypt_failed";
  }
  if (!bad)
    out += " bad_frame=0";
  if (!decrypt)
    out += " decrypt_failed=0";
  return out;
}

// Turns one command line into exactly one reply line. Work on the core goes through server.Run or
// WaitFor, whose callbacks fill locals by reference; the reply is read right after the call, so
// this depends on the callback having run by the time the call returns.
std::string Handle(const std::string& line, room_sim::RoomSimServer& server,
                   bool* quit) {
  const std::vector<std::string> w = Words(line);
  if (w.empty())
    return Error("empty");
  const std::string& verb = w[0];
  std::string reply;
  // The flag only ends Serve's loop; the "ok" is still printed, because the loop tests the flag
  // after the reply.
  if (verb == "quit") {
    *quit = true;
    return "ok";
  }
  if (verb == "rule") {
    server.Run([&](RoomSimCore& core) { reply = RuleCommand(line, core); });
    return reply;
  }
  if (verb == "push") {
    server.Run([&](RoomSimCore& core) { reply = PushCommand(line, core); });
    return reply;
  }
  if (verb == "kick" || verb == "redirect") {
    if (w.size() < 3)
      return Error("usage");
    uint64_t tinyid = 0;
    int64_t code = 0;
    if (!ParseTarget(w[1], &tinyid))
      return Error("bad_target");
    if (!ParseNumber(w[2], &code))
      return Error("bad_code");
    // Same search as in PushCommand. The reason is the rest of the line as typed, so "kick 42 -3
    // room  closed" keeps both inner spaces; just the leading ones are removed. It may be empty.
    const size_t at = line.find(w[2], line.find(w[1]) + w[1].size());
    std::string reason = line.substr(at + w[2].size());
    while (!reason.empty() && reason.front() == ' ')
      reason.erase(0, 1);
    server.Run([&](RoomSimCore& core) {
      std::string error;
      const bool ok =
          verb == "kick"
              ? core.Kick(tinyid, static_cast<int32_t>(code), reason, &error)
              : core.Redirect(tinyid, static_cast<int32_t>(code), reason,
                              &error);
      reply = ok ? "ok " + verb : Error(error);
    });
    return reply;
  }
  if (verb == "kill" || verb == "restart") {
    if (w.size() != 2 || w[1].rfind("access", 0) != 0)
      return Error("usage");
    // atoi gives 0 when no digits follow the prefix, and the lower bound catches that.
    const int index = atoi(w[1].c_str() + 6);
    if (index < 1 ||
        index > static_cast<int>(server.access_endpoints().size())) {
      return Error("unknown_server");
    }
    // These two are called on the server itself, not inside Run, unlike the commands that act on
    // the core.
    if (verb == "kill")
      server.KillAccess(index);
    else
      server.RestartAccess(index);
    return "ok " + verb + " " + w[1];
  }
  if (verb == "silence") {
    if (w.size() != 3 || (w[2] != "on" && w[2] != "off"))
      return Error("usage");
    // The name is not checked here; the core answers false for one it does not know.
    bool ok = false;
    server.Run([&](RoomSimCore& core) { ok = core.Silence(w[1], w[2] == "on"); });
    return ok ? "ok silence " + w[1] + " " + w[2] : Error("unknown_target");
  }
  if (verb == "close-tcp") {
    server.CloseTcp();
    return "ok close-tcp";
  }
  if (verb == "wait") {
    // Direction "in" and a count of 1 are defaults. A `cmd` of 0 and a timeout of -1 mean "not
    // given", and both options are required: "wait cmd=0x10 timeout_ms=2000" waits up to two
    // seconds for one incoming message.
    bool in = true;
    uint32_t cmd = 0;
    int64_t count = 1, timeout = -1;
    for (size_t i = 1; i < w.size(); ++i) {
      const size_t eq = w[i].find('=');
      const std::string key = w[i].substr(0, eq);
      const std::string value =
          eq == std::string::npos ? "" : w[i].substr(eq + 1);
      if (key == "dir" && (value == "in" || value == "out"))
        in = value == "in";
      else if (key == "cmd" && ParseCmd(value, &cmd))
        continue;
      else if (key == "count" && ParseNumber(value, &count) && count > 0)
        continue;
      else if (key == "timeout_ms" && ParseNumber(value, &timeout) &&
               timeout >= 0 && timeout <= 600000)
        continue;
      else
        return Error("bad_option");
    }
    if (!cmd || timeout < 0)
      return Error("usage");
    // Lives outside the predicate so that the reply can report the last count read, on a timeout
    // too.
    int64_t seen = 0;
    const bool ok = server.WaitFor(
        [&](RoomSimCore& core) {
          seen = core.CountCmd(in, cmd);
          return seen >= count;
        },
        timeout);
    return ok ? "ok count=" + std::to_string(seen)
              : "error reason=timeout count=" + std::to_string(seen);
  }
  if (verb == "counters") {
    server.Run([&](RoomSimCore& core) { reply = Counters(core); });
    return reply;
  }
  // Joins the ids with commas; with no session the reply is a bare "ok tinyids=".
  if (verb == "sessions") {
    server.Run([&](RoomSimCore& core) {
      reply = "ok tinyids=";
      bool first = true;
      for (uint64_t id : core.SessionTinyids()) {
        reply += (first ? "" : ",") + std::to_string(id);
        first = false;
      }
    });
    return reply;
  }
  return Error("unknown_command");
}

// Runs the simulator from start to end: options, output files, server, the ready line, then the
// command loop until quit or end of input, and last the shutdown. args[0] is the word "serve",
// hence the loop from 1.
int Serve(const std::vector<std::string>& args) {
  room_sim::RoomSimServer::Options o;
  std::string transcript_path, stats_path, trace_path;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Several conditions below advance `i` while testing the value. If that value is out of range,
    // the later branches compare the same `a`, none matches, and the last one answers with the
    // usage; the index that has already moved no longer matters.
    const bool has_value = i + 1 < args.size();
    int64_t n = 0;
    if (a == "--addr" && has_value) {
      o.ip = args[++i];
      if (o.ip == "auto")
        o.ip.clear();  // the first free 127.0.0.N
    } else if (a == "--access" && has_value && ParseNumber(args[++i], &n) &&
               n >= 1 && n <= 16) {
      o.access_count = static_cast<int>(n);
    } else if (a == "--transcript" && has_value) {
      transcript_path = args[++i];
    } else if (a == "--tag-len" && has_value && ParseNumber(args[++i], &n) &&
               n >= 4 && n <= 16) {
      o.sim.tag_len = static_cast<int>(n);
    } else if (a == "--encryption" && has_value && args[i + 1] == "off") {
      // "off" is the one value taken; any other word ends in the usage error.
      ++i;
      o.sim.encryption = false;
    } else if (a == "--config-answer" && has_value) {
      std::ifstream in(args[++i]);
      std::stringstream s;
      s << in.rdbuf();
      Tree tree;
      std::string error;
      // A file that could not be opened leaves `in` in a failed state, so a wrong path and a bad
      // tree give the same error.
      if (!in || !room_sim::TreeFromJson(s.str(), &tree, &error)) {
        printf("error reason=bad_config_answer\n");
        return 1;
      }
      o.sim.config_answer = tree;
    } else if (a == "--impair" && has_value) {
      room_sim::ImpairRule rule;
      std::string error;
      if (!room_sim::ParseImpairRule(args[++i], &rule, &error)) {
        printf("error reason=bad_impair\n");
        return 1;
      }
      // The option may be repeated, and the rules are kept in the order given.
      o.sim.impair.push_back(rule);
    } else if (a == "--seed" && has_value && ParseNumber(args[++i], &n) &&
               n >= 0) {
      o.sim.relay_seed = static_cast<uint64_t>(n);
    } else if (a == "--forward-all") {
      o.sim.forward_all = true;
    } else if (a == "--cache-resend-only") {
      o.sim.ask_publisher = false;
    } else if (a == "--audio-qos" && has_value) {
      room_sim::AudioQos q;
      if (!room_sim::ParseAudioQos(args[++i], &q)) {
        printf("error reason=bad_audio_qos\n");
        return 1;
      }
      o.sim.audio_qos = q;
    } else if (a == "--relay-stats" && has_value) {
      stats_path = args[++i];
    } else if (a == "--trace" && has_value) {
      trace_path = args[++i];
    } else {
      return UsageError("room-sim");
    }
  }
  // Declared before the server, so it is destroyed after it: the transcript sink set below holds a
  // reference to it. Opening it first also means that a wrong path ends the command before the
  // server starts.
  std::ofstream transcript;
  if (!transcript_path.empty()) {
    transcript.open(transcript_path, std::ios::trunc);
    if (!transcript) {
      printf("error reason=cannot_open_transcript\n");
      return 1;
    }
  }
  room_sim::RoomSimServer server(o);
  std::string error;
  if (!server.Start(&error)) {
    printf("error reason=%s\n", error.c_str());
    return 1;
  }
  if (transcript.is_open()) {
    // Flushed line by line, so the file can be followed while the simulator runs and is complete
    // up to the last event if the process dies.
    server.SetTranscript([&transcript](const std::string& line) {
      transcript << line << "\n";
      transcript.flush();
    });
    // Where the transcript's and the trace's times sit on the monotonic
    // clock, so that a recording's clock start can be set beside them.
    server.Run([](RoomSimCore& core) {
      core.Event("clock", "start_mono_ms=" + std::to_string(core.start_ms()));
    });
  }
  // These are declared after the server and so are destroyed before it, while the trace sink still
  // refers to `trace`. Any exit added below has to call server.Stop() first, as the end of this
  // function does.
  std::ofstream trace, stats;
  if (!trace_path.empty()) {
    trace.open(trace_path, std::ios::trunc);
    // Written on the simulator's thread only, until Stop().
    server.Run([&trace](RoomSimCore& core) {
      core.relay().SetTrace(
          [&trace](const std::string& line) { trace << line << "\n"; });
    });
  }
  // Collects the statistics on the simulator's thread through Run. It is called from the
  // statistics thread and, after that has been joined, from this one.
  auto stats_line = [&server] {
    std::string line;
    server.Run([&line](RoomSimCore& core) { line = core.relay().StatsJson(); });
    return line;
  };
  std::mutex stats_mu;
  std::condition_variable stats_cv;
  bool stats_stop = false;
  std::thread stats_thread;
  if (!stats_path.empty()) {
    stats.open(stats_path, std::ios::trunc);
    // Writes one statistics line a second. `stats` needs no lock of its own: this thread writes it
    // until it is joined, and Serve writes to it again only afterwards.
    stats_thread = std::thread([&] {
      pthread_setname_np(pthread_self(), "relay-stats");
      std::unique_lock<std::mutex> lock(stats_mu);
      // With a predicate, wait_for returns false when a second passes without a stop and true as
      // soon as the stop is seen, so shutdown does not wait out the second.
      while (!stats_cv.wait_for(lock, std::chrono::seconds(1),
                                [&] { return stats_stop; })) {
        // The lock is released while the server is asked, so that setting the stop flag is not
        // held up by the simulator's thread.
        lock.unlock();
        const std::string line = stats_line();
        lock.lock();
        stats << line << std::endl;
      }
    });
  }
  std::string unbound;
  for (const std::string& u : server.unbound())
    unbound += (unbound.empty() ? "" : ",") + u;
  // Printed once everything above is in place, so whoever started the process can wait for this
  // line before sending commands. With no unbound entry the field reads "none" rather than being
  // empty.
  std::string line = "ready addr=" + server.ip() +
                     " public_key=" + server.public_key() +
                     " unbound=" + (unbound.empty() ? "none" : unbound);
  // Numbered from 1, the same numbers that rule, kill and restart take after "access".
  int i = 1;
  for (const room_sim::Endpoint& e : server.access_endpoints())
    line += " access" + std::to_string(i++) + "=" + e.ToString();
  line += " env=" + server.EnvJson();
  printf("%s\n", line.c_str());
  fflush(stdout);
  bool quit = false;
  std::string command;
  // End of input ends the loop just as quit does, so closing the pipe shuts the simulator down.
  while (!quit && std::getline(std::cin, command)) {
    printf("%s\n", Handle(command, server, &quit).c_str());
    // Standard output is fully buffered on a pipe; without the flush a script would wait for a
    // reply that is still in the buffer.
    fflush(stdout);
  }
  if (stats_thread.joinable()) {
    {
      // Set under the lock, so the change cannot fall between the thread's test of the flag and
      // its going to sleep, which would lose the wake-up.
      std::lock_guard<std::mutex> lock(stats_mu);
      stats_stop = true;
    }
    stats_cv.notify_all();
    stats_thread.join();
    // One last line with the final figures. It has to come after the join, when this thread alone
    // writes, and before Stop(), because it still goes through server.Run.
    stats << stats_line() << std::endl;
  }
  server.Stop();
  return 0;
}

// Reads the options as Serve does, with a bad value falling through to the usage, and lets the
// reference client run.
int Client(const std::vector<std::string>& args) {
  room_sim::ClientOptions o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    int64_t n = 0;
    if (a == "--sim" && has_value) {
      o.sim_ip = args[++i];
    } else if (a == "--public-key" && has_value) {
      o.public_key_hex = args[++i];
    } else if (a == "--tcp") {
      o.tcp = true;
    } else if (a == "--user" && has_value) {
      o.user = args[++i];
    } else if (a == "--room" && has_value && ParseNumber(args[++i], &n) &&
               n > 0 && n < 0xFFFFFFFFll) {
      o.room = static_cast<uint32_t>(n);
    } else if (a == "--token-file" && has_value) {
      o.token_file = args[++i];
    } else if (a == "--heartbeats" && has_value &&
               ParseNumber(args[++i], &n) && n >= 0 && n <= 10000) {
      o.heartbeats = static_cast<int>(n);
    } else if (a == "--stay-ms" && has_value && ParseNumber(args[++i], &n) &&
               n >= 0 && n <= 3600000) {
      o.stay_ms = static_cast<int>(n);
    } else if (a == "--media" && has_value && ParseNumber(args[++i], &n) &&
               n >= 0 && n <= 0xFFFFFFFFll) {
      o.media_state = static_cast<uint32_t>(n);
    } else {
      return UsageError("room-sim");
    }
  }
  // The address and the public key have no usable default; both are on the simulator's ready line.
  if (o.sim_ip.empty() || o.public_key_hex.empty())
    return UsageError("room-sim");
  // The client's result becomes the exit status. Each step is flushed so that a script can react
  // to it while the client is still running.
  return room_sim::RunReferenceClient(o, [](const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
  });
}

}  // namespace

// Chooses the side by the first word, which both functions then skip.
int RunRoomSim(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "serve")
    return Serve(args);
  if (!args.empty() && args[0] == "client")
    return Client(args);
  return UsageError("room-sim");
}

}  // namespace kora_probe
