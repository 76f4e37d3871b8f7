/*
 * Puts plain C functions in front of the C++ workstation, holding one shared instance pointer that
 * the operations read and that makes them do nothing while it is null. A C function pointer
 * reaches the workstation inside an adapter object; there is one per operation, reused by later
 * calls, and one for the listener. Kora_GetKoraInstance must come first. Kora_DestroyKoraInstance
 * ends the instance and then deletes the adapters, or sets them aside if the teardown has still to
 * run.
 */
#include "platform/kora_c_api.h"

#include <atomic>
#include <functional>
#include <vector>

#include "kora/core/kora_workstation_impl.h"
#include "platform/kora_c_callback_impl.h"

namespace {

using Kora_ResultCallbackImpl = Kora_CommonCallbackImpl<Kora_ResultFunction>;

// The state of the C face. The instance, the device manager and the result
// adapters are read by every function on any thread, so they are atomic;
// the first call of an operation makes its adapter without a lock.
std::atomic<kora::IKoraWorkstation*> koraSDK{nullptr};
std::atomic<kora::IKoraDeviceManager*> deviceManager{nullptr};
std::atomic<Kora_LoginCallbackImpl*> _loginCallbackImpl{nullptr};
std::atomic<Kora_ResultCallbackImpl*> _genTestTokenCallbackImpl{nullptr};
std::atomic<Kora_ResultCallbackImpl*> _logoutCallbackImpl{nullptr};
std::atomic<Kora_ResultCallbackImpl*> _checkLoginCallbackImpl{nullptr};
std::atomic<Kora_ResultCallbackImpl*> _startCallbackImpl{nullptr};
std::atomic<Kora_ResultCallbackImpl*> _answerCallbackImpl{nullptr};
std::atomic<Kora_ResultCallbackImpl*> _sendDTMFCallbackImpl{nullptr};
// The listener adapter and whether it is on the workstation's list; touched
// only by the calls that run on the app's one set-up thread.
Kora_CallbackImpl* _koraCallbackImpl = nullptr;
// Kept apart from the pointer above because the adapter outlives a removal and is used again by
// the next Kora_AddCallback.
bool listenerInstalled = false;

// The operation's adapter, made on first use, now carrying `function`.
template <typename Adapter, typename Function>
Adapter* AdapterFor(std::atomic<Adapter*>& slot, Function function) {
  // An operation has a single adapter, so a second call made before the first result replaces the
  // function that will receive both.
  Adapter* adapter = slot.load();
  if (adapter) {
    adapter->SetFunction(function);
    return adapter;
  }
  Adapter* made = new Adapter(function);
  // Two threads may both find the slot empty and make an adapter. The exchange lets one in; for
  // the other it fails and writes the winner into `adapter`, so the loser deletes its own and sets
  // its function on the winner's.
  if (slot.compare_exchange_strong(adapter, made))
    return made;
  delete made;
  adapter->SetFunction(function);
  return adapter;
}

// Adapters taken out of use while a teardown asked for from inside one of
// their calls may still report to them; deleted at a later destroy.
std::vector<std::function<void()>>& RetiredAdapters() {
  // Allocated and never deleted, so no destructor runs on it at program exit. It holds closures
  // because the adapters are of different types.
  static auto* retired = new std::vector<std::function<void()>>;
  return *retired;
}

template <typename Adapter>
void DeleteAdapter(std::atomic<Adapter*>& slot, bool later) {
  // Empties the slot in one step, so the next AdapterFor makes a new adapter and no two callers
  // can delete the same one.
  Adapter* adapter = slot.exchange(nullptr);
  if (!later) {
    delete adapter;
  } else if (adapter) {
    RetiredAdapters().push_back([adapter] { delete adapter; });
  }
}

}  // namespace

extern "C" {

// Stores the pointer that the other functions load; it is safe to repeat, as the shared instance
// is simply stored again.
void* Kora_GetKoraInstance(void) {
  kora::IKoraWorkstation* instance = kora::getKoraShareInstance();
  koraSDK = instance;
  return instance;
}

void Kora_DestroyKoraInstance(void) {
  if (koraSDK.load()) {
    kora::destroyKoraShareInstance();
    koraSDK = nullptr;
  }
  // Only now: nothing can report to an adapter once the instance is gone.
  // Destroyed from inside a function pointer, the teardown runs once it has
  // returned, and the adapters stay until a later destroy.
  const bool later = kora::koraShareInstanceTearingDown();
  // Example: a destroy from inside a log-in result puts the log-in adapter on the retired list.
  // The next destroy made from outside such a call finds `later` false and runs that deleter here,
  // before it deletes the current adapters.
  if (!later) {
    for (auto& deleter : RetiredAdapters())
      deleter();
    RetiredAdapters().clear();
  }
  DeleteAdapter(_loginCallbackImpl, later);
  DeleteAdapter(_genTestTokenCallbackImpl, later);
  DeleteAdapter(_logoutCallbackImpl, later);
  DeleteAdapter(_checkLoginCallbackImpl, later);
  DeleteAdapter(_startCallbackImpl, later);
  DeleteAdapter(_answerCallbackImpl, later);
  DeleteAdapter(_sendDTMFCallbackImpl, later);
  // The listener pointer is not atomic, so DeleteAdapter cannot take it and the same choice is
  // written out here.
  if (later && _koraCallbackImpl) {
    Kora_CallbackImpl* listener = _koraCallbackImpl;
    RetiredAdapters().push_back([listener] { delete listener; });
  } else {
    delete _koraCallbackImpl;
  }
  // Without this, the next Kora_AddCallback would arm a deleted or retired adapter instead of
  // making one.
  _koraCallbackImpl = nullptr;
  listenerInstalled = false;
  // The manager came from the instance just given up; cleared, the TDEVICE functions fall back to
  // doing nothing until Kora_GetDeviceManager is called again.
  deviceManager = nullptr;
}

void Kora_AddCallback(Kora_OnError onError,
                      Kora_OnWarning onWarning,
                      Kora_OnNewSession onNewSession,
                      Kora_OnEnded onEnded,
                      Kora_OnAccepted onAccepted,
                      Kora_OnAudioVolume onAudioVolume,
                      Kora_OnNetworkQuality onNetworkQuality,
                      Kora_OnStatistics onStatistics,
                      Kora_OnConnectionLost onConnectionLost,
                      Kora_OnTryToReconnect onTryToReconnect,
                      Kora_OnConnectionRecovery onConnectionRecovery) {
  kora::IKoraWorkstation* sdk = koraSDK.load();
  // While a listener is installed, a second call is ignored along with its functions; call
  // Kora_RemoveCallback first to change them.
  if (!sdk || listenerInstalled)
    return;
  const Kora_ListenerFunctions functions{
      onError,          onWarning,        onNewSession,        onEnded,
      onAccepted,       onAudioVolume,    onNetworkQuality,    onStatistics,
      onConnectionLost, onTryToReconnect, onConnectionRecovery};
  // After a removal the adapter still exists but is retired, so it is armed with the new
  // functions.
  if (_koraCallbackImpl)
    _koraCallbackImpl->Arm(functions);
  else
    _koraCallbackImpl = new Kora_CallbackImpl(functions);
  listenerInstalled = true;
  // Last, because events may start as soon as the adapter is on the list.
  sdk->addCallback(_koraCallbackImpl);
}

void Kora_RemoveCallback(void) {
  kora::IKoraWorkstation* sdk = koraSDK.load();
  if (!sdk || !listenerInstalled)
    return;
  // Taken off the list first, then retired. The adapter is not deleted here, since a delivery that
  // began earlier may still be about to call it.
  sdk->removeCallback(_koraCallbackImpl);
  _koraCallbackImpl->Retire();
  listenerInstalled = false;
}

// With no instance the call returns without reporting, so `result` never runs; a caller that waits
// for it must make the instance first.
void Kora_Login(const char* userId,
                const char* token,
                uint32_t sdkAppId,
                int type,
                Kora_LoginFunction result) {
  kora::IKoraWorkstation* sdk = koraSDK.load();
  if (!sdk)
    return;
  kora::KoraLoginParams params;
  params.sdkAppId = sdkAppId;
  params.userId = userId;
  // The one token fills both fields.
  params.password = token;
  params.token = token;
  params.type = type;
  sdk->login(params, AdapterFor(_loginCallbackImpl, result));
}

void Kora_GenTestTokenByUser(const char* secretId,
                             const char* secretKey,
                             const char* userId,
                             uint32_t sdkAppId,
                             Kora_ResultFunction result) {
  // AdapterFor sits inside the test, so without an instance no adapter is made and the function of
  // an earlier call stays in place. The operations below follow the same pattern.
  if (kora::IKoraWorkstation* sdk = koraSDK.load()) {
    sdk->genTestTokenByUser(secretId, secretKey, userId, sdkAppId,
                            AdapterFor(_genTestTokenCallbackImpl, result));
  }
}

void Kora_Logout(Kora_ResultFunction result) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->logout(AdapterFor(_logoutCallbackImpl, result));
}

void Kora_CheckLogin(Kora_ResultFunction result) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->checkLogin(AdapterFor(_checkLoginCallbackImpl, result));
}

void Kora_ResetSip(bool isNeedCallReLogin) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->resetSip(isNeedCallReLogin);
}

void Kora_Call(const KoraStartCallParams* params, Kora_ResultFunction result) {
  kora::IKoraWorkstation* sdk = koraSDK.load();
  // Null `params` is ignored in the same silent way as a missing instance.
  if (!sdk || !params)
    return;
  sdk->call(*params, AdapterFor(_startCallbackImpl, result));
}

void Kora_Terminate(void) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->terminate();
}

void Kora_Answer(Kora_ResultFunction result) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->answer(AdapterFor(_answerCallbackImpl, result));
}

void Kora_SendDTMF(char digit, Kora_ResultFunction result) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->sendDTMF(digit, AdapterFor(_sendDTMFCallbackImpl, result));
}

void Kora_Mute(void) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->mute();
}

void Kora_Unmute(void) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->unmute();
}

// Null means there is no instance, so check it before using it as a string.
const char* Kora_GetSDKVersion(void) {
  kora::IKoraWorkstation* sdk = koraSDK.load();
  return sdk ? sdk->getSDKVersion() : nullptr;
}

void Kora_StartPlayMusic(const char* path, int loopCount) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->startPlayMusic(path, loopCount);
}

void Kora_StopPlayMusic(void) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->stopPlayMusic();
}

void Kora_CallExperimentalAPI(const char* commandType, const char* json) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->callExperimentalAPI(commandType, json);
}

void Kora_SetLogLevel(int level) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->setLogLevel(static_cast<kora::KoraLogLevel>(level));
}

void Kora_SetConsoleEnabled(bool enabled) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->setConsoleEnabled(enabled);
}

void Kora_EnableAudioVolumeEvaluation(unsigned interval, bool enableVad) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->enableAudioVolumeEvaluation(interval, enableVad);
}

void Kora_SetLogDirectory(const char* path) {
  if (kora::IKoraWorkstation* sdk = koraSDK.load())
    sdk->setLogDirectory(path);
}

// Returns nothing: it fetches the manager for the TDEVICE functions, which have no effect before
// it. Once fetched, the pointer is kept until the destroy.
void Kora_GetDeviceManager(void) {
  kora::IKoraWorkstation* sdk = koraSDK.load();
  if (sdk && !deviceManager.load())
    deviceManager = sdk->getDeviceManager();
}

void TDEVICE_SetAudioCaptureVolume(int volume) {
  if (kora::IKoraDeviceManager* manager = deviceManager.load())
    manager->setAudioCaptureVolume(volume);
}

// A 0 can mean either a volume of zero or that no manager has been fetched.
int TDEVICE_GetAudioCaptureVolume(void) {
  kora::IKoraDeviceManager* manager = deviceManager.load();
  return manager ? manager->getAudioCaptureVolume() : 0;
}

void TDEVICE_SetAudioPlayoutVolume(int volume) {
  if (kora::IKoraDeviceManager* manager = deviceManager.load())
    manager->setAudioPlayoutVolume(volume);
}

int TDEVICE_GetAudioPlayoutVolume(void) {
  kora::IKoraDeviceManager* manager = deviceManager.load();
  return manager ? manager->getAudioPlayoutVolume() : 0;
}

// Only 0 selects the speakerphone; 1, 7 or a negative number all select the earpiece. Without a
// manager the result is -1.
int TDEVICE_SetAudioRoute(int route) {
  kora::IKoraDeviceManager* manager = deviceManager.load();
  if (!manager)
    return -1;
  return manager->setAudioRoute(route == 0 ? kora::kKoraAudioRouteSpeakerphone
                                           : kora::kKoraAudioRouteEarpiece);
}

}  // extern "C"
