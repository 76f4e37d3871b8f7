// KoraWorkstationImpl: the workstation, the process-wide entry point of the
// contact-centre part (getKoraShareInstance / destroyKoraShareInstance).
// Every operation writes one "==> " line, asks the rate limiter when the
// operation has a limit, and hands the work to the SIP user agent (log-in,
// calls, DTMF) or to the room cloud (microphone, volumes, music, engine
// logging); callExperimentalAPI interprets a few commands itself. Results
// reach the caller only through the callback given to the operation.
//
// Owns the user agent, the listener list, the fan-out the user agent reports
// to, the room-event bridge and the device manager; holds the settings and
// the room cloud, and releases both, and the telemetry, when destroyed,
// after the user agent has stopped.
//
// Any application thread may call it; each operation runs on the caller's
// thread. `mutex_` guards the creation of the singleton and every change of
// the listener list; the fan-out and the bridge walk copies of the list
// taken under it. Any operation may be called from inside any of its
// callbacks. destroyKoraShareInstance must not race other calls of the
// application's threads; it stops the room-event bridge first and waits for
// a room event running elsewhere.
#ifndef KORA_CORE_KORA_WORKSTATION_IMPL_H_
#define KORA_CORE_KORA_WORKSTATION_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "kora/core/i_kora_workstation.h"
#include "kora/core/kora_callback_impl.h"
#include "kora/core/kora_device_manager_impl.h"
#include "kora/core/vexa_comm_callback.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/user_agent_client.h"

namespace mavel {
class IVexaCloud;
}

namespace kora {

class KoraSettingImpl;

class KoraWorkstationImpl : public IKoraWorkstation {
 public:
  static constexpr char kSdkVersion[] = "2.12.0527";
  // Music played by startPlayMusic, and stopped by stopPlayMusic.
  static constexpr int32_t kMusicId = 1;
  // The repeat count asked for by a loop count of 0 ("for ever").
  static constexpr int32_t kEndlessLoops = 2147483636;

  static KoraWorkstationImpl* getInstance();
  // Called from inside a callback on one of the threads the teardown waits
  // for or joins (a SIP callback, a back-end result, a result from the move
  // thread), the teardown runs on a thread of its own once the callback has
  // returned; a later destroy elsewhere waits for it. The instance stays
  // the shared one until its teardown ends.
  static void destroyInstance();
  // A teardown has begun and not finished yet.
  static bool TeardownPending();

  // A copy of `list` taken under mutex_; empty for a null list.
  static KoraCallbackList CopyListeners(const KoraCallbackList* list);

  KoraWorkstationImpl(const KoraWorkstationImpl&) = delete;
  KoraWorkstationImpl& operator=(const KoraWorkstationImpl&) = delete;

  void addCallback(IKoraCallback* callback) override;
  void removeCallback(IKoraCallback* callback) override;
  void login(const KoraLoginParams& params,
             IZyValueCallback<KoraLoginInfo>* callback) override;
  void logout(IZyCallback* callback) override;
  void call(const KoraStartCallParams& params, IZyCallback* callback) override;
  void terminate() override;
  void answer(IZyCallback* callback) override;
  void sendDTMF(char digit, IZyCallback* callback) override;
  void mute() override;
  void unmute() override;
  void enableAudioVolumeEvaluation(uint32_t interval, bool enableVad) override;
  void startPlayMusic(const char* path, int32_t loopCount) override;
  void stopPlayMusic() override;
  IKoraDeviceManager* getDeviceManager() override;
  const char* getSDKVersion() override;
  void callExperimentalAPI(const char* type, const char* json) override;
  void setLogLevel(KoraLogLevel level) override;
  void setConsoleEnabled(bool enabled) override;
  void setLogDirectory(const char* path) override;
  void setEnableTimer(bool enable) override;
  void resetSip(bool isNeedCallReLogin) override;
  void checkLogin(IZyCallback* callback) override;
  void genTestTokenByUser(const char* secretId,
                          const char* secretKey,
                          const char* userId,
                          uint32_t sdkAppId,
                          IZyCallback* callback) override;

  UserAgentClient* userAgentForTesting() { return &mUserAgent; }
  KoraCallbackImpl* fanOutForTesting() { return mCallbackImpl.get(); }
  VexaCommCallback* bridgeForTesting() { return mVexaCommCallback.get(); }
  size_t ListenerCountForTesting() const;

 private:
  KoraWorkstationImpl();
  ~KoraWorkstationImpl() override;

  // The argument is not read.
  void initSDK(void* unused);

  // The user agent first: it is built before everything below and stopped
  // before the rest is released.
  UserAgentClient mUserAgent{WorkstationSipHost::Get()};
  KoraCallbackList mCallbackList;  // Guarded by mutex_.
  std::unique_ptr<KoraCallbackImpl> mCallbackImpl;
  mavel::IVexaCloud* mVexaCloud = nullptr;
  KoraSettingImpl* mSetting = nullptr;
  std::unique_ptr<VexaCommCallback> mVexaCommCallback;
  std::mutex device_mutex_;
  std::unique_ptr<KoraDeviceManagerImpl> mDeviceManager;  // device_mutex_.

  // Whether the caller runs on a thread a teardown waits for or joins.
  static bool OnSdkThread();
  // Waits for a teardown on a thread of its own to end, unless the caller
  // is on a thread it waits for.
  static void JoinTeardown();

  static KoraWorkstationImpl* mInstance;  // Guarded by mutex_.
  static KoraWorkstationImpl* dying_;     // Being torn down; mutex_.
  static bool detached_;                  // On a thread of its own; mutex_.
  static std::mutex mutex_;
  // Signalled (under mutex_) when a teardown ends.
  static std::condition_variable teardown_done_;
};

// The workstation as the bindings see it; set by getKoraShareInstance.
extern std::atomic<IKoraWorkstation*> koraCloud;

IKoraWorkstation* getKoraShareInstance();
// Nothing happens when no workstation exists. From inside a callback on one
// of the workstation's own threads, the teardown runs once the callback has
// returned.
void destroyKoraShareInstance();
// A teardown has begun and not finished yet: the callback objects handed to
// the workstation may still be called.
bool koraShareInstanceTearingDown();

}  // namespace kora

#endif  // KORA_CORE_KORA_WORKSTATION_IMPL_H_
