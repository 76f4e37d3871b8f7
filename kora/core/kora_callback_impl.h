// KoraCallbackImpl: the one listener the SIP user agent reports to. Writes a
// "<== " line for each call event and passes it on to every listener the
// application registered, in registration order, on the thread that raised
// it. Room volumes, quality, statistics and remote users do not come this
// way (the room-event bridge calls the listeners itself).
//
// The list belongs to the workstation; every pass-on walks a copy taken
// under the workstation's mutex and calls the listeners outside it, so a
// listener may add or remove listeners.
#ifndef KORA_CORE_KORA_CALLBACK_IMPL_H_
#define KORA_CORE_KORA_CALLBACK_IMPL_H_

#include <stdint.h>

#include <vector>

#include "kora/core/i_kora_workstation.h"

namespace kora {

using KoraCallbackList = std::vector<IKoraCallback*>;

class KoraCallbackImpl : public IKoraCallback {
 public:
  // `list` (may be null) must outlive the fan-out.
  explicit KoraCallbackImpl(const KoraCallbackList* list);
  KoraCallbackImpl(const KoraCallbackImpl&) = delete;
  KoraCallbackImpl& operator=(const KoraCallbackImpl&) = delete;
  ~KoraCallbackImpl() override;

  void onError(KoraError code, const char* message, void* extra) override;
  void onWarning(KoraCWarning code, const char* message, void* extra) override;
  void onNewSession(KoraSessionInfo info) override;
  void onEnded(EndedReason reason,
               const char* message,
               const char* sessionId) override;
  void onAccepted(const char* sessionId) override;
  // Room events reach the listeners from the room-event bridge only.
  void onAudioVolume(KoraVolumeInfo* volume) override {}
  void onNetworkQuality(KoraQualityInfo local,
                        KoraQualityInfo* remote,
                        uint32_t remoteCount) override {}
  void onConnectionLost(KoraServerType type) override;
  void onTryToReconnect(KoraServerType type) override;
  void onConnectionRecovery(KoraServerType type) override;

 private:
  template <typename Event>
  void ForEach(const Event& event);

  const KoraCallbackList* const mCallbackList;
};

}  // namespace kora

#endif  // KORA_CORE_KORA_CALLBACK_IMPL_H_
