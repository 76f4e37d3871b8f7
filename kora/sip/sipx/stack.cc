/*
 * Runs a sofia-sip user agent on a thread of its own and turns its events into registrations and
 * calls. Requests from other threads are queued as tasks and run there in order; they create a
 * usage keyed by its dialog set, and the same pointer is bound to sofia's handle so that an event
 * finds its usage again. Events are copied out of sofia, routed by the kind of usage and passed to
 * the registration or invite handler. Such a callback may end the very usage it is called for, so
 * the table is asked again before that usage is touched. Shutdown is a queued task followed by a
 * join.
 */
#include "kora/sip/sipx/stack.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sofia-sip/msg_header.h>
#include <sofia-sip/nua.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su.h>
#include <sofia-sip/su_tag.h>
#include <sofia-sip/su_time.h>
#include <sofia-sip/su_uniqueid.h>
#include <sofia-sip/su_wait.h>
#include <sofia-sip/tport_tag.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/logging.h"
#include "kora/sip/sipx/dialog_set.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/profile.h"
#include "kora/sip/sipx/random.h"
#include "kora/sip/sipx/sofia_log.h"
#include "kora/sip/sipx/tls_identity.h"

// sofia's hook on its clock: called with the time it read, which the hook
// may change. Not in its headers.
extern "C" void (*_su_time)(su_time_t* tv);

namespace {

// Atomic because the hook runs on whichever thread happens to read sofia's clock, while a test may
// set the offset from another.
std::atomic<int64_t> g_clock_offset_s{0};

void ShiftedTime(su_time_t* tv) {
  tv->tv_sec = static_cast<decltype(tv->tv_sec)>(
      static_cast<int64_t>(tv->tv_sec) + g_clock_offset_s.load());
}

// sofia deletes the thread key of its random state when it unloads, also in
// a process that never drew a random number from it: it then deletes key 0,
// which belongs to whoever made the process's first key (under TSan the
// sanitizer's own, so that every thread that ends after that kills the
// process). Drawing one number at load makes sofia a key of its own.
const bool g_sofia_random_key_made = [] {
  su_random();
  return true;
}();

}  // namespace

namespace kora {
namespace sipx {

namespace {

// Set for the life of a stack's dialog-usage thread.
thread_local bool t_on_dum_thread = false;

// The early dialogs (forks) of one INVITE that are told apart.
constexpr size_t kMaxEarlyDialogs = 16;

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 0x7f are where char is signed.
std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "Digest:\"realm\"", sofia's form of the challenge of `sip` that the
// credential completes; "" without one.
std::string DigestChallenge(const sip_t* sip) {
  // When an answer carries both kinds of challenge, the one from the server itself is taken and
  // the proxy's is left.
  const msg_auth_t* challenge = sip->sip_www_authenticate
                                    ? sip->sip_www_authenticate
                                    : sip->sip_proxy_authenticate;
  if (!challenge || !challenge->au_scheme)
    return std::string();
  const msg_common_t* common =
      reinterpret_cast<const msg_common_t*>(challenge);
  const char* realm = msg_header_find_param(common, "realm=");
  if (!realm)
    return std::string();
  // A challenge sofia cannot answer (no nonce, an algorithm other than
  // MD5) is the refusal it looks like, not a question.
  if (strcasecmp(challenge->au_scheme, "Digest") != 0 ||
      !msg_header_find_param(common, "nonce="))
    return std::string();
  const char* algorithm = msg_header_find_param(common, "algorithm=");
  if (algorithm) {
    // The parameter may come quoted: "MD5" with its quotes is five characters, and substr(1, 3)
    // leaves MD5. A lone quote becomes empty and is refused like any other algorithm.
    std::string value(algorithm);
    if (!value.empty() && value.front() == '"')
      value = value.substr(1, value.size() >= 2 ? value.size() - 2 : 0);
    if (strcasecmp(value.c_str(), "MD5") != 0)
      return std::string();
  }
  // The realm has to end up in quotes exactly once, so quotes are added only when the header had
  // none.
  std::string text = std::string(challenge->au_scheme) + ":";
  if (realm[0] != '"')
    text += "\"" + std::string(realm) + "\"";
  else
    text += realm;
  return text;
}

// Whether a 2xx to a REGISTER lists the contact of `rinstance`.
bool HasBinding(const Message& response, const std::string& rinstance) {
  // The room mark follows the value as a parameter of its own.
  const std::string value = rinstance.substr(0, rinstance.find(';'));
  // A value such as "ab12;vexa" is compared as "ab12", since the parser of the contact sees vexa
  // as a separate parameter. Without a ';' the whole string is compared.
  for (const NameAddr& contact : response.contacts()) {
    if (contact.uriParam("rinstance") == value)
      return true;
  }
  return false;
}

// The transport parameter of a proxy URI, "" without one.
std::string NameAddrTransport(const std::string& proxy) {
  NameAddr parsed;
  if (proxy.empty() || NameAddr::parse(proxy, &parsed) != 0)
    return std::string();
  // Lower case, because the result is put into the registrar URI that sofia matches against its
  // transports.
  return Lower(parsed.uriParam("transport"));
}

}  // namespace

// The thread that runs the stack's loop. It joins in its own destructor, not in a base class's,
// because thread() is virtual and must still lead to Run() for as long as the thread lives.
class Stack::DumThread : public ThreadIf {
 public:
  explicit DumThread(Stack* stack) : stack_(stack) {}
  ~DumThread() override { join(); }

 private:
  void thread() override { stack_->Run(); }
  Stack* const stack_;
};

// All that the stack holds for one dialog set, stored in usages_ under the address of `set`.
// Members are destroyed in reverse order, so the registration or session goes before the set it
// points to. The handle and the timers are plain sofia pointers that this struct does not free;
// DestroyUsage does so, or FinishShutdown for the timers.
struct Stack::Usage {
  std::unique_ptr<DialogSet> set;
  std::unique_ptr<AppDialog> dialog;
  std::unique_ptr<ClientRegistration> registration;
  std::unique_ptr<InviteSession> invite;
  nua_handle_t* handle = nullptr;
  su_timer_t* retry_timer = nullptr;
  su_timer_t* stale_timer = nullptr;
  // A REFER or MESSAGE outside a dialog, ended by its final answer.
  bool request = false;
};

// sofia's callbacks, with its own types.
struct StackCallbacks {
  // Entry point for sofia's events, on the stack's thread. `magic` is the Stack given to
  // nua_create; `hmagic` is the DialogSet bound to the handle, or null for a handle nobody has
  // claimed yet.
  static void OnNua(nua_event_t event,
                    int status,
                    char const* phrase,
                    nua_t* nua,
                    nua_magic_t* magic,
                    nua_handle_t* nh,
                    nua_hmagic_t* hmagic,
                    sip_t const* sip,
                    tagi_t tags[]) {
    Stack* stack = static_cast<Stack*>(magic);
    // Calls are not transferred: a REFER, in a dialog or not, is declined
    // here, while sofia still holds it as the current request.
    if (event == nua_i_refer && nh)
      nua_respond(nh, SIP_603_DECLINE, NUTAG_WITH_CURRENT(nua), TAG_END());
    // The event's texts belong to sofia's record of it, which saving makes
    // ours to free: everything is copied out first.
    const std::string phrase_text = phrase ? phrase : "";
    // The challenge is taken while `sip` can still be read; the saved event is destroyed further
    // down, and only the copies go on to OnEvent.
    std::string challenge;
    if (sip && (status == 401 || status == 407))
      challenge = DigestChallenge(sip);
    Message message;
    nua_saved_event_t saved[1];
    // If the event cannot be saved, `message` stays empty and the routing works from event and
    // status alone.
    if (nua_save_event(nua, saved)) {
      const nua_event_data_t* data = nua_event_data(saved);
      if (data && data->e_msg)
        message = Message::FromStack(data->e_msg);
      nua_destroy_event(saved);
    }
    // A final status without a SIP message is sofia's own verdict, for example a 408 after a
    // time-out. A response is made up for it so that handlers get a status and a phrase in either
    // case.
    if (!sip && status >= 200)
      message = Message::LocalResponse(status, phrase_text, "");
    stack->OnEvent(event, status, phrase_text.c_str(), nh, hmagic, message,
                   challenge);
  }

  // The message only wakes the loop and carries nothing; the work itself waits in the task queue.
  static void OnWakeup(su_root_magic_t* magic, su_msg_r msg, su_msg_arg_t*) {
    static_cast<Stack*>(magic)->RunTasks();
  }

  static void OnShutdownTimer(su_root_magic_t* magic, su_timer_t*,
                              su_timer_arg_t*) {
    static_cast<Stack*>(magic)->OnShutdownTimer();
  }

  static void OnRetryTimer(su_root_magic_t* magic, su_timer_t* timer,
                           su_timer_arg_t*) {
    static_cast<Stack*>(magic)->OnRetryTimer(timer);
  }

  static void OnStaleTimer(su_root_magic_t* magic,
                           su_timer_t* timer,
                           su_timer_arg_t*) {
    static_cast<Stack*>(magic)->OnStaleTimer(timer);
  }
};

namespace {

// Whether `message` carries "Refer-Sub: false" (a REFER without the
// implicit subscription).
bool WithoutReferSubscription(const Message& message) {
  // The whole text is lower-cased so that name and value match in any case, and the leading line
  // feed ties the name to the start of a header line.
  const std::string wire = Lower(message.wire());
  size_t at = wire.find("\nrefer-sub:");
  if (at == std::string::npos)
    return false;
  at += strlen("\nrefer-sub:");
  while (at < wire.size() && (wire[at] == ' ' || wire[at] == '\t'))
    ++at;
  // Only the first five characters of the value are compared, so "false;x=1" counts as well; a
  // header with another value means a normal subscription.
  return wire.compare(at, 5, "false") == 0;
}

}  // namespace

Stack::Stack(const Options& options,
             Profile* profile,
             DialogSetFactory* factory)
    : options_(options), profile_(profile), factory_(factory) {
  // The log redirection comes before the thread, because Run() makes sofia's transports and sofia
  // reads TPORT_DUMP at that point. The thread is started last, once the members it uses are set.
  SofiaLog::Install();
  thread_ = std::make_unique<DumThread>(this);
  thread_->run();
}

Stack::~Stack() {
  // Does nothing more if shutdown() was called before. Destroying a stack on its own thread ends
  // in the CHECK there.
  shutdown();
}

// Searches the whole text without regard to case: "sip:pbx UDP" gives UDP and
// "sip:pbx;transport=tls" gives TLS. "tls" is looked for before "udp", and a text with neither
// means TCP.
Stack::Transport Stack::TransportForProxy(const std::string& proxy_text) {
  const std::string lower = Lower(proxy_text);
  if (lower.find("tls") != std::string::npos)
    return Transport::kTls;
  if (lower.find("udp") != std::string::npos)
    return Transport::kUdp;
  return Transport::kTcp;
}

const char* Stack::TransportName(Transport transport) {
  switch (transport) {
    case Transport::kUdp:
      return "udp";
    case Transport::kTcp:
      return "tcp";
    case Transport::kTls:
      return "tls";
  }
  // Reached only by a value outside the enum.
  return "tcp";
}

// Only the part before the first space is parsed as an address; the words behind it still count
// for the transport. For "sip:pbx UDP" the address is "sip:pbx" and the result ends in
// ";transport=udp". An address that does not parse gives "".
std::string Stack::ProxyUri(const std::string& proxy_text) {
  const std::string address = proxy_text.substr(0, proxy_text.find(' '));
  NameAddr parsed;
  if (NameAddr::parse(address, &parsed) != 0)
    return std::string();
  std::string uri = parsed.scheme() + ":" + parsed.aor();
  return uri + ";transport=" +
         TransportName(TransportForProxy(proxy_text));
}

// Drawn once per process, as 16 hexadecimal characters, and shared by all stacks: a user who
// registers again in room mode gets the same rinstance. The string is never deleted, so it stays
// valid while static objects are torn down at exit.
std::string Stack::RoomInstancePrefix() {
  static const std::string* prefix =
      new std::string(Random::getCryptoRandomHex(8));
  return *prefix;
}

bool Stack::isOnDumThread() const {
  return dum_thread_id_.load() == std::this_thread::get_id();
}

// True on the loop thread of any Stack in the process, because the flag belongs to the thread;
// isOnDumThread() asks about this stack only.
bool Stack::OnAnyDumThread() {
  return t_on_dum_thread;
}

// May be called from any thread, the stack's own included. Tasks run in the order they were
// posted. Those posted before the loop exists wait for it, and those posted once shutdown has
// begun are dropped without a word, so their callbacks never run.
void Stack::post(Task task) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!accepting_)
    return;
  tasks_.push_back(std::move(task));
  WakeLoopLocked();
}

// The caller holds lock_. One wakeup on its way covers any number of tasks, since RunTasks empties
// the queue. If sending fails the flag stays false and the next post tries again.
void Stack::WakeLoopLocked() {
  if (!root_ || wakeup_pending_ || tasks_.empty())
    return;
  su_msg_r msg = SU_MSG_R_INIT;
  if (su_msg_create(msg, su_root_task(root_), su_task_null,
                    &StackCallbacks::OnWakeup, 0) == 0 &&
      su_msg_send(msg) == 0) {
    wakeup_pending_ = true;
  }
}

void Stack::RunTasks() {
  for (;;) {
    Task task;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Cleared in the same lock that looks at the queue. A task posted from now on sends its own
      // wakeup, which at worst finds the queue already empty; clearing the flag after the last
      // look could lose one.
      wakeup_pending_ = false;
      if (tasks_.empty())
        return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs without the lock, so a task may itself call post().
    task();
  }
}

// The pointer is changed on the thread that reads it, so it needs no lock. Until the task has run,
// answers still go to the previous handler, which therefore has to stay alive that long.
void Stack::setClientRegistrationHandler(ClientRegistrationHandler* handler) {
  post([this, handler] { registration_handler_ = handler; });
}

// False can mean two things: the time ran out before the start was done, or the start is done and
// the transport could not be bound.
bool Stack::waitUntilStarted(int timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  started_cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                       [this] { return started_; });
  return bound_.load();
}

// The whole life of the stack's thread: make the loop, build the agent, serve events and tasks
// until the loop is broken, then tear down. The agent, its timers and usages_ have no lock because
// this thread alone works on them while it runs.
void Stack::Run() {
  dum_thread_id_.store(std::this_thread::get_id());
  t_on_dum_thread = true;
  su_init();
  su_root_t* root = su_root_create(this);
  CHECK(root) << "sofia event loop";
  {
    std::lock_guard<std::mutex> hold(lock_);
    root_ = root;
  }
  // Stored before started_ is set, so a waiter that sees the start also sees its outcome.
  bound_.store(BuildSofia());
  {
    std::lock_guard<std::mutex> hold(lock_);
    started_ = true;
    // Tasks posted before the loop existed run from inside it, like every
    // later one: a shutdown's su_root_break before su_root_run would be lost.
    WakeLoopLocked();
  }
  started_cv_.notify_all();
  // Returns after a su_root_break, which comes from sofia's final shutdown answer, from the
  // shutdown timer, or from BeginShutdown when there is no agent.
  su_root_run(root);
  FinishShutdown();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // root_ is cleared before the loop is destroyed, so no post can wake a dead loop. Tasks still
    // queued are destroyed unrun, along with the dialog sets they hold. This happens under lock_,
    // so nothing captured by a task may call post() from its destructor.
    accepting_ = false;
    root_ = nullptr;
    tasks_.clear();
  }
  if (shutdown_timed_out_) {
    // sofia's stack thread still works on its shutdown and will post to
    // the loop: the loop and the agent are left in place, unrun, rather
    // than freed under it.
    return;
  }
  su_root_destroy(root);
  su_deinit();
}

// Writes the certificate files, binds the one transport and sets the agent's fixed parameters. On
// false nua_ stays null and the stack still runs: registrations and calls are answered with a
// local 503, while REFER and MESSAGE requests are dropped.
bool Stack::BuildSofia() {
  // The roots go into a private directory that sofia reads as cafile.pem.
  char dir[] = "/tmp/kora-sip-tls-XXXXXX";
  if (mkdtemp(dir)) {
    tls_dir_ = dir;
    std::string roots;
    if (!options_.system_roots_file.empty())
      roots = ReadFile(options_.system_roots_file);
    // A PEM block has to begin on a line of its own, so a roots file without a final newline gets
    // one before the extra roots are added.
    if (!roots.empty() && roots.back() != '\n')
      roots += '\n';
    roots += options_.extra_roots_pem;
    // Without roots sofia reads no file and every TLS peer fails its check.
    const std::string path = tls_dir_ + "/cafile.pem";
    FILE* f = roots.empty() ? nullptr : fopen(path.c_str(), "w");
    if (f) {
      fwrite(roots.data(), 1, roots.size(), f);
      fclose(f);
    }
    KORA_SIP_LOG(kInfo, "Attempting to load rootCertificates, size = " +
                            std::to_string(roots.size()));
    if (!TlsIdentity::WriteSelfSigned(tls_dir_ + "/agent.pem"))
      KORA_SIP_LOG(kErr, "Stack - no TLS identity; TLS will not bind");
  }
  // One transport: with several bound, sofia puts the TLS contact in every
  // REGISTER, whichever transport carries it.
  const std::string port = std::to_string(options_.bind_port);
  const std::string url =
      options_.transport == Transport::kTls
          ? "sips:" + options_.bind_address + ":" + port + ";transport=tls"
          : "sip:" + options_.bind_address + ":" + port +
                ";transport=" + TransportName(options_.transport);
  // sofia keeps a peer's 100 Trying to itself: NTATAG_PASS_100 would pass
  // it on for onTrying, but sofia then loses a set of messages on every
  // call through a proxy.
  nua_ = nua_create(
      root_, &StackCallbacks::OnNua, this, NUTAG_URL(url.c_str()),
      TAG_IF(!tls_dir_.empty(), TPTAG_CERTIFICATE(tls_dir_.c_str())),
      TPTAG_TLS_VERIFY_POLICY(TPTLS_VERIFY_SUBJECTS_OUT),
      NTATAG_SIP_T1X64(options_.t1x64_ms),
      TPTAG_LOG(SofiaLog::WantsMessageLog() ? 1 : 0), TAG_END());
  // The loop goes on without an agent; each place that uses nua_ tests it or a handle made from
  // it.
  if (!nua_) {
    KORA_SIP_LOG(kErr, "Stack - cannot bind the transport " + url +
                           "; requests fail with 503");
    return false;
  }
  nua_set_params(nua_, NUTAG_OUTBOUND("no-outbound no-validate no-natify "
                                      "no-options-keepalive"),
                 NUTAG_ENABLEMESSAGE(1), NUTAG_AUTOALERT(0),
                 // INFO (DTMF) joins sofia's allowed methods; sofia answers
                 // INFO and MESSAGE in a dialog with 200 by itself; REFER it
                 // would accept (202), so it is ours.
                 NUTAG_ALLOW("INFO"), NUTAG_APPL_METHOD("REFER"),
                 NUTAG_AUTOANSWER(0), NUTAG_AUTOACK(1),
                 // Offers and answers are the handler's: sofia reads no SDP.
                 NUTAG_MEDIA_ENABLE(0), TAG_END());
  ApplyProfile();
  KORA_SIP_LOG(kInfo, "Stack - transport bound on " + url);
  return true;
}

// Copies the profile's current settings into the agent. It runs at the start and again before each
// new registration, call or request, so a change in the profile takes effect with the next one.
// The strings are kept in locals because the tags hold bare pointers that must last through the
// call.
void Stack::ApplyProfile() {
  if (!nua_ || !profile_)
    return;
  const std::string user_agent = profile_->userAgent();
  const bool timer = profile_->hasSupportedTimer();
  const std::string proxy = profile_->outboundProxy();
  // Supported is exactly "timer" or nothing: sofia's own list (100rel,
  // path) is replaced.
  nua_set_params(
      nua_,
      TAG_IF(!user_agent.empty(), SIPTAG_USER_AGENT_STR(user_agent.c_str())),
      SIPTAG_SUPPORTED_STR(timer ? "timer" : ""), NUTAG_PATH_ENABLE(0),
      NUTAG_SESSION_TIMER(timer ? profile_->sessionInterval() : 0),
      // sofia's own floor (120 s) would raise the interval; the refresh
      // re-INVITE is ours.
      NUTAG_MIN_SE(90), NUTAG_SESSION_REFRESHER(nua_local_refresher),
      NUTAG_PROXY(proxy.empty() ? nullptr : URL_STRING_MAKE(proxy.c_str())),
      TAG_END());
}

// Shifts the clock for all of sofia in this process, not for one stack. The offset is stored
// before the hook goes in, so the hook's first call already uses it. An offset of 0 brings real
// time back, though the hook stays installed.
void Stack::SetClockOffsetForTesting(int64_t seconds) {
  g_clock_offset_s = seconds;
  _su_time = &ShiftedTime;
}

void Stack::nudgeForTesting() {
  // Any request to sofia wakes its own thread too.
  post([this] {
    if (nua_)
      nua_set_params(nua_, TAG_END());
  });
}

// Called from another thread, and blocks until the loop has ended. On its own thread the join
// would wait for itself, hence the CHECK. A second call finds thread_ empty and returns at once.
void Stack::shutdown() {
  if (!thread_)
    return;
  CHECK(!isOnDumThread()) << "Stack::shutdown on its own thread";
  post([this] { BeginShutdown(); });
  thread_->join();
  thread_.reset();
  // The thread is gone, so invite_handler_ can be read here without a task, and no callback of
  // this stack can follow this one.
  if (invite_handler_)
    invite_handler_->onStackReleased(this);
  if (!tls_dir_.empty()) {
    // rmdir removes only an empty directory, so the two files go first.
    unlink((tls_dir_ + "/cafile.pem").c_str());
    unlink((tls_dir_ + "/agent.pem").c_str());
    rmdir(tls_dir_.c_str());
    tls_dir_.clear();
  }
}

// First step of the shutdown, on the stack's thread. New tasks are refused from here on, while
// those already queued still get their turn in RunTasks.
void Stack::BeginShutdown() {
  if (shutting_down_)
    return;
  shutting_down_ = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    accepting_ = false;
  }
  if (!nua_) {
    // Without an agent no shutdown answer will ever come, so the loop is broken here.
    su_root_break(root_);
    return;
  }
  // The answer comes later as nua_r_shutdown and breaks the loop in OnEvent; the timer limits how
  // long that may take.
  nua_shutdown(nua_);
  shutdown_timer_ = su_timer_create(su_root_task(root_), 0);
  if (shutdown_timer_)
    su_timer_set_interval(shutdown_timer_, &StackCallbacks::OnShutdownTimer,
                          nullptr, options_.shutdown_timeout_ms);
}

void Stack::OnShutdownTimer() {
  KORA_SIP_LOG(kWarning, "Stack - shutdown not done in " +
                             std::to_string(options_.shutdown_timeout_ms) +
                             " ms; stopping anyway");
  // This flag makes FinishShutdown leave the agent and Run() leave the loop; it has to be set
  // before the loop is broken, as both read it right after.
  shutdown_timed_out_ = true;
  su_root_break(root_);
}

// Runs after the loop has stopped but while it still exists, because the timers belong to it. Open
// usages are dropped without onTerminated or onRemoved; invite handlers learn of the end through
// onStackReleased.
void Stack::FinishShutdown() {
  if (shutdown_timer_) {
    su_timer_destroy(shutdown_timer_);
    shutdown_timer_ = nullptr;
  }
  for (auto& entry : usages_) {
    if (entry.second->retry_timer)
      su_timer_destroy(entry.second->retry_timer);
    if (entry.second->stale_timer)
      su_timer_destroy(entry.second->stale_timer);
  }
  // An agent whose shutdown did not finish stays: sofia refuses to destroy
  // it, and its thread still runs. No event reaches this stack any more.
  if (nua_ && !shutdown_timed_out_)
    nua_destroy(nua_);
  nua_ = nullptr;
  usages_.clear();
}

// Returns the Call-ID at once, 32 hexadecimal characters, before the stack has done anything. The
// registration's id comes later through `done`, on the stack's thread and before the first
// REGISTER. If the stack takes no more tasks, the Call-ID is still returned but `done` never runs.
std::string Stack::makeRegistration(const NameAddr& aor,
                                    std::unique_ptr<DialogSet> set,
                                    ClientRegistration::Headers headers,
                                    std::function<void(int id)> done,
                                    int expires) {
  const std::string call_id = Random::getCryptoRandomHex(16);
  // The task owns the set until it runs.
  auto holder = std::make_shared<std::unique_ptr<DialogSet>>(std::move(set));
  post([this, aor, holder, headers = std::move(headers),
        done = std::move(done), call_id, expires]() mutable {
    StartRegistration(aor, std::move(*holder), std::move(headers),
                      std::move(done), call_id, expires);
  });
  return call_id;
}

// For the stack's thread only, as usages_ is not locked. The pointer is valid until the usage is
// destroyed, which any handler callback may bring about; keep the id rather than the pointer. An
// unknown id gives null.
ClientRegistration* Stack::findRegistration(int id) {
  for (auto& entry : usages_) {
    if (entry.second->registration && entry.second->registration->id() == id)
      return entry.second->registration.get();
  }
  return nullptr;
}

void Stack::StartRegistration(const NameAddr& aor,
                              std::unique_ptr<DialogSet> set,
                              ClientRegistration::Headers headers,
                              std::function<void(int id)> done,
                              const std::string& call_id,
                              int expires) {
  const bool room_mode = profile_ && profile_->roomMode();
  if (room_mode)
    headers.insert(headers.begin(), {"X-Vexa", "1"});
  // In room mode the value is built from the process's prefix and the user: prefix
  // 0123456789abcdef and user alice give "0123456789abcdefalice;vexa", and HasBinding later looks
  // for the part before the ';'. Otherwise each registration gets 16 random characters of its own.
  const std::string rinstance =
      room_mode ? RoomInstancePrefix() + aor.user() + ";vexa"
                : Random::getCryptoRandomHex(8);
  // Taken before the set is moved away. This address is both the key in usages_ and the value
  // bound to sofia's handle, which is how OnEvent gets from an event to its usage.
  DialogSet* key = set.get();
  auto usage = std::make_unique<Usage>();
  usage->set = std::move(set);
  if (nua_) {
    ApplyProfile();
    const NameAddr from =
        profile_ && !profile_->defaultFrom().empty() ? profile_->defaultFrom()
                                                      : aor;
    const std::string proxy = profile_ ? profile_->outboundProxy() : "";
    // The request URI is the address's domain, without its user.
    // The transport parameter makes sofia pick the contact of the
    // transport the proxy names.
    const std::string transport = NameAddrTransport(proxy);
    const std::string registrar_uri =
        aor.scheme() + ":" + aor.host() +
        (aor.port() ? ":" + std::to_string(aor.port()) : "") +
        (transport.empty() ? "" : ";transport=" + transport);
    usage->handle = nua_handle(
        nua_, key, SIPTAG_TO_STR(aor.toString().c_str()),
        SIPTAG_FROM_STR(from.toString().c_str()),
        SIPTAG_CALL_ID_STR(call_id.c_str()),
        NUTAG_REGISTRAR(URL_STRING_MAKE(registrar_uri.c_str())),
        TAG_IF(!proxy.empty(), NUTAG_PROXY(URL_STRING_MAKE(proxy.c_str()))),
        TAG_END());
  }
  // Registrations and invite sessions draw from one counter, so an id names at most one of the
  // two. The id is given even when there is no handle, so that the failure can be told for it.
  const int id = next_usage_id_++;
  usage->registration.reset(new ClientRegistration(
      this, id, usage->handle, key, aor, std::move(headers), rinstance,
      call_id, expires));
  ClientRegistration& registration = *usage->registration;
  // The usage goes into the table before `done` and the REGISTER, because both can run code that
  // looks the registration up by its id. The reference above stays good: the move transfers the
  // pointer, not the object.
  usages_[key] = std::move(usage);
  if (done)
    done(id);
  SendRegister(registration);
}

// Sends the first REGISTER, a refresh asked for by the handler and a retry after a failure.
// Without a handle the answer is made up on the spot, so handler callbacks may run, and the
// registration may be gone, before this returns.
void Stack::SendRegister(ClientRegistration& registration) {
  if (!registration.handle_) {
    FailLocally(registration, 503, "Service Unavailable");
    return;
  }
  // Builds the lines for sofia's raw header tag, for example "X-Vexa: 1\r\n" for the pair that
  // room mode puts first.
  std::string headers;
  for (const auto& header : registration.headers_)
    headers += header.first + ": " + header.second + "\r\n";
  const std::string params = "rinstance=" + registration.rinstance_;
  // A negative expiry means that the caller named none, and the profile's time is used, or the
  // built-in default without a profile. Zero is passed on as zero.
  const std::string expires = std::to_string(
      registration.expires_ >= 0
          ? static_cast<uint32_t>(registration.expires_)
          : (profile_ ? profile_->registrationTime()
                      : Profile::kDefaultRegistrationTime));
  // A new request may answer one challenge again.
  registration.challenge_answered_ = false;
  // sofia replaces the headers of a registration with each call: every
  // REGISTER passes the whole set.
  nua_register(registration.handle_,
               TAG_IF(!registration.aor_.user().empty(),
                      NUTAG_M_USERNAME(registration.aor_.user().c_str())),
               NUTAG_M_PARAMS(params.c_str()),
               SIPTAG_EXPIRES_STR(expires.c_str()),
               TAG_IF(!headers.empty(), SIPTAG_HEADER_STR(headers.c_str())),
               TAG_END());
}

// With `all` the Contact is "*", which stands for every binding of the address, also those made by
// other devices; otherwise only this registration's own contact is removed.
void Stack::SendRemoval(ClientRegistration& registration, bool all) {
  if (!registration.handle_) {
    FailLocally(registration, 503, "Service Unavailable");
    return;
  }
  registration.challenge_answered_ = false;
  // sofia appends header tags of an un-REGISTER to the ones it keeps: none
  // are passed.
  nua_unregister(registration.handle_,
                 TAG_IF(all, SIPTAG_CONTACT_STR("*")), TAG_END());
}

// Sends a failure of the stack's own through the same path as a registrar's answer, so handlers
// need no second kind of error. A REGISTER without a handle thus counts as a transient 503, and
// the handler can ask for a retry.
void Stack::FailLocally(ClientRegistration& registration,
                        int status,
                        const char* phrase) {
  OnRegisterAnswer(registration, registration.removing_, status,
                   Message::LocalResponse(status, phrase, "REGISTER"));
}

void ClientRegistration::requestRefresh() {
  stack_->SendRegister(*this);
}

// Takes this contact off the registrar and then ends the usage, also when the removal fails. Both
// flags are set before the request because without a handle the answer comes inside SendRemoval
// and destroys this object; nothing may touch it after that call.
void ClientRegistration::end() {
  removing_ = true;
  end_when_removed_ = true;
  stack_->SendRemoval(*this, false);
}

// Removes all bindings of the address. With `stop_when_done` false the usage outlives a successful
// removal and can register again through requestRefresh().
void ClientRegistration::removeAll(bool stop_when_done) {
  removing_ = true;
  end_when_removed_ = stop_when_done;
  stack_->SendRemoval(*this, true);
}

// Completes the text that DigestChallenge began: Digest:"realm":user:password. sofia then repeats
// the pending request with the credentials. profile_ must not be null, which the callers test
// first.
void Stack::AnswerChallenge(nua_handle_s* nh, const std::string& challenge) {
  const std::string answer = challenge + ":" + profile_->digestUser() + ":" +
                             profile_->digestPassword();
  nua_authenticate(nh, NUTAG_AUTH(answer.c_str()), TAG_END());
}

// Routes each event to the usage it belongs to. hmagic serves only as a key and is not
// dereferenced, so an event for a set that is no longer in the table is dropped instead of
// reaching freed memory.
void Stack::OnEvent(int event,
                    int status,
                    const char* phrase,
                    nua_handle_t* nh,
                    void* hmagic,
                    const Message& message,
                    const std::string& challenge) {
  if (event == nua_r_shutdown) {
    // sofia also reports the progress of a shutdown with lower statuses; only the final one ends
    // the loop.
    if (status >= 200)
      su_root_break(root_);
    return;
  }
  auto it = hmagic ? usages_.find(static_cast<DialogSet*>(hmagic))
                   : usages_.end();
  if (it == usages_.end()) {
    // A request on a handle without a key is the first contact from a peer. Anything else without
    // a usage is left alone.
    if (nh && !hmagic && message.isRequest())
      OnIncomingRequest(event, nh, message);
    return;
  }
  Usage& usage = *it->second;
  if (usage.invite) {
    InviteSession& session = *usage.invite;
    const bool answer_event = event == nua_r_invite || event == nua_r_bye ||
                              event == nua_r_info;
    // A proxy asking the agent to prove who it is: the request goes again
    // with the registration's credentials, once per request. A call being
    // cancelled is not resent.
    if (answer_event && (status == 401 || status == 407) &&
        !challenge.empty() && !session.challenge_answered_ &&
        !session.cancelled_ && profile_) {
      session.challenge_answered_ = true;
      AnswerChallenge(nh, challenge);
      return;
    }
    // A 401 to a request that was already answered with credentials falls through to here: the
    // flag is cleared for the next request, and the refusal goes on to the handler.
    if (answer_event && status >= 200)
      session.challenge_answered_ = false;
    // This may destroy the usage and its session, so nothing after it uses them.
    OnInviteEvent(it->first, session, event, status, message);
    return;
  }
  if (usage.registration &&
      (event == nua_r_register || event == nua_r_unregister)) {
    ClientRegistration& registration = *usage.registration;
    // Provisional answers to a REGISTER carry no decision.
    if (status < 200)
      return;
    // One answer per challenge: a second 401 is the registrar refusing the
    // credential.
    if ((status == 401 || status == 407) && !challenge.empty() &&
        !registration.challenge_answered_ && profile_) {
      registration.challenge_answered_ = true;
      AnswerChallenge(nh, challenge);
      return;
    }
    OnRegisterAnswer(registration, event == nua_r_unregister, status,
                     message);
    return;
  }
  if (usage.request && (event == nua_r_refer || event == nua_r_message)) {
    if (status >= 200) {
      // The name is read before DestroyUsage, because the usage owns the set.
      KORA_SIP_LOG(kInfo, "Stack - " + usage.set->name() + " answered " +
                              std::to_string(status));
      DestroyUsage(it->first);
    }
    return;
  }
  // What is left are mostly calls refused without a session, such as the 480 when no invite
  // handler is set: they stay in the table until sofia reports the end. A registration ignores
  // nua_i_state but ends with nua_i_terminated.
  if (event == nua_i_terminated ||
      (event == nua_i_state && !usage.registration && status >= 300))
    DestroyUsage(it->first);
}

void Stack::makeReferRequest(const NameAddr& target,
                             const NameAddr& refer_to,
                             std::unique_ptr<DialogSet> set) {
  auto set_holder =
      std::make_shared<std::unique_ptr<DialogSet>>(std::move(set));
  post([this, target, refer_to, set_holder] {
    // The pointer refers to the task's own copy of the address, which lives until StartRequest
    // returns.
    StartRequest(target, &refer_to, nullptr, std::move(*set_holder));
  });
}

void Stack::makePagerMessage(const NameAddr& target,
                             std::unique_ptr<Contents> body,
                             std::unique_ptr<DialogSet> set) {
  auto set_holder =
      std::make_shared<std::unique_ptr<DialogSet>>(std::move(set));
  auto body_holder =
      std::make_shared<std::unique_ptr<Contents>>(std::move(body));
  post([this, target, set_holder, body_holder] {
    StartRequest(target, nullptr, std::move(*body_holder),
                 std::move(*set_holder));
  });
}

// Sends a REFER when `refer_to` is given and otherwise a MESSAGE with `body`. Without an agent or
// a handle the request is dropped: the set is destroyed and no callback tells of it.
void Stack::StartRequest(const NameAddr& target,
                         const NameAddr* refer_to,
                         std::unique_ptr<Contents> body,
                         std::unique_ptr<DialogSet> set) {
  if (!nua_)
    return;
  ApplyProfile();
  DialogSet* key = set.get();
  auto usage = std::make_unique<Usage>();
  usage->set = std::move(set);
  // Marks the usage so that OnEvent destroys it on the final answer; a request has neither a
  // registration nor a session that would do so.
  usage->request = true;
  const NameAddr from = profile_ && !profile_->defaultFrom().empty()
                            ? profile_->defaultFrom()
                            : NameAddr();
  usage->handle = nua_handle(
      nua_, key, SIPTAG_TO_STR(target.toString().c_str()),
      TAG_IF(!from.empty(), SIPTAG_FROM_STR(from.toString().c_str())),
      TAG_END());
  if (!usage->handle)
    return;
  nua_handle_t* handle = usage->handle;
  usages_[key] = std::move(usage);
  if (refer_to) {
    nua_refer(handle, SIPTAG_REFER_TO_STR(refer_to->toString().c_str()),
              TAG_END());
    return;
  }
  // The payload is allocated in this home, which is released only after nua_message has been
  // called. Without a body the type is text/plain and no payload tag is sent.
  su_home_t home[1] = {SU_HOME_INIT(home)};
  const std::string type = body ? body->contentType() : "text/plain";
  sip_payload_t* payload =
      body ? sip_payload_create(home, body->data().data(),
                                static_cast<isize_t>(body->data().size()))
           : nullptr;
  nua_message(handle, SIPTAG_CONTENT_TYPE_STR(type.c_str()),
              TAG_IF(payload != nullptr, SIPTAG_PAYLOAD(payload)), TAG_END());
  su_home_deinit(home);
}

// Handles the final answer to a REGISTER or its removal, whether from the registrar or made up by
// FailLocally. Each handler callback may end the registration and free it, which is why the key is
// copied out first and usages_.count(key) is asked before `registration` is used again.
void Stack::OnRegisterAnswer(ClientRegistration& registration,
                             bool removal,
                             int status,
                             const Message& response) {
  registration.challenge_answered_ = false;
  ClientRegistrationHandler* handler = registration_handler_;
  DialogSet* key = &registration.dialogSet();
  if (status >= 200 && status < 300) {
    if (!removal && (response.invalid() || !response.contactsReadable())) {
      // A 2xx the stack cannot read (a Contact that does not parse, an
      // expiry beyond 32 bits) says nothing about the binding: a failure
      // of the stack's own, and the usage ends.
      if (handler)
        handler->onFailure(registration,
                           Message::LocalResponse(500, "Unreadable answer",
                                                  "REGISTER"));
      if (usages_.count(key) && !registration.removing_)
        registration.end();
      return;
    }
    // A 2xx to a REGISTER that does not list our contact means the registrar does not hold the
    // binding, so it is told as a removal. In that case the usage stays and the handler decides
    // what follows.
    if (removal || !HasBinding(response, registration.rinstance_)) {
      if (handler)
        handler->onRemoved(registration, response);
      if (!usages_.count(key))
        return;
      // The usage goes only if the removal was meant to end it. After removeAll(false) the flag is
      // cleared instead, so later answers are treated as those of a live registration.
      if (removal && registration.end_when_removed_)
        DestroyUsage(key);
      else if (removal)
        registration.removing_ = false;
      return;
    }
    if (handler)
      handler->onSuccess(registration, response);
    if (!usages_.count(key) || registration.removing_)
      return;
    // sofia refreshes by itself before the expiry lapses; the handler
    // decides here whether it may.
    if (handler && !handler->onRefreshRequired(registration, response) &&
        usages_.count(key) && !registration.removing_) {
      registration.stopped_ = true;
      registration.end();
    }
    return;
  }
  // Only a time-out and the stack's own 503 (a transport that cannot
  // send) are worth a retry; the peer's 503 is its answer.
  const bool transient =
      status == 408 || (status == 503 && response.madeByStack());
  if (!removal && handler && transient) {
    // Capped at a day while still unsigned: a Retry-After of 4294967295 becomes 86400, where a
    // plain cast to int would give a negative number.
    const int retry_after = static_cast<int>(
        std::min<uint32_t>(response.retryAfter(), 86400));
    const int seconds = handler->onRequestRetry(registration, retry_after,
                                                response);
    // The handler may have ended the usage.
    if (!usages_.count(key))
      return;
    // Zero or less means that the handler wants no retry, and the answer goes on to onFailure
    // below.
    if (seconds > 0) {
      ScheduleRetry(registration, seconds);
      return;
    }
  }
  // The failed removal of a usage that is ending is no news for the
  // handler: whatever it waits for now belongs to another usage.
  if (removal && registration.end_when_removed_) {
    KORA_SIP_LOG(kWarning, "Stack - removal of registration " +
                               std::to_string(registration.id()) +
                               " failed with " + std::to_string(status) +
                               "; the usage ends");
    DestroyUsage(key);
    return;
  }
  // The usage is kept after a failure. It waits in the table until the handler refreshes or ends
  // it.
  if (handler)
    handler->onFailure(registration, response);
}

// The registration must be in usages_: indexing with an unknown key would insert an empty entry
// and dereference it. One timer per usage is made on first need and set again for each later
// retry.
void Stack::ScheduleRetry(ClientRegistration& registration, int seconds) {
  Usage& usage = *usages_[&registration.dialogSet()];
  if (!usage.retry_timer)
    usage.retry_timer = su_timer_create(su_root_task(root_), 0);
  if (!usage.retry_timer)
    return;
  // The wait is capped at 86400 units. With a unit of 1000 ms, 5 becomes 5000 ms; a smaller unit
  // shortens all waits alike.
  su_timer_set_interval(usage.retry_timer, &StackCallbacks::OnRetryTimer,
                        nullptr,
                        static_cast<su_duration_t>(
                            std::min<int64_t>(seconds, 86400) *
                            options_.retry_unit_ms));
}

// The timer carries no argument, so its usage is found by comparing pointers. The loop must return
// right after SendRegister, which can fail locally and change usages_ under the iterator.
void Stack::OnRetryTimer(su_timer_t* timer) {
  for (auto& entry : usages_) {
    if (entry.second->retry_timer == timer && entry.second->registration) {
      SendRegister(*entry.second->registration);
      return;
    }
  }
}

// Ends a usage for good and frees its registration or session, so references to them are dead when
// this returns. An unknown key is ignored, which lets callers use it after a callback that may
// have ended the usage already.
void Stack::DestroyUsage(DialogSet* set) {
  auto it = usages_.find(set);
  if (it == usages_.end())
    return;
  // Out of the table first, so that a lookup during the rest of the teardown no longer finds it.
  std::unique_ptr<Usage> usage = std::move(it->second);
  usages_.erase(it);
  if (usage->retry_timer)
    su_timer_destroy(usage->retry_timer);
  if (usage->stale_timer)
    su_timer_destroy(usage->stale_timer);
  if (usage->handle) {
    // Unbound before it is destroyed: an event still on its way then carries no key to a set that
    // is about to be freed.
    nua_handle_bind(usage->handle, nullptr);
    nua_handle_destroy(usage->handle);
  }
}

bool Stack::RoomMode() const {
  return profile_ && profile_->roomMode();
}

// onStackStarted runs here, on the caller's thread, before the handler can get its first event;
// all that follows up to the shutdown comes on the stack's thread. A null handler makes the stack
// refuse incoming calls.
void Stack::setInviteSessionHandler(InviteSessionHandler* handler) {
  if (handler)
    handler->onStackStarted(this);
  post([this, handler] { invite_handler_ = handler; });
}

// The id comes through `done` on the stack's thread, before any event of the call. As with
// makeRegistration, a stack that is shutting down drops the task and `done` does not run.
void Stack::makeInviteSession(const NameAddr& target,
                              std::unique_ptr<DialogSet> set,
                              ClientRegistration::Headers headers,
                              std::unique_ptr<Contents> offer,
                              std::function<void(int id)> done) {
  auto set_holder =
      std::make_shared<std::unique_ptr<DialogSet>>(std::move(set));
  auto offer_holder =
      std::make_shared<std::unique_ptr<Contents>>(std::move(offer));
  post([this, target, set_holder, offer_holder, headers = std::move(headers),
        done = std::move(done)]() mutable {
    StartInvite(target, std::move(*set_holder), std::move(headers),
                std::move(*offer_holder), std::move(done));
  });
}

// The same limits as for findRegistration: the stack's thread only, and the pointer lasts no
// longer than the usage.
InviteSession* Stack::findInviteSession(int id) {
  for (auto& entry : usages_) {
    if (entry.second->invite && entry.second->invite->id() == id)
      return entry.second->invite.get();
  }
  return nullptr;
}

void Stack::StartInvite(const NameAddr& target,
                        std::unique_ptr<DialogSet> set,
                        ClientRegistration::Headers headers,
                        std::unique_ptr<Contents> offer,
                        std::function<void(int id)> done) {
  if (RoomMode())
    headers.insert(headers.begin(), {"X-Vexa", "1"});
  DialogSet* key = set.get();
  auto usage = std::make_unique<Usage>();
  usage->set = std::move(set);
  if (nua_) {
    ApplyProfile();
    const NameAddr from = profile_ && !profile_->defaultFrom().empty()
                              ? profile_->defaultFrom()
                              : NameAddr();
    usage->handle = nua_handle(
        nua_, key, SIPTAG_TO_STR(target.toString().c_str()),
        TAG_IF(!from.empty(), SIPTAG_FROM_STR(from.toString().c_str())),
        TAG_END());
  }
  const int id = next_usage_id_++;
  usage->invite.reset(new InviteSession(this, id, usage->handle, key, true));
  InviteSession& session = *usage->invite;
  // In the table before `done` runs, so the caller can already find the session by the id it is
  // given.
  usages_[key] = std::move(usage);
  if (done)
    done(id);
  // With no handle the call fails at once, yet in the usual order: `done`, onFailure, then
  // onTerminated through EndSession. If onFailure ended the session itself, EndSession finds no
  // entry and does nothing.
  if (!session.handle_) {
    const Message failure =
        Message::LocalResponse(503, "Service Unavailable", "INVITE");
    if (invite_handler_)
      invite_handler_->onFailure(session, failure);
    EndSession(key, InviteSession::kError, failure);
    return;
  }
  std::string text;
  for (const auto& header : headers)
    text += header.first + ": " + header.second + "\r\n";
  su_home_t home[1] = {SU_HOME_INIT(home)};
  sip_payload_t* payload =
      offer ? sip_payload_create(home, offer->data().data(),
                                 static_cast<isize_t>(offer->data().size()))
            : nullptr;
  // A call without an offer goes out with neither a body nor a Content-Type.
  const std::string type = offer ? offer->contentType() : "";
  nua_invite(session.handle_,
             TAG_IF(!text.empty(), SIPTAG_HEADER_STR(text.c_str())),
             TAG_IF(offer != nullptr, SIPTAG_CONTENT_TYPE_STR(type.c_str())),
             TAG_IF(payload != nullptr, SIPTAG_PAYLOAD(payload)), TAG_END());
  su_home_deinit(home);
}

// Turns sofia's events on one call into handler callbacks and keeps the session's flags. A
// callback may end the call and free `session`; after one, usages_.count(key) has to be asked
// before the session is read again.
void Stack::OnInviteEvent(DialogSet* key,
                          InviteSession& session,
                          int event,
                          int status,
                          const Message& message) {
  InviteSessionHandler* handler = invite_handler_;
  switch (event) {
    case nua_r_invite: {
      if (status < 100)
        return;
      if (status == 100) {
        // sofia follows a 302 (or 305) by itself: it reports the restart
        // as a 100 with the 3xx.
        const int answer = message.isResponse() ? message.statusCode() : 0;
        if (answer >= 300 && answer < 400 && handler)
          handler->onRedirected(session, message);
        else if (answer == 100 && !session.connected_ && handler)
          handler->onTrying(session, message);
        return;
      }
      if (status >= 300 && session.connected_) {
        // A refresh re-INVITE of the call was refused; sofia ends the call
        // with a BYE when it cannot go on.
        KORA_SIP_LOG(kWarning, "Stack - session refresh refused with " +
                                   std::to_string(status));
        // A 491 says that both sides sent a re-INVITE at the same time. The call stands, so no
        // refusal is kept and the handler is not told.
        if (status != 491) {
          // Kept until the BYE is answered, when the call is reported as ended in error with this
          // message.
          session.refresh_failure_ = std::make_unique<Message>(message);
          if (handler)
            handler->onOfferRejected(session, &message);
        }
        return;
      }
      if (status >= 300) {
        // A 3xx that ends the call is told twice, first as a redirect and then as a failure,
        // unless the first callback ended the session.
        if (status < 400 && handler)
          handler->onRedirected(session, message);
        if (!usages_.count(key))
          return;
        if (handler)
          handler->onFailure(session, message);
        int reason = InviteSession::kRejected;
        // stale_ is tested before cancelled_, because the stale timer ends the call through end(),
        // which sets both. A call that rang too long and is answered 487 after its CANCEL is thus
        // reported as a time-out, not as a hang-up.
        if (session.stale_)
          reason = InviteSession::kTimeout;
        else if (session.cancelled_)
          reason = InviteSession::kLocalCancel;
        else if (message.madeByStack())
          reason = status == 408 ? InviteSession::kTimeout
                                 : InviteSession::kError;
        EndSession(key, reason, message);
        return;
      }
      // The first response with a To tag creates the dialog, be it a 180 or the 200 itself. It is
      // reported once; further forks do not repeat it.
      if (!session.new_session_reported_ && !message.toTag().empty()) {
        session.new_session_reported_ = true;
        if (handler)
          handler->onNewSession(session, message);
        if (!usages_.count(key))
          return;
      }
      if (status < 200) {
        // The peer's tags are outside data: forks past the bound are not
        // told apart.
        const std::string& tag = message.toTag();
        // Each tag is kept once: responses tagged a, b, a leave the list at a, b. The list serves
        // to report the losing forks when the call is answered.
        if (!tag.empty() && session.early_tags_.size() < kMaxEarlyDialogs &&
            std::find(session.early_tags_.begin(), session.early_tags_.end(),
                      tag) == session.early_tags_.end()) {
          session.early_tags_.push_back(tag);
        }
        // Each provisional answer sets the timer again, so the limit runs from the latest one. A
        // call that is already being ended gets no new timer.
        if (!session.ending_)
          StartStaleTimer(key);
        if (handler)
          handler->onProvisional(session, message);
        if (usages_.count(key) && message.contents() && handler)
          handler->onEarlyMedia(session, message, *message.contents());
        return;
      }
      // Read before the flag is set. A 2xx to a later re-INVITE comes this way too and must not
      // report the forks a second time.
      const bool first_answer = !session.connected_;
      session.connected_ = true;
      if (Usage* answered = usages_[key].get()) {
        // Only stopped, not destroyed; DestroyUsage frees it with the usage.
        if (answered->stale_timer)
          su_timer_reset(answered->stale_timer);
      }
      if (handler)
        handler->onConnected(session, message);
      if (!usages_.count(key))
        return;
      // The other forks' early dialogs end with the call's answer.
      const std::vector<std::string> forks =
          first_answer ? session.early_tags_ : std::vector<std::string>();
      // The loop runs over a copy, since a callback may free the session that owns the list. With
      // tags a, b, c and an answer from b it reports two forks, those of a and c.
      for (const std::string& tag : forks) {
        if (tag != message.toTag() && handler && usages_.count(key))
          handler->onForkDestroyed(session);
      }
      if (!usages_.count(key))
        return;
      std::unique_ptr<Contents> answer =
          InviteSession::OfferAnswerOf(message, RoomMode());
      // In room mode an answer without a body still yields a stub, so onAnswer runs there too;
      // otherwise a 2xx without a body brings onConnected alone.
      if (answer && handler)
        handler->onAnswer(session, message, *answer);
      // The peer answered while our CANCEL was on its way. The call is now up and needs a BYE,
      // with the reason that end() stored.
      if (usages_.count(key) && session.ending_)
        nua_bye(session.handle_,
                TAG_IF(!session.end_reason_.empty(),
                       SIPTAG_REASON_STR(session.end_reason_.c_str())),
                TAG_END());
      return;
    }
    case nua_i_ack:
      if (session.connected_) {
        // The ACK of a re-INVITE: it carries the answer to our offer.
        const bool offered = session.reinvite_offer_sent_;
        // Cleared whether or not a body came, so that the flag speaks for one ACK only.
        session.reinvite_offer_sent_ = false;
        if (offered && message.contents() && handler)
          handler->onAnswer(session, message, *message.contents());
        return;
      }
      // For an incoming call the ACK to our 200 is what makes it connected; accept() alone does
      // not.
      session.connected_ = true;
      if (handler)
        handler->onConnected(session, message);
      // A hang-up between the answer and its ACK (end() could send nothing
      // then) sends its BYE now.
      if (usages_.count(key) && session.ending_)
        nua_bye(session.handle_,
                TAG_IF(!session.end_reason_.empty(),
                       SIPTAG_REASON_STR(session.end_reason_.c_str())),
                TAG_END());
      return;
    case nua_i_cancel:
      EndSession(key, InviteSession::kRemoteCancel, message);
      return;
    case nua_i_bye:
      EndSession(key, InviteSession::kRemoteBye, message);
      return;
    case nua_r_bye:
      // A 2xx that crossed the CANCEL still ends as the cancelled call, a
      // refused refresh as an error with the refusal.
      if (status < 200)
        return;
      if (session.refresh_failure_) {
        // A copy, because EndSession frees the session that owns the original while the handler is
        // still to read it.
        const Message failure = *session.refresh_failure_;
        EndSession(key, InviteSession::kError, failure);
        return;
      }
      EndSession(key,
                 session.cancelled_ ? InviteSession::kLocalCancel
                                    : InviteSession::kLocalBye,
                 message);
      return;
    case nua_i_info:
      if (handler)
        handler->onInfo(session, message);
      return;
    case nua_r_info:
      if (status < 200 || !handler)
        return;
      if (status < 300)
        handler->onInfoSuccess(session, message);
      else
        handler->onInfoFailure(session, message);
      return;
    // On a handle that already has a session an INVITE is a re-INVITE; the first one of a call
    // goes through OnIncomingRequest.
    case nua_i_invite:
      OnReinvite(key, session, message);
      return;
    case nua_i_prack:
      if (handler)
        handler->onPrack(session, message);
      return;
    case nua_i_message:
      if (handler)
        handler->onMessage(session, message);
      return;
    case nua_r_message:
      if (status < 200 || !handler)
        return;
      if (status < 300)
        handler->onMessageSuccess(session, message);
      else
        handler->onMessageFailure(session, message);
      return;
    case nua_i_refer:
      if (!handler)
        return;
      if (WithoutReferSubscription(message))
        handler->onReferNoSub(session, message);
      else
        handler->onRefer(session, message);
      return;
    case nua_r_refer:
      if (status < 200 || !handler)
        return;
      if (status < 300)
        handler->onReferAccepted(session, message);
      else
        handler->onReferRejected(session, message);
      return;
    // Also ignores nua_i_state and nua_i_terminated: a call ends here through the answer to its
    // INVITE, a CANCEL or a BYE.
    default:
      return;
  }
}

void Stack::OnReinvite(DialogSet* key,
                       InviteSession& session,
                       const Message& request) {
  // Only a call that is up takes a new offer.
  if (!session.connected_ || session.reinvite_pending_) {
    nua_respond(session.handle_, SIP_491_REQUEST_PENDING, TAG_END());
    return;
  }
  // Set before the callback, because provideAnswer() and provideOffer() work only while it is true
  // and clear it when they have replied.
  session.reinvite_pending_ = true;
  session.reinvite_offer_sent_ = false;
  if (InviteSessionHandler* handler = invite_handler_) {
    if (request.contents())
      handler->onOffer(session, request, *request.contents());
    else
      handler->onOfferRequired(session, request);
  }
  // The handler has to reply within the callback; a reply given later finds the flag cleared and
  // is ignored.
  if (usages_.count(key) && session.reinvite_pending_) {
    // Nobody gave an offer or answer: the call stays as it was.
    session.reinvite_pending_ = false;
    nua_respond(session.handle_, SIP_488_NOT_ACCEPTABLE, TAG_END());
  }
}

// Limits how long an outgoing call may ring. Incoming calls are left out: whether they are
// answered is up to our own side.
void Stack::StartStaleTimer(DialogSet* key) {
  auto it = usages_.find(key);
  if (it == usages_.end() || !it->second->invite ||
      !it->second->invite->isClient()) {
    return;
  }
  Usage& usage = *it->second;
  if (!usage.stale_timer)
    usage.stale_timer = su_timer_create(su_root_task(root_), 0);
  if (usage.stale_timer)
    su_timer_set_interval(usage.stale_timer, &StackCallbacks::OnStaleTimer,
                          nullptr,
                          static_cast<su_duration_t>(options_.stale_call_ms));
}

// Finds the call by its timer, warns the handler and then cancels. Each path returns once the call
// is found, because the callbacks may have changed usages_ under the iterator.
void Stack::OnStaleTimer(su_timer_t* timer) {
  for (auto& entry : usages_) {
    Usage& usage = *entry.second;
    if (usage.stale_timer != timer || !usage.invite)
      continue;
    InviteSession& session = *usage.invite;
    DialogSet* key = entry.first;
    if (session.connected_ || session.ending_)
      return;
    KORA_SIP_LOG(kWarning, "Stack - call " + std::to_string(session.id()) +
                               " rang " +
                               std::to_string(options_.stale_call_ms) +
                               " ms without an answer; cancelling it");
    if (invite_handler_)
      invite_handler_->onStaleCallTimeout(session);
    // The handler may have ended or lost the call in its callback, and then there is nothing left
    // to cancel.
    if (!usages_.count(key) || session.ending_ || session.connected_)
      return;
    // Set before end(), so that the final answer to the INVITE is read as a time-out.
    session.stale_ = true;
    session.end();
    return;
  }
}

// onTerminated runs while the session is still in the table and its handle is alive; only then is
// everything freed. `related` must not belong to the session if the caller needs it beyond this
// call.
void Stack::EndSession(DialogSet* key, int reason, const Message& related) {
  auto it = usages_.find(key);
  if (it == usages_.end() || !it->second->invite)
    return;
  if (invite_handler_)
    invite_handler_->onTerminated(*it->second->invite, reason, related);
  DestroyUsage(key);
}

// Gives a peer's new request a dialog set and takes over its handle. Only an INVITE leads to a
// lasting usage; other requests end with this call.
void Stack::OnIncomingRequest(int event,
                              nua_handle_t* nh,
                              const Message& request) {
  std::unique_ptr<DialogSet> set =
      factory_ ? factory_->createAppDialogSet(request)
               : std::make_unique<DialogSet>("UAS(" + request.method() + ")");
  DialogSet* key = set.get();
  if (key->selectUASUserProfile(request, profile_) != profile_)
    KORA_SIP_LOG(kWarning, "Stack - " + key->name() +
                               " chose another profile; the stack serves "
                               "its own");
  auto usage = std::make_unique<Usage>();
  usage->set = std::move(set);
  usage->handle = nh;
  // From here on sofia's events on this handle carry the key, and OnEvent finds the usage instead
  // of coming back here.
  nua_handle_bind(nh, key);
  if (event == nua_i_invite) {
    // The dialog exists from our answer on; without an invite-session
    // handler the call is refused.
    usage->dialog = key->createAppDialog(request);
    if (!invite_handler_) {
      // The usage has no session; it stays in the table until sofia reports the end of the refused
      // call, and OnEvent then destroys it.
      usages_[key] = std::move(usage);
      nua_respond(nh, SIP_480_TEMPORARILY_UNAVAILABLE, TAG_END());
      return;
    }
    usage->invite.reset(
        new InviteSession(this, next_usage_id_++, nh, key, false));
    InviteSession& session = *usage->invite;
    usages_[key] = std::move(usage);
    // The handler is told directly below, so the flag keeps OnInviteEvent from reporting the
    // session again.
    session.new_session_reported_ = true;
    invite_handler_->onNewSession(session, request);
    if (!usages_.count(key))
      return;
    std::unique_ptr<Contents> offer =
        InviteSession::OfferAnswerOf(request, RoomMode());
    // Nothing is answered here. The handler calls accept() or reject(), in its callback or later;
    // an INVITE without an offer outside room mode brings onNewSession only.
    if (offer)
      invite_handler_->onOffer(session, request, *offer);
    return;
  }
  // Requests outside a dialog were answered by sofia already.
  usages_[key] = std::move(usage);
  DestroyUsage(key);
}

// Keeps plain pointers to the handle and the dialog set and frees neither: both belong to the
// stack's usage, which also owns this object.
ClientRegistration::ClientRegistration(Stack* stack,
                                       int id,
                                       nua_handle_s* handle,
                                       DialogSet* dialog_set,
                                       NameAddr aor,
                                       Headers headers,
                                       std::string rinstance,
                                       std::string call_id,
                                       int expires)
    : stack_(stack),
      id_(id),
      handle_(handle),
      dialog_set_(dialog_set),
      aor_(std::move(aor)),
      headers_(std::move(headers)),
      rinstance_(std::move(rinstance)),
      call_id_(std::move(call_id)),
      expires_(expires) {}

ClientRegistration::~ClientRegistration() = default;

ClientRegistrationHandler::~ClientRegistrationHandler() = default;

InviteSession::InviteSession(Stack* stack,
                             int id,
                             nua_handle_s* handle,
                             DialogSet* dialog_set,
                             bool client)
    : stack_(stack),
      id_(id),
      handle_(handle),
      dialog_set_(dialog_set),
      client_(client) {}

InviteSession::~InviteSession() = default;

InviteSessionHandler::~InviteSessionHandler() = default;

// The reason is the index, so the texts must stand in the order of the constants; a new reason
// needs its text at the same place. Values outside the range give "".
const char* InviteSession::ReasonText(int reason) {
  static const char* const kTexts[] = {
      "ended due to an error",       "ended due to a timeout",
      "ended due to being replaced", "ended locally via BYE",
      "received a BYE from peer",    "ended locally via CANCEL",
      "received a CANCEL from peer", "received a rejection from peer",
      "ended due to being referred",
  };
  if (reason < 0 || reason > kReferred)
    return "";
  return kTexts[reason];
}

// The body belongs to the message, so the caller gets a clone of its own. Null means that there is
// no body and room mode does not ask for a stub.
std::unique_ptr<Contents> InviteSession::OfferAnswerOf(const Message& message,
                                                       bool room_mode) {
  if (message.contents())
    return message.contents()->clone();
  if (room_mode)
    return VexaContents::Stub();
  return nullptr;
}

// For an incoming call that has no final answer yet. Other statuses, 100 among them, are ignored,
// as is a call of our own making.
void InviteSession::provisional(int status) {
  if (client_ || answered_ || status < 101 || status > 199)
    return;
  nua_respond(handle_, status, sip_status_phrase(status), TAG_END());
}

// Answers an incoming call with 200 and, if given, the body. answered_ allows one final answer per
// call, so a second accept() or a late reject() does nothing. The call counts as connected only
// when the ACK arrives.
void InviteSession::accept(const Contents* answer) {
  if (client_ || answered_)
    return;
  answered_ = true;
  su_home_t home[1] = {SU_HOME_INIT(home)};
  sip_payload_t* payload =
      answer ? sip_payload_create(home, answer->data().data(),
                                  static_cast<isize_t>(answer->data().size()))
             : nullptr;
  const std::string type = answer ? answer->contentType() : "";
  nua_respond(handle_, SIP_200_OK,
              TAG_IF(answer != nullptr, SIPTAG_CONTENT_TYPE_STR(type.c_str())),
              TAG_IF(payload != nullptr, SIPTAG_PAYLOAD(payload)), TAG_END());
  su_home_deinit(home);
}

// Takes 300 to 699 only. The response goes out before EndSession, which releases the handle and
// destroys this session, so the caller must not use the object afterwards.
void InviteSession::reject(int status) {
  if (client_ || answered_ || status < 300 || status > 699)
    return;
  answered_ = true;
  nua_respond(handle_, status, sip_status_phrase(status), TAG_END());
  stack_->EndSession(dialog_set_, kRejected,
                     Message::LocalResponse(status, sip_status_phrase(status),
                                            "INVITE"));
}

// Builds a quoted string for the Reason header: say "hi" becomes SIP;text="say \"hi\"". Control
// bytes, CR and LF among them, are dropped, because a line break would end the header in the
// middle.
std::string InviteSession::ReasonHeaderValue(const std::string& text) {
  std::string value = "SIP;text=\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      continue;
    if (c == '"' || c == '\\')
      value += '\\';
    value += c;
  }
  return value + "\"";
}

// Ends the call in the way its state allows: BYE when connected, CANCEL for an outgoing call that
// still rings, 603 for an incoming one without an answer. An incoming call that is accepted but
// not yet acknowledged sends nothing here; its BYE follows the ACK.
void InviteSession::end(const std::string& reason) {
  if (ending_)
    return;
  ending_ = true;
  if (!handle_) {
    stack_->EndSession(dialog_set_, kError, Message());
    return;
  }
  // Stored in the session because the BYE may be sent later from OnInviteEvent, when the caller's
  // text is gone.
  end_reason_ = reason.empty() ? "" : ReasonHeaderValue(reason);
  const std::string& value = end_reason_;
  if (connected_) {
    nua_bye(handle_, TAG_IF(!value.empty(), SIPTAG_REASON_STR(value.c_str())),
            TAG_END());
  } else if (client_) {
    cancelled_ = true;
    nua_cancel(handle_,
               TAG_IF(!value.empty(), SIPTAG_REASON_STR(value.c_str())),
               TAG_END());
  } else if (!answered_) {
    // Destroys this session, so it has to be the last step.
    reject(603);
  }
}

// Replies 200 to the open re-INVITE. Clearing the flag tells OnReinvite that a reply was given;
// otherwise it would refuse with 488. Without an open re-INVITE the call does nothing.
void InviteSession::provideAnswer(const Contents& answer) {
  if (!reinvite_pending_ || !handle_)
    return;
  reinvite_pending_ = false;
  su_home_t home[1] = {SU_HOME_INIT(home)};
  sip_payload_t* payload = sip_payload_create(
      home, answer.data().data(), static_cast<isize_t>(answer.data().size()));
  const std::string type = answer.contentType();
  nua_respond(handle_, SIP_200_OK, SIPTAG_CONTENT_TYPE_STR(type.c_str()),
              SIPTAG_PAYLOAD(payload), TAG_END());
  su_home_deinit(home);
}

// For a re-INVITE that came without an offer. The reply is the same 200 with a body, but here the
// body is our offer and the peer's answer comes in the ACK, so the flag makes the nua_i_ack case
// pass it to onAnswer.
void InviteSession::provideOffer(const Contents& offer) {
  if (!reinvite_pending_)
    return;
  provideAnswer(offer);
  reinvite_offer_sent_ = true;
}

// The outcome comes back later as nua_r_info and reaches the handler as onInfoSuccess or
// onInfoFailure.
void InviteSession::info(const Contents& body) {
  if (!handle_)
    return;
  su_home_t home[1] = {SU_HOME_INIT(home)};
  sip_payload_t* payload = sip_payload_create(
      home, body.data().data(), static_cast<isize_t>(body.data().size()));
  const std::string type = body.contentType();
  nua_info(handle_, SIPTAG_CONTENT_TYPE_STR(type.c_str()),
           SIPTAG_PAYLOAD(payload), TAG_END());
  su_home_deinit(home);
}

}  // namespace sipx
}  // namespace kora
