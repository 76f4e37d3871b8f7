// The workstation's public interfaces: the workstation itself, its device
// manager, the event listener and the result callbacks. The application
// implements the listener and the callbacks and owns them; the system never
// deletes them. A result callback is called at most once per operation, with
// exactly one of its two operations.
#ifndef KORA_CORE_I_KORA_WORKSTATION_H_
#define KORA_CORE_I_KORA_WORKSTATION_H_

#include <stdint.h>

#include "kora/core/kora_types.h"

namespace kora {

// Result of an operation without a value.
class IZyCallback {
 public:
  virtual ~IZyCallback() = default;
  virtual void OnSuccess() = 0;
  virtual void OnError(KoraError code, const char* message) = 0;
};

// Result of an operation with a value (login: KoraLoginInfo).
template <typename T>
class IZyValueCallback {
 public:
  virtual ~IZyValueCallback() = default;
  virtual void OnSuccess(const T& value) = 0;
  virtual void OnError(KoraError code, const char* message) = 0;
};

// The workstation's event listener, registered with addCallback.
class IKoraCallback {
 public:
  // Why a session ended; the texts are those the SIP user agent sends with
  // the value (EndedReasonText).
  enum EndedReason : int32_t {
    kEndedError = 0,
    kEndedTimeout = 1,
    kEndedReplaced = 2,
    kEndedLocalBye = 3,
    kEndedRemoteBye = 4,
    kEndedLocalCancel = 5,
    kEndedRemoteCancel = 6,
    kEndedRejected = 7,
    kEndedReferred = 8,
  };
  // Every connection event the system raises carries kServerVexa.
  enum KoraServerType : int32_t {
    kServerOther = 0,
    kServerVexa = 1,
  };

  virtual ~IKoraCallback() = default;
  virtual void onError(KoraError code, const char* message, void* extra) = 0;
  virtual void onWarning(KoraCWarning code,
                         const char* message,
                         void* extra) = 0;
  virtual void onNewSession(KoraSessionInfo info) = 0;
  virtual void onEnded(EndedReason reason,
                       const char* message,
                       const char* sessionId) = 0;
  virtual void onAccepted(const char* sessionId) = 0;
  virtual void onAudioVolume(KoraVolumeInfo* volume) = 0;
  virtual void onNetworkQuality(KoraQualityInfo local,
                                KoraQualityInfo* remote,
                                uint32_t remoteCount) = 0;
  virtual void onStatistics(const KoraStatistics& statistics) {}
  virtual void onConnectionLost(KoraServerType type) = 0;
  virtual void onTryToReconnect(KoraServerType type) = 0;
  virtual void onConnectionRecovery(KoraServerType type) = 0;
  virtual void onRemoteUserJoin(const char* userId) {}
  virtual void onRemoteUserLeave(const char* userId, int32_t reason) {}
};

// The reason text of an end reason; null outside 0..8.
const char* EndedReasonText(IKoraCallback::EndedReason reason);

// The agent's volumes and audio route, owned by the workstation.
class IKoraDeviceManager {
 public:
  virtual ~IKoraDeviceManager() = default;
  virtual void setAudioCaptureVolume(int32_t volume) = 0;
  virtual int32_t getAudioCaptureVolume() = 0;
  virtual void setAudioPlayoutVolume(int32_t volume) = 0;
  virtual int32_t getAudioPlayoutVolume() = 0;
  virtual int32_t setAudioRoute(KoraAudioRoute route) = 0;
};

// The workstation, obtained with getKoraShareInstance.
class IKoraWorkstation {
 public:
  virtual ~IKoraWorkstation() = default;
  virtual void addCallback(IKoraCallback* callback) = 0;
  virtual void removeCallback(IKoraCallback* callback) = 0;
  virtual void login(const KoraLoginParams& params,
                     IZyValueCallback<KoraLoginInfo>* callback) = 0;
  virtual void logout(IZyCallback* callback) = 0;
  virtual void call(const KoraStartCallParams& params,
                    IZyCallback* callback) = 0;
  virtual void terminate() = 0;
  virtual void answer(IZyCallback* callback) = 0;
  virtual void sendDTMF(char digit, IZyCallback* callback) = 0;
  virtual void mute() = 0;
  virtual void unmute() = 0;
  virtual void enableAudioVolumeEvaluation(uint32_t interval,
                                           bool enableVad) = 0;
  virtual void startPlayMusic(const char* path, int32_t loopCount) = 0;
  virtual void stopPlayMusic() = 0;
  virtual IKoraDeviceManager* getDeviceManager() = 0;
  virtual const char* getSDKVersion() = 0;
  virtual void callExperimentalAPI(const char* type, const char* json) = 0;
  virtual void setLogLevel(KoraLogLevel level) = 0;
  virtual void setConsoleEnabled(bool enabled) = 0;
  virtual void setLogDirectory(const char* path) = 0;
  virtual void setEnableTimer(bool enable) = 0;
  virtual void resetSip(bool isNeedCallReLogin) = 0;
  virtual void checkLogin(IZyCallback* callback) = 0;
  virtual void genTestTokenByUser(const char* secretId,
                                  const char* secretKey,
                                  const char* userId,
                                  uint32_t sdkAppId,
                                  IZyCallback* callback) = 0;
};

}  // namespace kora

#endif  // KORA_CORE_I_KORA_WORKSTATION_H_
