/*
 * Rewrites proxy texts, resolves hosts, reads extension headers and encodes bytes for the rest of
 * the SIP layer. convertProxyToIp picks a host from the current configuration and hands it to
 * ReplaceHost, which gets the address from getIpByDomain. The one mutable global here is the
 * atomic lookup hook. Subscription events all go through LogEvent, while the pager handler does
 * nothing.
 */
#include "kora/sip/sip_helper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <atomic>
#include <exception>

#include "kora/config/workstation_config.h"
#include "kora/sip/sipx/log.h"
#include "nlohmann/json.hpp"

namespace kora {

namespace {

// Null selects the system's getaddrinfo. A substitute's result list is released with freeaddrinfo,
// so it must be allocated to suit that call.
std::atomic<SipHelper::AddressLookup> g_lookup{nullptr};

// Replaces every `host` in `proxy` by its address; false when it does not
// resolve.
bool ReplaceHost(std::string& proxy, const std::string& host) {
  const std::string ip = SipHelper::getIpByDomain(host);
  if (ip.empty())
    return false;
  KORA_SIP_LOG(kInfo, ":convertProxyToIp, proxyUrl = " + proxy +
                          " ,ip = " + ip);
  size_t pos = 0;
  // The search resumes behind the inserted address, so replaced text is not scanned again. With
  // the host found at 4 and a 9-character address, the next search starts at 13.
  while ((pos = proxy.find(host, pos)) != std::string::npos) {
    proxy.replace(pos, host.size(), ip);
    pos += ip.size();
  }
  return true;
}

bool IsHidden(const std::string& name) {
  for (const char* hidden : SipHelper::kHiddenHeaders) {
    if (name == hidden)
      return true;
  }
  return false;
}

// Events that carry no message pass null, and their line ends after the event name and its dash.
void LogEvent(const char* class_name,
              const char* event,
              const sipx::Message* message) {
  std::string line = std::string(": ") + class_name + " - " + event + " - ";
  if (message)
    line += message->brief();
  KORA_SIP_LOG(kInfo, line);
}

}  // namespace

const char* SipHelper::safeCString(const char* text) {
  return text ? text : "";
}

// Both ranges include their ends: 20000000 and 29999999 match, 30000000 does not. The upper range
// still fits in 32 unsigned bits.
bool SipHelper::isSingaporeSDK(uint32_t sdkAppId) {
  return (sdkAppId >= 20000000u && sdkAppId <= 29999999u) ||
         (sdkAppId >= 1720000000u && sdkAppId <= 1729999999u);
}

void SipHelper::SetAddressLookupForTesting(AddressLookup lookup) {
  g_lookup.store(lookup);
}

std::string SipHelper::getIpByDomain(const std::string& host) {
  AddressLookup lookup = g_lookup.load();
  if (!lookup)
    lookup = &getaddrinfo;
  struct addrinfo hints;
  // getaddrinfo expects the hint fields that are not set to be zero or null.
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the system from listing the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo* result = nullptr;
  std::string address;
  // An empty host skips the lookup and ends in the error line below with an empty result.
  if (!host.empty() &&
      lookup(host.c_str(), nullptr, &hints, &result) == 0) {
    for (struct addrinfo* ai = result; ai; ai = ai->ai_next) {
      // Family and length are checked before the cast, so sin_addr is read only from a complete
      // IPv4 entry. Unsuitable entries are passed over and the first one that converts wins.
      if (ai->ai_family != AF_INET || !ai->ai_addr ||
          ai->ai_addrlen < sizeof(struct sockaddr_in))
        continue;
      char text[INET_ADDRSTRLEN];
      const auto* in = reinterpret_cast<const struct sockaddr_in*>(ai->ai_addr);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) {
        address = text;
        break;
      }
    }
  }
  // Runs after the text was copied into `address`, since the entries belong to this list.
  if (result)
    freeaddrinfo(result);
  if (address.empty()) {
    KORA_SIP_LOG(kErr, "No interfaces matching " + host + " were found");
  } else {
    KORA_SIP_LOG(kInfo, "Local IP address for " + host + " is " + address);
  }
  return address;
}

std::string SipHelper::convertProxyToIp(std::string& proxy) {
  // Holding the shared pointer keeps this configuration, and the two references into it, alive
  // during the lookup even if another one becomes current.
  const std::shared_ptr<const WorkstationConfig> config =
      WorkstationConfig::Current();
  const std::string& production = config->sip_proxy_production;
  const std::string& debug = config->sip_proxy_debug;
  // The empty check matters because find() reports an empty string at position 0 of any text. Once
  // the production host matches, the debug host is not tried, even if the lookup fails; `proxy`
  // then stays as it was.
  if (!production.empty() && proxy.find(production) != std::string::npos) {
    ReplaceHost(proxy, production);
  } else if (!debug.empty() && proxy.find(debug) != std::string::npos) {
    ReplaceHost(proxy, debug);
  }
  return proxy;
}

// A header that is present but has no values gives the same empty text as a missing one;
// isHadUnknownHeaderByMsg tells the two apart.
std::string SipHelper::getUnknownHeaderByKey(const sipx::Message& message,
                                             const char* name) {
  if (!name)
    return std::string();
  const sipx::Message::ExtensionHeader* entry =
      message.findExtensionHeader(name);
  if (!entry || entry->values.empty())
    return std::string();
  return entry->values.front();
}

bool SipHelper::isHadUnknownHeaderByMsg(const sipx::Message& message,
                                        const char* name) {
  return name && message.findExtensionHeader(name);
}

std::string SipHelper::getUnknownHeaderJosnByMsg(
    const sipx::Message& message) {
  const auto& headers = message.extensionHeaders();
  if (headers.empty())
    return std::string();
  // Starts as JSON null and turns into an object at the first assignment, which is why "null"
  // comes out when every header is skipped. An entry whose name repeats replaces the earlier
  // value.
  nlohmann::json root;
  for (const sipx::Message::ExtensionHeader& entry : headers) {
    if (entry.values.empty() || entry.name.empty() || IsHidden(entry.name) ||
        entry.values.front().empty())
      continue;
    const std::string& value = entry.values.front();
    KORA_SIP_LOG(kInfo, ":getUnknownHeaderJosnByMsg, key = " + entry.name +
                            " ,value = " + value);
    try {
      // With exceptions off, text that is not JSON comes back as a discarded value and is stored
      // as a plain string: 42 becomes a number, abc becomes "abc".
      nlohmann::json parsed = nlohmann::json::parse(
          value, nullptr, /*allow_exceptions=*/false,
          /*ignore_comments=*/false);
      if (parsed.is_discarded())
        root[entry.name] = value;
      else
        root[entry.name] = std::move(parsed);
    } catch (const std::exception& e) {
      KORA_SIP_LOG(kErr, "key=" + entry.name + ", kValue=" + value +
                             ":getUnknownHeaderJosnByMsg json parse error " +
                             e.what());
    }
  }
  // dump() throws on a string that is not valid UTF-8. Such a value fails to parse above and is
  // stored raw, so a single one empties the whole result.
  try {
    return root.dump();
  } catch (const std::exception&) {
    KORA_SIP_LOG(kErr, ":getUnknownHeaderJosnByMsg FastWriter error ");
    return std::string();
  }
}

// Keeps the host verbatim inside the text, so a search for a configured host name, as in
// convertProxyToIp, can find it again.
std::string OutboundProxyFor(const std::string& host) {
  return "sip:" + host + ":35090 tcp";
}

std::string SipHelper::hexEncode(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps both digit indexes within 0 to 15 for bytes from 0x80 up: 0xaf gives
  // 10 and 15, hence "af".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0f];
  }
  return out;
}

void ClientSubscriptionLister::onUpdatePending(const sipx::Message& notify) {
  LogEvent("ClientSubscriptionLister", "onUpdatePending", &notify);
}
void ClientSubscriptionLister::onUpdateActive(const sipx::Message& notify) {
  LogEvent("ClientSubscriptionLister", "onUpdateActive", &notify);
}
void ClientSubscriptionLister::onUpdateExtension(const sipx::Message& notify) {
  LogEvent("ClientSubscriptionLister", "onUpdateExtension", &notify);
}
int ClientSubscriptionLister::onRequestRetry(const sipx::Message& message) {
  LogEvent("ClientSubscriptionLister", "onRequestRetry", &message);
  return 0;
}
void ClientSubscriptionLister::onTerminated(const sipx::Message& message) {
  LogEvent("ClientSubscriptionLister", "onTerminated", &message);
}
void ClientSubscriptionLister::onNewSubscription(const sipx::Message& notify) {
  LogEvent("ClientSubscriptionLister", "onNewSubscription", &notify);
}
void ClientSubscriptionLister::onReadyToSend(const sipx::Message& message) {
  LogEvent("ClientSubscriptionLister", "onReadyToSend", &message);
}
void ClientSubscriptionLister::onNotifyNotReceived() {
  LogEvent("ClientSubscriptionLister", "onNotifyNotReceived", nullptr);
}
void ClientSubscriptionLister::onFlowTerminated() {
  LogEvent("ClientSubscriptionLister", "onFlowTerminated", nullptr);
}

void ServerSubscriptionLister::onNewSubscription(
    const sipx::Message& subscribe) {
  LogEvent("ServerSubscriptionLister", "onNewSubscription", &subscribe);
}
void ServerSubscriptionLister::onNotifyAccepted(const sipx::Message& message) {
  LogEvent("ServerSubscriptionLister", "onNotifyAccepted", &message);
}
void ServerSubscriptionLister::onNotifyRejected(const sipx::Message& message) {
  LogEvent("ServerSubscriptionLister", "onNotifyRejected", &message);
}
void ServerSubscriptionLister::onTerminated() {
  LogEvent("ServerSubscriptionLister", "onTerminated", nullptr);
}
void ServerSubscriptionLister::onReadyToSend(const sipx::Message& message) {
  LogEvent("ServerSubscriptionLister", "onReadyToSend", &message);
}
void ServerSubscriptionLister::onError(const sipx::Message& message) {
  LogEvent("ServerSubscriptionLister", "onError", &message);
}
void ServerSubscriptionLister::onExpiredByClient(const sipx::Message& notify) {
  LogEvent("ServerSubscriptionLister", "onExpiredByClient", &notify);
}
void ServerSubscriptionLister::onExpired(const sipx::Message& notify) {
  LogEvent("ServerSubscriptionLister", "onExpired", &notify);
}
void ServerSubscriptionLister::onFlowTerminated() {
  LogEvent("ServerSubscriptionLister", "onFlowTerminated", nullptr);
}

// Unlike the subscription handlers, this one leaves no log line.
void ServerPagerMessageListener::onMessageArrived(const sipx::Message&) {}

}  // namespace kora
