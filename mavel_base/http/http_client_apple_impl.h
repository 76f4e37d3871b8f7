// HttpClientAppleImpl: the work behind HttpClientApple. Owns the client's
// session (one libcurl multi handle driven by one delivery thread), a lock
// and the table of running requests. The session is made at the first send
// after construction or CancelAll; libcurl handles are touched only on its
// delivery thread. The public methods may be called from any thread: they
// take the lock, change the table and wake the delivery thread. The caller's
// callbacks run on the delivery thread with the lock held, so a callback
// must not call back into the same client. Shared by reference; destroying
// the last reference cancels everything without running callbacks.
#ifndef MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_IMPL_H_
#define MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_IMPL_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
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
  // session. Waits for the old delivery thread to finish.
  void CancelAll();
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
    std::unique_ptr<HttpClient::Request> request;
    HttpClient::OnceCallback once_callback;
    HttpClient::RepeatingCallback repeat_callback;
    bool is_once = false;
    mav_net::IPEndPoint remote_address;
    mav_base::TimeTicks start_time;
    int64_t received_bytes = 0;
    // The session that runs it.
    Session* session = nullptr;
  };

  ~HttpClientAppleImpl();

  void AddTask(std::unique_ptr<HttpTask> task);
  // Runs the task's callback with a new response and, for a final state,
  // removes the task. `lock_` held, on the delivery thread.
  void Deliver(HttpTask* task,
               HttpClient::State state,
               HttpClient::Code code,
               std::string message,
               std::map<std::string, std::string> headers,
               CopyOnWriteBuffer body);
  HttpTask* FindTask(int64_t request_id, const Session* session);

  ScopedCurlGlobal curl_global_;
  mav_base::Lock lock_;
  HttpClient::Config config_;                            // Guarded by lock_.
  std::map<int64_t, std::unique_ptr<HttpTask>> tasks_;   // Guarded by lock_.
  std::unique_ptr<Session> session_;                     // Guarded by lock_.
  // Cookies of every transfer of this client (libcurl share handle).
  void* share_ = nullptr;
  mav_base::Lock share_lock_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_IMPL_H_
