/*
 * Forwards the workstation's results and events to plain C function pointers, synchronously and on
 * whatever thread reports them. Each handler loads its atomic pointer once into a local, tests
 * that copy and calls through it, so a pointer cleared by another thread between test and call
 * cannot turn into a call through null. Arm fills the listener's pointers and Retire empties them,
 * while the adapter object itself stays valid for late events. No lock is held during a call into
 * the app.
 */
#include "platform/kora_c_callback_impl.h"

namespace {

// What C gets for a user that the event does not name.
constexpr char kNoUser[] = "-";

}  // namespace

Kora_LoginCallbackImpl::Kora_LoginCallbackImpl(Kora_LoginFunction function)
    : function_(function) {}

Kora_LoginCallbackImpl::~Kora_LoginCallbackImpl() = default;

void Kora_LoginCallbackImpl::OnSuccess(const kora::KoraLoginInfo& info) {
  if (Kora_LoginFunction function = function_.load())
    function(200, "", info.userId, info.userAor, info.otherInfo);
}

void Kora_LoginCallbackImpl::OnError(kora::KoraError code,
                                     const char* message) {
  if (Kora_LoginFunction function = function_.load())
    function(code, message, nullptr, nullptr, nullptr);
}

Kora_CallbackImpl::Kora_CallbackImpl(const Kora_ListenerFunctions& functions) {
  Arm(functions);
}

Kora_CallbackImpl::~Kora_CallbackImpl() = default;

// Stores the pointers one by one, not as a single swap: an event arriving on another thread
// meanwhile may find its own pointer already new while others are still old.
void Kora_CallbackImpl::Arm(const Kora_ListenerFunctions& f) {
  onError_.store(f.onError);
  onWarning_.store(f.onWarning);
  onNewSession_.store(f.onNewSession);
  onEnded_.store(f.onEnded);
  onAccepted_.store(f.onAccepted);
  onAudioVolume_.store(f.onAudioVolume);
  onNetworkQuality_.store(f.onNetworkQuality);
  onStatistics_.store(f.onStatistics);
  onConnectionLost_.store(f.onConnectionLost);
  onTryToReconnect_.store(f.onTryToReconnect);
  onConnectionRecovery_.store(f.onConnectionRecovery);
}

// A default Kora_ListenerFunctions holds only nulls, so handlers that load their pointer after
// this drop the event.
void Kora_CallbackImpl::Retire() {
  Arm(Kora_ListenerFunctions());
}

void Kora_CallbackImpl::onError(kora::KoraError code,
                                const char* message,
                                void* extra) {
  if (Kora_OnError f = onError_.load())
    f(code, message, extra);
}

void Kora_CallbackImpl::onWarning(kora::KoraCWarning code,
                                  const char* message,
                                  void* extra) {
  if (Kora_OnWarning f = onWarning_.load())
    f(code, message, extra);
}

void Kora_CallbackImpl::onNewSession(kora::KoraSessionInfo info) {
  if (Kora_OnNewSession f = onNewSession_.load())
    f(info.sessionID, info.sessionDirection, info.toUserID, info.fromUserID,
      info.customHeaderJson);
}

// The enum passes to C as its bare number, without a mapping, so renumbering EndedReason would
// change what apps receive.
void Kora_CallbackImpl::onEnded(EndedReason reason,
                                const char* message,
                                const char* sessionId) {
  if (Kora_OnEnded f = onEnded_.load())
    f(reason, message, sessionId);
}

void Kora_CallbackImpl::onAccepted(const char* sessionId) {
  if (Kora_OnAccepted f = onAccepted_.load())
    f(sessionId);
}

void Kora_CallbackImpl::onAudioVolume(kora::KoraVolumeInfo* volume) {
  Kora_OnAudioVolume f = onAudioVolume_.load();
  if (!f)
    return;
  if (volume)
    f(volume->userId, volume->volume);
  else
    f(kNoUser, 0);
}

void Kora_CallbackImpl::onNetworkQuality(kora::KoraQualityInfo local,
                                         kora::KoraQualityInfo* remote,
                                         uint32_t remoteCount) {
  Kora_OnNetworkQuality f = onNetworkQuality_.load();
  if (!f)
    return;
  // Both tests must pass before remote[0] is read. With remoteCount 3, C gets the first record and
  // the other two are dropped; with 0 it gets "-" and 0.
  if (remote && remoteCount > 0)
    f(local.userId, local.quality, remote[0].userId, remote[0].quality);
  else
    f(local.userId, local.quality, kNoUser, 0);
}

// Hands C the address of the workstation's own record, not a copy.
void Kora_CallbackImpl::onStatistics(const kora::KoraStatistics& statistics) {
  if (Kora_OnStatistics f = onStatistics_.load())
    f(&statistics);
}

void Kora_CallbackImpl::onConnectionLost(KoraServerType type) {
  if (Kora_OnConnectionLost f = onConnectionLost_.load())
    f(type);
}

void Kora_CallbackImpl::onTryToReconnect(KoraServerType type) {
  if (Kora_OnTryToReconnect f = onTryToReconnect_.load())
    f(type);
}

void Kora_CallbackImpl::onConnectionRecovery(KoraServerType type) {
  if (Kora_OnConnectionRecovery f = onConnectionRecovery_.load())
    f(type);
}
