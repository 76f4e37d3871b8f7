#include "sdk/live/common/net/ipv6_url_fetcher.h"

#include <strings.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/post_task.h"
#include "base/time/time.h"
#include "net/base/ip_address.h"
#include "net/socket/local_ip_stack_detect.h"
#include "sdk/live/common/url_parser.h"

#define FETCH_LOG(severity) LOG(severity) << ToString() << " "

namespace mavel {
namespace live {

IPv6URLFetcher::IPv6URLFetcher(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> reply_runner,
    Environment env)
    : client_(client),
      reply_runner_(std::move(reply_runner)),
      env_(std::move(env)) {
  if (!env_.detect_stack)
    env_.detect_stack = [] { return mav_net::LocalIPStackDetect(); };
  if (!env_.resolve) {
    env_.resolve = [](const std::string& host) {
      return AddressResolver::Resolve(host);
    };
  }
  if (!env_.worker_runner) {
    env_.worker_runner = mav_base::CreateSequencedTaskRunner(
        {mav_base::ThreadPool(), mav_base::MayBlock()});
  }
}

IPv6URLFetcher::~IPv6URLFetcher() {
  weak_factory_.InvalidateWeakPtrs();
  if (!env_.worker_runner)
    return;
  mav_base::WaitableEvent done;
  if (env_.worker_runner->PostTask(FROM_HERE,
                                   mav_base::BindOnce(
                                       [](mav_base::WaitableEvent* done) {
                                         LOG(INFO) << "Quif fetch finish";
                                         done->Signal();
                                       },
                                       &done))) {
    done.Wait();
  }
}

bool IPv6URLFetcher::Fetch(const std::string& url) {
  if (url.empty())
    return false;
  if (url.size() >= 5 && strncasecmp(url.c_str(), "https", 5) == 0) {
    FETCH_LOG(INFO) << "Ignore fetch when https protocol.";
    return false;
  }
  std::string host = URLParser::Parse(url).host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  mav_net::IPAddress literal;
  if (literal.AssignFromIPLiteral(host)) {
    FETCH_LOG(INFO) << "Ignore fetch when host is ip.";
    return false;
  }
  if (fetching_) {
    FETCH_LOG(WARNING) << "Already fetching, abort this operation.";
    return false;
  }
  const int stack = env_.detect_stack();
  if (stack != mav_net::kLocalIPStackDual) {
    FETCH_LOG(INFO) << "Ignore fetch in IPv4Only or IPv6Only stack. stack:"
                    << stack;
    return false;
  }
  if (!env_.worker_runner) {
    FETCH_LOG(WARNING) << "No worker sequence for the lookup.";
    return false;
  }
  FETCH_LOG(INFO) << "Fetch url:" << url;
  fetching_ = true;
  ++generation_;
  timeout_task_.Reset(mav_base::BindOnce(&IPv6URLFetcher::HandleFetchTimeout,
                                         weak_factory_.GetWeakPtr()));
  reply_runner_->PostDelayedTask(
      FROM_HERE, timeout_task_.callback(),
      mav_base::TimeDelta::FromMilliseconds(kTimeoutMs));
  // The lookup only reads `env_`, which lives until the destructor has
  // waited for the worker sequence.
  env_.worker_runner->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&IPv6URLFetcher::DoFetch, mav_base::Unretained(this),
                         weak_factory_.GetWeakPtr(), generation_, url));
  return true;
}

void IPv6URLFetcher::DoFetch(mav_base::WeakPtr<IPv6URLFetcher> weak,
                             uint64_t generation,
                             const std::string& url) {
  const URLParser::Result parsed = URLParser::Parse(url);
  const AddressResolver::AddressList addresses = env_.resolve(parsed.host);
  FETCH_LOG(INFO) << "Fetch finish. host:" << parsed.host
                  << " size:" << addresses.size();
  FetchResult result;
  for (const mav_net::IPAddress& address : addresses) {
    if (address.IsIPv6()) {
      result.success = true;
      result.url = parsed.scheme + "://[" + address.ToString() + "]/" +
                   parsed.host + parsed.path;
      break;
    }
  }
  FETCH_LOG(INFO) << "Fetch finish. result:" << result.success
                  << " url:" << result.url;
  // The weak pointer is only checked on the reply runner.
  reply_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&IPv6URLFetcher::HandleFetchResult,
                                    std::move(weak), generation, result));
}

void IPv6URLFetcher::HandleFetchResult(uint64_t generation,
                                       FetchResult result) {
  if (generation != generation_)
    return;
  timeout_task_.Cancel();
  fetching_ = false;
  client_->OnFetchFinish(result);
}

void IPv6URLFetcher::HandleFetchTimeout() {
  ++generation_;
  fetching_ = false;
  client_->OnFetchFinish(FetchResult());
}

void IPv6URLFetcher::Abort() {
  ++generation_;
  fetching_ = false;
  timeout_task_.Cancel();
  FETCH_LOG(INFO) << "Abort";
}

}  // namespace live
}  // namespace mavel
