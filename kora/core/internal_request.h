// InternalRequest: a worker thread with a queue of back-end requests. For
// each it builds the URL, stamps the document with a fresh "nonce" and
// "requestId", posts it and calls the request's completion on the worker
// thread; it shuts itself down once the queue is empty after a completion
// (a completion may queue a further request on its own worker). `mutex_`
// guards the queue and is held from taking a request until it is removed
// (the POST included), and released before the completion runs.
// PostJsonSync may also be called directly on any thread.
#ifndef KORA_CORE_INTERNAL_REQUEST_H_
#define KORA_CORE_INTERNAL_REQUEST_H_

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "kora/core/kora_response.h"
#include "kora/sip/sipx/thread_if.h"
#include "nlohmann/json.hpp"

namespace kora {

struct KoraReqRespInfo {
  // Appended to the API URL, or the whole URL when it holds "http".
  std::string path;
  nlohmann::json body = nlohmann::json::object();
  std::vector<std::string> headers;
  std::function<void(const KoraResponse&)> callback;
};

class InternalRequest : public sipx::ThreadIf {
 public:
  InternalRequest();
  ~InternalRequest() override;

  // Appends a request; a shut-down worker reports it and never serves it.
  void AddTask(const KoraReqRespInfo& task);

  // The worker whose thread calls, or null (any thread).
  static InternalRequest* Current();

  // Builds, stamps, posts and parses one request on the calling thread.
  KoraResponse PostJsonSync(const std::string& path,
                            const std::vector<std::string>& headers,
                            nlohmann::json body);

  // The URL of `path`: itself when it holds "http", else the API URL
  // followed by it.
  static std::string UrlFor(const std::string& path);

 protected:
  void thread() override;

 private:
  std::mutex mutex_;
  std::list<KoraReqRespInfo> threadNeedDoList_;  // Guarded by mutex_.
};

}  // namespace kora

#endif  // KORA_CORE_INTERNAL_REQUEST_H_
