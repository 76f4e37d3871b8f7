/*
 * Serves queued back-end requests one at a time on a worker thread, and offers the same build,
 * stamp and post steps to direct callers. AddTask fills the queue, and thread() takes the front
 * request, posts it and then runs its completion. The loop stops at the first empty queue, so a
 * request must be queued before the thread starts.
 */
#include "kora/core/internal_request.h"

#include "kora/core/http_client_base.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/random.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {

namespace {

// The worker whose thread this is, for the life of its loop.
thread_local InternalRequest* t_current = nullptr;

}  // namespace

InternalRequest::InternalRequest() = default;

// The thread uses this object's queue and mutex, so it has to be finished before they are
// destroyed.
InternalRequest::~InternalRequest() {
  shutdown();
  join();
}

void InternalRequest::AddTask(const KoraReqRespInfo& task) {
  if (isShutdown()) {
    ZyLogger::getInstance()->reportError(": addTask, had shutdown");
    KORA_APP_LOG(kErr, ": addTask, had shutdown");
  }
  std::lock_guard<std::mutex> hold(mutex_);
  threadNeedDoList_.push_back(task);
}

std::string InternalRequest::UrlFor(const std::string& path) {
  if (path.find("http") != std::string::npos)
    return path;
  return KoraSettingImpl::getShareInstance()->getKoraApiUrl() + path;
}

KoraResponse InternalRequest::PostJsonSync(
    const std::string& path,
    const std::vector<std::string>& headers,
    nlohmann::json body) {
  HttpClientBase client;
  if (!headers.empty())
    client.setHeaders(headers);
  const std::string url = UrlFor(path);

  const std::string nonce = sipx::Random::getCryptoRandomHex(16);
  // Anything but an object is replaced by an empty one, because the stamps below need keys.
  if (!body.is_object())
    body = nlohmann::json::object();
  body["nonce"] = nonce;
  body["requestId"] = nonce;

  std::string text;
  // dump() throws on strings that are not valid UTF-8; the request is then posted with an empty
  // body.
  try {
    text = body.dump();
  } catch (const nlohmann::json::exception& e) {
    const std::string line =
        "post function " + path + ", json dump errror," + e.what();
    ZyLogger::getInstance()->reportError(line);
    KORA_APP_LOG(kErr, line);
    text.clear();
  }
  return KoraResponse::FromHttp(client.PostJsonSync(url, text));
}

InternalRequest* InternalRequest::Current() {
  return t_current;
}

void InternalRequest::thread() {
  t_current = this;
  while (!isShutdown()) {
    std::function<void(const KoraResponse&)> callback;
    KoraResponse response;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Looked at after the completion: it may have queued a request here.
      if (threadNeedDoList_.empty()) {
        KORA_APP_LOG(kStack, ":thread threadNeedDoList_ is empty shutdown");
        shutdown();
        break;
      }
      const KoraReqRespInfo task = threadNeedDoList_.front();
      response = PostJsonSync(task.path, task.headers, task.body);
      callback = task.callback;
      threadNeedDoList_.pop_front();
    }
    // Runs with the mutex released, so a completion can call AddTask on this worker without
    // deadlock.
    if (callback)
      callback(response);
  }
  t_current = nullptr;
}

}  // namespace kora
