// workstation OP...: builds the workstation on the recording room cloud,
// runs the operations in order (draining the main queue after each) and
// destroys it. Prints one line per call the room cloud gets ("room ..."),
// per listener event ("L<N> ..."), per result ("result OP ..."), and for
// version and state. Room events (room:...) are raised on the room cloud;
// their S is the bridge's wall clock in seconds.
#include <stdio.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/core/kora_workstation_impl.h"
#include "kora/core/vexa_comm_callback.h"
#include "kora/telemetry/zy_logger.h"
#include "kora/testing/recording_listener.h"
#include "sdk/testing/recording_vexa_cloud.h"
#include "shims/dispatch/dispatch.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

using kora::testing::RecordingListener;
using kora::testing::RecordingResult;
using mavel::testing::RecordingVexaCloud;

// The bridge's clock starts here, so that S = 0 is a real instant.
constexpr int64_t kClockBaseUs = 1700000000LL * 1000 * 1000;

// Print is handed to the room cloud, the listeners and the results as their output sink. The lock
// keeps a line and its flush together when they report from different threads.
std::mutex g_print_mutex;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_print_mutex);
  printf("%s\n", line.c_str());
  fflush(stdout);
}

// "a:b:c" split at the first `parts - 1` colons; the last part keeps the
// rest.
std::vector<std::string> Split(const std::string& text, size_t parts) {
  std::vector<std::string> out;
  size_t from = 0;
  // Stops one short of `parts`, so with parts = 2 "music:/a:b:3" gives "music" and "/a:b:3". Text
  // without a colon gives one element, so callers may read index 0 unchecked, but must test the
  // size before reading further.
  while (out.size() + 1 < parts) {
    const size_t colon = text.find(':', from);
    if (colon == std::string::npos)
      break;
    out.push_back(text.substr(from, colon - from));
    from = colon + 1;
  }
  out.push_back(text.substr(from));
  return out;
}

// `*out` keeps its old value when the text does not parse.
bool ToInt(const std::string& text, int32_t* out) {
  int value;
  if (!mav_base::StringToInt(text, &value))
    return false;
  *out = value;
  return true;
}

bool ToUint64(const std::string& text, uint64_t* out) {
  return mav_base::StringToUint64(text, out);
}

// The number must use up the whole text, so "1.5s" is refused. A value above 1e9 is refused too,
// so that the product in microseconds stays far inside int64_t. "2.5" gives kClockBaseUs +
// 2500000.
bool ToSecondsUs(const std::string& text, int64_t* out) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (text.empty() || error != std::errc() || stop != end || seconds < 0 ||
      seconds > 1e9)
    return false;
  *out = kClockBaseUs + static_cast<int64_t>(seconds * 1e6);
  return true;
}

// "U=V,U=V" into pairs; false when a pair has no "=" or a bad value.
template <typename Value>
bool ParsePairs(const std::string& text,
                std::vector<std::pair<std::string, Value>>* out) {
  // Empty text is a valid list with no pairs, while an empty pair inside a list is an error.
  if (text.empty())
    return true;
  size_t from = 0;
  // `<=` gives the text after a trailing comma its own turn: "a=1," reaches from = 4 = size, reads
  // an empty pair and fails. For "a=1,b=2" the last comma is taken as 7, from becomes 8 and the
  // loop ends. On failure, pairs read earlier stay in `out`.
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos)
      comma = text.size();
    const std::string pair = text.substr(from, comma - from);
    const size_t eq = pair.find('=');
    int32_t value;
    if (eq == std::string::npos || !ToInt(pair.substr(eq + 1), &value))
      return false;
    out->push_back({pair.substr(0, eq), static_cast<Value>(value)});
    from = comma + 1;
  }
  return true;
}

// One workstation run from creation to teardown. Run hands each operation to Dispatch and then
// drains the main queue, so that work an operation posted there shows its output before the next
// one starts.
class Session {
 public:
  // The clock and the recording cloud are installed before the shared workstation is first asked
  // for, so that they are in place while it is built.
  Session() {
    kora::VexaCommCallback::SetClockForTesting(
        [this] { return clock_us_.load(); });
    RecordingVexaCloud::Install(Print);
    ws_ = static_cast<kora::KoraWorkstationImpl*>(kora::getKoraShareInstance());
    Drain();
  }

  // Undoes the constructor in reverse. The drain after the destroy lets work still queued run
  // while the cloud, the listeners and the results exist, since members are destroyed after this
  // body. The clock callback captures `this`, so it has to be cleared before the session goes.
  ~Session() {
    kora::destroyKoraShareInstance();
    Drain();
    RecordingVexaCloud::Uninstall();
    kora::VexaCommCallback::SetClockForTesting(nullptr);
  }

  // False for an operation it does not know or cannot read.
  bool Run(const std::string& op) {
    const bool ok = Dispatch(op);
    Drain();
    return ok;
  }

 private:
  static void Drain() { zy_shim::DispatchMainQueueDrain(); }

  // The vector owns the result and the caller passes on a raw pointer. The pointer stays good when
  // the vector grows, because the object itself is on the heap and does not move.
  RecordingResult* Result(const std::string& op) {
    results_.push_back(std::make_unique<RecordingResult>(op, Print));
    return results_.back().get();
  }

  // Waits until every result made so far has at least one line, or until `ms` have passed; running
  // out of time is not reported as an error. The queue is drained on each turn because a result
  // may depend on work posted there. With ms = 0, or with nothing pending, it drains once and
  // returns. The deadline uses the steady clock, so the simulated clock_us_ has no effect on it.
  void Wait(int32_t ms) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      Drain();
      bool pending = false;
      for (const auto& r : results_) {
        if (r->Lines().empty())
          pending = true;
      }
      if (!pending || std::chrono::steady_clock::now() >= deadline)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Operations without an argument are compared as the whole `op`, so "logout:x" is refused; those
  // with an argument are compared by `name`. Arguments are checked before the workstation is
  // called, so a false return from here means that it was not touched.
  bool Dispatch(const std::string& op) {
    const std::vector<std::string> p = Split(op, 2);
    const std::string& name = p[0];
    const std::string rest = p.size() > 1 ? p[1] : std::string();
    int32_t n = 0;
    if (name == "listen" || name == "unlisten") {
      if (!ToInt(rest, &n))
        return false;
      // A number seen for the first time gets a listener even for "unlisten", so removeCallback
      // receives a real object that was not added. The object stays in the map afterwards, so a
      // later "listen" with the same number passes the same pointer again.
      auto& listener = listeners_[n];
      if (!listener)
        listener = std::make_unique<RecordingListener>(
            "L" + std::to_string(n) + " ", Print);
      if (name == "listen")
        ws_->addCallback(listener.get());
      else
        ws_->removeCallback(listener.get());
    } else if (name == "login") {
      // The order is user, application id, type, secret. The secret comes last so that it may
      // contain colons: "bob:7:1:x:y" gives the secret "x:y".
      const std::vector<std::string> f = Split(rest, 4);
      uint32_t app_id;
      int32_t type;
      if (f.size() != 4 || !mav_base::StringToUint(f[1], &app_id) ||
          !ToInt(f[2], &type))
        return false;
      // Copied into members because login takes raw pointers and may still be in flight after this
      // function returns, when `f` is gone.
      login_user_ = f[0];
      login_secret_ = f[3];
      ws_->login({app_id, login_user_.c_str(), login_secret_.c_str(),
                  login_secret_.c_str(), type},
                 Result("login"));
    } else if (op == "logout") {
      ws_->logout(Result("logout"));
    } else if (op == "check") {
      ws_->checkLogin(Result("check"));
    } else if (name == "call") {
      kora::KoraStartCallParams params;
      params.to = rest.c_str();
      ws_->call(params, Result("call"));
    } else if (op == "answer") {
      ws_->answer(Result("answer"));
    } else if (name == "dtmf") {
      // Exactly one character: "dtmf:12" is refused, and "dtmf::" sends a colon.
      if (rest.size() != 1)
        return false;
      ws_->sendDTMF(rest[0], Result("dtmf"));
    } else if (op == "terminate") {
      ws_->terminate();
    } else if (op == "mute") {
      ws_->mute();
    } else if (op == "unmute") {
      ws_->unmute();
    } else if (name == "vad") {
      const std::vector<std::string> f = Split(rest, 2);
      int32_t ms;
      // A negative time is refused before the cast to uint32_t, which would turn -1 into
      // 4294967295.
      if (f.size() != 2 || !ToInt(f[0], &ms) || ms < 0 ||
          (f[1] != "0" && f[1] != "1"))
        return false;
      ws_->enableAudioVolumeEvaluation(static_cast<uint32_t>(ms), f[1] == "1");
    } else if (name == "music") {
      // Searches from the right, so that the path may contain colons: "music:/a:b.mp3:2" plays
      // "/a:b.mp3" with loops = 2.
      const size_t colon = rest.rfind(':');
      int32_t loops;
      if (colon == std::string::npos || !ToInt(rest.substr(colon + 1), &loops))
        return false;
      const std::string path = rest.substr(0, colon);
      ws_->startPlayMusic(path.c_str(), loops);
    } else if (op == "stop-music") {
      ws_->stopPlayMusic();
    } else if (name == "logdir") {
      ws_->setLogDirectory(rest.c_str());
    } else if (name == "exp") {
      // The second piece keeps its colons, so JSON text can be passed as it is.
      const std::vector<std::string> f = Split(rest, 2);
      if (f.size() != 2)
        return false;
      ws_->callExperimentalAPI(f[0].c_str(), f[1].c_str());
    } else if (op == "version") {
      Print(std::string("version ") + ws_->getSDKVersion());
    } else if (name == "level") {
      if (!ToInt(rest, &n))
        return false;
      ws_->setLogLevel(static_cast<kora::KoraLogLevel>(n));
    } else if (name == "capture") {
      if (!ToInt(rest, &n))
        return false;
      ws_->getDeviceManager()->setAudioCaptureVolume(n);
    } else if (name == "route") {
      if (!ToInt(rest, &n))
        return false;
      const int32_t code = ws_->getDeviceManager()->setAudioRoute(
          static_cast<kora::KoraAudioRoute>(n));
      // setAudioRoute returns its code directly and takes no result object, so the line is put
      // together here.
      Print(code == 0 ? std::string("result route ok")
                      : "result route code=" + std::to_string(code) + " text=");
    } else if (op == "state") {
      PrintState();
    } else if (name == "wait") {
      if (!ToInt(rest, &n) || n < 0)
        return false;
      Wait(n);
    } else if (name == "room") {
      return RoomEvent(rest);
    } else {
      return false;
    }
    return true;
  }

  // Events come in two forms. One with "@" is timed and moves the clock; the others are split at
  // colons and leave the clock where the last timed event put it.
  bool RoomEvent(const std::string& event) {
    RecordingVexaCloud* room = RecordingVexaCloud::Current();
    if (!room)
      return false;
    const size_t at = event.find('@');
    if (at != std::string::npos) {
      int64_t now;
      if (!ToSecondsUs(event.substr(at + 1), &now))
        return false;
      clock_us_ = now;
      const std::string kind = event.substr(0, at);
      if (kind == "reconnect")
        room->RaiseTryToReconnect();
      else if (kind == "recovery")
        room->RaiseConnectionRecovery();
      else
        return false;
      return true;
    }
    // At most three pieces, so in "error:-5:a:b" the code is -5 and the message keeps its colon as
    // "a:b".
    const std::vector<std::string> f = Split(event, 3);
    const std::string& kind = f[0];
    int32_t n;
    if (event == "lost") {
      room->RaiseConnectionLost();
    } else if (event == "exit") {
      room->RaiseExitRoom(0);
    } else if (kind == "enter" && f.size() == 2 && ToInt(f[1], &n)) {
      room->RaiseEnterRoom(n);
    } else if (kind == "user-in" && f.size() >= 2) {
      // Takes everything after the 8 characters of "user-in:", so a user id with colons stays
      // whole. In "user-out:bob:1" the id ends at the next colon, because a number follows it.
      room->RaiseRemoteUserEnter(event.substr(8));
    } else if (kind == "user-out" && f.size() == 3 && ToInt(f[2], &n)) {
      room->RaiseRemoteUserLeave(f[1], n);
    } else if (kind == "volume" && f.size() >= 2) {
      std::vector<std::pair<std::string, uint32_t>> volumes;
      // Skips the 7 characters of "volume:" and parses the rest as one list.
      if (!ParsePairs(event.substr(7), &volumes))
        return false;
      room->RaiseUserVoiceVolume(volumes);
    } else if (kind == "quality" && f.size() >= 2 && ToInt(f[1], &n)) {
      // The remote list is optional: "quality:3" reports the local value alone, and
      // "quality:3:u1=2,u2=4" adds two remote users.
      std::vector<std::pair<std::string, int32_t>> remote;
      if (f.size() == 3 && !ParsePairs(f[2], &remote))
        return false;
      room->RaiseNetworkQuality("local", n, remote);
    } else if (kind == "stats" && f.size() == 2 &&
               f[1].rfind("sent=", 0) == 0) {
      uint64_t sent;
      if (!ToUint64(f[1].substr(5), &sent))
        return false;
      room->RaiseStatistics(sent, 0);
    } else if (kind == "error" && f.size() == 3 && ToInt(f[1], &n)) {
      room->RaiseError(n, f[2]);
    } else {
      return false;
    }
    return true;
  }

  // Reads the settings and logger singletons directly, not through `ws_`, so it shows what earlier
  // operations left in them.
  void PrintState() {
    kora::KoraSettingImpl* settings = kora::KoraSettingImpl::getShareInstance();
    kora::ZyLogger* logger = kora::ZyLogger::getInstance();
    Print("state api_url=" + settings->getKoraApiUrl() +
          " outbound_proxy=" + settings->getOutboundProxy() +
          " enable_vexa=" + std::to_string(settings->getEnableVexa()) +
          " debug=" + std::to_string(settings->getIsDebugModel()) +
          " log_level=" + std::to_string(settings->getLogLevel()) +
          " report_host=" + logger->currentHost() +
          " tenant=" + logger->currentTenant());
  }

  // In microseconds. Atomic because the clock callback can be called from a thread other than the
  // one that runs RoomEvent.
  std::atomic<int64_t> clock_us_{kClockBaseUs};
  // Not owned: destroyKoraShareInstance ends its life, and it must not be deleted here.
  kora::KoraWorkstationImpl* ws_ = nullptr;
  // The workstation gets raw pointers to these, so they must outlive its destruction.
  std::map<int32_t, std::unique_ptr<RecordingListener>> listeners_;
  // Kept past the destroy, which waits for a log-in still in flight.
  std::vector<std::unique_ptr<RecordingResult>> results_;
  std::string login_user_;
  std::string login_secret_;
};

}  // namespace

int RunWorkstation(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("workstation");
  auto* session = new Session;
  for (const std::string& op : args) {
    // Operations are read one at a time, so those before a bad one have already run and printed.
    // The session is deleted on both paths, so the teardown output also appears after a failure.
    if (!session->Run(op)) {
      fprintf(stderr, "workstation: cannot run \"%s\"\n", op.c_str());
      delete session;
      return 2;
    }
  }
  delete session;
  return 0;
}

}  // namespace kora_probe
