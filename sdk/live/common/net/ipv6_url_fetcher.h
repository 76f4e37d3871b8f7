// IPv6URLFetcher: for a plain-HTTP stream URL whose host is a name,
// resolves the name and rewrites the URL to go to an IPv6 address of it
// ("http://[addr]/host/path"), on a device with both IP stacks, giving up
// after one second.
//
// Fetch, Abort, the result and the time-out run on the reply runner; only
// the blocking resolution runs on a worker sequence. The destructor waits
// until a resolution under way has finished. The client outlives the
// fetcher.
#ifndef SDK_LIVE_COMMON_NET_IPV6_URL_FETCHER_H_
#define SDK_LIVE_COMMON_NET_IPV6_URL_FETCHER_H_

#include <stdint.h>

#include <functional>
#include <string>

#include "base/functional/cancelable_callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/address_resolver.h"
#include "sdk/live/common/live_defines.h"

namespace mavel {
namespace live {

class IPv6URLFetcher : public Loggable {
 public:
  struct FetchResult {
    bool success = false;
    std::string url;
  };

  class Client {
   public:
    virtual void OnFetchFinish(const FetchResult& result) = 0;
    virtual ~Client() = default;
  };

  // The stack detection and the resolver, replaceable by tests.
  struct Environment {
    std::function<int()> detect_stack;
    std::function<AddressResolver::AddressList(const std::string&)> resolve;
    // Null: a sequence of the worker pool.
    scoped_refptr<mav_base::SequencedTaskRunner> worker_runner;
  };

  static constexpr int64_t kTimeoutMs = 1000;

  IPv6URLFetcher(Client* client,
                 scoped_refptr<mav_base::SequencedTaskRunner> reply_runner,
                 Environment env = {});
  ~IPv6URLFetcher() override;

  // Whether a fetch was started; the client then gets exactly one
  // OnFetchFinish.
  bool Fetch(const std::string& url);
  void Abort();
  bool fetching() const { return fetching_; }

 private:
  void DoFetch(mav_base::WeakPtr<IPv6URLFetcher> weak,
               uint64_t generation,
               const std::string& url);
  void HandleFetchResult(uint64_t generation, FetchResult result);
  void HandleFetchTimeout();

  Client* const client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> reply_runner_;
  Environment env_;
  bool fetching_ = false;
  uint64_t generation_ = 0;
  mav_base::CancelableOnceClosure timeout_task_;
  mav_base::WeakPtrFactory<IPv6URLFetcher> weak_factory_{this};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_IPV6_URL_FETCHER_H_
