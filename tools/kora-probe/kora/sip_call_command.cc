// sip-call --proxy TEXT --bind ADDR --user U --password P
//          (--to TARGET | --answer-after MS) [--room-result N] [--dtmf D]
//          [--hangup-after MS] [--wait-ms N]
// Logs in through the workstation's user agent (SIP digest, no back end)
// on the recording room cloud, which answers every room entry with N
// (default 120), then places a call to TARGET or waits for an incoming one
// and answers it MS after it rang. With --dtmf the digit is sent once the
// call is up; with --hangup-after the agent hangs up MS after the call
// began (the call was placed, or the incoming call rang). Prints, in order,
// one line per event:
//   room op=NAME [field=value ...]     (the room calls of the call)
//   event=onNewSession dir=D callid=C json=J
//   event=onAccepted callid=C
//   event=onEnded reason=R callid=C text=T
//   event=onError code=N text=T
//   event=onWarning code=N text=T
//   result op=call|answer|dtmf code=N [text=T]
// and "login code=N" first. The room's key is shown by its length only.
// Ends at onEnded or after --wait-ms (default 10000). Exit code 0 when the
// log-in and every result succeeded and the call ended, 1 otherwise, 2 on
// bad arguments.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "kora/config/workstation_config.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/user_agent_client.h"
#include "nlohmann/json.hpp"
#include "sdk/testing/recording_vexa_cloud.h"
#include "shims/dispatch/dispatch.h"
#include "tools/kora-probe/kora/kora_commands.h"
#include "tools/kora-probe/kora/sip_probe_util.h"

namespace kora_probe {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_print_lock;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_print_lock);
  printf("%s\n", line.c_str());
  fflush(stdout);
}

std::string Text(const char* text) {
  return text ? text : "";
}

// The recording room cloud, its room calls printed in the probe's form.
class PrintingCloud : public mavel::testing::RecordingVexaCloud {
 public:
  void enterRoom(const mavel::VexaParams& params,
                 mavel::VexaAppScene scene) override {
    Print("room op=enterRoom sdkappid=" + std::to_string(params.sdkAppId) +
          " roomid=" + std::to_string(params.roomId) + " userid=" +
          Text(params.userId) + " role=" + std::to_string(params.role) +
          " scene=" + std::to_string(scene) +
          " keylen=" + std::to_string(Text(params.userSig).size()));
    RecordingVexaCloud::enterRoom(params, scene);
  }
  void exitRoom() override {
    Print("room op=exitRoom");
    RecordingVexaCloud::exitRoom();
  }
  void startLocalAudio(mavel::VexaAudioQuality quality) override {
    Print("room op=startLocalAudio quality=" + std::to_string(quality));
    RecordingVexaCloud::startLocalAudio(quality);
  }
  void stopLocalAudio() override {
    Print("room op=stopLocalAudio");
    RecordingVexaCloud::stopLocalAudio();
  }
  void stopLocalPreview() override {
    Print("room op=stopLocalPreview");
    RecordingVexaCloud::stopLocalPreview();
  }
  void stopScreenCapture() override {
    Print("room op=stopScreenCapture");
    RecordingVexaCloud::stopScreenCapture();
  }
};

// What the listener and the results have seen; any thread.
struct CallState {
  std::atomic<bool> rang{false};  // An incoming onNewSession.
  std::atomic<bool> up{false};    // onAccepted, or the answer's success.
  std::atomic<bool> ended{false};
  std::atomic<int> results{0};
  std::atomic<int> failures{0};
  std::atomic<int> login{-1};  // The log-in's code; -1: none yet.
};

class Listener : public kora::IKoraCallback {
 public:
  explicit Listener(CallState* state) : state_(state) {}
  void onError(kora::KoraError code, const char* message, void*) override {
    Print("event=onError code=" + std::to_string(code) +
          " text=" + Text(message));
  }
  void onWarning(kora::KoraCWarning code, const char* message, void*) override {
    Print("event=onWarning code=" + std::to_string(code) +
          " text=" + Text(message));
  }
  void onNewSession(kora::KoraSessionInfo info) override {
    Print("event=onNewSession dir=" + std::to_string(info.sessionDirection) +
          " callid=" + Text(info.sessionID) +
          " json=" + Text(info.customHeaderJson));
    if (info.sessionDirection == 0)
      state_->rang = true;
  }
  void onEnded(EndedReason reason,
               const char* message,
               const char* session_id) override {
    Print("event=onEnded reason=" + std::to_string(reason) +
          " callid=" + Text(session_id) + " text=" + Text(message));
    state_->ended = true;
  }
  void onAccepted(const char* session_id) override {
    Print("event=onAccepted callid=" + Text(session_id));
    state_->up = true;
  }
  void onAudioVolume(kora::KoraVolumeInfo*) override {}
  void onNetworkQuality(kora::KoraQualityInfo,
                        kora::KoraQualityInfo*,
                        uint32_t) override {}
  void onConnectionLost(KoraServerType) override {}
  void onTryToReconnect(KoraServerType) override {}
  void onConnectionRecovery(KoraServerType) override {}

 private:
  CallState* const state_;
};

class OpResult : public kora::IZyCallback {
 public:
  OpResult(CallState* state, const char* op) : state_(state), op_(op) {}
  void OnSuccess() override {
    Print("result op=" + op_ + " code=0");
    if (op_ == "answer")
      state_->up = true;
    ++state_->results;
  }
  void OnError(kora::KoraError code, const char* message) override {
    Print("result op=" + op_ + " code=" + std::to_string(code) +
          " text=" + Text(message));
    ++state_->failures;
    ++state_->results;
  }

 private:
  CallState* const state_;
  const std::string op_;
};

class LoginResult : public kora::IZyValueCallback<kora::KoraLoginInfo> {
 public:
  explicit LoginResult(CallState* state) : state_(state) {}
  void OnSuccess(const kora::KoraLoginInfo&) override {
    Print("login code=0");
    state_->login = 0;
  }
  void OnError(kora::KoraError code, const char* message) override {
    Print("login code=" + std::to_string(code) + " text=" + Text(message));
    state_->login = code == 0 ? 1 : (code < 0 ? -code : code);
  }

 private:
  CallState* const state_;
};

bool ParseMs(const std::string& text, int* out) {
  return mav_base::StringToInt(text, out) && *out >= 0 && *out <= 600000;
}

}  // namespace

int RunSipCall(const std::vector<std::string>& args) {
  std::string proxy, bind, user, password, to, dtmf;
  int answer_after = -1, hangup_after = -1, room_result = 120, wait_ms = 10000;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (i + 1 >= args.size())
      return UsageError("sip-call");
    const std::string& value = args[++i];
    if (name == "--proxy") {
      proxy = value;
    } else if (name == "--bind") {
      bind = value;
    } else if (name == "--user") {
      user = value;
    } else if (name == "--password") {
      password = value;
    } else if (name == "--to") {
      to = value;
    } else if (name == "--dtmf") {
      if (value.size() != 1)
        return UsageError("sip-call");
      dtmf = value;
    } else if (name == "--answer-after") {
      if (!ParseMs(value, &answer_after))
        return UsageError("sip-call");
    } else if (name == "--hangup-after") {
      if (!ParseMs(value, &hangup_after))
        return UsageError("sip-call");
    } else if (name == "--room-result") {
      if (!mav_base::StringToInt(value, &room_result))
        return UsageError("sip-call");
    } else if (name == "--wait-ms") {
      if (!ParseMs(value, &wait_ms) || wait_ms < 1)
        return UsageError("sip-call");
    } else {
      return UsageError("sip-call");
    }
  }
  if (proxy.empty() || bind.empty() || user.empty() || password.empty() ||
      to.empty() == (answer_after < 0))
    return UsageError("sip-call");

  // The deployment file the user agent reads, in a private directory; the
  // DTMF tone is a local path, fetched by nobody.
  char dir[] = "/tmp/kora-sip-call-XXXXXX";
  if (!mkdtemp(dir)) {
    fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  const nlohmann::json config = {
      {"sip", {{"bind_address", bind}}},
      {"dtmf_tone_url", std::string(dir) + "/DTMF.mp3"}};
  const std::string path = UseWorkstationConfig(dir, config, proxy);

  CallState state;
  Listener listener(&state);
  LoginResult login_result(&state);
  OpResult call_result(&state, "call");
  OpResult answer_result(&state, "answer");
  OpResult dtmf_result(&state, "dtmf");
  bool ended = false;
  int expected_results = 0;
  {
    PrintingCloud cloud;
    cloud.SetEnterRoomResult(room_result);
    kora::UserAgentClient agent(kora::WorkstationSipHost::Get());
    agent.setCallback(&listener);
    agent.addVexaRoomCallback(&cloud);
    agent.setVexaEanble(true);
    agent.setOutboundProxy(proxy);
    agent.login({0, user.c_str(), password.c_str(), "", 0}, &login_result);

    // The room's events come on the main queue, which this thread drains
    // while it waits; the agent's operations are made from here too.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(wait_ms);
    auto turn = [] {
      zy_shim::DispatchMainQueueDrain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    while (state.login.load() < 0 && Clock::now() < deadline)
      turn();
    if (state.login.load() == 0) {
      Clock::time_point began{};
      bool started = false, answered = false, dtmf_sent = false,
           hung_up = false;
      if (!to.empty()) {
        kora::KoraStartCallParams params;
        params.to = to.c_str();
        ++expected_results;
        agent.startCall(params, &call_result);
        began = Clock::now();
        started = true;
      }
      while (!state.ended.load() && Clock::now() < deadline) {
        turn();
        const Clock::time_point now = Clock::now();
        if (!started && state.rang.load()) {
          began = now;
          started = true;
        }
        if (started && !answered && answer_after >= 0 &&
            now - began >= std::chrono::milliseconds(answer_after)) {
          answered = true;
          ++expected_results;
          agent.answer(&answer_result);
        }
        if (!dtmf.empty() && !dtmf_sent && state.up.load()) {
          dtmf_sent = true;
          ++expected_results;
          agent.sendDTMF(dtmf[0], &dtmf_result);
        }
        if (started && !hung_up && hangup_after >= 0 &&
            now - began >= std::chrono::milliseconds(hangup_after)) {
          hung_up = true;
          agent.terminate();
        }
      }
      // The results still on their way after the end.
      const Clock::time_point settle =
          Clock::now() + std::chrono::milliseconds(500);
      while (state.results.load() < expected_results && Clock::now() < settle)
        turn();
    }
    ended = state.ended.load();
    if (!ended && state.login.load() == 0)
      Print("timeout");
    agent.shutdown();
    zy_shim::DispatchMainQueueDrain();
  }
  unlink(path.c_str());
  rmdir(dir);
  const bool ok = state.login.load() == 0 && ended &&
                  state.failures.load() == 0 &&
                  state.results.load() == expected_results;
  return ok ? 0 : 1;
}

}  // namespace kora_probe
