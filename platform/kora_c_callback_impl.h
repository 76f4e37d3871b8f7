// The adapters that turn the workstation's results and events into calls of
// the C app's function pointers (kora_c_api.h). The C face owns them: one
// per operation for results, one for the listener. Each function pointer is
// written by the API call on the app's thread and read by the reporting
// thread, so it is kept in an atomic; a null pointer drops what comes.
#ifndef PLATFORM_KORA_C_CALLBACK_IMPL_H_
#define PLATFORM_KORA_C_CALLBACK_IMPL_H_

#include <atomic>

#include "kora/core/i_kora_workstation.h"
#include "platform/kora_c_api.h"

// The result of one operation: OnSuccess gives 200 and "", OnError the code
// and the text. `Function` is a void (*)(int, const char*).
template <typename Function>
class Kora_CommonCallbackImpl : public kora::IZyCallback {
 public:
  explicit Kora_CommonCallbackImpl(Function function) : function_(function) {}
  Kora_CommonCallbackImpl(const Kora_CommonCallbackImpl&) = delete;
  Kora_CommonCallbackImpl& operator=(const Kora_CommonCallbackImpl&) = delete;
  ~Kora_CommonCallbackImpl() override = default;

  // The next result goes to `function`, also one of an earlier call.
  void SetFunction(Function function) { function_.store(function); }

  void OnSuccess() override {
    if (Function function = function_.load())
      function(200, "");
  }
  void OnError(kora::KoraError code, const char* message) override {
    if (Function function = function_.load())
      function(code, message);
  }

 private:
  std::atomic<Function> function_;
};

// The result of a log-in: 200, "" and the record's three texts, or the code,
// the text and three null pointers.
class Kora_LoginCallbackImpl
    : public kora::IZyValueCallback<kora::KoraLoginInfo> {
 public:
  explicit Kora_LoginCallbackImpl(Kora_LoginFunction function);
  Kora_LoginCallbackImpl(const Kora_LoginCallbackImpl&) = delete;
  Kora_LoginCallbackImpl& operator=(const Kora_LoginCallbackImpl&) = delete;
  ~Kora_LoginCallbackImpl() override;

  void SetFunction(Kora_LoginFunction function) { function_.store(function); }

  void OnSuccess(const kora::KoraLoginInfo& info) override;
  void OnError(kora::KoraError code, const char* message) override;

 private:
  std::atomic<Kora_LoginFunction> function_;
};

// The eleven listener functions, in Kora_AddCallback's order.
struct Kora_ListenerFunctions {
  Kora_OnError onError = nullptr;
  Kora_OnWarning onWarning = nullptr;
  Kora_OnNewSession onNewSession = nullptr;
  Kora_OnEnded onEnded = nullptr;
  Kora_OnAccepted onAccepted = nullptr;
  Kora_OnAudioVolume onAudioVolume = nullptr;
  Kora_OnNetworkQuality onNetworkQuality = nullptr;
  Kora_OnStatistics onStatistics = nullptr;
  Kora_OnConnectionLost onConnectionLost = nullptr;
  Kora_OnTryToReconnect onTryToReconnect = nullptr;
  Kora_OnConnectionRecovery onConnectionRecovery = nullptr;
};

// The listener. Removing it from the workstation does not end a walk of the
// listeners already under way on another thread (the workstation walks a
// copy of its list outside its lock), so a removed adapter is retired, not
// deleted: Retire clears its pointers, Arm sets them again, and the C face
// deletes it only after the workstation is gone. Remote users joining and
// leaving are not passed to C.
class Kora_CallbackImpl : public kora::IKoraCallback {
 public:
  explicit Kora_CallbackImpl(const Kora_ListenerFunctions& functions);
  Kora_CallbackImpl(const Kora_CallbackImpl&) = delete;
  Kora_CallbackImpl& operator=(const Kora_CallbackImpl&) = delete;
  ~Kora_CallbackImpl() override;

  void Arm(const Kora_ListenerFunctions& functions);
  void Retire();

  void onError(kora::KoraError code, const char* message, void* extra) override;
  void onWarning(kora::KoraCWarning code,
                 const char* message,
                 void* extra) override;
  void onNewSession(kora::KoraSessionInfo info) override;
  void onEnded(EndedReason reason,
               const char* message,
               const char* sessionId) override;
  void onAccepted(const char* sessionId) override;
  void onAudioVolume(kora::KoraVolumeInfo* volume) override;
  void onNetworkQuality(kora::KoraQualityInfo local,
                        kora::KoraQualityInfo* remote,
                        uint32_t remoteCount) override;
  void onStatistics(const kora::KoraStatistics& statistics) override;
  void onConnectionLost(KoraServerType type) override;
  void onTryToReconnect(KoraServerType type) override;
  void onConnectionRecovery(KoraServerType type) override;

 private:
  std::atomic<Kora_OnError> onError_{nullptr};
  std::atomic<Kora_OnWarning> onWarning_{nullptr};
  std::atomic<Kora_OnNewSession> onNewSession_{nullptr};
  std::atomic<Kora_OnEnded> onEnded_{nullptr};
  std::atomic<Kora_OnAccepted> onAccepted_{nullptr};
  std::atomic<Kora_OnAudioVolume> onAudioVolume_{nullptr};
  std::atomic<Kora_OnNetworkQuality> onNetworkQuality_{nullptr};
  std::atomic<Kora_OnStatistics> onStatistics_{nullptr};
  std::atomic<Kora_OnConnectionLost> onConnectionLost_{nullptr};
  std::atomic<Kora_OnTryToReconnect> onTryToReconnect_{nullptr};
  std::atomic<Kora_OnConnectionRecovery> onConnectionRecovery_{nullptr};
};

#endif  // PLATFORM_KORA_C_CALLBACK_IMPL_H_
