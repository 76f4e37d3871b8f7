// Stack: the SIP stack of the user agent, on sofia-sip. Two threads: sofia's
// own stack thread carries transports, transactions and timers (the
// transport thread); the stack's dialog-usage thread runs the event loop on
// which every sofia call is made and every handler called. Other threads
// post() tasks there (through sofia's messages) and never wait for them;
// only shutdown() waits, for the thread's end, and it must not run on the
// dialog-usage thread.
//
// The stack binds one transport at creation, the one the outbound proxy's
// "transport=" names (port 0 by default, on the bind address): sofia sends
// only over transports bound then, and with several bound it puts the TLS
// contact into every REGISTER. A proxy of another transport needs a new
// stack. A bind that fails leaves the stack up without a transport: an
// error line says so and requests then fail at once with a 503 of the
// stack's own. TLS checks the
// peer's chain against the roots (the system bundle and a setting's text)
// and its name against the proxy host. The owner keeps the stack; the
// profile, the factory and the handler it is given outlive it.
#ifndef KORA_SIP_SIPX_STACK_H_
#define KORA_SIP_SIPX_STACK_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

#include "kora/sip/sipx/client_registration.h"
#include "kora/sip/sipx/contents.h"
#include "kora/sip/sipx/invite_session.h"
#include "kora/sip/sipx/name_addr.h"
#include "kora/sip/sipx/thread_if.h"

struct nua_s;
struct nua_handle_s;
struct su_root_s;
struct su_timer_s;

namespace kora {
namespace sipx {

class AppDialog;
class DialogSet;
class DialogSetFactory;
class Message;
class Profile;

class Stack {
 public:
  enum class Transport { kUdp, kTcp, kTls };

  struct Options {
    // The local address every transport binds to.
    std::string bind_address = "0.0.0.0";
    // The local port; 0: any.
    uint16_t bind_port = 0;
    Transport transport = Transport::kUdp;
    // Roots for TLS: the system bundle (empty: none) and PEM text added to
    // it (a setting; tests add their own CA).
    std::string system_roots_file = "/etc/ssl/certs/ca-certificates.crt";
    std::string extra_roots_pem;
    // Timer F and the other transaction limits: 64 times T1.
    uint32_t t1x64_ms = 32000;
    // How long shutdown waits for sofia to end its dialogs.
    uint32_t shutdown_timeout_ms = 2000;
    // The stack's TCP connect time-out.
    uint32_t tcp_connect_timeout_ms = 10000;
    // The unit of a registration handler's retry answer (a second; tests
    // shorten it).
    uint32_t retry_unit_ms = 1000;
    // How long an outgoing INVITE may ring: without a final answer this
    // long after its last provisional one it is cancelled
    // (onStaleCallTimeout).
    uint32_t stale_call_ms = 180000;
  };

  using Task = std::function<void()>;

  // Starts the dialog-usage thread, which builds sofia and binds the
  // transports. `profile` and `factory` are not owned.
  Stack(const Options& options, Profile* profile, DialogSetFactory* factory);
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack();  // shutdown() when not yet done.

  // The transport rule: "tls" anywhere (case ignored) gives TLS, else "udp"
  // UDP, else TCP.
  static Transport TransportForProxy(const std::string& proxy_text);
  static const char* TransportName(Transport transport);
  // "sip:" + host + ":" + port + " " + word made into a SIP URI with the
  // transport of the rule ("sip:h:35090;transport=tcp"); "" when the host
  // part does not parse.
  static std::string ProxyUri(const std::string& proxy_text);

  // Runs `task` on the dialog-usage thread; from any thread. Tasks posted
  // after shutdown began are dropped.
  void post(Task task);
  bool isOnDumThread() const;
  // Whether the caller runs on the dialog-usage thread of any stack, as
  // every handler and the callbacks it makes do; from any thread.
  static bool OnAnyDumThread();

  // The registration handler (not owned); set before the first
  // registration.
  void setClientRegistrationHandler(ClientRegistrationHandler* handler);

  // From any thread: makes a registration of `aor` on `set` (the stack owns
  // it from now on) and sends its first REGISTER with `headers` after the
  // room header, asking for `expires` seconds (negative: the profile's
  // registration time). `done`, when set, gets the usage's id on the
  // dialog-usage thread. Returns the Call-ID every REGISTER of the usage
  // carries, made here, before anything is sent.
  std::string makeRegistration(const NameAddr& aor,
                               std::unique_ptr<DialogSet> set,
                               ClientRegistration::Headers headers,
                               std::function<void(int id)> done = nullptr,
                               int expires = -1);
  // Dialog-usage thread: the live usage of `id`, or null.
  ClientRegistration* findRegistration(int id);

  // The invite-session handler (not owned); without one an arriving
  // INVITE is refused with 480.
  void setInviteSessionHandler(InviteSessionHandler* handler);
  // From any thread: sends an INVITE to `target` on `set` (owned from now
  // on) with "X-Vexa: 1" first in room mode, then `headers`, and `offer`
  // as its body when given. `done` gets the session's id on the
  // dialog-usage thread.
  void makeInviteSession(const NameAddr& target,
                         std::unique_ptr<DialogSet> set,
                         ClientRegistration::Headers headers,
                         std::unique_ptr<Contents> offer,
                         std::function<void(int id)> done = nullptr);
  // Dialog-usage thread: the live session of `id`, or null.
  InviteSession* findInviteSession(int id);

  // From any thread: sends one request outside any dialog to `target` on
  // `set` (owned from now on): a REFER naming `refer_to`, or a MESSAGE
  // with `body`. The usage ends at the final answer, which nobody hears.
  void makeReferRequest(const NameAddr& target,
                        const NameAddr& refer_to,
                        std::unique_ptr<DialogSet> set);
  void makePagerMessage(const NameAddr& target,
                        std::unique_ptr<Contents> body,
                        std::unique_ptr<DialogSet> set);

  // Ends the stack: sofia ends its dialogs (registrations are removed) for
  // at most the shutdown time-out, then the thread ends and is joined; an
  // unfinished sofia agent is left to end on its own thread, unheard.
  // Idempotent; not on the dialog-usage thread.
  void shutdown();

  // Whether the transports were bound; false until the thread built sofia.
  bool transportsBound() const { return bound_.load(); }
  // Waits (tests and tools only) until the thread built sofia; true when
  // the transports are bound.
  bool waitUntilStarted(int timeout_ms);

  // The process-wide prefix of room-mode rinstance values (16 hexadecimal
  // characters, made on first use).
  static std::string RoomInstancePrefix();

  // Tests only: sofia's clock (every timer of every stack in the process)
  // runs `seconds` ahead of the wall clock from now on; 0 puts it back.
  // nudgeForTesting wakes the stack's loops so that the timers now due
  // run at once.
  static void SetClockOffsetForTesting(int64_t seconds);
  void nudgeForTesting();

 private:
  class DumThread;
  friend class ClientRegistration;
  friend class InviteSession;
  friend struct StackCallbacks;
  struct Usage;

  void Run();
  void RunTasks();
  // Sends the loop one wake-up message when tasks wait and none is on its
  // way. Called with lock_ held.
  void WakeLoopLocked();
  void BeginShutdown();
  void FinishShutdown();
  bool BuildSofia();
  void ApplyProfile();
  void StartRegistration(const NameAddr& aor,
                         std::unique_ptr<DialogSet> set,
                         ClientRegistration::Headers headers,
                         std::function<void(int id)> done,
                         const std::string& call_id,
                         int expires);
  void SendRegister(ClientRegistration& registration);
  void SendRemoval(ClientRegistration& registration, bool all);
  void FailLocally(ClientRegistration& registration, int status,
                   const char* phrase);
  void OnRegisterAnswer(ClientRegistration& registration,
                        bool removal,
                        int status,
                        const Message& response);
  void ScheduleRetry(ClientRegistration& registration, int seconds);
  void DestroyUsage(DialogSet* set);
  void StartInvite(const NameAddr& target,
                   std::unique_ptr<DialogSet> set,
                   ClientRegistration::Headers headers,
                   std::unique_ptr<Contents> offer,
                   std::function<void(int id)> done);
  void StartRequest(const NameAddr& target,
                    const NameAddr* refer_to,
                    std::unique_ptr<Contents> body,
                    std::unique_ptr<DialogSet> set);
  void OnInviteEvent(DialogSet* set,
                     InviteSession& session,
                     int event,
                     int status,
                     const Message& message);
  void EndSession(DialogSet* set, int reason, const Message& related);
  bool RoomMode() const;
  // Sends the request of `nh` again with the profile's credential for
  // `challenge`.
  void AnswerChallenge(nua_handle_s* nh, const std::string& challenge);
  // A sofia event as a Message; `challenge` is the digest challenge of a
  // 401 or 407 ("Digest:\"realm\"").
  void OnEvent(int event,
               int status,
               const char* phrase,
               nua_handle_s* nh,
               void* hmagic,
               const Message& message,
               const std::string& challenge);
  void OnIncomingRequest(int event, nua_handle_s* nh, const Message& request);
  void OnShutdownTimer();
  void OnRetryTimer(su_timer_s* timer);
  // Client sessions: (re)starts the stale-call timer; fired, it cancels.
  void StartStaleTimer(DialogSet* set);
  void OnStaleTimer(su_timer_s* timer);
  // A re-INVITE of the peer on a call; answered by the handler or refused.
  void OnReinvite(DialogSet* set,
                  InviteSession& session,
                  const Message& request);

  const Options options_;
  Profile* const profile_;
  DialogSetFactory* const factory_;
  std::unique_ptr<DumThread> thread_;
  std::atomic<std::thread::id> dum_thread_id_{};
  std::atomic<bool> bound_{false};
  ClientRegistrationHandler* registration_handler_ = nullptr;
  InviteSessionHandler* invite_handler_ = nullptr;

  // The queue of posted tasks and whether the loop can be woken.
  mutable std::mutex lock_;
  std::deque<Task> tasks_;         // Guarded by lock_.
  bool accepting_ = true;          // Guarded by lock_.
  su_root_s* root_ = nullptr;      // Written under lock_; read by posters.
  bool wakeup_pending_ = false;    // Guarded by lock_.
  bool started_ = false;           // Guarded by lock_.
  std::condition_variable started_cv_;

  // Dialog-usage thread only.
  nua_s* nua_ = nullptr;
  su_timer_s* shutdown_timer_ = nullptr;
  bool shutting_down_ = false;
  bool shutdown_timed_out_ = false;
  std::string tls_dir_;
  int next_usage_id_ = 1;
  std::map<DialogSet*, std::unique_ptr<Usage>> usages_;
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_STACK_H_
