#include "sdk/live/player/reporter_white_list.h"

#include <ctype.h>
#include <errno.h>
#include <netdb.h>

#include <atomic>
#include <map>
#include <optional>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/post_task.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/task_traits.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/url_parser.h"

namespace mavel {
namespace live {
namespace {

std::atomic<IIriselConfigService*> g_config{nullptr};

IIriselConfigService* Config() {
  IIriselConfigService* config = g_config.load(std::memory_order_acquire);
  return config ? config : IIriselConfigService::GetInstance();
}

// The host cache and the lookup sequence; one per process, never destroyed,
// so a queued lookup holds it without a reference.
class WhiteListChecker : public Loggable {
 public:
  WhiteListChecker()
      : task_runner_(mav_base::CreateSequencedTaskRunner(
            {mav_base::ThreadPool(), mav_base::MayBlock()})) {}

  static WhiteListChecker* GetInstance() {
    static WhiteListChecker* const checker = new WhiteListChecker();
    return checker;
  }

  // An own host when any entry of the list occurs in it. A plain substring
  // search, as the service's list expects ("example" also matches
  // "example.evil"); an empty entry matches every host.
  static bool IsNorvaneHost(const std::string& host) {
    IIriselConfigService* config = Config();
    if (!config)
      return false;
    const std::vector<std::string> list = config->GetStringInfoList(
        IIriselConfigService::kDatareportDnsWhitelist);
    for (std::string entry : list) {
      for (char& c : entry)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (host.find(entry) != std::string::npos)
        return true;
    }
    return false;
  }

  // Empty when the host is not cached.
  std::optional<bool> Cached(const std::string& host) {
    mav_base::AutoLock hold(lock_);
    auto it = host_cache_.find(host);
    if (it == host_cache_.end())
      return std::nullopt;
    return it->second;
  }

  void SetHost(const std::string& host, bool reportable) {
    mav_base::AutoLock hold(lock_);
    host_cache_[host] = reportable;
  }

  // Without a thread pool (no runner) the host just stays refused.
  void PostQuery(const std::string& host) {
    if (!task_runner_)
      return;
    task_runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(&WhiteListChecker::QueryCname,
                                      mav_base::Unretained(this), host));
  }

  void SetResolver(HostAliasResolver resolver) {
    mav_base::AutoLock hold(lock_);
    resolver_ = std::move(resolver);
  }

  void Wait() {
    if (!task_runner_)
      return;
    mav_base::WaitableEvent done;
    task_runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(
                       [](mav_base::WaitableEvent* event) { event->Signal(); },
                       mav_base::Unretained(&done)));
    done.Wait();
  }

 private:
  void QueryCname(const std::string& host) {
    HostAliasResolver resolver;
    {
      mav_base::AutoLock hold(lock_);
      resolver = resolver_;
    }
    const std::vector<std::string> aliases =
        resolver ? resolver(host) : ReporterWhiteList::ResolveAliases(host);
    for (const std::string& alias : aliases) {
      if (IsNorvaneHost(alias)) {
        LOG(INFO) << ToString() << " Get cname:" << alias;
        SetHost(host, true);
        return;
      }
    }
  }

  mav_base::Lock lock_;
  std::map<std::string, bool> host_cache_;
  HostAliasResolver resolver_;
  const scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;
};

}  // namespace

// static
bool ReporterWhiteList::CheckUrl(const std::string& url) {
  WhiteListChecker* checker = WhiteListChecker::GetInstance();
  std::string lower = url;
  for (char& c : lower)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const URLParser::Result parsed = URLParser::Parse(lower);
  const std::string& host = parsed.host;
  if (host.empty())
    return false;
  // The cache is consulted first: a host once refused stays refused until
  // its lookup finds an own alias.
  if (std::optional<bool> cached = checker->Cached(host))
    return *cached;
  if (parsed.scheme == "webrtc")
    return true;
  if (WhiteListChecker::IsNorvaneHost(host))
    return true;
  for (const char* key : {"bizid", "zytime", "zysecret"}) {
    if (parsed.query_params.count(key))
      return true;
  }
  checker->SetHost(host, false);
  checker->PostQuery(host);
  return false;
}

// static
std::vector<std::string> ReporterWhiteList::ResolveAliases(
    const std::string& host) {
  std::vector<char> buffer(1024);
  hostent entry = {};
  hostent* result = nullptr;
  int error = 0;
  for (;;) {
    const int rc = gethostbyname_r(host.c_str(), &entry, buffer.data(),
                                   buffer.size(), &result, &error);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0)
      result = nullptr;
    break;
  }
  std::vector<std::string> aliases;
  if (!result)
    return aliases;
  for (char** alias = result->h_aliases; alias && *alias; ++alias)
    aliases.emplace_back(*alias);
  return aliases;
}

// static
void ReporterWhiteList::SetConfigForTesting(IIriselConfigService* config) {
  g_config.store(config, std::memory_order_release);
}

// static
void ReporterWhiteList::SetResolverForTesting(HostAliasResolver resolver) {
  WhiteListChecker::GetInstance()->SetResolver(std::move(resolver));
}

// static
void ReporterWhiteList::WaitForLookupsForTesting() {
  WhiteListChecker::GetInstance()->Wait();
}

}  // namespace live
}  // namespace mavel
