// UserAgentClient: the agent's SIP user agent. The workstation owns exactly
// one and calls it for every SIP matter: log-in (the back-end token check and
// SIP account request through the back end its host makes), registration,
// calls, DTMF, the SIP log, the outbound proxy and the profile settings.
//
// It owns the SIP stack set-up (SipStackSetup): built at construction with
// the configuration's bind address, time limits and extra roots, changed by
// the profile operations and rebuilt by resetSip. The registration handler
// (BasicRegistrationListener) is made at the first log-in or log-out and
// dropped when the stack is torn down; the log-in relay (SipRegCallBackImpl)
// carries each REGISTER's result to the caller. The invite-session handler
// (BasicInviteSessionLister) follows every call, on every stack built.
//
// Operations come from application threads; the log-in continues on the
// back-end worker thread, registration results arrive on the stack's
// dialog-usage thread, and the move to a backup proxy (which may rebuild
// the stack and so join that thread) runs on a thread of its own, the move
// thread. Every operation asked for on the dialog-usage thread (from inside
// a SIP callback) that would take the set-up lock or wait for the back end
// runs on the move thread too, once the callback has returned, and its
// result comes from there (503 "SIP stack not built" once a shutdown has
// begun). `lock_`
// guards the stored log-in data and the pointers handed in; `setup_lock_`
// serialises the set-up operations and is held while a stack is torn down,
// so nothing that runs on the stack's threads may take it (lock order:
// setup_lock_, then lock_). Callbacks run outside both. Shutdown waits for
// the back-end worker and the move thread and joins the SIP threads, so it
// must run on none of them.
#ifndef KORA_SIP_USER_AGENT_CLIENT_H_
#define KORA_SIP_USER_AGENT_CLIENT_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#include "base/threading/thread.h"
#include "kora/core/i_kora_workstation.h"
#include "kora/sip/basic_invite_session_lister.h"
#include "kora/sip/basic_registration_listener.h"
#include "kora/sip/callback_impl_with_name.h"
#include "kora/sip/sip_reg_call_back_impl.h"
#include "kora/sip/sip_stack_setup.h"
#include "kora/sip/user_agent_back_end.h"
#include "kora/sip/user_agent_host.h"

namespace mavel {
class IVexaCloud;
}

namespace kora {

class TraceSpan;

class UserAgentClient {
 public:
  static constexpr int32_t kNoSipStackCode = 503;
  static constexpr char kNoSipStackText[] = "SIP stack not built";
  static constexpr char kNotLoggedInText[] =
      "you have not login,or have reset sip,or have already logged in "
      "somewhere else";
  static constexpr char kNoIncomingCallText[] =
      "current no incoming calls to answer";
  static constexpr char kBadUriText[] = "login user uri wrong format";
  // Refusals of a log-in's parameters, with 20003 like kBadUriText.
  static constexpr char kNoUserIdText[] = "login userId is empty";
  static constexpr char kColonInUserText[] =
      "login user name must not contain ':'";
  static constexpr char kLoggedOutText[] = "you have logged out";
  static constexpr char kNoSipInfoText[] = "cann't get sip info";
  static constexpr char kNoSipDomainText[] =
      "sipUserId and sipDomain is null, not do sip registration";

  // `host` (the workstation core's settings, rate limiter and back end)
  // must outlive the user agent.
  explicit UserAgentClient(UserAgentHost* host);
  UserAgentClient(const UserAgentClient&) = delete;
  UserAgentClient& operator=(const UserAgentClient&) = delete;
  virtual ~UserAgentClient();

  virtual void onDumCanBeDeleted();
  // Registers mAor (or refreshes the registration when it stands); the
  // result reaches `callback` through the relay and closes the "login"
  // window and `span`. Not on the stack's threads.
  virtual void doSipLogin(const std::shared_ptr<TraceSpan>& span,
                          IZyValueCallback<KoraLoginInfo>* callback,
                          const std::string& action);
  virtual void doSipLoginByNewDomain(const std::string& proxy);
  // The room-mode flag of the SIP profile.
  virtual void setVexaEanble(bool enable);
  virtual void setCallback(IKoraCallback* callback);
  virtual void addVexaRoomCallback(mavel::IVexaCloud* cloud);
  virtual void checkLogin(IZyCallback* callback);
  virtual void login(const KoraLoginParams& params,
                     IZyValueCallback<KoraLoginInfo>* callback);
  virtual void logout(IZyCallback* callback);
  virtual void startCall(const KoraStartCallParams& params,
                         IZyCallback* callback);
  virtual void terminate();
  virtual void terminateByTimeout();
  virtual void refer(const char* target,
                     const char* referTo,
                     IZyCallback* callback);
  virtual void sendMsg(const char* destination, const char* text);
  virtual void answer(IZyCallback* callback);
  virtual void sendDTMF(char digit, IZyCallback* callback);

  // Once per process: the SIP log goes to the settings' log directory +
  // "/KoraSDK.log".
  void setLogDirectory();
  void setEnableTimer(bool enable);
  // Applies the settings' User-Agent text; the argument is not read.
  void setUserAgentStr(const char* text);
  // The outbound proxy of the region (or of debug mode).
  void updateDomain(bool international);
  // An unchanged text does nothing.
  void setOutboundProxy(const std::string& proxy);
  // Tears the SIP stack down and builds it again; with `isNeedCallReLogin`
  // the stored address logs in again. Refused during a call: the listener
  // gets onError(-10004) and nothing changes. Asked for from inside a SIP
  // callback, it runs once the callback has returned.
  void resetSip(bool isNeedCallReLogin);
  // Ends the SIP stack (bounded by the shutdown setting) and joins its
  // threads; the profile stays. Not on the stack's threads.
  void releaseSip();
  void genTestTokenByUser(const char* secretId,
                          const char* secretKey,
                          const char* userId,
                          uint32_t sdkAppId,
                          IZyCallback* callback);

  // Waits for the back-end worker (a log-in in flight finishes first),
  // leaves the room cloud and releases the SIP stack, its threads joined.
  // Later calls, and resetSip after it, do nothing; the destructor calls it.
  void shutdown();

  // Whether the caller runs on a thread a user agent's shutdown joins,
  // other than the back end's (a stack's dialog-usage thread, a move
  // thread); from any thread.
  static bool OnAnyOwnThread();

  // What the SIP profile carries.
  std::string outboundProxy() const;
  std::string profileUserAgent() const;
  bool profileVexaMode() const;
  bool profileHasTimer() const;

  // The SIP log has not been pointed at its final file yet (a fresh
  // process).
  static void ResetLogForTesting();

  // The current SIP stack (tests and tools); null once released.
  sipx::Stack* sipStackForTesting();
  // The registration handler, null before the first log-in or log-out and
  // after a teardown (tests and tools).
  std::shared_ptr<BasicRegistrationListener> regListenerForTesting();

 protected:
  // Whether a call is under way (resetSip is refused then).
  virtual bool isInCall() const;

 private:
  // Both with setup_lock_ held, each in a trace span of its name.
  void initSipProfileLocked();
  void releaseSipLocked();
  // With setup_lock_ held: the registration handler, made and installed
  // when there is none.
  std::shared_ptr<BasicRegistrationListener> RegListenerLocked();
  // With setup_lock_ held: ends the current registration and sends the
  // un-REGISTER of `aor`; false when there is no stack or no address.
  bool UnregisterLocked(sipx::Stack* stack,
                        const sipx::NameAddr* aor,
                        int32_t login_type);
  // A new log-in REGISTER of `aor` on `stack` with the credential and the
  // settings' times; from the caller's threads (setup_lock_ held) or the
  // dialog-usage thread.
  void SendLoginRegister(sipx::Stack* stack,
                         BasicRegistrationListener* listener,
                         const sipx::NameAddr& aor,
                         const std::string& password,
                         const std::string& action,
                         const std::shared_ptr<TraceSpan>& sip_span);
  // The extension headers of a log-in REGISTER with `action`.
  sipx::ClientRegistration::Headers LoginHeaders(const std::string& action);

  // An address and its password, as a log-in asks to register them.
  struct Binding {
    std::string aor;
    std::string password;
  };
  // doSipLogin with `next` to register (null: the stored binding). The
  // stored binding becomes `next` only when its REGISTER is sent: a log-in
  // that just refreshes the standing registration keeps the address that
  // a log-out has to remove.
  void DoSipLogin(const std::shared_ptr<TraceSpan>& span,
                  IZyValueCallback<KoraLoginInfo>* callback,
                  const std::string& action,
                  const Binding* next);
  void StoreBinding(const Binding& binding);
  // Runs `task` on the move thread; false once that takes no more tasks.
  bool PostToMoveThread(std::function<void()> task);
  // Called on a stack's dialog-usage thread (from inside a SIP callback),
  // where the set-up lock may be held by a teardown that joins this very
  // thread: posts `task` to the move thread, to run once the callback has
  // returned, and answers true. `refused` (may be null) runs instead when a
  // shutdown comes first. Elsewhere false, and the caller goes on.
  bool DeferOffStackThread(std::function<void()> task,
                           std::function<void()> refused);
  // 503 "SIP stack not built" to `callback`; the `window` of the rate
  // limiter closes.
  template <typename Callback>
  void RefuseNoStack(const char* window, Callback* callback) const {
    host_->removeLimitByName(window);
    if (callback)
      callback->OnError(static_cast<KoraError>(kNoSipStackCode),
                        kNoSipStackText);
  }
  bool ShuttingDown() const;

  using AccountContinuation = std::function<void(KoraSipNseatInfo&)>;

  void preLoginAction(const KoraLoginParams& params);
  void loginNgetSipInfo(const std::shared_ptr<TraceSpan>& span,
                        const KoraLoginData& login,
                        IZyValueCallback<KoraLoginInfo>* callback,
                        AccountContinuation continuation);
  // The back-end account has arrived (on the worker thread).
  void OnSipAccount(const std::shared_ptr<TraceSpan>& span,
                    IZyValueCallback<KoraLoginInfo>* callback,
                    const KoraSipNseatInfo& account);
  // Registers `address` with `password`, or refuses an address that does
  // not parse or whose user name holds ':'.
  void LoginWithAddress(const std::shared_ptr<TraceSpan>& span,
                        const std::string& address,
                        const std::string& password,
                        const std::string& user_id,
                        IZyValueCallback<KoraLoginInfo>* callback);
  // A log-in refused for its parameters: 20003 with `text` to the caller
  // and the listener; closes the "login" window and `span`.
  void RefuseLogin(const std::shared_ptr<TraceSpan>& span,
                   IZyValueCallback<KoraLoginInfo>* callback,
                   const char* text,
                   const std::string& log_line);
  IKoraCallback* listener() const;

  UserAgentHost* const host_;

  mutable mav_base::Lock lock_;
  // Guarded by lock_.
  std::string mAor;
  std::string mPassword;
  KoraSipNseatInfo mSipAccount;
  int32_t mLoginType = 0;
  IKoraCallback* mListener = nullptr;
  mavel::IVexaCloud* mVexaCloud = nullptr;
  bool mShutDown = false;

  // The one invite-session handler, handed to every stack; outlives them.
  const std::unique_ptr<BasicInviteSessionLister> mInviteLister =
      std::make_unique<BasicInviteSessionLister>(host_, "Kora-UAC");

  mutable mav_base::Lock setup_lock_;
  std::unique_ptr<SipStackSetup> mSetup;  // Guarded by setup_lock_.

  // Guarded by setup_lock_; handed to each stack as a raw pointer and
  // dropped only once that stack's threads are joined.
  std::shared_ptr<BasicRegistrationListener> mRegListener;
  const std::unique_ptr<SipRegCallBackImpl> mRegCallBack =
      std::make_unique<SipRegCallBackImpl>(host_);
  // Runs off the stack's threads what may wait for setup_lock_ or join
  // them: the backup moves, and log-ins and resets asked for from inside
  // SIP callbacks.
  mav_base::Thread mMoveThread{"KoraDomainMove"};

  CallbackImplWithName mLogoutCallback{"logout", host_};
  // Set at construction, deleted by shutdown; read by the worker's
  // completions, which shutdown waits for.
  std::unique_ptr<UserAgentBackEnd> mKoraApi;
};

}  // namespace kora

#endif  // KORA_SIP_USER_AGENT_CLIENT_H_
