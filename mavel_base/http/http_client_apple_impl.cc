#include "mavel_base/http/http_client_apple_impl.h"

#include <curl/curl.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "base/threading/platform_thread.h"
#include "net/base/ip_address.h"
#include "url/url_parse.h"

namespace mavel {

namespace {

constexpr char kCaBundleVariable[] = "KORA_CA_BUNDLE";
constexpr long kMaxRedirects = 16;
// The longest the delivery thread sleeps without a reason to wake.
constexpr int kMaxPollMs = 1000;

bool IsUpperHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// A "%" followed by two characters that each are a digit or "A" to "F".
bool IsAlreadyEncoded(const std::string& url) {
  size_t i = url.find('%');
  while (i != std::string::npos) {
    if (i + 2 < url.size() && IsUpperHexDigit(url[i + 1]) &&
        IsUpperHexDigit(url[i + 2])) {
      return true;
    }
    if (i + 3 > url.size())
      return false;
    i = url.find('%', i + 3);
  }
  return false;
}

bool IsIPv6Url(const std::string& url) {
  mavel_url::Parsed parsed;
  mavel_url::ParseStandardURL(url.data(), static_cast<int>(url.size()),
                              &parsed);
  if (!parsed.host.is_nonempty())
    return false;
  const std::string host = url.substr(parsed.host.begin, parsed.host.len);
  return host.front() == '[' && host.back() == ']';
}

// The characters a URL query may hold unescaped.
bool IsQueryAllowed(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9')) {
    return true;
  }
  return strchr("!$&'()*+,-./:;=?@_~", c) != nullptr && c != '\0';
}

bool HasHeadBreakingByte(const std::string& text, bool is_name) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0')
      return true;
    if (is_name && (c == ':' || c == ' ' || c == '\t'))
      return true;
  }
  return false;
}

bool EqualsCaseless(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// On views, so that a header line is copied only into the head's name and
// value.
std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
    ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' ||
                         text[end - 1] == '\r' || text[end - 1] == '\n')) {
    --end;
  }
  return text.substr(begin, end - begin);
}

// The port the URL names, else its scheme's default.
uint16_t UrlPort(const std::string& url, const mavel_url::Parsed& parsed) {
  if (parsed.port.is_nonempty()) {
    const int port =
        atoi(url.substr(parsed.port.begin, parsed.port.len).c_str());
    if (port > 0 && port <= 65535)
      return static_cast<uint16_t>(port);
    return 0;
  }
  if (url.compare(0, 5, "https") == 0)
    return 443;
  if (url.compare(0, 4, "http") == 0)
    return 80;
  return 0;
}

mav_net::IPEndPoint EndpointFromLiteral(std::string host, long port) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  mav_net::IPAddress address;
  if (port < 0 || port > 65535 || !address.AssignFromIPLiteral(host))
    return mav_net::IPEndPoint();
  return mav_net::IPEndPoint(address, static_cast<uint16_t>(port));
}

}  // namespace

// One request's libcurl transfer. Lives on the delivery thread only.
struct HttpClientAppleImpl::Transfer {
  HttpClientAppleImpl* owner = nullptr;
  Session* session = nullptr;
  int64_t id = 0;
  bool is_once = false;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string url;
  CopyOnWriteBuffer body;
  std::string proxy;
  char error[CURL_ERROR_SIZE] = {};

  // Through SOCKS5 the address used is the proxy's; the remote address is
  // then the URL's host when that is an IP literal.
  bool via_socks = false;
  mav_net::IPEndPoint url_literal_endpoint;

  // Idle time-out; zero: none.
  mav_base::TimeDelta idle_timeout;
  mav_base::TimeTicks last_activity;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  // Paused by the receive-rate limit until `resume_at`.
  bool paused = false;
  mav_base::TimeTicks resume_at;
  // Paused because its task is held (HoldReceiving).
  bool held = false;

  // The current response head and, for a once request, the body so far.
  std::map<std::string, std::string> head;
  bool head_delivered = false;
  CopyOnWriteBuffer received;

  ~Transfer() {
    if (easy)
      curl_easy_cleanup(easy);
    curl_slist_free_all(header_list);
  }
};

namespace {

// Easy handles of ended transfers, reset and kept for the next ones.
//
// Why: a fresh handle for every request (curl_easy_init, then
// curl_easy_cleanup) was the largest piece of the client's own work per
// kept-alive 1 KiB GET, about 16,000 of the 47,000 instructions that the
// client adds to a bare easy loop (bench/http_client_bench.cc under
// callgrind). A reset handle keeps no option of its last transfer, and
// connections live in the multi handle either way. Delivery thread only.
class SpareEasyHandles {
 public:
  SpareEasyHandles() = default;
  SpareEasyHandles(const SpareEasyHandles&) = delete;
  SpareEasyHandles& operator=(const SpareEasyHandles&) = delete;
  ~SpareEasyHandles() { Clear(); }

  // A handle with every option at its default; null when libcurl has none.
  CURL* Take() {
    if (spare_.empty())
      return curl_easy_init();
    CURL* easy = spare_.back();
    spare_.pop_back();
    return easy;
  }
  // `easy` is out of every multi handle.
  void Give(CURL* easy) {
    if (spare_.size() >= kMaxSpare) {
      curl_easy_cleanup(easy);
      return;
    }
    // The list of cookie files outlives a reset (and would be lost by it);
    // the cookies themselves stay in the client's share.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_reset(easy);
    spare_.push_back(easy);
  }
  void Clear() {
    for (CURL* easy : spare_)
      curl_easy_cleanup(easy);
    spare_.clear();
  }

 private:
  // Enough for a few requests in flight; more are made and cleaned up.
  static constexpr size_t kMaxSpare = 4;
  std::vector<CURL*> spare_;
};

}  // namespace

// The session: a multi handle and the delivery thread that drives it.
class HttpClientAppleImpl::Session : public mav_base::PlatformThread::Delegate {
 public:
  explicit Session(HttpClientAppleImpl* owner) : owner_(owner) {}
  ~Session() override = default;

  // The running thread keeps the client alive: a callback may drop the
  // client's last outside reference.
  bool Start() {
    keep_owner_ = owner_;
    if (mav_base::PlatformThread::Create(0, this, &thread_))
      return true;
    keep_owner_ = nullptr;
    return false;
  }
  void Join() { mav_base::PlatformThread::Join(thread_); }
  bool IsCurrent() const {
    return thread_id_.load() == mav_base::PlatformThread::CurrentId();
  }
  // owner_->lock_ held, on the delivery thread (from inside a callback):
  // nobody joins this thread, which ends by itself and deletes the session.
  void EndByItself() {
    ends_by_itself_ = true;
    Stop();
  }

  // owner_->lock_ held.
  void Stop() {
    stopping_ = true;
    Wake();
  }
  // owner_->lock_ held.
  void Add(int64_t id) {
    pending_.push_back(id);
    Wake();
  }
  // owner_->lock_ held. Only a thread waiting in poll needs waking; a
  // running one looks at pending_ and stopping_ before it waits again.
  void Wake() {
    if (multi_ && polling_)
      curl_multi_wakeup(multi_);
  }
  // owner_->lock_ held, on the delivery thread.
  void Queue(Delivery delivery) { outbox_.push_back(std::move(delivery)); }

  void ThreadMain() override;

 private:
  // All below on the delivery thread with owner_->lock_ held.
  void StartPending();
  void StartTransfer(int64_t id);
  void DropOrphans();
  void RunTimers(mav_base::TimeTicks now);
  void ReadCompletions();
  void Finish(Transfer* transfer, CURLcode result);
  // Takes the transfer out of the table; its handle leaves the multi
  // handle in ReleaseRetired, after the lock is let go.
  void Remove(Transfer* transfer);
  // On the delivery thread without the lock.
  void ReleaseRetired();
  int NextWakeMs(mav_base::TimeTicks now) const;
  void Touch(Transfer* transfer);

  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static int OnProgress(void* user,
                        curl_off_t down_total,
                        curl_off_t down_now,
                        curl_off_t up_total,
                        curl_off_t up_now);
  void DeliverHead(Transfer* transfer, HttpTask* task);
  void FillRemoteAddress(Transfer* transfer, HttpTask* task);

  HttpClientAppleImpl* const owner_;
  scoped_refptr<HttpClientAppleImpl> keep_owner_;
  mav_base::PlatformThreadHandle thread_;
  std::atomic<mav_base::PlatformThreadId> thread_id_{
      mav_base::kInvalidThreadId};
  bool ends_by_itself_ = false;     // Guarded by owner_->lock_.
  CURLM* multi_ = nullptr;          // Guarded by owner_->lock_.
  bool stopping_ = false;           // Guarded by owner_->lock_.
  bool polling_ = false;            // Guarded by owner_->lock_.
  std::vector<int64_t> pending_;    // Guarded by owner_->lock_.
  std::vector<Delivery> outbox_;    // Guarded by owner_->lock_.
  std::map<int64_t, std::unique_ptr<Transfer>> transfers_;
  std::vector<std::unique_ptr<Transfer>> retired_;
  SpareEasyHandles spare_easy_;
};

void HttpClientAppleImpl::Session::ThreadMain() {
  mav_base::PlatformThread::SetName("HttpClientDelivery");
  thread_id_.store(mav_base::PlatformThread::CurrentId());
  CURLM* multi = curl_multi_init();
  {
    mav_base::AutoLock hold(owner_->lock_);
    multi_ = multi;
  }
  std::vector<Delivery> deliveries;
  while (multi) {
    {
      mav_base::AutoLock hold(owner_->lock_);
      polling_ = false;
      if (stopping_)
        break;
      StartPending();
      DropOrphans();
      RunTimers(mav_base::TimeTicks::Now());
      int running = 0;
      curl_multi_perform(multi, &running);
      ReadCompletions();
      DropOrphans();
      deliveries.swap(outbox_);
    }
    // The callbacks may call into the client, so the lock is free.
    owner_->RunDeliveries(this, &deliveries);
    ReleaseRetired();
    int wait_ms;
    {
      mav_base::AutoLock hold(owner_->lock_);
      // After the callbacks: a request one of them sent needs no wake-up.
      wait_ms = NextWakeMs(mav_base::TimeTicks::Now());
      polling_ = wait_ms > 0;
    }
    if (wait_ms > 0)
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
  {
    mav_base::AutoLock hold(owner_->lock_);
    while (!transfers_.empty())
      Remove(transfers_.begin()->second.get());
  }
  ReleaseRetired();
  spare_easy_.Clear();
  bool ends_by_itself;
  {
    mav_base::AutoLock hold(owner_->lock_);
    multi_ = nullptr;
    if (multi)
      curl_multi_cleanup(multi);
    ends_by_itself = ends_by_itself_;
  }
  // Last, and maybe the client's last reference: nothing of the session
  // or the client is touched after it.
  scoped_refptr<HttpClientAppleImpl> keep = std::move(keep_owner_);
  if (ends_by_itself) {
    mav_base::PlatformThread::Detach(thread_);
    delete this;
  }
}

void HttpClientAppleImpl::Session::ReleaseRetired() {
  for (std::unique_ptr<Transfer>& t : retired_) {
    curl_multi_remove_handle(multi_, t->easy);
    spare_easy_.Give(t->easy);
    t->easy = nullptr;
  }
  retired_.clear();
}

void HttpClientAppleImpl::Session::StartPending() {
  std::vector<int64_t> ids;
  ids.swap(pending_);
  for (int64_t id : ids)
    StartTransfer(id);
}

void HttpClientAppleImpl::Session::StartTransfer(int64_t id) {
  HttpTask* task = owner_->FindTask(id, this);
  if (!task)
    return;
  const HttpClient::Request& request = *task->request;
  const HttpClient::Config& config = owner_->config_;

  auto transfer = std::make_unique<Transfer>();
  Transfer* t = transfer.get();
  t->owner = owner_;
  t->session = this;
  t->id = id;
  t->is_once = task->is_once;
  t->url = EncodeUrl(request.url);
  t->body = request.body;
  t->easy = spare_easy_.Take();
  if (!t->easy) {
    owner_->Deliver(task, HttpClient::kFailed, HttpClient::kUnknown,
                    curl_easy_strerror(CURLE_FAILED_INIT), {}, {});
    return;
  }
  for (const std::string& line :
       MakeHeaderLines(request.headers, config.is_keep_alive)) {
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  // No "Expect: 100-continue" wait before a body.
  t->header_list = curl_slist_append(t->header_list, "Expect:");

  CURL* easy = t->easy;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
  curl_easy_setopt(easy, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // From https a redirect may only lead to https: following one to http
  // would resend the body and headers in clear.
  const bool is_https = strncasecmp(t->url.c_str(), "https:", 6) == 0;
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                   is_https ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = getenv(kCaBundleVariable); bundle && *bundle)
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->header_list);
  // Cookies live in memory, in the client's share.
  if (owner_->share_)
    curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(owner_->share_));
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  if (!config.is_keep_alive) {
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  }

  mavel_url::Parsed parsed;
  mavel_url::ParseStandardURL(t->url.data(), static_cast<int>(t->url.size()),
                              &parsed);
  if (!config.socks5_proxy_host.empty() && config.socks5_proxy_port != 0) {
    // socks5h: the proxy resolves the host name.
    const bool bracket =
        config.socks5_proxy_host.find(':') != std::string::npos &&
        config.socks5_proxy_host.front() != '[';
    t->proxy = "socks5h://" + std::string(bracket ? "[" : "") +
               config.socks5_proxy_host + (bracket ? "]" : "") + ":" +
               std::to_string(config.socks5_proxy_port);
    curl_easy_setopt(easy, CURLOPT_PROXY, t->proxy.c_str());
    if (!config.socks5_proxy_user.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME,
                       config.socks5_proxy_user.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD,
                       config.socks5_proxy_password.c_str());
    }
    t->via_socks = true;
    if (parsed.host.is_nonempty()) {
      t->url_literal_endpoint = EndpointFromLiteral(
          t->url.substr(parsed.host.begin, parsed.host.len),
          UrlPort(t->url, parsed));
    }
  } else {
    // No proxy from the process environment (http_proxy and the like).
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }

  const std::string& method = request.method;
  if (method == "GET" && t->body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!t->body.empty() || method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(t->body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                       t->body.empty() ? "" : t->body.cdata<char>());
    }
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Session::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Session::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Session::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  // The time-out is idle time in whole seconds, measured here rather than by
  // libcurl's low-speed check, which lets a longer stall pass.
  t->idle_timeout =
      mav_base::TimeDelta::FromSeconds(config.connect_timeout_ms / 1000);
  const mav_base::TimeTicks now = mav_base::TimeTicks::Now();
  t->last_activity = now;
  task->start_time = now;
  task->received_bytes = 0;

  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    owner_->Deliver(task, HttpClient::kFailed, HttpClient::kUnknown,
                    curl_easy_strerror(CURLE_FAILED_INIT), {}, {});
    return;
  }
  transfers_[id] = std::move(transfer);
}

void HttpClientAppleImpl::Session::Remove(Transfer* transfer) {
  auto it = transfers_.find(transfer->id);
  // A retired transfer stays in the multi handle until ReleaseRetired and
  // may still report its end there.
  if (it == transfers_.end())
    return;
  retired_.push_back(std::move(it->second));
  transfers_.erase(it);
}

void HttpClientAppleImpl::Session::DropOrphans() {
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    Transfer* t = (it++)->second.get();
    if (!owner_->FindTask(t->id, this))
      Remove(t);
  }
}

void HttpClientAppleImpl::Session::Touch(Transfer* transfer) {
  transfer->last_activity = mav_base::TimeTicks::Now();
}

void HttpClientAppleImpl::Session::RunTimers(mav_base::TimeTicks now) {
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    Transfer* t = (it++)->second.get();
    HttpTask* owning = owner_->FindTask(t->id, this);
    const bool hold = owning && owning->hold_receiving;
    if (hold != t->held) {
      t->held = hold;
      t->last_activity = now;
      if (hold)
        curl_easy_pause(t->easy, CURLPAUSE_RECV);
      else if (!t->paused)
        curl_easy_pause(t->easy, CURLPAUSE_CONT);  // May deliver at once.
    }
    if (t->held)
      continue;  // No time-out while the reader holds the body back.
    if (t->paused) {
      if (now < t->resume_at)
        continue;
      t->paused = false;
      t->last_activity = now;
      // May deliver held data at once.
      curl_easy_pause(t->easy, CURLPAUSE_CONT);
      continue;
    }
    if (t->idle_timeout.is_zero() || now - t->last_activity < t->idle_timeout)
      continue;
    if (HttpTask* task = owner_->FindTask(t->id, this)) {
      LOG(ERROR) << "(" << owner_ << ")http request " << t->id
                 << " failed: no data moved for "
                 << t->idle_timeout.InSeconds() << " s";
      FillRemoteAddress(t, task);
      owner_->Deliver(task, HttpClient::kFailed, HttpClient::kTimedOut,
                      curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), {}, {});
    }
    Remove(t);
  }
}

int HttpClientAppleImpl::Session::NextWakeMs(mav_base::TimeTicks now) const {
  if (!pending_.empty() || stopping_)
    return 0;
  int64_t wait = kMaxPollMs;
  for (const auto& entry : transfers_) {
    const Transfer* t = entry.second.get();
    mav_base::TimeTicks at;
    if (t->held)
      continue;  // HoldReceiving's release wakes the thread.
    if (t->paused)
      at = t->resume_at;
    else if (!t->idle_timeout.is_zero())
      at = t->last_activity + t->idle_timeout;
    else
      continue;
    wait = std::min(wait, std::max<int64_t>(0, (at - now).InMilliseconds() + 1));
  }
  return static_cast<int>(wait);
}

void HttpClientAppleImpl::Session::ReadCompletions() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE)
      continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    if (t)
      Finish(t, msg->data.result);
  }
}

void HttpClientAppleImpl::Session::FillRemoteAddress(Transfer* transfer,
                                                     HttpTask* task) {
  if (task->remote_address.address().IsValid())
    return;
  if (transfer->via_socks) {
    task->remote_address = transfer->url_literal_endpoint;
    return;
  }
  char* ip = nullptr;
  long port = 0;
  if (curl_easy_getinfo(transfer->easy, CURLINFO_PRIMARY_IP, &ip) !=
          CURLE_OK ||
      !ip || !*ip) {
    return;
  }
  curl_easy_getinfo(transfer->easy, CURLINFO_PRIMARY_PORT, &port);
  task->remote_address = EndpointFromLiteral(ip, port);
}

void HttpClientAppleImpl::Session::DeliverHead(Transfer* transfer,
                                               HttpTask* task) {
  if (transfer->head_delivered)
    return;
  transfer->head_delivered = true;
  long status = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  FillRemoteAddress(transfer, task);
  owner_->Deliver(task, HttpClient::kReceiving, ConvertStatus(status),
                  ReasonPhrase(status), transfer->head, {});
}

void HttpClientAppleImpl::Session::Finish(Transfer* t, CURLcode result) {
  HttpTask* task = owner_->FindTask(t->id, this);
  if (!task) {
    Remove(t);
    return;
  }
  FillRemoteAddress(t, task);
  if (result != CURLE_OK) {
    long os_errno = 0;
    curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &os_errno);
    const std::string text = t->error[0] ? t->error : curl_easy_strerror(result);
    LOG(ERROR) << "(" << owner_ << ")http request " << t->id
               << " failed: " << text << " code: " << result;
    owner_->Deliver(task, HttpClient::kFailed,
                    ConvertCurlError(result, static_cast<int>(os_errno)), text,
                    {}, {});
  } else if (t->is_once) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    owner_->Deliver(task, HttpClient::kFinished, ConvertStatus(status),
                    ReasonPhrase(status), std::move(t->head),
                    std::move(t->received));
  } else {
    DeliverHead(t, task);
    if ((task = owner_->FindTask(t->id, this)) != nullptr) {
      owner_->Deliver(task, HttpClient::kFinished, HttpClient::kOk, "200 OK",
                      {}, {});
    }
  }
  Remove(t);
}

// static
size_t HttpClientAppleImpl::Session::OnHeader(char* data,
                                              size_t size,
                                              size_t count,
                                              void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t->session->Touch(t);
  const std::string_view line(data, bytes);
  if (line.substr(0, 5) == "HTTP/") {
    // A new head (after a redirect or an interim 1xx) replaces the last.
    t->head.clear();
    return bytes;
  }
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty())
    return bytes;
  const size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) {
    t->head[std::string(trimmed)] = std::string();
  } else {
    t->head[std::string(Trim(trimmed.substr(0, colon)))] =
        std::string(Trim(trimmed.substr(colon + 1)));
  }
  return bytes;
}

// static
size_t HttpClientAppleImpl::Session::OnBody(char* data,
                                            size_t size,
                                            size_t count,
                                            void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  HttpClientAppleImpl* owner = t->owner;
  HttpTask* task = owner->FindTask(t->id, t->session);
  if (!task)
    return CURL_WRITEFUNC_ERROR;  // Cancelled; the transfer is dropped.
  t->session->Touch(t);
  if (t->is_once) {
    if (t->received.empty()) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0 && length < (curl_off_t{1} << 31))
        t->received.EnsureCapacity(static_cast<size_t>(length));
    }
    t->received.AppendData(data, bytes);
    return bytes;
  }
  t->session->DeliverHead(t, task);
  if (!(task = owner->FindTask(t->id, t->session)))
    return CURL_WRITEFUNC_ERROR;
  owner->Deliver(task, HttpClient::kReceiving, HttpClient::kOk, std::string(),
                 {}, CopyOnWriteBuffer(data, bytes));
  if ((task = owner->FindTask(t->id, t->session)) && task->hold_receiving &&
      !t->held) {
    // Held since the last pass: no further read in this one.
    t->held = true;
    curl_easy_pause(t->easy, CURLPAUSE_RECV);
    return bytes;
  }
  const int32_t limit = owner->config_.max_recv_speed;
  if (limit > 0 && (task = owner->FindTask(t->id, t->session))) {
    task->received_bytes += static_cast<int64_t>(bytes);
    const int64_t elapsed =
        (mav_base::TimeTicks::Now() - task->start_time).InMilliseconds();
    const int64_t pause_ms =
        RateLimitPauseMs(limit, task->received_bytes, elapsed);
    if (pause_ms > 0) {
      // Pausing here (the piece is taken) stops libcurl reading further in
      // this same pass; the delivery thread's timer resumes it.
      t->paused = true;
      t->resume_at = mav_base::TimeTicks::Now() +
                     mav_base::TimeDelta::FromMilliseconds(pause_ms);
      curl_easy_pause(t->easy, CURLPAUSE_RECV);
    }
  }
  return bytes;
}

// static
int HttpClientAppleImpl::Session::OnProgress(void* user,
                                             curl_off_t down_total,
                                             curl_off_t down_now,
                                             curl_off_t up_total,
                                             curl_off_t up_now) {
  Transfer* t = static_cast<Transfer*>(user);
  if (down_now != t->last_down || up_now != t->last_up) {
    t->last_down = down_now;
    t->last_up = up_now;
    t->session->Touch(t);
  }
  return 0;
}

HttpClientAppleImpl::HttpTask::HttpTask() = default;
HttpClientAppleImpl::HttpTask::~HttpTask() = default;

namespace {

void LockShare(CURL*, curl_lock_data, curl_lock_access, void* lock) {
  static_cast<mav_base::Lock*>(lock)->Acquire();
}

void UnlockShare(CURL*, curl_lock_data, void* lock) {
  static_cast<mav_base::Lock*>(lock)->Release();
}

}  // namespace

HttpClientAppleImpl::HttpClientAppleImpl(const HttpClient::Config& config)
    : config_(config) {
  if (curl_global_.ok()) {
    CURLSH* share = curl_share_init();
    if (share) {
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &LockShare);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
      curl_share_setopt(share, CURLSHOPT_USERDATA, &share_lock_);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    share_ = share;
  }
  LOG(INFO) << "Create httpclient:" << this;
}

HttpClientAppleImpl::~HttpClientAppleImpl() {
  CancelAll();
  if (share_)
    curl_share_cleanup(static_cast<CURLSH*>(share_));
  LOG(INFO) << "(" << this << ")Destroy httpclient finish";
}

HttpClientAppleImpl::HttpTask* HttpClientAppleImpl::FindTask(
    int64_t request_id,
    const Session* session) {
  auto it = tasks_.find(request_id);
  if (it == tasks_.end() || it->second->session != session)
    return nullptr;
  return it->second.get();
}

void HttpClientAppleImpl::SendRequest(
    std::unique_ptr<HttpClient::Request> request,
    HttpClient::OnceCallback callback) {
  auto task = std::make_unique<HttpTask>();
  task->request = std::move(request);
  task->once_callback = std::move(callback);
  task->is_once = true;
  AddTask(std::move(task));
}

void HttpClientAppleImpl::SendRequest(
    std::unique_ptr<HttpClient::Request> request,
    HttpClient::RepeatingCallback callback) {
  auto task = std::make_unique<HttpTask>();
  task->request = std::move(request);
  task->repeat_callback = std::move(callback);
  AddTask(std::move(task));
}

void HttpClientAppleImpl::AddTask(std::unique_ptr<HttpTask> task) {
  const int64_t id = task->request->request_id;
  mav_base::AutoLock hold(lock_);
  if (!session_) {
    auto session = std::make_unique<Session>(this);
    if (!curl_global_.ok() || !session->Start()) {
      LOG(ERROR) << "(" << this << ")http session could not start";
      return;
    }
    session_ = std::move(session);
  }
  task->session = session_.get();
  tasks_[id] = std::move(task);
  if (tasks_.size() >= kManyRequests) {
    LOG(INFO) << "(" << this
              << ")Too much request waiting to be done. size:" << tasks_.size();
  }
  session_->Add(id);
}

void HttpClientAppleImpl::CancelWithRequestId(int64_t request_id) {
  // Destroyed after the lock is let go.
  std::unique_ptr<HttpTask> dropped;
  mav_base::AutoLock hold(lock_);
  auto it = tasks_.find(request_id);
  if (it != tasks_.end()) {
    dropped = std::move(it->second);
    tasks_.erase(it);
    if (session_)
      session_->Wake();
  }
  // The request's callback may be running now; once Cancel returns, none
  // does. Its own delivery thread (a callback cancelling) cannot wait.
  while (request_id != 0 && running_id_ == request_id &&
         running_thread_ != mav_base::PlatformThread::CurrentRef()) {
    callback_done_.Wait();
  }
}

void HttpClientAppleImpl::CancelAll() {
  std::unique_ptr<Session> old;
  std::map<int64_t, std::unique_ptr<HttpTask>> dropped;
  {
    mav_base::AutoLock hold(lock_);
    old = std::move(session_);
    dropped.swap(tasks_);
    if (old && old->IsCurrent()) {
      // From inside a callback: the delivery thread cannot wait for
      // itself; it ends once the callback has returned.
      old.release()->EndByItself();
    } else if (old) {
      old->Stop();
    }
  }
  if (old)
    old->Join();
  // The callbacks go here, after the delivery thread is done with them.
  dropped.clear();
}

void HttpClientAppleImpl::HoldReceiving(int64_t request_id, bool hold) {
  mav_base::AutoLock hold_lock(lock_);
  auto it = tasks_.find(request_id);
  if (it == tasks_.end() || it->second->hold_receiving == hold)
    return;
  it->second->hold_receiving = hold;
  if (session_)
    session_->Wake();
}

void HttpClientAppleImpl::UpdateConfig(const HttpClient::Config& config) {
  mav_base::AutoLock hold(lock_);
  config_ = config;
  if (config_.max_recv_speed > 0) {
    const mav_base::TimeTicks now = mav_base::TimeTicks::Now();
    for (auto& entry : tasks_)
      entry.second->start_time = now;
  }
}

void HttpClientAppleImpl::Deliver(HttpTask* task,
                                  HttpClient::State state,
                                  HttpClient::Code code,
                                  std::string message,
                                  std::map<std::string, std::string> headers,
                                  CopyOnWriteBuffer body) {
  auto response = std::make_unique<HttpClient::Response>();
  response->code = code;
  response->message = std::move(message);
  response->headers = std::move(headers);
  response->body = std::move(body);
  response->remote_address = task->remote_address;
  // A once callback sees only the final state.
  if (task->is_once && state == HttpClient::kReceiving)
    return;
  task->session->Queue({task->request->request_id, state, std::move(response)});
}

void HttpClientAppleImpl::RunDeliveries(const Session* session,
                                        std::vector<Delivery>* queue) {
  for (Delivery& delivery : *queue) {
    HttpClient::OnceCallback once;
    HttpClient::RepeatingCallback repeat;
    std::shared_ptr<const HttpClient::Request> request;
    // A finished task, destroyed after the lock is let go.
    std::unique_ptr<HttpTask> ended;
    {
      mav_base::AutoLock hold(lock_);
      HttpTask* task = FindTask(delivery.id, session);
      if (!task)
        continue;  // Cancelled since.
      request = task->request;
      if (task->is_once)
        once = std::move(task->once_callback);
      else
        repeat = task->repeat_callback;
      if (delivery.state != HttpClient::kReceiving) {
        auto it = tasks_.find(delivery.id);
        ended = std::move(it->second);
        tasks_.erase(it);
      }
      running_id_ = delivery.id;
      running_thread_ = mav_base::PlatformThread::CurrentRef();
    }
    if (once)
      std::move(once).Run(delivery.state, *request,
                          std::move(delivery.response));
    else if (repeat)
      repeat.Run(delivery.state, *request, std::move(delivery.response));
    mav_base::AutoLock hold(lock_);
    running_id_ = 0;
    callback_done_.Broadcast();
  }
  queue->clear();
}

// static
std::string HttpClientAppleImpl::EncodeUrl(const std::string& url) {
  if (IsAlreadyEncoded(url) || IsIPv6Url(url))
    return url;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (IsQueryAllowed(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

// static
std::vector<std::string> HttpClientAppleImpl::MakeHeaderLines(
    const std::map<std::string, std::string>& headers,
    bool keep_alive) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : headers) {
    if (name.empty() || value.empty() || EqualsCaseless(name, "Connection"))
      continue;
    if (HasHeadBreakingByte(name, true) || HasHeadBreakingByte(value, false)) {
      LOG(WARNING) << "http header left out: its name or value holds a "
                      "line break, NUL or (in the name) a colon or space";
      continue;
    }
    lines.push_back(name + ": " + value);
  }
  lines.push_back(keep_alive ? "Connection: keep-alive" : "Connection: close");
  return lines;
}

// static
HttpClient::Code HttpClientAppleImpl::ConvertStatus(long status) {
  switch (status) {
    case 200:
    case 204:
    case 206:
    case 301:
    case 302:
    case 303:
    case 304:
    case 307:
    case 308:
    case 403:
    case 404:
    case 405:
    case 503:
      return static_cast<HttpClient::Code>(status);
    default:
      LOG(ERROR) << "Failed to convert status code:" << status;
      return HttpClient::kUnknown;
  }
}

// static
HttpClient::Code HttpClientAppleImpl::ConvertCurlError(int curl_code,
                                                       int os_errno) {
  switch (curl_code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpClient::kHostNotFound;
    case CURLE_COULDNT_CONNECT:
      if (os_errno == ENETUNREACH || os_errno == ENETDOWN)
        return HttpClient::kNotConnectedToNetwork;
      return HttpClient::kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpClient::kTimedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpClient::kConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return HttpClient::kSecureConnectionFailed;
    default:
      LOG(ERROR) << "Failed to convert status code:" << curl_code;
      return HttpClient::kUnknown;
  }
}

// static
std::string HttpClientAppleImpl::ReasonPhrase(long status) {
  struct Phrase {
    long status;
    const char* text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (const Phrase& p : kPhrases) {
    if (p.status == status)
      return p.text;
  }
  return std::string();
}

// static
int64_t HttpClientAppleImpl::RateLimitPauseMs(int32_t max_recv_speed,
                                              int64_t bytes,
                                              int64_t elapsed_ms) {
  if (max_recv_speed <= 0)
    return 0;
  if (elapsed_ms <= 0)
    elapsed_ms = 1;
  if (max_recv_speed / 1000 >= bytes / elapsed_ms)
    return 0;
  return std::max<int64_t>(0, bytes * 1000 / max_recv_speed - elapsed_ms);
}

}  // namespace mavel
