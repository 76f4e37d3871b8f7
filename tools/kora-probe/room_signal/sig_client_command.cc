// kora-probe sig-client --env JSON --root DIR --app ID --user U --sig S
//     (--room N | --str-room S) [--role 20|21] [--mode 1|2]
//     [--call-mode 1|2] [--fixed-protocol udp|tcp] [--trace] STEP...
//
// One signal manager on a thread of its own with a real transport channel
// (sockets on the probe's IO thread), storage under DIR and JSON set as the
// environment of the app id, so the join keeps it. A STEP is MS:OP[:ARG],
// run MS ms after the start: "join" (or "join:ROOM" for another room),
// "state", "wait-join:MAX" (the later steps wait for the join's result,
// at most MAX ms, then run at their own times or at once if those passed),
// "leave", "net:TYPE" (the network type the system reports from
// then on), "background:0|1", "terminate" (the app's will-terminate
// notice), "switch-room:ROOM" ("s:NAME" for a string id; a signature and a
// private map key may follow after further colons), "switch-role:ROLE[:KEY]",
// "link:TYPE:ORIGIN:DEST:USER:SIGN", "unlink:TYPE:ORIGIN:DEST:SIGN" (room
// ids of digits only count as numeric), "end" (destroys the manager; exit
// 0). In the room:
// "msg:STREAM:RELIABLE:ORDERED:TEXT" (a custom message; 0|1 flags, TEXT
// may hold colons), "json:TEXT", "ability" (an ability notice),
// "keyframe:TINYID:TYPE" and "subscribe:TINYID=STATE,..." (both through
// the signal manager proxy from another thread), "scene:N" (the QoS scene
// as the API sets it), "perf:MODE", "chorus:0|1", "framework:F:C" (either
// may be empty). Publishing steps (a URL
// takes the rest of the step): "cdn-start:TYPE:ID", "cdn-stop",
// "xcdn-start:APP:BIZ:TYPE:ID:URL", "xcdn-stop", "mix-start:CONFIG.json"
// (as mix-run reads it), "mix-stop", "pub-start:MODE:URL[,URL...]",
// "pub-start-file:FILE" ({"target","encoder","mixing"} by the records'
// field names), "pub-update:TASK:MODE:URL[,URL...]", "pub-stop[:TASK]"
// (none: every task), "sei:N". Steps of one MS run in one task. Without an
// "end" step the probe ends after the last step. A kick-out is followed by
// a leave with reason 4, as the engine does. Output, one line each:
//   t=MS event NAME KEY=VALUE... message=TEXT   per client call
//   t=MS kpp event=N code=C [json=JSON]          per key-path point (42002:
//                                                the request timing)
//   t=MS send cmd=0x3001 seq=S to=IP:PORT proto=udp|tcp auth=key|token
//   t=MS recv cmd=0x3002 seq=S from=IP:PORT code=C      (with --trace)
//   t=MS send cmd=0x2301 seq=S index=I    an answer to a push (with --trace)
//   t=MS state=NAME conn=C protocol=udp|tcp server=IP:PORT tinyid=N
//       room_index=N rtt=MS quality=Q role=R scene=N perf=N   for "state"
// No line carries the user signature, a token or a key. The probe resolves
// no host name: an environment without "access_host" is given an empty one,
// so only its addresses are queried.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_signal/mix_probe_util.h"
#include "tools/kora-probe/room_signal/publish_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/app_terminate_manager.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/internal/internal_types.h"
#include "vexa/ping/ping_tool.h"
#include "vexa/signal_manager.h"
#include "vexa/signal_manager_proxy.h"
#include "vexa/signal_server_resolver.h"
#include "vexa/transport/transport_channel.h"

namespace kora_probe {

namespace {

// One step of the command line. `arg` is kept as raw text after the op and is read a second time
// when the step runs, so the check made while parsing and the code that runs it must agree on the
// form.
struct Step {
  int64_t ms = 0;
  std::string op;
  std::string arg;
};

// Whole lines with the time since the start.
class Out {
 public:
  Out() : start_(mav_base::TimeTicks::Now()) {}
  // The lock covers taking the time as well as printing, so lines from different threads neither
  // mix nor appear with times out of order.
  void Line(const std::string& text) {
    mav_base::AutoLock hold(lock_);
    printf("t=%" PRId64 " %s\n", Ms(), text.c_str());
    fflush(stdout);
  }
  // Needs no lock, as start_ does not change after construction.
  int64_t Ms() const {
    return (mav_base::TimeTicks::Now() - start_).InMilliseconds();
  }
  // The steps' due times are computed from this same moment, so a step's MS can be compared
  // directly with the t= values printed.
  mav_base::TimeTicks start() const { return start_; }

 private:
  const mav_base::TimeTicks start_;
  mav_base::Lock lock_;
};

// Any value other than TCP is printed as "udp".
const char* Proto(int protocol) {
  return protocol == vexa::kTransportProtocolTcp ? "tcp" : "udp";
}

// Turns each callback of the manager into one output line. Two callbacks also run a hook when one
// is set, after their line is printed, so the output shows the cause before what the hook sets
// off.
class PrintingClient : public vexa::SignalManager::Client {
 public:
  explicit PrintingClient(Out* out) : out_(out) {}

  void OnError(vexa::NetworkError code, const std::string& message) override {
    Event("OnError code=" + std::to_string(code), message);
  }
  void OnJoinRoom(int32_t code,
                  const std::string& message,
                  vexa::VexaRole role) override {
    Event("OnJoinRoom code=" + std::to_string(code) +
              " role=" + std::to_string(role),
          message);
    // Runs whatever the code is, so a failed join releases the steps held by "wait-join" just as a
    // successful one does.
    if (on_join_result)
      on_join_result();
  }
  void OnLeftRoom() override { out_->Line("event OnLeftRoom"); }
  void OnSwitchRoom(int32_t code,
                    const std::string& message,
                    vexa::VexaRole role) override {
    Event("OnSwitchRoom code=" + std::to_string(code) +
              " role=" + std::to_string(role),
          message);
  }
  void OnSwitchRole(vexa::NetworkError code,
                    const std::string& message,
                    vexa::VexaRole role) override {
    Event("OnSwitchRole code=" + std::to_string(code) +
              " role=" + std::to_string(role),
          message);
  }
  void OnJoinOtherRoom(const vexa::CrossRoomLinkMicParams& p,
                       vexa::NetworkError code,
                       const std::string& message) override {
    Event("OnJoinOtherRoom room=" + p.destination_room_id +
              " user=" + p.user_id + " code=" + std::to_string(code),
          message);
  }
  void OnLeftOtherRoom(const vexa::CrossRoomLinkMicParams&,
                       vexa::NetworkError code,
                       const std::string& message) override {
    Event("OnLeftOtherRoom code=" + std::to_string(code), message);
  }
  void OnConnectionStateChanged(uint32_t old_state,
                                uint32_t new_state) override {
    out_->Line("event OnConnectionStateChanged old=" +
               std::to_string(old_state) + " new=" + std::to_string(new_state));
  }
  void OnServerConfig(const vexa::VexaServerConfig&) override {
    out_->Line("event OnServerConfig");
  }
  void OnJoinRoomServerConfig(bool hevc_encode_on) override {
    out_->Line(std::string("event OnJoinRoomServerConfig config=") +
               (hevc_encode_on ? "1" : "0"));
  }
  void OnRemoteUsersEmpty(bool empty) override {
    out_->Line(std::string("event OnRemoteUsersEmpty empty=") +
               (empty ? "1" : "0"));
  }
  void OnKickOut(int32_t code, const std::string& message) override {
    Event("OnKickOut code=" + std::to_string(code), message);
    // Empty until RunSigClient's setup has filled it in.
    if (on_kick_out)
      on_kick_out();
  }
  void OnUserOnline(const std::vector<vexa::UserInfo>& users) override {
    out_->Line("event OnUserOnline users=" + Ids(users));
  }
  void OnUserOffline(const std::vector<vexa::UserInfo>& users) override {
    out_->Line("event OnUserOffline users=" + Ids(users));
  }
  void OnUserEnter(const std::vector<std::string>& ids) override {
    out_->Line("event OnUserEnter users=" + Join(ids));
  }
  void OnUserExit(const std::vector<std::string>& ids) override {
    out_->Line("event OnUserExit users=" + Join(ids));
  }
  void OnFirstUserListReceived(
      const std::vector<vexa::UserInfo>& users) override {
    out_->Line("event OnFirstUserListReceived users=" + Ids(users));
  }
  void OnCustomMessageReceived(
      const vexa::internal::RecvCustomMessage& m) override {
    // The text comes last, as with message= elsewhere, because it may contain spaces.
    out_->Line(mav_base::StringPrintf(
        "event OnCustomMessageReceived stream=%u seq=%u missed=%u user=%s "
        "data=%s",
        m.stream_id, m.seq, m.missed_count, m.user_id.c_str(), m.data.c_str()));
  }
  void OnCustomMessageSent(uint32_t stream_id, uint32_t seq) override {
    out_->Line(mav_base::StringPrintf(
        "event OnCustomMessageSent stream=%u seq=%u", stream_id, seq));
  }
  void OnRequestAuxSeat(vexa::NetworkError code,
                        const std::string& message) override {
    Event("OnRequestAuxSeat code=" + std::to_string(code), message);
  }
  // The message is printed for this one event number; for the others just the number and code
  // appear.
  void OnKeyPathPointAdded(const vexa::KeyPathPoint& point) override {
    out_->Line(mav_base::StringPrintf("kpp event=%u code=%" PRId64, point.event,
                                      point.code) +
               (point.event == 42002 ? " json=" + point.message : ""));
  }
  // --- publishing ---
  void OnMixedTranscodingStarted(vexa::NetworkError code,
                                 const std::string& message) override {
    Event("OnMixedTranscodingStarted code=" + std::to_string(code), message);
  }
  void OnMixedTranscodingStopped(vexa::NetworkError code,
                                 const std::string& message) override {
    Event("OnMixedTranscodingStopped code=" + std::to_string(code), message);
  }
  void OnCdnPublishingStarted(uint32_t type,
                              vexa::NetworkError code,
                              const std::string& message) override {
    Event(mav_base::StringPrintf("OnCdnPublishingStarted type=%u code=%d", type,
                                 code),
          message);
  }
  void OnCdnPublishingStopped(uint32_t type,
                              vexa::NetworkError code,
                              const std::string& message) override {
    Event(mav_base::StringPrintf("OnCdnPublishingStopped type=%u code=%d", type,
                                 code),
          message);
  }
  void OnThirdPartyCdnPublishingStarted(const std::string& stream_id,
                                        vexa::NetworkError code,
                                        const std::string& message) override {
    Event("OnThirdPartyCdnPublishingStarted stream_id=" + stream_id +
              " code=" + std::to_string(code),
          message);
  }
  void OnThirdPartyCdnPublishingStopped(const std::string& stream_id,
                                        vexa::NetworkError code,
                                        const std::string& message) override {
    Event("OnThirdPartyCdnPublishingStopped stream_id=" + stream_id +
              " code=" + std::to_string(code),
          message);
  }
  void OnStartPublishMediaStream(const std::string& task_id,
                                 vexa::NetworkError code,
                                 const std::string& message,
                                 const std::string& extra) override {
    PublishEvent("OnStartPublishMediaStream", task_id, code, message, extra);
  }
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  vexa::NetworkError code,
                                  const std::string& message,
                                  const std::string& extra) override {
    PublishEvent("OnUpdatePublishMediaStream", task_id, code, message, extra);
  }
  void OnStopPublishMediaStream(const std::string& task_id,
                                vexa::NetworkError code,
                                const std::string& message,
                                const std::string& extra) override {
    PublishEvent("OnStopPublishMediaStream", task_id, code, message, extra);
  }
  void OnCdnStreamStateChanged(const std::string& url,
                               int32_t state,
                               vexa::NetworkError code,
                               const std::string& message,
                               const std::string& extra) override {
    Event("OnCdnStreamStateChanged url=" + url +
              " state=" + std::to_string(state) +
              " code=" + std::to_string(code) + " extra=" + extra,
          message);
  }

  // Both hooks are assigned on the manager's thread through RunOn, before any step is posted, so
  // assignment and use do not race.
  std::function<void()> on_kick_out;
  std::function<void()> on_join_result;

 private:
  // An empty list gives empty text, so the line then ends in "users=".
  static std::string Join(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids)
      out += (out.empty() ? "" : ",") + id;
    return out;
  }
  // Reduces the records to their user_id; tinyid and media state are not shown.
  static std::string Ids(const std::vector<vexa::UserInfo>& users) {
    std::vector<std::string> ids;
    for (const vexa::UserInfo& u : users)
      ids.push_back(u.user_id);
    return Join(ids);
  }
  // message= is the last field, so a reader can take everything after it even when it contains
  // spaces or equals signs.
  void Event(const std::string& head, const std::string& message) {
    out_->Line("event " + head + " message=" + message);
  }
  void PublishEvent(const char* name,
                    const std::string& task_id,
                    vexa::NetworkError code,
                    const std::string& message,
                    const std::string& extra) {
    Event(std::string(name) + " task_id=" + task_id +
              " code=" + std::to_string(code) + " extra=" + extra,
          message);
  }
  Out* const out_;
};

// Stands in where the manager wants a ping tool: it sends nothing, ignores its policy and address
// list, and answers 0 for both round-trip times. The probe's traffic thus consists of signalling
// alone.
class IdlePingTool : public vexa::PingTool {
 public:
  void Initialize() override {}
  void Terminate() override {}
  void Start() override {}
  void Stop() override {}
  void SetPingPolicy(const vexa::PingPolicy&) override {}
  void SetDefaultPingIpList(const std::vector<std::string>&) override {}
  void SignalTimeOut() override {}
  void UpdateNetworkQuality(uint32_t) override {}
  void RequestPingFromServer() override {}
  void ReportPingResult() override {}
  uint32_t GetGatewayRtt() override { return 0; }
  uint32_t GetIpListRtt() override { return 0; }
};

// The engine's part: every signal packet goes to the manager's thread,
// bound to its weak pointer.
class EngineSide : public vexa::TransportChannel::Delegate {
 public:
  void OnSignalPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                              const mav_net::IPEndPoint& from,
                              mav_base::TimeTicks arrival) override {
    // A call bound to a weak pointer is dropped if the manager is gone by the time it runs, as for
    // a packet that arrives just after an "end" step. Checking the pointer here instead would not
    // do, because it may be tested only on the manager's thread.
    runner->PostTask(FROM_HERE,
                     mav_base::BindOnce(&vexa::SignalManager::DeliverPacket,
                                        manager, buffer, from, arrival));
  }
  // The probe joins rooms without handling media, so these packets are dropped.
  void OnMediaPacketReceived(const mavel::CopyOnWriteBuffer&,
                             const mav_net::IPEndPoint&,
                             mav_base::TimeTicks) override {}
  void OnChannelError(uint32_t channel_id, vexa::TransportProtocol) override {
    runner->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&vexa::SignalManager::OnTransportChannelError,
                           manager, channel_id));
  }

  // The runner is set before the transport that reports to this object is created; the weak
  // pointer can follow only once the manager exists.
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner;
  mav_base::WeakPtr<vexa::SignalManager> manager;
};

// Everything that lives on the manager's thread.
struct Session {
  // RunSigClient resets these members one by one on the manager's thread. The struct itself is a
  // local of the main thread, so a member left to the destructor would be destroyed on the wrong
  // thread and in reverse order of declaration.
  std::unique_ptr<vexa::TransportChannel> transport;
  std::unique_ptr<vexa::SignalServerResolver> resolver;
  std::unique_ptr<IdlePingTool> ping;
  std::unique_ptr<vexa::LocalChannelManager> local;
  std::unique_ptr<vexa::RemoteChannelManagerProxy> remote;
  std::unique_ptr<vexa::SignalManager> manager;
  // The media channels' way in, called from `caller`.
  std::unique_ptr<vexa::SignalManagerProxy> proxy;
  // Not owned; it points at a local of RunSigClient that is stopped before the proxy goes away.
  mav_base::Thread* caller = nullptr;
};

// Waits until the task has run on `thread`, which is what lets the callers' lambdas capture their
// locals by reference.
void RunOn(mav_base::Thread* thread, std::function<void()> task) {
  RunAndWait(thread->task_runner().get(), std::move(task));
}

// --- publishing steps ---
bool IsPublishingOp(const std::string& op) {
  // Consulted both when a step is parsed and when it is dispatched. A new op needs an entry here,
  // an argument check in ParsePublishingStep and a branch in RunPublishingStep; without the check
  // any argument is accepted, and without the branch the step counts as done though nothing
  // happened.
  static const char* const kOps[] = {
      "cdn-start",  "cdn-stop", "xcdn-start", "xcdn-stop",
      "mix-start",  "mix-stop", "pub-start",  "pub-start-file",
      "pub-update", "pub-stop", "sei"};
  return std::find(std::begin(kOps), std::end(kOps), op) != std::end(kOps);
}

// The step's op and everything after it as one argument; false when `text`
// is not a publishing step. `*valid` tells whether its argument fits.
bool ParsePublishingStep(const std::string& text, Step* out, bool* valid) {
  // Cuts at the first two colons and leaves the rest whole, since URLs contain colons.
  // "0:cdn-start:0:live" has them at 1 and 11, so the op is the nine characters from 2 and the
  // argument is "0:live".
  const size_t first = text.find(':');
  if (first == std::string::npos)
    return false;
  const size_t second = text.find(':', first + 1);
  const std::string op =
      text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                         : second - first - 1);
  // Tells ParseStep to try the other forms. From here on the result is true, and errors are
  // reported through `*valid`.
  if (!IsPublishingOp(op))
    return false;
  int64_t ms = 0;
  *valid = mav_base::StringToInt64(text.substr(0, first), &ms) && ms >= 0 &&
           ms <= 3600000;
  out->ms = ms;
  out->op = op;
  out->arg =
      second == std::string::npos ? std::string() : text.substr(second + 1);
  // Separates "0:cdn-stop" from "0:cdn-stop:": the second has an argument, if an empty one, and is
  // refused.
  const bool has_arg = second != std::string::npos;
  // The number of colons serves as a lower bound on the fields; it cannot be an exact count
  // because the last field may contain colons itself. "xcdn-start" wants four for its five fields.
  // "pub-stop" has no test below, as any task id, or none, fits.
  const size_t colons = std::count(out->arg.begin(), out->arg.end(), ':');
  unsigned n = 0;
  if (op == "cdn-stop" || op == "xcdn-stop" || op == "mix-stop")
    *valid = *valid && !has_arg;
  else if (op == "cdn-start")
    *valid = *valid && colons >= 1 &&
             mav_base::StringToUint(out->arg.substr(0, out->arg.find(':')), &n);
  else if (op == "xcdn-start")
    *valid = *valid && colons >= 4;
  else if (op == "pub-start")
    *valid = *valid && colons >= 1;
  else if (op == "pub-update")
    *valid = *valid && colons >= 2;
  else if (op == "sei")
    *valid = *valid && mav_base::StringToUint(out->arg, &n) && n <= 2;
  else if (op == "mix-start" || op == "pub-start-file")
    *valid = *valid && !out->arg.empty();
  return true;
}

// "MODE:URL[,URL...]" as a target.
bool ParsePublishTarget(const std::string& text, vexa::PublishTarget* t) {
  // Cuts at the first colon only, so the URLs keep theirs. Empty entries are dropped: "1:a,,b"
  // gives mode 1 with two URLs, and "1:" is accepted with none. The target is untouched when the
  // mode does not read.
  const size_t colon = text.find(':');
  unsigned mode = 0;
  if (colon == std::string::npos ||
      !mav_base::StringToUint(text.substr(0, colon), &mode)) {
    return false;
  }
  t->mode = mode;
  for (const std::string& url : mav_base::SplitString(
           text.substr(colon + 1), ",", mav_base::TRIM_WHITESPACE,
           mav_base::SPLIT_WANT_NONEMPTY)) {
    t->cdn_urls.emplace_back(url, false);
  }
  return true;
}

// An unreadable file and text that is not JSON both come back as an empty optional, and the
// callers treat them alike.
mav_base::Optional<mav_base::Value> ReadJsonFile(const std::string& path) {
  std::string text;
  if (!ReadTextFile(path, &text))
    return mav_base::nullopt;
  return mav_base::JSONReader::Read(text);
}

// Runs one publishing step on the manager; false when its argument does
// not read (said on stderr).
bool RunPublishingStep(const Step& step, vexa::SignalManager* m) {
  // Splits off the first field of `rest`.
  auto take = [](std::string* rest) {
    // "7:12:abc" returns "7" and leaves "12:abc"; without a colon the whole text is returned and
    // nothing is left. Calls therefore have to follow the order of the fields.
    const size_t colon = rest->find(':');
    std::string field = rest->substr(0, colon);
    rest->erase(0, colon == std::string::npos ? rest->size() : colon + 1);
    return field;
  };
  std::string rest = step.arg;
  unsigned n = 0;
  if (step.op == "cdn-start") {
    // The result is not tested because ParsePublishingStep has already refused a type that is no
    // number. What remains after it is the stream id, colons included.
    mav_base::StringToUint(take(&rest), &n);
    m->StartCdnPublishing(rest, static_cast<vexa::StreamType>(n));
  } else if (step.op == "cdn-stop") {
    m->StopCdnPublishing();
  } else if (step.op == "xcdn-start") {
    vexa::ThirdPartyCdnConfig c;
    unsigned app = 0, biz = 0, type = 0;
    // The parser just counted colons for this op, so the three numbers are checked here. The ||
    // chain evaluates from left to right, which keeps the takes in field order; a failure leaves
    // before anything reaches the manager.
    if (!mav_base::StringToUint(take(&rest), &app) ||
        !mav_base::StringToUint(take(&rest), &biz) ||
        !mav_base::StringToUint(take(&rest), &type)) {
      return false;
    }
    c.app_id = app;
    c.biz_id = biz;
    c.stream_type = type;
    // The id ends at the next colon, and the URL is all that remains.
    c.stream_id = take(&rest);
    c.url = rest;
    m->StartThirdPartyCdnPublishing(c);
  } else if (step.op == "xcdn-stop") {
    m->StopThirdPartyCdnPublishing();
  } else if (step.op == "mix-start") {
    // The file is read when the step runs, not when the command line is parsed. A missing or
    // malformed file is therefore no usage error: the step is reported on stderr and the run goes
    // on.
    mav_base::Optional<mav_base::Value> v = ReadJsonFile(step.arg);
    vexa::MixedTranscodingConfig config;
    std::string error;
    if (!v || !v->is_dict() || !MixConfigFromJson(*v, &config, &error))
      return false;
    m->StartMixedTranscoding(config);
  } else if (step.op == "mix-stop") {
    m->StopMixedTranscoding();
  } else if (step.op == "pub-start") {
    vexa::PublishTarget target;
    if (!ParsePublishTarget(rest, &target))
      return false;
    m->StartPublishMediaStream(target, nullptr, nullptr);
  } else if (step.op == "pub-start-file") {
    mav_base::Optional<mav_base::Value> v = ReadJsonFile(step.arg);
    if (!v || !v->is_dict())
      return false;
    vexa::PublishTarget target;
    std::shared_ptr<vexa::StreamEncoderParam> encoder;
    std::shared_ptr<vexa::StreamMixingConfig> mixing;
    // "target" is required. "encoder" and "mixing" may be left out, and their pointers then stay
    // null, the same as for a plain "pub-start".
    const mav_base::Value* t = v->FindKey("target");
    if (!t || !ReadPublishTarget(*t, &target))
      return false;
    if (const mav_base::Value* e = v->FindKey("encoder")) {
      // Allocated only when the key is present, so that null keeps meaning "not given" and an
      // empty object means "all defaults".
      encoder = std::make_shared<vexa::StreamEncoderParam>();
      if (!ReadStreamEncoderParam(*e, encoder.get()))
        return false;
    }
    if (const mav_base::Value* x = v->FindKey("mixing")) {
      if (!ReadStreamMixingConfig(*x, &mixing))
        return false;
    }
    m->StartPublishMediaStream(target, encoder, mixing);
  } else if (step.op == "pub-update") {
    // The task id comes off first; the remainder has the MODE:URL form that "pub-start" takes.
    const std::string task_id = take(&rest);
    vexa::PublishTarget target;
    if (!ParsePublishTarget(rest, &target))
      return false;
    m->UpdatePublishMediaStream(task_id, target, nullptr, nullptr);
  } else if (step.op == "pub-stop") {
    m->StopPublishMediaStream(step.arg);
  } else if (step.op == "sei") {
    // Already limited to 0 to 2 by the parser, so the cast stays in that range.
    mav_base::StringToUint(step.arg, &n);
    m->SetMixStreamSeiMode(static_cast<vexa::MixStreamSeiMode>(n));
  }
  return true;
}

// --- room and role switches, cross-room links ------------------------------

bool IsSwitchStep(const std::string& op) {
  // These ops take a varying number of fields and have one function, ParseSwitchStep, both for
  // checking and for running them.
  return op == "switch-room" || op == "switch-role" || op == "link" ||
         op == "unlink";
}

// False for empty text, so callers that accept an empty id have to test for it themselves.
bool IsDigits(const std::string& text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// Checks a switch or link step and, with a manager, runs it.
bool ParseSwitchStep(const Step& step, vexa::SignalManager* manager) {
  // Called twice for each step: from ParseStep with a null manager, which only checks, and later
  // on the manager's thread, which runs it. Since both go through the same code, a step that
  // passed the check cannot fail when it runs. Empty fields are kept, so positions hold even when
  // a field in the middle is left out.
  std::vector<std::string> f = mav_base::SplitString(
      step.arg, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  unsigned n = 0;
  if (step.op == "switch-room") {
    vexa::SwitchRoomParams p;
    // Index of the first optional field: 1 after a numeric room, 2 after the "s:NAME" form.
    // "s:lobby:SIG" takes SIG from field 2, and "7::KEY" gives an empty signature and KEY as the
    // private map key.
    size_t next = 1;
    // A lone "s" without a name fails the size test, then fails as a number, and so is refused.
    if (!f.empty() && f[0] == "s" && f.size() >= 2) {
      p.room_id = vexa::kInvalidRoomId;
      p.str_room_id = f[1];
      next = 2;
    } else if (f.empty() || !mav_base::StringToUint(f[0], &n)) {
      return false;
    } else {
      p.room_id = n;
    }
    // At most the signature and the key may follow the room.
    if (f.size() > next + 2)
      return false;
    if (f.size() > next)
      p.user_sig = f[next];
    if (f.size() > next + 1)
      p.private_map_key = f[next + 1];
    if (manager)
      manager->SwitchRoom(p);
    return true;
  }
  if (step.op == "switch-role") {
    if (f.empty() || f.size() > 2 || !mav_base::StringToUint(f[0], &n))
      return false;
    // The last argument says whether a key was given at all, so "21:" passes an empty key while
    // "21" passes none.
    if (manager)
      manager->SwitchRole(n, f.size() == 2 ? f[1] : "", f.size() == 2);
    return true;
  }
  const bool link = step.op == "link";
  // "link" has one field more than "unlink", the user. An exact count is required, so ids and
  // signatures with a colon in them do not fit this form.
  if (f.size() != (link ? 5u : 4u) || !mav_base::StringToUint(f[0], &n))
    return false;
  vexa::CrossRoomLinkMicParams p;
  p.link_type = n;
  p.origin_room_id = f[1];
  p.destination_room_id = f[2];
  if (link)
    p.user_id = f[3];
  // The signature is last in both forms, at index 4 for "link" and 3 for "unlink".
  p.sign = f.back();
  // An empty id does not stand in the way of numeric: "12" with "" counts as numeric, "12" with
  // "lobby" does not.
  p.numeric_room_id =
      (p.origin_room_id.empty() || IsDigits(p.origin_room_id)) &&
      (p.destination_room_id.empty() || IsDigits(p.destination_room_id));
  if (manager) {
    if (link)
      manager->JoinOtherRoom(p);
    else
      manager->LeaveOtherRoom(p);
  }
  return true;
}

// "TINYID=STATE,...".
bool ParseSubscription(const std::string& text, std::set<vexa::UserInfo>* out) {
  // Empty entries are kept and then fail the test below, so a trailing comma makes the whole list
  // invalid. `out` may already hold the entries before the bad one, so it is of use only when the
  // result is true.
  for (const std::string& entry : mav_base::SplitString(
           text, ",", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_ALL)) {
    std::vector<std::string> kv = mav_base::SplitString(
        entry, "=", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_ALL);
    uint64_t tinyid = 0;
    unsigned state = 0;
    if (kv.size() != 2 || !mav_base::StringToUint64(kv[0], &tinyid) ||
        !mav_base::StringToUint(kv[1], &state)) {
      return false;
    }
    // The other fields of the record keep their defaults. Being put in a set, entries that
    // UserInfo's ordering treats as equal collapse into the first one.
    vexa::UserInfo user;
    user.tinyid = tinyid;
    user.media_state = state;
    out->insert(user);
  }
  // Empty text is no valid subscription.
  return !out->empty();
}

// The in-room steps, whose argument may hold colons: MS:OP:REST. Empty
// when `text` is not one of them; else whether it is well formed.
std::optional<bool> ParseInRoomStep(const std::string& text, Step* out) {
  // RunInRoomStep does not read this list but compares names itself, so a new op has to be added
  // in both places, along with its argument check below.
  static const char* const kOps[] = {"msg",      "json",      "ability",
                                     "keyframe", "subscribe", "scene",
                                     "perf",     "chorus",    "framework"};
  const size_t first = text.find(':');
  if (first == std::string::npos)
    return std::nullopt;
  const size_t second = text.find(':', first + 1);
  const std::string op =
      text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                         : second - first - 1);
  // No value sends ParseStep on to the other forms, whereas false ends the parse as a usage error.
  // The two must not be mixed up.
  if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps))
    return std::nullopt;
  int64_t ms = 0;
  if (!mav_base::StringToInt64(text.substr(0, first), &ms) || ms < 0 ||
      ms > 3600000) {
    return false;
  }
  out->ms = ms;
  out->op = op;
  out->arg =
      second == std::string::npos ? std::string() : text.substr(second + 1);
  // Split without trimming, so spaces in a message survive. Some ops below look at the raw
  // argument instead.
  const std::vector<std::string> args = mav_base::SplitString(
      out->arg, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  unsigned n = 0;
  uint64_t tinyid = 0;
  if (op == "msg") {
    // At least four fields and not exactly four, because the text may contain colons: "1:1:0:a:b"
    // splits into five. An empty text still counts as a field, so "1:1:0:" is accepted.
    // RunInRoomStep relies on the flags being one character long.
    return args.size() >= 4 && mav_base::StringToUint(args[0], &n) &&
           (args[1] == "0" || args[1] == "1") &&
           (args[2] == "0" || args[2] == "1");
  }
  if (op == "json")
    return !out->arg.empty();
  // No second colon at all: "0:ability:" is refused though its argument is empty.
  if (op == "ability")
    return second == std::string::npos;
  if (op == "keyframe") {
    return args.size() == 2 && mav_base::StringToUint64(args[0], &tinyid) &&
           mav_base::StringToUint(args[1], &n);
  }
  if (op == "subscribe") {
    // Parsed just to check the form and thrown away; the step is parsed again when it runs.
    std::set<vexa::UserInfo> users;
    return ParseSubscription(out->arg, &users);
  }
  if (op == "chorus")
    return out->arg == "0" || out->arg == "1";
  if (op == "framework") {
    // The colon between the two is required even when a side is empty: "3:" sets the first, ":4"
    // the second and ":" neither.
    return args.size() == 2 &&
           (args[0].empty() || mav_base::StringToUint(args[0], &n)) &&
           (args[1].empty() || mav_base::StringToUint(args[1], &n));
  }
  // scene, perf
  return args.size() == 1 && mav_base::StringToUint(args[0], &n);
}

// Runs an in-room step on the manager's thread; false for other steps.
bool RunInRoomStep(const Step& step, Session* s) {
  // The manager is null after an "end" step. Returning false then lets the dispatcher go on, and
  // an in-room step matches nothing further and is skipped.
  vexa::SignalManager* m = s->manager.get();
  if (!m)
    return false;
  // The fields are indexed below without a size test, and conversions go unchecked;
  // ParseInRoomStep has vouched for both. An op that is not listed there falls through to the
  // final false without touching `args`.
  const std::vector<std::string> args = mav_base::SplitString(
      step.arg, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  unsigned n = 0;
  if (step.op == "msg") {
    // Both flags are single characters, so the text starts five characters after the stream id,
    // past ":R:O:". For "12:1:0:a:b" that is index 7, which gives "a:b".
    vexa::CustomMessageParams params;
    mav_base::StringToUint(args[0], &params.stream_id);
    params.reliable = args[1] == "1";
    params.ordered = args[2] == "1";
    // The text is the rest, colons included.
    params.message = step.arg.substr(args[0].size() + 5);
    m->SendCustomMessage(params);
  } else if (step.op == "json") {
    m->SendJsonCmd(step.arg);
  } else if (step.op == "ability") {
    m->NotifyAbilityOptionsChanged();
  } else if (step.op == "keyframe") {
    uint64_t tinyid = 0;
    mav_base::StringToUint64(args[0], &tinyid);
    mav_base::StringToUint(args[1], &n);
    // Posted to the other thread so that the request takes the proxy's route between threads
    // rather than a direct call. The raw proxy pointer holds because RunSigClient stops that
    // thread before it resets the proxy.
    s->caller->task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&vexa::SignalManagerProxy::RequestKeyFrame,
                           mav_base::Unretained(s->proxy.get()), tinyid, n));
  } else if (step.op == "subscribe") {
    // Filled here and copied into the posted task, so the set does not have to outlive this
    // function.
    std::set<vexa::UserInfo> users;
    ParseSubscription(step.arg, &users);
    s->caller->task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&vexa::SignalManagerProxy::Subscribe,
                           mav_base::Unretained(s->proxy.get()), users));
  } else if (step.op == "scene") {
    mav_base::StringToUint(args[0], &n);
    m->SetQosAppSceneByApi(n);
  } else if (step.op == "perf") {
    mav_base::StringToUint(args[0], &n);
    m->SetPerformanceMode(n);
  } else if (step.op == "chorus") {
    m->EnableChorus(step.arg == "1");
  } else if (step.op == "framework") {
    // An empty side stays without a value, which keeps it apart from an explicit 0.
    mav_base::Optional<uint32_t> framework, component;
    if (!args[0].empty() && mav_base::StringToUint(args[0], &n))
      framework = n;
    if (!args[1].empty() && mav_base::StringToUint(args[1], &n))
      component = n;
    m->SetFramework(framework, component);
  } else {
    return false;
  }
  return true;
}

// The order of the attempts matters. In-room and publishing steps are recognised first because
// their arguments may contain colons, which the field count further down would refuse. Whatever
// neither of them claims is split into fields.
bool ParseStep(const std::string& text, Step* out) {
  if (std::optional<bool> in_room = ParseInRoomStep(text, out))
    return *in_room;
  bool valid = false;
  if (ParsePublishingStep(text, out, &valid))
    return valid;
  std::vector<std::string> parts = mav_base::SplitString(
      text, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  if (parts.size() < 2)
    return false;
  int64_t ms = 0;
  // Starts are limited to the first hour, as in the two parsers above.
  if (!mav_base::StringToInt64(parts[0], &ms) || ms < 0 || ms > 3600000)
    return false;
  out->ms = ms;
  out->op = parts[1];
  if (IsSwitchStep(out->op)) {
    out->arg.clear();
    // Puts the fields back together with their colons: "5:link:1:a:b:u:s" gives the argument
    // "1:a:b:u:s", which ParseSwitchStep splits again when checking and when running.
    for (size_t i = 2; i < parts.size(); ++i)
      out->arg += (i > 2 ? ":" : "") + parts[i];
    return ParseSwitchStep(*out, nullptr);
  }
  // The remaining ops take one argument at most.
  if (parts.size() > 3)
    return false;
  out->arg = parts.size() == 3 ? parts[2] : std::string();
  // Any argument will do, since text that is no number is taken as a string room id when the step
  // runs. None or an empty one means the room of the command line.
  if (out->op == "join")
    return true;
  if (out->op == "net") {
    unsigned type = 0;
    return mav_base::StringToUint(out->arg, &type) && type <= 6;
  }
  if (out->op == "background")
    return out->arg == "0" || out->arg == "1";
  if (out->op == "wait-join") {
    // Must be at least 1, so a release by time falls later than the step itself.
    int64_t max_ms = 0;
    return mav_base::StringToInt64(out->arg, &max_ms) && max_ms > 0 &&
           max_ms <= 3600000;
  }
  // Also the place where an unknown op is refused.
  return (out->op == "state" || out->op == "end" || out->op == "leave" ||
          out->op == "terminate") &&
         out->arg.empty();
}

// Reads the manager's getters directly, so it has to run on the manager's thread, as the step
// tasks do. Without an access server the field reads "none". The text from ToString() is a
// temporary that lasts until StringPrintf has returned.
void PrintState(Out* out, vexa::SignalManager* m) {
  const auto server = m->access_server();
  out->Line(mav_base::StringPrintf(
      "state=%s conn=%u protocol=%s server=%s tinyid=%" PRIu64
      " room_index=%u rtt=%u quality=%d role=%u scene=%u perf=%u",
      vexa::internal::RoomStateToString(m->GetRoomState()),
      m->connection_state(), Proto(m->transport_protocol()),
      server ? server->ToString().c_str() : "none", m->tinyid(),
      m->room_index(), m->GetRtt(), m->network_quality(),
      static_cast<uint32_t>(m->current_role()), m->qos_app_scene(),
      m->performance_mode()));
}

}  // namespace

// Drives the run from the calling thread, which parses, builds and posts and then just waits. The
// manager and all its steps live on "SigClient", the sockets on the IO thread, and
// "SigClientChannels" plays the media channels' part. The manager, transport and step tasks hold
// pointers to locals of this function, so the teardown has to be complete before it returns.
int RunSigClient(const std::vector<std::string>& args) {
  std::string env, root, user, sig, str_room;
  uint32_t app = 0, room = vexa::kInvalidRoomId, role = 20, mode = 1,
           call_mode = 1;
  bool have_room = false, trace = false;
  std::string fixed;
  std::vector<Step> steps;
  // Writes through `out` only on success, so a default is not overwritten by a bad value.
  auto number = [](const std::string& text, uint32_t* out) {
    unsigned value = 0;
    if (!mav_base::StringToUint(text, &value))
      return false;
    *out = value;
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--trace") {
      trace = true;
    } else if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--app" && has_value) {
      if (!number(args[++i], &app))
        return UsageError("sig-client");
    } else if (a == "--user" && has_value) {
      user = args[++i];
    } else if (a == "--sig" && has_value) {
      sig = args[++i];
    } else if (a == "--room" && has_value) {
      if (!number(args[++i], &room))
        return UsageError("sig-client");
      have_room = true;
    } else if (a == "--str-room" && has_value) {
      str_room = args[++i];
      have_room = true;
    } else if (a == "--role" && has_value) {
      if (!number(args[++i], &role) || (role != 20 && role != 21))
        return UsageError("sig-client");
    } else if (a == "--mode" && has_value) {
      if (!number(args[++i], &mode) || (mode != 1 && mode != 2))
        return UsageError("sig-client");
    } else if (a == "--call-mode" && has_value) {
      if (!number(args[++i], &call_mode) || (call_mode != 1 && call_mode != 2))
        return UsageError("sig-client");
    } else if (a == "--fixed-protocol" && has_value) {
      fixed = args[++i];
      if (fixed != "udp" && fixed != "tcp")
        return UsageError("sig-client");
    } else {
      // Everything that is no known option is tried as a step. An unknown option, or one that
      // lacks its value at the end of the line, thus has no valid MS in front and ends in the
      // usage error.
      Step step;
      if (!ParseStep(a, &step))
        return UsageError("sig-client");
      steps.push_back(step);
    }
  }
  // The join's values go to the engine as given, 0 and empty texts too:
  // its own checks answer them, in their order and with their codes.
  if (env.empty() || root.empty() || !have_room || steps.empty())
    return UsageError("sig-client");

  // The root must be set before the storage is initialised, so that the files go under DIR and not
  // to the default place.
  zy_shim::SetSandboxRoot(root);
  mavel::PersistStorageFactory::Initialize();
  env = WithoutHostName(env);
  // Done before the manager exists, so the environment is in place when it first looks for a
  // server. An environment that is refused ends the run with status 2, apart from the 1 used for
  // thread trouble.
  if (mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(app, env.c_str()) !=
      0) {
    fprintf(stderr, "bad --env\n");
    return 2;
  }

  // The time origin of the whole run. Starting the threads and the setup below count against it,
  // so a step at 0 runs as soon as possible and shows a slightly later t=.
  Out out;
  ProbeIOThread io;
  mav_base::Thread thread("SigClient");
  mav_base::Thread caller("SigClientChannels");
  if (!io.started() || !thread.Start() || !caller.Start()) {
    fprintf(stderr, "no thread\n");
    return 1;
  }
  // Both are handed on as raw pointers, the client to the manager and the engine side to the
  // transport. They are declared before the session and outlive its members.
  PrintingClient client(&out);
  EngineSide engine;
  // What the system reports, as the steps set it.
  std::atomic<uint32_t> net_type{1};
  std::atomic<int> background{0};
  Session s;
  // Everything is built in one task on the manager's thread, so that each object belongs to the
  // thread that will use and destroy it. The runner comes first because packets reported to
  // `engine` are posted to it.
  RunOn(&thread, [&] {
    engine.runner = mav_base::ThreadTaskRunnerHandle::Get();
    s.transport = std::make_unique<vexa::TransportChannel>(
        &engine, nullptr, io.task_runner(), nullptr);
    s.transport->Init();
    s.resolver = std::make_unique<vexa::SignalServerResolver>();
    s.resolver->InitializeWithTaskRunnerForTesting(engine.runner);
    s.ping = std::make_unique<IdlePingTool>();
    s.remote = std::make_unique<vexa::RemoteChannelManagerProxy>();
    s.manager = std::make_unique<vexa::SignalManager>(
        &client, s.transport.get(), nullptr, s.resolver.get(),
        mavel::PersistStorageFactory::GetStorage(
            mavel::PersistStorageFactory::kGlobalDomain),
        nullptr, s.ping.get());
    // The two refer to each other: the local channel manager needs the manager's weak pointer, so
    // the manager is created first and is told about the channel managers by the setters that
    // follow.
    s.local = std::make_unique<vexa::LocalChannelManager>(
        nullptr, s.manager->GetWeakPtr(), s.transport.get(), engine.runner,
        nullptr);
    s.manager->set_local_channel_manager(s.local.get());
    s.manager->set_remote_channel_manager(s.remote.get());
    // Set here, ahead of the steps, so that it already applies to the first join. Without the
    // option the manager keeps its own choice.
    if (!fixed.empty()) {
      s.manager->SetFixedTransportProtocol(fixed == "tcp"
                                               ? vexa::kTransportProtocolTcp
                                               : vexa::kTransportProtocolUdp);
    }
    if (trace) {
      s.manager->SetTraceSink([&out](const vexa::SignalManager::TraceEvent& e) {
        // A sent event without auth is the answer to a push; its code field holds the index then,
        // and it has no peer worth printing. The other two forms show the peer, as the receiver or
        // as the sender.
        if (e.sent && e.auth.empty()) {
          out.Line(mav_base::StringPrintf("send cmd=0x%x seq=%u index=%d",
                                          e.cmd, e.seq, e.code));
        } else if (e.sent) {
          out.Line(mav_base::StringPrintf(
              "send cmd=0x%x seq=%u to=%s proto=%s auth=%s", e.cmd, e.seq,
              e.peer.ToString().c_str(), Proto(e.protocol), e.auth.c_str()));
        } else {
          out.Line(mav_base::StringPrintf(
              "recv cmd=0x%x seq=%u from=%s code=%d", e.cmd, e.seq,
              e.peer.ToString().c_str(), e.code));
        }
      });
    }
    // Both functions read the atomics anew at each call, so a "net" or "background" step takes
    // effect the next time the manager asks.
    s.manager->SetSystemStateForTesting(
        [&net_type] { return net_type.load(); },
        [&background] { return background.load(); });
    vexa::SignalManager* manager = s.manager.get();
    // The leave is posted and not called here, because this hook runs inside the manager's own
    // OnKickOut callback and a direct call would re-enter it. The weak pointer covers an "end"
    // step that destroys the manager first.
    client.on_kick_out = [manager, &engine] {
      engine.runner->PostTask(
          FROM_HERE, mav_base::BindOnce(&vexa::SignalManager::LeaveRoom,
                                        manager->GetWeakPtr(), 4u, false));
    };
    // Possible only now that the manager exists. The proxy gets a weak pointer too, so requests
    // still on their way when the manager ends are dropped.
    engine.manager = s.manager->GetWeakPtr();
    s.proxy = std::make_unique<vexa::SignalManagerProxy>(
        s.manager->GetWeakPtr(), engine.runner);
    s.caller = &caller;
  });

  // Each task gets its own copy, so a join to another room changes the values for that group of
  // steps only.
  vexa::VexaInitParams params;
  params.sdk_app_id = app;
  params.user_id = user;
  params.user_sig = sig;
  params.room_id = room;
  params.str_room_id = str_room;
  params.role = role;
  params.mode = mode;
  params.call_mode = call_mode;

  // May be signalled more than once, by an "end" step and again by the last group; the first
  // signal lets the main thread go on.
  mav_base::WaitableEvent done;
  int64_t last_ms = 0;
  for (const Step& step : steps)
    last_ms = std::max(last_ms, step.ms);
  // Steps of one time run in one task, in the order given.
  std::map<int64_t, std::vector<Step>> groups;
  for (const Step& step : steps)
    groups[step.ms].push_back(step);
  // The first "wait-join" holds the steps after it until the join's result.
  std::optional<Step> wait;
  // Only the earliest "wait-join" counts; of two with the same time the one given first is kept.
  // Later ones do nothing when they run.
  for (const Step& step : steps) {
    if (step.op == "wait-join" && (!wait || step.ms < wait->ms))
      wait = step;
  }
  struct Held {
    // An absolute time, so a step held back for a while still runs at its own moment if that has
    // not passed yet.
    mav_base::TimeTicks due;
    mav_base::OnceClosure task;
  };
  // Groups later than the wait step's time go here. Those before it, and those with the very same
  // MS, go to `now` and are not held.
  std::vector<Held> held;
  std::vector<Held> now;
  std::atomic<bool> released{false};
  // Turns the absolute time into a delay and cuts it off at zero. A step due at 500 ms that is
  // released at 800 ms is posted at once; one due at 1000 ms still waits 200 ms.
  auto post = [&thread](mav_base::TimeTicks due, mav_base::OnceClosure task) {
    thread.task_runner()->PostDelayedTask(
        FROM_HERE, std::move(task),
        std::max(mav_base::TimeDelta(), due - mav_base::TimeTicks::Now()));
  };
  auto release = [&held, &released, &post] {
    // Both a join result and the time limit lead here, and there may be several results. The
    // exchange lets the first caller through alone, since the held tasks are moved out and can be
    // posted once.
    if (released.exchange(true))
      return;
    for (Held& h : held)
      post(h.due, std::move(h.task));
  };
  // The map is ordered by time, so the groups are posted from the earliest to the latest.
  for (const auto& [group_ms, group] : groups) {
    const mav_base::TimeTicks due =
        out.start() + mav_base::TimeDelta::FromMilliseconds(group_ms);
    // The latest group ends the run even without an "end" step. If it is held, the run lasts until
    // it has been released.
    const bool last = group_ms == last_ms;
    mav_base::OnceClosure task =
        mav_base::BindOnce(
            [](std::vector<Step> group, Session* s, Out* out,
               vexa::VexaInitParams params, mav_base::WaitableEvent* done,
               bool last, std::atomic<uint32_t>* net_type,
               std::atomic<int>* background) {
              bool finished = last;
              for (const Step& step : group) {
                if (IsPublishingOp(step.op)) {
                  // After an "end" step the manager is null, and the checks here and below turn
                  // later steps into no-ops, whether in this group or in one still posted. An
                  // argument that does not read is reported without stopping the run.
                  if (s->manager &&
                      !RunPublishingStep(step, s->manager.get())) {
                    fprintf(stderr, "step %s: argument does not read: %s\n",
                            step.op.c_str(), step.arg.c_str());
                  }
                } else if (step.op == "join" && s->manager) {
                  if (!step.arg.empty()) {
                    unsigned other = 0;
                    // A number that fits 32 bits becomes the room number, anything else a string
                    // id; "4294967296" is one too large and so is taken as a string. Each form
                    // clears the other, so that the command line's room does not linger beside it.
                    // A plain "join" later in the same group uses the room set here.
                    if (mav_base::StringToUint(step.arg, &other)) {
                      params.room_id = other;
                      params.str_room_id.clear();
                    } else {
                      params.room_id = vexa::kInvalidRoomId;
                      params.str_room_id = step.arg;
                    }
                  }
                  s->manager->JoinRoom(params);
                } else if (step.op == "state" && s->manager) {
                  PrintState(out, s->manager.get());
                } else if (step.op == "leave" && s->manager) {
                  s->manager->LeaveRoom(1, false);
                } else if (step.op == "terminate" && s->manager) {
                  // The will-terminate notice, through the observers' hook.
                  vexa::AppTerminateManagerImpl::GetInstance()
                      ->OnAppTerminate();
                } else if (step.op == "net") {
                  unsigned type = 0;
                  mav_base::StringToUint(step.arg, &type);
                  net_type->store(type);
                } else if (step.op == "background") {
                  background->store(step.arg == "1" ? 1 : 0);
                } else if (IsSwitchStep(step.op) && s->manager) {
                  ParseSwitchStep(step, s->manager.get());
                } else if (RunInRoomStep(step, s)) {
                } else if (step.op == "end") {
                  // Destroys the manager on its own thread without leaving the room first. Packets
                  // and proxy calls that arrive afterwards find their weak pointers dead.
                  s->manager.reset();
                }
                if (step.op == "end")
                  finished = true;
              }
              // Signalled after the whole group, so steps given after an "end" with the same MS
              // are still gone through before the teardown begins.
              if (finished)
                done->Signal();
            },
            group, &s, &out, params, &done, last, &net_type, &background);
    (wait && group_ms > wait->ms ? held : now)
        .push_back({due, std::move(task)});
  }
  // Held steps are all in place before a join can release them.
  if (wait)
    RunOn(&thread, [&] { client.on_join_result = release; });
  // Posted after the hook is installed; otherwise a quick join could finish with nobody there to
  // release the held steps.
  for (Held& h : now)
    post(h.due, std::move(h.task));
  // The time limit counts from the wait step's own time: "100:wait-join:5000" gives up 5100 ms
  // after the start.
  if (wait) {
    int64_t max_ms = 0;
    mav_base::StringToInt64(wait->arg, &max_ms);
    post(out.start() + mav_base::TimeDelta::FromMilliseconds(wait->ms + max_ms),
         mav_base::BindOnce(
             [](Out* out, std::atomic<bool>* released,
                std::function<void()> release) {
               // Silent when a join result came first; the release that follows then does nothing.
               // It is needed in the other case, because the last group may be among the held ones
               // and `done` would not be signalled without it.
               if (!released->load())
                 out->Line("wait-join timed out");
               release();
             },
             &out, &released, std::function<void()>(release)));
  }
  done.Wait();
  // The channels' calls still posted reach the manager or are dropped.
  caller.Stop();
  // Taken down users first. The proxy can go because the thread that called it has stopped; the
  // manager goes before the channel managers, the ping tool and the transport, all of which it was
  // given as raw pointers. The transport is just closed for now.
  RunOn(&thread, [&] {
    s.proxy.reset();
    s.manager.reset();
    s.remote.reset();
    s.local.reset();
    s.ping.reset();
    s.transport->Close();
  });
  // An empty task used as a barrier: it waits its turn on the IO thread, so work queued there
  // before it, by Close() among others, has run before the transport is destroyed.
  io.RunTask([] {});
  RunOn(&thread, [&] {
    // Back on the thread that created them, the last two objects are destroyed. The resolver could
    // not go earlier than the manager, which held a pointer to it.
    s.transport.reset();
    s.resolver.reset();
  });
  // Joined while the locals that its tasks point to still exist. Steps whose time has not come,
  // such as those later than an "end", are dropped.
  thread.Stop();
  return 0;
}

}  // namespace kora_probe
