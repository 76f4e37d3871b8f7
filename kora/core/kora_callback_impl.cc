/*
 * Each handler turns a call event into one log line and then a round of listener calls. The
 * arguments go to the listeners exactly as they came in; only the log line passes texts through
 * Text. ForEach does the delivery for the handlers, and the log line is written before the first
 * listener runs, so it is there even if a listener blocks. The class holds only a pointer to the
 * list and changes nothing in it.
 */
#include "kora/core/kora_callback_impl.h"

#include <string>

#include "kora/core/kora_workstation_impl.h"
#include "kora/sip/sip_helper.h"
#include "kora/telemetry/kora_report.h"

namespace kora {

namespace {

// Event texts may be null, and a std::string cannot be built from a null pointer, so log lines
// take their texts from here.
std::string Text(const char* text) {
  return SipHelper::safeCString(text);
}

}  // namespace

KoraCallbackImpl::KoraCallbackImpl(const KoraCallbackList* list)
    : mCallbackList(list) {}

KoraCallbackImpl::~KoraCallbackImpl() = default;

// The copy is made once, before the first call, so a listener added during the round first hears
// the next event, and one removed during it is still called if its turn has not come. A listener
// must therefore stay alive until the round ends.
template <typename Event>
void KoraCallbackImpl::ForEach(const Event& event) {
  for (IKoraCallback* listener :
       KoraWorkstationImpl::CopyListeners(mCallbackList))
    event(listener);
}

void KoraCallbackImpl::onError(KoraError code,
                               const char* message,
                               void* extra) {
  KORA_REPORT(kErr, "<== onError errCode=" + std::to_string(code) +
                        " ,errMsg=" + Text(message));
  ForEach([&](IKoraCallback* l) { l->onError(code, message, extra); });
}

void KoraCallbackImpl::onWarning(KoraCWarning code,
                                 const char* message,
                                 void* extra) {
  KORA_REPORT(kWarning, "<== onWarning warningCode=" + std::to_string(code) +
                            " ,warningMsg=" + Text(message));
  ForEach([&](IKoraCallback* l) { l->onWarning(code, message, extra); });
}

void KoraCallbackImpl::onNewSession(KoraSessionInfo info) {
  // Direction 0 is logged as an incoming call and any other value as an outgoing one, so
  // kKoraSessionOutgoing (1) gives "(CallOut)".
  KORA_REPORT(kInfo,
              std::string("<== onNewSession") +
                  (info.sessionDirection != 0 ? "(CallOut)" : "(CallIn)") +
                  " sessionId=" + Text(info.sessionID) + " ,from=" +
                  Text(info.fromUserID) + " , to =" + Text(info.toUserID) +
                  ",sessionDirection=" + std::to_string(info.sessionDirection));
  ForEach([&](IKoraCallback* l) { l->onNewSession(info); });
}

void KoraCallbackImpl::onEnded(EndedReason reason,
                               const char* message,
                               const char* sessionId) {
  KORA_REPORT(kInfo, "<== onEnded sessionEndType=" + std::to_string(reason) +
                         " ,reasonMessage=" + Text(message) +
                         " , sessionId =" + Text(sessionId));
  ForEach([&](IKoraCallback* l) { l->onEnded(reason, message, sessionId); });
}

void KoraCallbackImpl::onAccepted(const char* sessionId) {
  KORA_REPORT(kInfo, "<== onAccepted  sessionId =" + Text(sessionId));
  ForEach([&](IKoraCallback* l) { l->onAccepted(sessionId); });
}

void KoraCallbackImpl::onConnectionLost(KoraServerType type) {
  KORA_REPORT(kErr,
              "<== onConnectionLost  serverType =" + std::to_string(type));
  ForEach([&](IKoraCallback* l) { l->onConnectionLost(type); });
}

void KoraCallbackImpl::onTryToReconnect(KoraServerType type) {
  KORA_REPORT(kErr,
              "<== onTryToReconnect  serverType =" + std::to_string(type));
  ForEach([&](IKoraCallback* l) { l->onTryToReconnect(type); });
}

void KoraCallbackImpl::onConnectionRecovery(KoraServerType type) {
  KORA_REPORT(kInfo,
              "<== onConnectionRecovery  serverType =" + std::to_string(type));
  ForEach([&](IKoraCallback* l) { l->onConnectionRecovery(type); });
}

}  // namespace kora
