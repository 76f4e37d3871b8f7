// BasicRegistrationListener: the user agent's registration handler. It
// receives every event of the agent's registrations from the SIP stack and
// keeps two small state machines, one for registering (log-in) and one for
// unregistering (log-out); it turns the events into results for whoever
// waits on a registration (the log-in relay, the log-out and the
// check-login callbacks) and into errors for the workstation's listener.
// A log-in REGISTER is told from a log-out one by its dialog set's name.
//
// The user agent owns one per SIP stack and deletes it once that stack's
// threads are joined. The handler operations run on the stack's
// dialog-usage thread; the accessors are called from any thread. Every
// member is guarded by mStateMutex, which is never held while a callback,
// the listener or a registration usage runs.
#ifndef KORA_SIP_BASIC_REGISTRATION_LISTENER_H_
#define KORA_SIP_BASIC_REGISTRATION_LISTENER_H_

#include <stdint.h>

#include <mutex>
#include <string>

#include "kora/core/i_kora_workstation.h"
#include "kora/core/kora_types.h"
#include "kora/sip/sipx/client_registration.h"

namespace kora {

namespace sipx {
class Stack;
}

enum SipRegState : int32_t {
  Reg_Undefined = 0,
  Reg_Start = 1,
  Reg_Doing = 2,
  Reg_Success = 3,
  Reg_Faild = 4,
};

enum SipUnRegState : int32_t {
  UnReg_Undefined = 0,
  UnReg_Start = 1,
  UnReg_Doing = 2,
  UnReg_Success = 3,
  UnReg_Faild = 4,
};

std::string toData(SipRegState state);
std::string toData(SipUnRegState state);

// Names a registration usage of one stack; the usage itself lives on the
// stack's dialog-usage thread, where findRegistration() finds it while it
// is alive.
struct ClientRegHandle {
  sipx::Stack* stack = nullptr;
  int id = 0;
  bool isValid() const { return stack != nullptr && id > 0; }
};

class BasicRegistrationListener : public sipx::ClientRegistrationHandler {
 public:
  static constexpr char kRegistrationSet[] = "UAC(REGISTRATION)";
  static constexpr char kUnRegistrationSet[] = "UAC(UNREGISTRATION)";
  static constexpr char kUnRegisterErrorText[] =
      "unregistration error by client,or have already logged in somewhere "
      "else.";
  static constexpr char kElsewhereText[] =
      "You have already logged in somewhere else.";
  static constexpr char kRejectedText[] =
      "You may be frequently calling login and server Rejected.";

  BasicRegistrationListener();
  ~BasicRegistrationListener() override;

  void changeRegState(SipRegState state);
  void changeUnRegState(SipUnRegState state);
  SipRegState getSipRegState() const;
  SipUnRegState getSipUnRegState() const;
  ClientRegHandle getClientRegHandle() const;
  void setRegistrationHandle(IZyValueCallback<KoraLoginInfo>* callback);
  void setUnRegistrationHandle(IZyCallback* callback);
  // Returns the callback it replaces.
  IZyCallback* setCheckLoginHandle(IZyCallback* callback);
  void setKoraCallback(IKoraCallback* listener);

  // For tests: the retry counters.
  int retryDelayForTesting() const;
  int transientRetriesForTesting() const;

  // sipx::ClientRegistrationHandler
  void onSuccess(sipx::ClientRegistration& registration,
                 const sipx::Message& response) override;
  void onRemoved(sipx::ClientRegistration& registration,
                 const sipx::Message& response) override;
  int onRequestRetry(sipx::ClientRegistration& registration,
                     int retry_minimum,
                     const sipx::Message& response) override;
  void onFailure(sipx::ClientRegistration& registration,
                 const sipx::Message& response) override;
  void onFlowTerminated(sipx::ClientRegistration& registration) override;
  bool onRefreshRequired(sipx::ClientRegistration& registration,
                         const sipx::Message& last_response) override;

 private:
  // A log-out under way succeeds: its callback, then UnReg_Success.
  void finishLogout();
  void EndUsage(sipx::ClientRegistration& registration);
  static ClientRegHandle HandleOf(
      const sipx::ClientRegistration& registration);

  mutable std::mutex mStateMutex;
  // Guarded by mStateMutex.
  int mRetryDelay = 0;
  int mRetryDelayMax = 30;
  int mRetryDelayBase = 15;
  int mTransientRetries = 0;
  IZyValueCallback<KoraLoginInfo>* mRegistrationHandle = nullptr;
  IZyCallback* mUnRegistrationHandle = nullptr;
  IZyCallback* mCheckLoginHandle = nullptr;
  ClientRegHandle mClientRegHandle;
  SipRegState mSipRegState = Reg_Undefined;
  SipUnRegState mSipUnRegState = UnReg_Undefined;
  IKoraCallback* mListener = nullptr;
};

}  // namespace kora

#endif  // KORA_SIP_BASIC_REGISTRATION_LISTENER_H_
