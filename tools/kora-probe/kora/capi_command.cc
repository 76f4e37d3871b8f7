// capi STEP...: the workstation through its C API, the steps in order, the
// main queue served between them. One line per result and event, named
// after the C function's arguments; secrets come from files and only their
// lengths are printed.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "platform/kora_c_api.h"
#include "tools/kora-probe/kora/capi_probe_util.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {


const std::vector<std::string> kSteps = {
    "instance", "destroy",  "listen", "unlisten", "login",   "check",
    "logout",   "call",     "answer", "dtmf",     "mute",    "unmute",
    "hangup",   "gentoken", "route",  "volume",   "version", "wait"};

CountedPrinter& Printer() {
  static CountedPrinter* printer = new CountedPrinter;
  return *printer;
}

std::string Or(const char* text) {
  return text ? std::string(text) : std::string("null");
}

void Result(const char* name, int code, const char* message) {
  Printer().Print(std::string(name) + " code=" + std::to_string(code) +
                  " msg=" + Or(message));
}

void OnLogin(int code,
             const char* message,
             const char* userId,
             const char* userAor,
             const char* otherInfo) {
  Printer().Print("onLogin code=" + std::to_string(code) +
                  " msg=" + Or(message) + " userId=" + Or(userId) +
                  " userAor=" + Or(userAor) + " otherInfo=" + Or(otherInfo));
}
void OnCheckLogin(int code, const char* message) {
  Result("onCheckLogin", code, message);
}
void OnLogout(int code, const char* message) {
  Result("onLogout", code, message);
}
void OnCall(int code, const char* message) {
  Result("onCall", code, message);
}
void OnAnswer(int code, const char* message) {
  Result("onAnswer", code, message);
}
void OnSendDTMF(int code, const char* message) {
  Result("onSendDTMF", code, message);
}
void OnGenTestToken(int code, const char* message) {
  if (code == 0) {
    Printer().Print("onGenTestToken code=0 token_len=" +
                    std::to_string(message ? strlen(message) : 0));
  } else {
    Result("onGenTestToken", code, message);
  }
}

void OnError(int code, const char* message, void* extra) {
  Printer().Print("onError code=" + std::to_string(code) + " message=" +
                  Or(message) + " extra=" + (extra ? "set" : "null"));
}
void OnWarning(int code, const char* message, void* extra) {
  Printer().Print("onWarning code=" + std::to_string(code) + " message=" +
                  Or(message) + " extra=" + (extra ? "set" : "null"));
}
void OnNewSession(const char* sessionID,
                  int sessionDirection,
                  const char* toUserID,
                  const char* fromUserID,
                  const char* customHeaderJson) {
  Printer().Print("onNewSession sessionID=" + Or(sessionID) +
                  " sessionDirection=" + std::to_string(sessionDirection) +
                  " toUserID=" + Or(toUserID) + " fromUserID=" +
                  Or(fromUserID) + " customHeaderJson=" + Or(customHeaderJson));
}
void OnEnded(int reason, const char* reasonMessage, const char* sessionID) {
  Printer().Print("onEnded reason=" + std::to_string(reason) +
                  " reasonMessage=" + Or(reasonMessage) +
                  " sessionID=" + Or(sessionID));
}
void OnAccepted(const char* sessionID) {
  Printer().Print("onAccepted sessionID=" + Or(sessionID));
}
void OnAudioVolume(const char* userId, unsigned volume) {
  Printer().Print("onAudioVolume userId=" + Or(userId) +
                  " volume=" + std::to_string(volume));
}
void OnNetworkQuality(const char* localUserId,
                      int localQuality,
                      const char* remoteUserId,
                      int remoteQuality) {
  Printer().Print("onNetworkQuality localUserId=" + Or(localUserId) +
                  " localQuality=" + std::to_string(localQuality) +
                  " remoteUserId=" + Or(remoteUserId) +
                  " remoteQuality=" + std::to_string(remoteQuality));
}
void OnStatistics(const KoraStatistics* s) {
  Printer().Print("onStatistics rtt=" + std::to_string(s->rtt) +
                  " sentBytes=" + std::to_string(s->sentBytes) +
                  " receivedBytes=" + std::to_string(s->receivedBytes) +
                  " localStatisticsArraySize=" +
                  std::to_string(s->localStatisticsArraySize) +
                  " remoteStatisticsArraySize=" +
                  std::to_string(s->remoteStatisticsArraySize));
}
void OnConnectionLost(int serverType) {
  Printer().Print("onConnectionLost serverType=" + std::to_string(serverType));
}
void OnTryToReconnect(int serverType) {
  Printer().Print("onTryToReconnect serverType=" + std::to_string(serverType));
}
void OnConnectionRecovery(int serverType) {
  Printer().Print("onConnectionRecovery serverType=" +
                  std::to_string(serverType));
}

bool ToUint32(const std::string& text, uint32_t* out) {
  unsigned value;
  if (!mav_base::StringToUint(text, &value))
    return false;
  *out = value;
  return true;
}

// 0 when the step ran, 2 on a step it cannot read, 3 on a wait that timed
// out.
int RunStep(const std::string& step, StepReader* reader) {
  std::string a, b, c, d;
  int n = 0;
  uint32_t app_id = 0;
  if (step == "instance") {
    Kora_GetKoraInstance();
    Kora_GetDeviceManager();
  } else if (step == "destroy") {
    Kora_DestroyKoraInstance();
  } else if (step == "listen") {
    Kora_AddCallback(OnError, OnWarning, OnNewSession, OnEnded, OnAccepted,
                     OnAudioVolume, OnNetworkQuality, OnStatistics,
                     OnConnectionLost, OnTryToReconnect, OnConnectionRecovery);
  } else if (step == "unlisten") {
    Kora_RemoveCallback();
  } else if (step == "login") {
    std::string token;
    if (!reader->Next(&a) || !reader->Next(&b) || !reader->Next(&c) ||
        !reader->Next(&d) || !ReadSecretFile(b, &token) ||
        !ToUint32(c, &app_id) || !mav_base::StringToInt(d, &n))
      return 2;
    Kora_Login(a.c_str(), token.c_str(), app_id, n, OnLogin);
  } else if (step == "check") {
    Kora_CheckLogin(OnCheckLogin);
  } else if (step == "logout") {
    Kora_Logout(OnLogout);
  } else if (step == "call") {
    if (!reader->Next(&a))
      return 2;
    const bool has_uui = reader->NextUnless(kSteps, &b);
    KoraStartCallParams params;
    params.to = a.c_str();
    params.uui = has_uui ? b.c_str() : nullptr;
    Kora_Call(&params, OnCall);
  } else if (step == "answer") {
    Kora_Answer(OnAnswer);
  } else if (step == "dtmf") {
    if (!reader->Next(&a) || a.size() != 1)
      return 2;
    Kora_SendDTMF(a[0], OnSendDTMF);
  } else if (step == "mute") {
    Kora_Mute();
  } else if (step == "unmute") {
    Kora_Unmute();
  } else if (step == "hangup") {
    Kora_Terminate();
  } else if (step == "gentoken") {
    std::string key;
    if (!reader->Next(&a) || !reader->Next(&b) || !reader->Next(&c) ||
        !reader->Next(&d) || !ReadSecretFile(b, &key) || !ToUint32(d, &app_id))
      return 2;
    Kora_GenTestTokenByUser(a.c_str(), key.c_str(), c.c_str(), app_id,
                            OnGenTestToken);
  } else if (step == "route") {
    if (!reader->Next(&a) || !mav_base::StringToInt(a, &n))
      return 2;
    Printer().Print("route=" + std::to_string(TDEVICE_SetAudioRoute(n)));
  } else if (step == "volume") {
    Printer().Print(
        "capture_volume=" + std::to_string(TDEVICE_GetAudioCaptureVolume()) +
        " playout_volume=" + std::to_string(TDEVICE_GetAudioPlayoutVolume()));
  } else if (step == "version") {
    Printer().Print(std::string("version=") + Or(Kora_GetSDKVersion()));
  } else if (step == "wait") {
    return RunWaitStep(reader, kSteps, &Printer());
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int RunCapi(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("capi");
  StepReader reader(args);
  std::string step;
  while (reader.Next(&step)) {
    const int code = RunStep(step, &reader);
    ServeMainQueue();
    if (code == 2) {
      fprintf(stderr, "capi: cannot run \"%s\"\n", step.c_str());
      Kora_DestroyKoraInstance();
      return 2;
    }
    if (code != 0) {
      Kora_DestroyKoraInstance();
      return code;
    }
  }
  Kora_DestroyKoraInstance();
  ServeMainQueue();
  return 0;
}

}  // namespace kora_probe
