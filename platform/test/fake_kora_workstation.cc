#include "platform/test/fake_kora_workstation.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kora/core/kora_workstation_impl.h"

namespace kora {
namespace {

using Hook = std::pair<void (*)(void*), void*>;

struct Pending {
  IZyCallback* callback = nullptr;
  IZyValueCallback<KoraLoginInfo>* login = nullptr;
};

struct AtOnce {
  int code = 0;
  std::string text;
};

std::string Text(const char* text) {
  return text ? std::string(text) : std::string("(null)");
}

// The fake's state is process-wide, like the workstation's singleton.
class FakeState {
 public:
  static FakeState& Get() {
    static FakeState* state = new FakeState;
    return *state;
  }

  std::mutex mutex;
  int made = 0;
  IKoraWorkstation* instance = nullptr;
  std::string calls;
  std::string taken;
  std::map<std::string, std::deque<Pending>> pending;
  std::map<std::string, AtOnce> at_once;
  std::map<std::string, AtOnce> on_destroy;
  std::map<std::string, Hook> during;
  Hook before_delivery{nullptr, nullptr};
  std::vector<IKoraCallback*> listeners;
  int route_result = 0;
  int capture_volume = 100;
  int playout_volume = 100;
};

void Record(const std::string& line) {
  FakeState& s = FakeState::Get();
  Hook hook{nullptr, nullptr};
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    if (!s.calls.empty())
      s.calls += "\n";
    s.calls += line;
    const std::string op = line.substr(0, line.find(' '));
    auto it = s.during.find(op);
    if (it != s.during.end()) {
      hook = it->second;
      s.during.erase(it);
    }
  }
  if (hook.first) {
    std::thread runner(hook.first, hook.second);
    runner.join();
  }
}

void Finish(const Pending& pending, const AtOnce& answer) {
  if (pending.login) {
    if (answer.code == 200)
      pending.login->OnSuccess(KoraLoginInfo{"u", "a", "o"});
    else
      pending.login->OnError(static_cast<KoraError>(answer.code),
                             answer.text.c_str());
  } else if (pending.callback) {
    if (answer.code == 200)
      pending.callback->OnSuccess();
    else
      pending.callback->OnError(static_cast<KoraError>(answer.code),
                                answer.text.c_str());
  }
}

// Keeps the callback, or answers at once when told to.
void Hold(const std::string& op, Pending pending) {
  FakeState& s = FakeState::Get();
  AtOnce answer;
  bool now = false;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    auto it = s.at_once.find(op);
    if (it != s.at_once.end()) {
      answer = it->second;
      now = true;
    } else {
      s.pending[op].push_back(pending);
    }
  }
  if (now)
    Finish(pending, answer);
}

template <typename Event>
void Deliver(const Event& event) {
  FakeState& s = FakeState::Get();
  std::vector<IKoraCallback*> copy;
  Hook hook;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    copy = s.listeners;
    hook = s.before_delivery;
    s.before_delivery = {nullptr, nullptr};
  }
  if (hook.first)
    hook.first(hook.second);
  for (IKoraCallback* listener : copy)
    event(listener);
}

class FakeDeviceManager : public IKoraDeviceManager {
 public:
  void setAudioCaptureVolume(int32_t volume) override {
    Record("setAudioCaptureVolume " + std::to_string(volume));
    std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
    FakeState::Get().capture_volume = volume;
  }
  int32_t getAudioCaptureVolume() override {
    std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
    return FakeState::Get().capture_volume;
  }
  void setAudioPlayoutVolume(int32_t volume) override {
    Record("setAudioPlayoutVolume " + std::to_string(volume));
    std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
    FakeState::Get().playout_volume = volume;
  }
  int32_t getAudioPlayoutVolume() override {
    std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
    return FakeState::Get().playout_volume;
  }
  int32_t setAudioRoute(KoraAudioRoute route) override {
    Record("setAudioRoute " + std::to_string(route));
    std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
    return FakeState::Get().route_result;
  }
};

class FakeWorkstation : public IKoraWorkstation {
 public:
  ~FakeWorkstation() override {
    FakeState& s = FakeState::Get();
    std::vector<std::pair<Pending, AtOnce>> finish;
    {
      std::lock_guard<std::mutex> hold(s.mutex);
      for (const auto& [op, answer] : s.on_destroy) {
        for (const Pending& p : s.pending[op])
          finish.push_back({p, answer});
      }
      s.pending.clear();
      s.listeners.clear();
    }
    for (const auto& [p, answer] : finish)
      Finish(p, answer);
  }

  void addCallback(IKoraCallback* callback) override {
    Record("addCallback");
    std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
    if (callback)
      FakeState::Get().listeners.push_back(callback);
  }
  void removeCallback(IKoraCallback* callback) override {
    Record("removeCallback");
    std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
    auto& l = FakeState::Get().listeners;
    l.erase(std::remove(l.begin(), l.end(), callback), l.end());
  }
  void login(const KoraLoginParams& p,
             IZyValueCallback<KoraLoginInfo>* callback) override {
    Record("login app=" + std::to_string(p.sdkAppId) +
           " user=" + Text(p.userId) + " password=" + Text(p.password) +
           " token=" + Text(p.token) + " type=" + std::to_string(p.type));
    Hold("login", Pending{nullptr, callback});
  }
  void logout(IZyCallback* callback) override {
    Record("logout");
    Hold("logout", Pending{callback, nullptr});
  }
  void call(const KoraStartCallParams& p, IZyCallback* callback) override {
    Record("call to=" + Text(p.to) + " remark=" + Text(p.remark) +
           " uui=" + Text(p.uui) + " skillGroupId=" + Text(p.skillGroupId) +
           " callerPhoneNumber=" + Text(p.callerPhoneNumber) +
           " phoneEncodeType=" + Text(p.phoneEncodeType) +
           " servingNumberGroupIds=" + Text(p.servingNumberGroupIds) +
           " type=" + std::to_string(p.type));
    Hold("call", Pending{callback, nullptr});
  }
  void terminate() override { Record("terminate"); }
  void answer(IZyCallback* callback) override {
    Record("answer");
    Hold("answer", Pending{callback, nullptr});
  }
  void sendDTMF(char digit, IZyCallback* callback) override {
    Record(std::string("sendDTMF digit=") + digit);
    Hold("sendDTMF", Pending{callback, nullptr});
  }
  void mute() override { Record("mute"); }
  void unmute() override { Record("unmute"); }
  void enableAudioVolumeEvaluation(uint32_t interval, bool vad) override {
    Record("enableAudioVolumeEvaluation interval=" + std::to_string(interval) +
           " vad=" + std::to_string(vad));
  }
  void startPlayMusic(const char* path, int32_t loops) override {
    Record("startPlayMusic path=" + Text(path) +
           " loops=" + std::to_string(loops));
  }
  void stopPlayMusic() override { Record("stopPlayMusic"); }
  IKoraDeviceManager* getDeviceManager() override {
    Record("getDeviceManager");
    return &device_manager_;
  }
  const char* getSDKVersion() override {
    Record("getSDKVersion");
    return "2.12.0527";
  }
  void callExperimentalAPI(const char* type, const char* json) override {
    Record("callExperimentalAPI type=" + Text(type) + " json=" + Text(json));
  }
  void setLogLevel(KoraLogLevel level) override {
    Record("setLogLevel " + std::to_string(level));
  }
  void setConsoleEnabled(bool enabled) override {
    Record("setConsoleEnabled " + std::to_string(enabled));
  }
  void setLogDirectory(const char* path) override {
    Record("setLogDirectory " + Text(path));
  }
  void setEnableTimer(bool enable) override {
    Record("setEnableTimer " + std::to_string(enable));
  }
  void resetSip(bool relogin) override {
    Record("resetSip " + std::to_string(relogin));
  }
  void checkLogin(IZyCallback* callback) override {
    Record("checkLogin");
    Hold("checkLogin", Pending{callback, nullptr});
  }
  void genTestTokenByUser(const char* secretId,
                          const char* secretKey,
                          const char* userId,
                          uint32_t sdkAppId,
                          IZyCallback* callback) override {
    Record("genTestTokenByUser secretId=" + Text(secretId) +
           " secretKey_len=" + std::to_string(Text(secretKey).size()) +
           " user=" + Text(userId) + " app=" + std::to_string(sdkAppId));
    Hold("genTestTokenByUser", Pending{callback, nullptr});
  }

 private:
  FakeDeviceManager device_manager_;
};

bool TakePending(const std::string& op, Pending* out) {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  auto it = s.pending.find(op);
  if (it == s.pending.end() || it->second.empty())
    return false;
  *out = it->second.front();
  it->second.pop_front();
  return true;
}

}  // namespace

IKoraWorkstation* getKoraShareInstance() {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (!s.instance) {
    s.instance = new FakeWorkstation;
    ++s.made;
  }
  return s.instance;
}

void destroyKoraShareInstance() {
  FakeState& s = FakeState::Get();
  IKoraWorkstation* instance;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    instance = s.instance;
    s.instance = nullptr;
  }
  delete instance;
}

// The fake tears down at once.
bool koraShareInstanceTearingDown() {
  return false;
}

}  // namespace kora

using kora::FakeState;

extern "C" {

void FakeKora_Reset(void) {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.made = 0;
  s.calls.clear();
  s.pending.clear();
  s.at_once.clear();
  s.on_destroy.clear();
  s.during.clear();
  s.before_delivery = {nullptr, nullptr};
  s.listeners.clear();
  s.route_result = 0;
  s.capture_volume = 100;
  s.playout_volume = 100;
}

int FakeKora_InstancesMade(void) {
  std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
  return FakeState::Get().made;
}

int FakeKora_InstanceAlive(void) {
  std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
  return FakeState::Get().instance != nullptr;
}

const char* FakeKora_TakeCalls(void) {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.taken.swap(s.calls);
  s.calls.clear();
  return s.taken.c_str();
}

int FakeKora_Pending(const char* op) {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  auto it = s.pending.find(op ? op : "");
  return it == s.pending.end() ? 0 : static_cast<int>(it->second.size());
}

int FakeKora_Complete(const char* op, int code, const char* text) {
  kora::Pending p;
  if (!kora::TakePending(op ? op : "", &p))
    return 0;
  if (p.login) {
    if (code == 200)
      p.login->OnSuccess(kora::KoraLoginInfo{"u", "a", "o"});
    else
      p.login->OnError(static_cast<kora::KoraError>(code), text);
  } else if (p.callback) {
    if (code == 200)
      p.callback->OnSuccess();
    else
      p.callback->OnError(static_cast<kora::KoraError>(code), text);
  }
  return 1;
}

int FakeKora_CompleteLogin(int code,
                           const char* text,
                           const char* userId,
                           const char* userAor,
                           const char* otherInfo) {
  kora::Pending p;
  if (!kora::TakePending("login", &p) || !p.login)
    return 0;
  if (code == 200)
    p.login->OnSuccess(kora::KoraLoginInfo{userId, userAor, otherInfo});
  else
    p.login->OnError(static_cast<kora::KoraError>(code), text);
  return 1;
}

void FakeKora_AnswerAtOnce(const char* op, int code, const char* text) {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.at_once[op ? op : ""] = kora::AtOnce{code, text ? text : ""};
}

void FakeKora_CompleteOnDestroy(const char* op, int code, const char* text) {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.on_destroy[op ? op : ""] = kora::AtOnce{code, text ? text : ""};
}

void FakeKora_DuringNextCall(const char* op, void (*fn)(void*), void* arg) {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.during[op ? op : ""] = {fn, arg};
}

void FakeKora_BeforeNextDelivery(void (*fn)(void*), void* arg) {
  FakeState& s = FakeState::Get();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.before_delivery = {fn, arg};
}

int FakeKora_ListenerCount(void) {
  std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
  return static_cast<int>(FakeState::Get().listeners.size());
}

void FakeKora_RaiseError(int code, const char* message) {
  kora::Deliver([&](kora::IKoraCallback* l) {
    l->onError(static_cast<kora::KoraError>(code), message, nullptr);
  });
}

void FakeKora_RaiseWarning(int code, const char* message) {
  kora::Deliver(
      [&](kora::IKoraCallback* l) { l->onWarning(code, message, nullptr); });
}

void FakeKora_RaiseNewSession(const char* sessionID,
                              int direction,
                              const char* toUserID,
                              const char* fromUserID,
                              const char* customHeaderJson) {
  kora::KoraSessionInfo info;
  info.sessionID = sessionID;
  info.toUserID = toUserID;
  info.toAor = "to-aor";
  info.fromUserID = fromUserID;
  info.fromAor = "from-aor";
  info.customHeaderJson = customHeaderJson;
  info.sessionDirection = direction;
  kora::Deliver([&](kora::IKoraCallback* l) { l->onNewSession(info); });
}

void FakeKora_RaiseEnded(int reason, const char* message, const char* id) {
  kora::Deliver([&](kora::IKoraCallback* l) {
    l->onEnded(static_cast<kora::IKoraCallback::EndedReason>(reason), message,
               id);
  });
}

void FakeKora_RaiseAccepted(const char* sessionID) {
  kora::Deliver([&](kora::IKoraCallback* l) { l->onAccepted(sessionID); });
}

void FakeKora_RaiseAudioVolume(const char* userId, unsigned volume) {
  kora::KoraVolumeInfo info{userId, volume};
  kora::Deliver([&](kora::IKoraCallback* l) {
    l->onAudioVolume(userId ? &info : nullptr);
  });
}

void FakeKora_RaiseNetworkQuality(const char* localUserId,
                                  int localQuality,
                                  const char* remoteUserId,
                                  int remoteQuality) {
  kora::KoraQualityInfo local{localUserId, localQuality};
  kora::KoraQualityInfo remote{remoteUserId, remoteQuality};
  kora::Deliver([&](kora::IKoraCallback* l) {
    if (remoteUserId)
      l->onNetworkQuality(local, &remote, 1);
    else
      l->onNetworkQuality(local, nullptr, 0);
  });
}

void FakeKora_RaiseStatistics(const KoraStatistics* statistics) {
  kora::Deliver([&](kora::IKoraCallback* l) { l->onStatistics(*statistics); });
}

void FakeKora_RaiseConnection(const char* kind, int serverType) {
  const std::string k = kind ? kind : "";
  const auto type =
      static_cast<kora::IKoraCallback::KoraServerType>(serverType);
  kora::Deliver([&](kora::IKoraCallback* l) {
    if (k == "lost")
      l->onConnectionLost(type);
    else if (k == "reconnect")
      l->onTryToReconnect(type);
    else if (k == "recovery")
      l->onConnectionRecovery(type);
  });
}

void FakeKora_RaiseRemoteUserJoin(const char* userId) {
  kora::Deliver([&](kora::IKoraCallback* l) { l->onRemoteUserJoin(userId); });
}

void FakeKora_SetRouteResult(int result) {
  std::lock_guard<std::mutex> hold(FakeState::Get().mutex);
  FakeState::Get().route_result = result;
}

}  // extern "C"
