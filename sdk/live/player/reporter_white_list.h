// ReporterWhiteList: whether the playback of a play URL may be reported to
// the service. A URL passes on its scheme, on a host of the service's own
// (directly or through an alias found by a background name lookup), or on
// one of three query keys. No state of its own: one process-wide checker
// behind it caches the hosts and runs the lookups on its own sequence.
// CheckUrl may be called on any thread.
#ifndef SDK_LIVE_PLAYER_REPORTER_WHITE_LIST_H_
#define SDK_LIVE_PLAYER_REPORTER_WHITE_LIST_H_

#include <functional>
#include <string>
#include <vector>

namespace mavel {
class IIriselConfigService;

namespace live {

// Host to the alias names of its lookup answer, in order; empty when there
// is no answer. Blocking; runs on the checker's sequence only.
using HostAliasResolver =
    std::function<std::vector<std::string>(const std::string& host)>;

class ReporterWhiteList {
 public:
  ReporterWhiteList() = delete;

  static bool CheckUrl(const std::string& url);

  // The platform's resolver: the aliases of the host's entry, with a buffer
  // of its own (the non-reentrant lookup shares one static answer with
  // every other thread of the process).
  static std::vector<std::string> ResolveAliases(const std::string& host);

  // For tools and tests. The configuration that holds the own-host list
  // (null: the process's service; not owned) and the resolver the lookups
  // use (empty: ResolveAliases). May be set at any time; lookups already
  // queued use the resolver current when they run.
  static void SetConfigForTesting(IIriselConfigService* config);
  static void SetResolverForTesting(HostAliasResolver resolver);
  // Returns once the lookups queued before the call have run.
  static void WaitForLookupsForTesting();
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_REPORTER_WHITE_LIST_H_
