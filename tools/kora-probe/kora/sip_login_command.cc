// sip-login --proxy TEXT --bind ADDR --user U
//           (--password P | --token T --appid N --api URL --cacert PEM)
//           [--type 0|1|2] [--room 0|1] [--primary HOST --backup HOST]
//           [--check] [--logout] [--wait-ms N]
// Logs in through the workstation's user agent (the back end first for
// type 1) and prints, in order:
//   login code=0 user=U aor=A callid=C   or   login code=N text=T
//   checklogin code=N [text=T]            (--check)
//   logout code=N [text=T]                (--logout)
//   listener onError code=N text=T        for each listener event
// --primary and --backup name the production proxies (the backup move
// goes from the one to the other). No secret is printed. Exit code 0 when
// every step succeeded, 1 otherwise, 2 on bad arguments.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "kora/config/workstation_config.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/user_agent_client.h"
#include "nlohmann/json.hpp"
#include "tools/kora-probe/kora/kora_commands.h"
#include "tools/kora-probe/kora/sip_probe_util.h"

namespace kora_probe {

namespace {

// Prints each line once, from whichever thread it comes; waits for results.
class Printer {
 public:
  void Line(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    printf("%s\n", line.c_str());
    fflush(stdout);
  }
  void Done(int code) {
    std::lock_guard<std::mutex> hold(lock_);
    codes_.push_back(code);
    cv_.notify_all();
  }
  // The code of result `n` (from 0), or 1 after `wait_ms`.
  int Wait(size_t n, int wait_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!cv_.wait_for(hold, std::chrono::milliseconds(wait_ms),
                      [&] { return codes_.size() > n; }))
      return -1;
    return codes_[n];
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<int> codes_;
};

class LoginResult : public kora::IZyValueCallback<kora::KoraLoginInfo> {
 public:
  explicit LoginResult(Printer* printer) : printer_(printer) {}
  void OnSuccess(const kora::KoraLoginInfo& info) override {
    printer_->Line(std::string("login code=0 user=") + Text(info.userId) +
                   " aor=" + Text(info.userAor) +
                   " callid=" + Text(info.otherInfo));
    printer_->Done(0);
  }
  void OnError(kora::KoraError code, const char* message) override {
    printer_->Line("login code=" + std::to_string(code) +
                   " text=" + Text(message));
    printer_->Done(code == 0 ? 1 : code);
  }
  static std::string Text(const char* text) { return text ? text : ""; }

 private:
  Printer* const printer_;
};

class PlainResult : public kora::IZyCallback {
 public:
  PlainResult(Printer* printer, const char* name)
      : printer_(printer), name_(name) {}
  void OnSuccess() override {
    printer_->Line(name_ + " code=0");
    printer_->Done(0);
  }
  void OnError(kora::KoraError code, const char* message) override {
    printer_->Line(name_ + " code=" + std::to_string(code) +
                   " text=" + (message ? message : ""));
    printer_->Done(code == 0 ? 1 : code);
  }

 private:
  Printer* const printer_;
  const std::string name_;
};

class Listener : public kora::IKoraCallback {
 public:
  explicit Listener(Printer* printer) : printer_(printer) {}
  void onError(kora::KoraError code, const char* message, void*) override {
    printer_->Line("listener onError code=" + std::to_string(code) +
                   " text=" + (message ? message : ""));
  }
  void onWarning(kora::KoraCWarning, const char*, void*) override {}
  void onNewSession(kora::KoraSessionInfo) override {}
  void onEnded(EndedReason, const char*, const char*) override {}
  void onAccepted(const char*) override {}
  void onAudioVolume(kora::KoraVolumeInfo*) override {}
  void onNetworkQuality(kora::KoraQualityInfo,
                        kora::KoraQualityInfo*,
                        uint32_t) override {}
  void onConnectionLost(KoraServerType) override {}
  void onTryToReconnect(KoraServerType) override {}
  void onConnectionRecovery(KoraServerType) override {}

 private:
  Printer* const printer_;
};

}  // namespace

int RunSipLogin(const std::vector<std::string>& args) {
  std::string proxy, bind, user, password, token, api, cacert, primary,
      backup;
  int type = 0, room = 1, appid = 0, wait_ms = 10000;
  bool check = false, logout = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--check") {
      check = true;
      continue;
    }
    if (name == "--logout") {
      logout = true;
      continue;
    }
    if (i + 1 >= args.size())
      return UsageError("sip-login");
    const std::string& value = args[++i];
    if (name == "--proxy") {
      proxy = value;
    } else if (name == "--bind") {
      bind = value;
    } else if (name == "--user") {
      user = value;
    } else if (name == "--password") {
      password = value;
    } else if (name == "--token") {
      token = value;
    } else if (name == "--api") {
      api = value;
    } else if (name == "--cacert") {
      cacert = value;
    } else if (name == "--primary") {
      primary = value;
    } else if (name == "--backup") {
      backup = value;
    } else if (name == "--appid") {
      if (!mav_base::StringToInt(value, &appid) || appid < 0)
        return UsageError("sip-login");
    } else if (name == "--type") {
      if (!mav_base::StringToInt(value, &type) || type < 0 || type > 2)
        return UsageError("sip-login");
    } else if (name == "--room") {
      if (!mav_base::StringToInt(value, &room) || room < 0 || room > 1)
        return UsageError("sip-login");
    } else if (name == "--wait-ms") {
      if (!mav_base::StringToInt(value, &wait_ms) || wait_ms < 1 ||
          wait_ms > 600000)
        return UsageError("sip-login");
    } else {
      return UsageError("sip-login");
    }
  }
  const bool agent = type == 1;
  if (proxy.empty() || bind.empty() || user.empty() ||
      (agent && (token.empty() || api.empty())) ||
      (!agent && (!token.empty() || password.empty())) ||
      (agent && !password.empty()) || primary.empty() != backup.empty())
    return UsageError("sip-login");

  // The deployment file the user agent reads, in a private directory.
  char dir[] = "/tmp/kora-sip-login-XXXXXX";
  if (!mkdtemp(dir)) {
    fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  nlohmann::json config = {{"sip", {{"bind_address", bind}}}};
  if (!api.empty())
    config["api"] = {{"production", api}, {"backup", api}};
  if (!cacert.empty())
    config["ca_bundle"] = cacert;
  if (!primary.empty())
    config["sip_proxy"] = {{"production", primary},
                           {"production_backup", backup}};
  const std::string path = UseWorkstationConfig(dir, config, proxy);

  Printer printer;
  Listener listener(&printer);
  LoginResult login_result(&printer);
  PlainResult check_result(&printer, "checklogin");
  PlainResult logout_result(&printer, "logout");
  int failed = 0;
  {
    kora::UserAgentClient agent_client(kora::WorkstationSipHost::Get());
    agent_client.setCallback(&listener);
    agent_client.setVexaEanble(room == 1);
    agent_client.setOutboundProxy(proxy);
    const std::string secret = agent ? "" : password;
    agent_client.login({static_cast<uint32_t>(appid), user.c_str(),
                        secret.c_str(), token.c_str(), type},
                       &login_result);
    size_t results = 0;
    auto wait = [&](const char* name) {
      const int code = printer.Wait(results++, wait_ms);
      if (code < 0)
        printer.Line(std::string(name) + " timeout");
      if (code != 0)
        ++failed;
      return code;
    };
    if (wait("login") >= 0) {
      if (check) {
        agent_client.checkLogin(&check_result);
        wait("checklogin");
      }
      if (logout) {
        agent_client.logout(&logout_result);
        wait("logout");
      }
    }
    agent_client.shutdown();
  }
  unlink(path.c_str());
  rmdir(dir);
  return failed ? 1 : 0;
}

}  // namespace kora_probe
