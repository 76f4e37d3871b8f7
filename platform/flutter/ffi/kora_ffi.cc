/*
 * Carries calls from Dart into the C API and sends what comes back as posted arrays. An operation
 * files its port in _sendPortList under its result name and then calls the C API with a plain
 * function that has no context argument, so that name is the one link between the result and its
 * port. The result function takes the entry out again and posts to it. Listener events bypass the
 * map and read the single port in _koraCallbackSendPort. Both paths end in Post, which owns the
 * message from then on.
 */
#include "platform/flutter/ffi/kora_ffi.h"

#include <stdio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kora/sip/sipx/log.h"
#include "platform/flutter/ffi/dart_type_converter.h"
#include "platform/kora_c_api.h"
#include "shims/dart/dart_api_dl.h"

namespace {

using kora::DartTypeConverter;

// The listener port while none is set.
constexpr int64_t kNoPort = -9999;

// Result name -> the port of the call waiting for it; each entry serves one
// result. Never locked while posting or while the C API runs.
std::mutex _sendPortListMutex;
std::map<std::string, int64_t> _sendPortList;
// Written on the Dart thread, read on the reporting threads.
std::atomic<int64_t> _koraCallbackSendPort{kNoPort};

// The line is passed through "%s", so a percent sign in an error text is printed as it stands. The
// flush makes the line appear at once even when standard output is a buffered pipe or file.
void PrintLine(const std::string& line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

// A line for the stack log and, when `print` is set, standard output.
void ErrorLine(const std::string& line, bool print) {
  KORA_APP_LOG(kErr, line);
  if (print)
    PrintLine(line);
}

// Names a lost message in the error line: ["onLogout", 200, ""] gives onLogout. The length is
// tested before values[0] is read, so an empty array gives an empty text.
std::string FirstElementText(const Dart_CObject* message) {
  if (message->type != Dart_CObject_kArray ||
      message->value.as_array.length < 1)
    return std::string();
  const Dart_CObject* first = message->value.as_array.values[0];
  if (first->type == Dart_CObject_kString)
    return first->value.as_string;
  if (first->type == Dart_CObject_kInt32)
    return std::to_string(first->value.as_int32);
  return std::string();
}

// Posts `message` to `port` and releases it, whether or not the post
// succeeded (the VM copies what it takes).
void Post(int64_t port, Dart_CObject* message) {
  // Dart_PostCObject_DL is a variable that stays null until the API is set up; it is read once, so
  // the pointer tested is the pointer called.
  Dart_PostCObject_Type post = Dart_PostCObject_DL;
  if (!post) {
    ErrorLine("Dart API DL not initialized, message dropped: " +
                  FirstElementText(message),
              true);
  } else if (!post(port, message)) {
    ErrorLine("Dart_PostCObject_DL failed, port=" + std::to_string(port) +
                  ", message dropped: " + FirstElementText(message),
              true);
  }
  // Released last, because the error lines above still read the first element.
  DartTypeConverter::DeleteDartCObject(message);
}

// A null `text` becomes "" in NewString, so the result functions can hand on what they were given
// without a check.
Dart_CObject* Triple(const char* name, int32_t code, const char* text) {
  return DartTypeConverter::NewArray({DartTypeConverter::NewString(name),
                                      DartTypeConverter::NewInt32(code),
                                      DartTypeConverter::NewString(text)});
}

// Call this before the C API function: the result may arrive on another thread before that
// function has returned. A second registration of a name overwrites the first, so with ports 104
// and then 106 for onLogin, 104 gets nothing.
void RegisterPort(const std::string& name, int64_t port) {
  std::lock_guard<std::mutex> hold(_sendPortListMutex);
  _sendPortList[name] = port;
}

// Finds and erases the entry under one lock, so two results arriving together cannot both use it;
// the loser is logged and dropped. The port is copied out so that the post happens after the lock
// is released.
void _sendMsgToDart(const char* name, int32_t code, const char* text) {
  int64_t port = 0;
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(_sendPortListMutex);
    auto it = _sendPortList.find(name);
    if (it != _sendPortList.end()) {
      port = it->second;
      found = true;
      _sendPortList.erase(it);
    }
  }
  if (!found) {
    ErrorLine(std::string("not find sendPort by function name:") + name, true);
    return;
  }
  Post(port, Triple(name, code, text));
}

// The port is loaded once, so a change between the test and the post cannot turn it into kNoPort.
void _sendKoraToDart(const char* name, int32_t code, const char* text) {
  const int64_t port = _koraCallbackSendPort.load();
  if (port == kNoPort) {
    ErrorLine(std::string("not find sendPort by function name:") + name, true);
    return;
  }
  Post(port, Triple(name, code, text));
}

// The array is built before the port is looked at, so that the elements have an owner on every
// path; returning with the bare pointers would leak them. A drop here goes to the log only, not to
// standard output.
void _sendKoraToDartByList(std::vector<Dart_CObject*> elements) {
  Dart_CObject* message = DartTypeConverter::NewArray(std::move(elements));
  const int64_t port = _koraCallbackSendPort.load();
  if (port == kNoPort) {
    ErrorLine("not find sendPort by _sendKoraToDartByList", false);
    DartTypeConverter::DeleteDartCObject(message);
    return;
  }
  Post(port, message);
}

// Building a std::string from a null pointer is undefined, and a message may be null.
std::string Text(const char* text) {
  return text ? std::string(text) : std::string();
}

// Results.
void OnLoginResult(int code,
                   const char* message,
                   const char* userId,
                   const char* userAor,
                   const char* otherInfo) {
  PrintLine("FFI: onLogin err_code=" + std::to_string(code) +
            ",err_msg=" + Text(message));
  // The third element depends on the code: (200, "", "1001") posts "1001", while (20003, "login
  // user uri wrong format") posts the error text. The other two login texts are not passed to
  // Dart.
  _sendMsgToDart("onLogin", code, code == 200 ? userId : message);
}

void OnLogoutResult(int code, const char* message) {
  PrintLine("FFI: onLogout err_code=" + std::to_string(code) +
            ",err_msg=" + Text(message));
  _sendMsgToDart("onLogout", code, message);
}

// Success is code 0 here, not the 200 of log-in, and `message` is then the token, which is why the
// printed line shows *** instead.
void OnGenTestTokenResult(int code, const char* message) {
  // The token itself goes only to the Dart port.
  PrintLine("FFI: onGenTestTokenByUser err_code=" + std::to_string(code) +
            ",err_msg=" + (code == 0 ? std::string("***") : Text(message)));
  _sendMsgToDart("onGenTestTokenByUser", code, message);
}

void OnStartCallResult(int code, const char* message) {
  _sendMsgToDart("onStartCall", code, message);
}

void OnAnswerResult(int code, const char* message) {
  _sendMsgToDart("onAnswer", code, message);
}

void OnSendDTMFResult(int code, const char* message) {
  _sendMsgToDart("onSendDTMF", code, message);
}

// Listener events.
void OnError(int code, const char* message, void* extra) {
  _sendKoraToDart("onError", code, message);
}

void OnWarning(int code, const char* message, void* extra) {
  _sendKoraToDart("onWarning", code, message);
}

// Has more texts than Triple can hold, so it goes by list. The custom header is not part of the
// message.
void OnNewSession(const char* sessionID,
                  int sessionDirection,
                  const char* toUserID,
                  const char* fromUserID,
                  const char* customHeaderJson) {
  _sendKoraToDartByList({DartTypeConverter::NewString("onNewSession"),
                         DartTypeConverter::NewString(sessionID),
                         DartTypeConverter::NewInt32(sessionDirection),
                         DartTypeConverter::NewString(toUserID),
                         DartTypeConverter::NewString(fromUserID)});
}

void OnEnded(int reason, const char* reasonMessage, const char* sessionID) {
  _sendKoraToDartByList({DartTypeConverter::NewString("onEnded"),
                         DartTypeConverter::NewInt32(reason),
                         DartTypeConverter::NewString(reasonMessage),
                         DartTypeConverter::NewString(sessionID)});
}

void OnAccepted(const char* sessionID) {
  _sendKoraToDartByList({DartTypeConverter::NewString("onAccepted"),
                         DartTypeConverter::NewString(sessionID)});
}

// The volume travels in the code's place and the user in the text's: ("1002", 37) becomes
// ["onAudioVolume", 37, "1002"].
void OnAudioVolume(const char* userId, unsigned volume) {
  _sendKoraToDart("onAudioVolume", static_cast<int32_t>(volume), userId);
}

void OnConnectionLost(int serverType) {
  _sendKoraToDart("onConnectionLost", serverType, "");
}

void OnTryToReconnect(int serverType) {
  _sendKoraToDart("onTryToReconnect", serverType, "");
}

void OnConnectionRecovery(int serverType) {
  _sendKoraToDart("onConnectionRecovery", serverType, "");
}

}  // namespace

extern "C" {

intptr_t ffi_initDartApiDL(void* data) {
  return Dart_InitializeApiDL(data);
}

// Must come before the operations: the C API ignores them, and reports no result, while it holds
// no instance.
void* ffi_getKoraInstance(void) {
  return Kora_GetKoraInstance();
}

void ffi_destroyKoraInstance(void) {
  {
    // Cleared first, so a result reported by the teardown itself finds no port and is dropped. The
    // inner block frees the lock before the destroy; such a result locks the same mutex in
    // _sendMsgToDart and would otherwise deadlock.
    std::lock_guard<std::mutex> hold(_sendPortListMutex);
    _sendPortList.clear();
  }
  Kora_DestroyKoraInstance();
}

void ffi_addCallback(int64_t port) {
  // Set before the listener is installed, so the first event already finds its port. With a
  // listener in place, Kora_AddCallback returns early and this store is the whole effect.
  _koraCallbackSendPort = port;
  // Network quality and statistics are not passed to Dart.
  Kora_AddCallback(OnError, OnWarning, OnNewSession, OnEnded, OnAccepted,
                   OnAudioVolume, nullptr, nullptr, OnConnectionLost,
                   OnTryToReconnect, OnConnectionRecovery);
}

void ffi_removeCallback(void) {
  // Cleared before the removal, so an event under way on another thread that has not yet read the
  // port is dropped.
  _koraCallbackSendPort = kNoPort;
  Kora_RemoveCallback();
}

void ffi_login(const char* userId,
               const char* token,
               uint32_t sdkAppId,
               int64_t port) {
  RegisterPort("onLogin", port);
  Kora_Login(userId, token, sdkAppId, 1, OnLoginResult);
}

void ffi_logout(int64_t port) {
  RegisterPort("onLogout", port);
  Kora_Logout(OnLogoutResult);
}

// Only three fields are set; the others keep the defaults of KoraStartCallParams.
void ffi_Call(const char* to, const char* uui, int type, int64_t port) {
  RegisterPort("onStartCall", port);
  KoraStartCallParams params;
  params.to = to;
  params.uui = uui;
  params.type = type;
  Kora_Call(&params, OnStartCallResult);
}

void ffi_terminate(void) {
  Kora_Terminate();
}

void ffi_answer(int64_t port) {
  RegisterPort("onAnswer", port);
  Kora_Answer(OnAnswerResult);
}

void ffi_sendDTMF(int digit, int64_t port) {
  RegisterPort("onSendDTMF", port);
  // The mask drops the higher bits: 0x135 becomes 0x35, the character 5.
  Kora_SendDTMF(static_cast<char>(digit & 0xFF), OnSendDTMFResult);
}

void ffi_mute(void) {
  Kora_Mute();
}

void ffi_unmute(void) {
  Kora_Unmute();
}

void ffi_callExperimentalAPI(const char* commandType, const char* json) {
  Kora_CallExperimentalAPI(commandType, json);
}

// Null while there is no instance.
const char* ffi_getSDKVersion(void) {
  return Kora_GetSDKVersion();
}

void ffi_genTestTokenByUser(const char* secretId,
                            const char* secretKey,
                            const char* userId,
                            uint32_t sdkAppId,
                            int64_t port) {
  RegisterPort("onGenTestTokenByUser", port);
  Kora_GenTestTokenByUser(secretId, secretKey, userId, sdkAppId,
                          OnGenTestTokenResult);
}

// Adds as unsigned because signed overflow is undefined; INT32_MAX + 1 gives INT32_MIN.
int32_t native_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b));
}

// Posts straight to `port`, past the map, so it needs the Dart API but no workstation.
void ffi_nativeAsyncExecute(int64_t port, const char* text) {
  Post(port, DartTypeConverter::NewArray(
                 {DartTypeConverter::NewString("++TEST kArray++"),
                  DartTypeConverter::NewInt32(32)}));
}

}  // extern "C"
