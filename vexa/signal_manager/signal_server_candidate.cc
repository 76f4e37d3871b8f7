/*
 * Keeps the primary and secondary servers to try and decides which comes next. Appending fills the
 * lists; asking for the next candidate marks an entry as tried and puts a copy on the matching
 * requesting list, whose length caps the requests in flight. Removing an endpoint from that list
 * frees its place. Tried and unreachable marks last until Reset.
 */
#include "vexa/signal_manager.h"

#include <algorithm>

#include "net/socket/local_ip_stack_detect.h"
#include "vexa/signal_manager/signal_manager_common.h"

namespace vexa {

using namespace signal_manager_internal;

SignalManager::SignalServerCandidate::SignalServerCandidate() = default;

SignalManager::SignalServerCandidate::~SignalServerCandidate() = default;

void SignalManager::SignalServerCandidate::AppendCandidates(
    std::vector<ServerCandidate>* list,
    const std::vector<ServerCandidate>& add) {
  for (const ServerCandidate& c : add) {
    // Endpoint and protocol both count, so one endpoint over UDP and TCP makes two entries. A
    // known entry keeps its tried and reachable marks.
    const bool known =
        std::any_of(list->begin(), list->end(), [&c](const ServerCandidate& o) {
          return o.endpoint == c.endpoint && o.protocol == c.protocol;
        });
    if (!known)
      list->push_back(c);
  }
  // The whole list is sorted again, and stably, so arrival order holds within each family: v4 A,
  // v6 B, v4 C, v6 D becomes B, D, A, C. local_ip_stack must be set before appending to have this
  // effect.
  if (local_ip_stack == mav_net::kLocalIPStackIPv6) {
    std::stable_sort(list->begin(), list->end(),
                     [](const ServerCandidate& a, const ServerCandidate& b) {
                       return a.endpoint.address().IsIPv6() &&
                              !b.endpoint.address().IsIPv6();
                     });
  }
}

void SignalManager::SignalServerCandidate::AppendToPrimaryCandidate(
    const std::vector<ServerCandidate>& add) {
  AppendCandidates(&primary, add);
}

void SignalManager::SignalServerCandidate::AppendToSecondaryCandidate(
    const std::vector<ServerCandidate>& add) {
  AppendCandidates(&secondary, add);
}

SignalManager::ServerCandidate
SignalManager::SignalServerCandidate::GetNextCandidate(
    std::vector<ServerCandidate>* list,
    std::list<ServerCandidate>* requesting,
    size_t limit) {
  // Checked before any entry is marked, so a call refused by the limit uses up no candidate. The
  // default candidate returned stands for both "limit reached" and "none left".
  if (requesting->size() >= limit)
    return ServerCandidate();
  for (ServerCandidate& c : *list) {
    if (c.reachable && !c.tried) {
      c.tried = true;
      requesting->push_back(c);
      return c;
    }
  }
  return ServerCandidate();
}

SignalManager::ServerCandidate
SignalManager::SignalServerCandidate::GetNextPrimaryCandidate() {
  // With two primaries in flight, a third call gets the default candidate until one is removed
  // from the requesting list.
  return GetNextCandidate(&primary, &requesting_primary, 2);
}

SignalManager::ServerCandidate
SignalManager::SignalServerCandidate::GetNextSecondaryCandidate() {
  return GetNextCandidate(&secondary, &requesting_secondary, 1);
}

namespace {
bool RemoveFirst(std::list<SignalManager::ServerCandidate>* list,
                 const mav_net::IPEndPoint& e) {
  for (auto it = list->begin(); it != list->end(); ++it) {
    // Protocol is ignored, so if an endpoint is in flight under two protocols, one call removes
    // just the earlier entry.
    if (it->endpoint == e) {
      list->erase(it);
      return true;
    }
  }
  return false;
}
}  // namespace

bool SignalManager::SignalServerCandidate::RemoveRequestingPrimaryCandidate(
    const mav_net::IPEndPoint& e) {
  return RemoveFirst(&requesting_primary, e);
}

bool SignalManager::SignalServerCandidate::RemoveRequestingSecondaryCandidate(
    const mav_net::IPEndPoint& e) {
  return RemoveFirst(&requesting_secondary, e);
}

// Also changes state: it marks the endpoint's entries unreachable before answering. With A and B
// listed, failing A gives false and then failing B gives true. An empty list gives true.
bool SignalManager::SignalServerCandidate::IsAllPrimaryCandidateUnreachable(
    const mav_net::IPEndPoint& e) {
  bool any_reachable = false;
  for (ServerCandidate& c : primary) {
    if (c.endpoint == e)
      c.reachable = false;
    any_reachable |= c.reachable;
  }
  return !any_reachable;
}

bool SignalManager::SignalServerCandidate::IsValidAddress(
    const mav_net::IPEndPoint& e) const {
  auto matches = [&e](const ServerCandidate& c) {
    // Besides exact matches, a listed server's address is accepted on either of the two config
    // ports.
    return c.endpoint == e ||
           (c.endpoint.address() == e.address() &&
            (e.port() == kConfigPortUdp || e.port() == kConfigPortTcp));
  };
  return std::any_of(primary.begin(), primary.end(), matches) ||
         std::any_of(secondary.begin(), secondary.end(), matches);
}

uint8_t SignalManager::SignalServerCandidate::GetAddressProtocol(
    const mav_net::IPEndPoint& e) const {
  for (const ServerCandidate& c : primary) {
    if (c.endpoint == e)
      return c.protocol;
  }
  for (const ServerCandidate& c : secondary) {
    if (c.endpoint == e)
      return c.protocol;
  }
  // An unknown endpoint also yields UDP, so this answer does not show that the endpoint is listed.
  return kTransportProtocolUdp;
}

bool SignalManager::SignalServerCandidate::IsValidCandidateServers(
    const ServerCandidate& c) const {
  auto same = [&c](const ServerCandidate& o) {
    // Compares endpoints alone, without the protocol and without the config-port allowance of
    // IsValidAddress.
    return o.endpoint == c.endpoint;
  };
  return std::any_of(primary.begin(), primary.end(), same) ||
         std::any_of(secondary.begin(), secondary.end(), same);
}

void SignalManager::SignalServerCandidate::Reset() {
  primary.clear();
  secondary.clear();
  requesting_primary.clear();
  requesting_secondary.clear();
  local_ip_stack = 0;
}

}  // namespace vexa
