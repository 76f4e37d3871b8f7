// HttpClientAppleImpl: the work behind HttpClientApple. Owns the client's
// session (one libcurl multi handle driven by one delivery thread), a lock
// and the table of running requests. The session is made at the first send
// after construction or CancelAll; libcurl handles are touched only on its
// delivery thread. The public methods may be called from any thread: they
// take the lock, change the table and wake the delivery thread. The caller's
// callbacks run on the delivery thread after the lock is let go: the
// transfers' work queues them under the lock, and each is looked up again
// just before it runs, so a cancelled request's queued callbacks never run.
// A callback may Send, Cancel, UpdateConfig and CancelAll on the same
// client, and drop its last reference: CancelAll elsewhere waits for the
// delivery thread, from inside a callback it leaves that thread to end by
// itself once the callback has returned. The running delivery thread holds
// a reference to the client. Cancel from another thread waits for a
// callback of that request that is running. Shared by reference; destroying
// the last reference cancels everything without running callbacks.
#ifndef MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_IMPL_H_
#define MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_IMPL_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "curl_global/curl_global.h"
#include "mavel_base/http/http_client.h"

namespace mavel {

class HttpClientAppleImpl
    : public mav_base::RefCountedThreadSafe<HttpClientAppleImpl> {
 public:
  explicit HttpClientAppleImpl(const HttpClient::Config& config);
  HttpClientAppleImpl(const HttpClientAppleImpl&) = delete;
  HttpClientAppleImpl& operator=(const HttpClientAppleImpl&) = delete;

  // Start `request` (already refused or accepted, with its id set).
  void SendRequest(std::unique_ptr<HttpClient::Request> request,
                   HttpClient::OnceCallback callback);
  void SendRequest(std::unique_ptr<HttpClient::Request> request,
                   HttpClient::RepeatingCallback callback);
  void CancelWithRequestId(int64_t request_id);
  // Ends the session and drops every request; the next send makes a new
  // session. Waits for the old delivery thread to finish, unless called on
  // it (from inside a callback).
  void CancelAll();
  // Any thread; the delivery thread pauses or resumes the transfer.
  void HoldReceiving(int64_t request_id, bool hold);
  void UpdateConfig(const HttpClient::Config& config);

  // The URL as it goes out: left alone when it already holds an upper-case
  // escape ("%2F") or its host is a bracketed IPv6 literal, else every byte
  // outside the characters allowed in a URL query becomes "%XX".
  static std::string EncodeUrl(const std::string& url);
  // The request's header lines as sent: empty names or values dropped,
  // names or values that could split the head (CR, LF, NUL; ":" or a space
  // in a name) dropped with a warning, "Connection" set from `keep_alive`.
  static std::vector<std::string> MakeHeaderLines(
      const std::map<std::string, std::string>& headers,
      bool keep_alive);
  // An HTTP status as a client code: the listed statuses pass, the rest
  // become kUnknown.
  static HttpClient::Code ConvertStatus(long status);
  // A libcurl result (with the system error of a failed connect) as a
  // client code.
  static HttpClient::Code ConvertCurlError(int curl_code, int os_errno);
  // "OK", "Not Found" ...; empty for a status without a standard phrase.
  static std::string ReasonPhrase(long status);
  // The receive-rate limit: how long to pause (ms) after `bytes` body bytes
  // in `elapsed_ms` under a limit of `max_recv_speed` bytes per second; 0
  // for no pause.
  static int64_t RateLimitPauseMs(int32_t max_recv_speed,
                                  int64_t bytes,
                                  int64_t elapsed_ms);

  // The waiting-line threshold: this many running requests log a line.
  static constexpr size_t kManyRequests = 6;

 private:
  friend class mav_base::RefCountedThreadSafe<HttpClientAppleImpl>;
  class Session;
  struct Transfer;

  // One running request.
  struct HttpTask {
    HttpTask();
    ~HttpTask();
    // Shared with a callback that is running, which may cancel the task.
    std::shared_ptr<const HttpClient::Request> request;
    HttpClient::OnceCallback once_callback;
    HttpClient::RepeatingCallback repeat_callback;
    bool is_once = false;
    mav_net::IPEndPoint remote_address;
    mav_base::TimeTicks start_time;
    int64_t received_bytes = 0;
    // Asked by HoldReceiving: the body is not read while set.
    bool hold_receiving = false;
    // The session that runs it.
    Session* session = nullptr;
  };

  ~HttpClientAppleImpl();

  // A callback owed to a caller: made under the lock, run after it.
  struct Delivery {
    int64_t id = 0;
    HttpClient::State state = HttpClient::kReceiving;
    std::unique_ptr<HttpClient::Response> response;
  };

  void AddTask(std::unique_ptr<HttpTask> task);
  // Queues the task's callback with a new response on the task's session
  // (nothing for a once request's kReceiving). `lock_` held, on the
  // delivery thread.
  void Deliver(HttpTask* task,
               HttpClient::State state,
               HttpClient::Code code,
               std::string message,
               std::map<std::string, std::string> headers,
               CopyOnWriteBuffer body);
  // Runs the queued callbacks of `session` whose tasks are still there and,
  // for a final state, removes the task first. On the delivery thread,
  // without `lock_`.
  void RunDeliveries(const Session* session, std::vector<Delivery>* queue);
  HttpTask* FindTask(int64_t request_id, const Session* session);

  ScopedCurlGlobal curl_global_;
  mav_base::Lock lock_;
  HttpClient::Config config_;                            // Guarded by lock_.
  std::map<int64_t, std::unique_ptr<HttpTask>> tasks_;   // Guarded by lock_.
  std::unique_ptr<Session> session_;                     // Guarded by lock_.
  // The request whose callback runs now (0: none) and on which thread;
  // callback_done_ is signalled when it returns. Guarded by lock_.
  int64_t running_id_ = 0;
  mav_base::PlatformThreadRef running_thread_;
  mav_base::ConditionVariable callback_done_{&lock_};
  // Cookies of every transfer of this client (libcurl share handle).
  void* share_ = nullptr;
  mav_base::Lock share_lock_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_IMPL_H_
