// SipHelper: static helpers that the user agent and the workstation core
// share: a null-safe text, the region rule of application ids, the IPv4
// address of a host, the replacement of a known proxy host by its address,
// look-ups of a SIP message's extension headers, those headers as JSON for
// the app, and hexadecimal text. No state; any thread (the lookup hook is
// for tests and set before the code under test runs).
//
// The subscription and pager handlers below only log; the user agent
// installs none of them.
#ifndef KORA_SIP_SIP_HELPER_H_
#define KORA_SIP_SIP_HELPER_H_

#include <netdb.h>
#include <stdint.h>

#include <string>

#include "kora/sip/sipx/message.h"

namespace kora {

class SipHelper {
 public:
  // The system's getaddrinfo or a stand-in (the SIP stack's own resolver
  // ignores the hosts file, so the helper asks the system).
  using AddressLookup = int (*)(const char* node,
                                const char* service,
                                const struct addrinfo* hints,
                                struct addrinfo** result);
  // Header names kept out of the JSON of getUnknownHeaderJosnByMsg.
  static constexpr const char* kHiddenHeaders[] = {
      "X-Vexa-USERSIG", "X-Vexa-PRIVATEMAPKEY", "X-Vexa-USERID"};

  static const char* safeCString(const char* text);
  static bool isSingaporeSDK(uint32_t sdkAppId);

  // The host's first IPv4 address as dotted text, or "" (with an error
  // line).
  static std::string getIpByDomain(const std::string& host);
  // Replaces the production proxy's host (else the debug proxy's host) in
  // `proxy` by its address when it resolves; returns the text as it now is.
  static std::string convertProxyToIp(std::string& proxy);

  // First value of the extension header named exactly `name` (case counts),
  // or "".
  static std::string getUnknownHeaderByKey(const sipx::Message& message,
                                           const char* name);
  static bool isHadUnknownHeaderByMsg(const sipx::Message& message,
                                      const char* name);
  // The extension headers (first values) as compact JSON, keys in byte
  // order: values that are JSON stay JSON, others become strings; the room
  // credentials are left out. "" without extension headers or when the
  // text cannot be written (invalid UTF-8); "null" when nothing was kept.
  static std::string getUnknownHeaderJosnByMsg(const sipx::Message& message);
  // Two lower-case hexadecimal digits per byte.
  static std::string hexEncode(const std::string& bytes);

  // Tests only: the lookup getIpByDomain uses; null restores getaddrinfo.
  static void SetAddressLookupForTesting(AddressLookup lookup);
};

// The client-subscription events of the stack, each only logged.
class ClientSubscriptionLister {
 public:
  void onUpdatePending(const sipx::Message& notify);
  void onUpdateActive(const sipx::Message& notify);
  void onUpdateExtension(const sipx::Message& notify);
  int onRequestRetry(const sipx::Message& message);
  void onTerminated(const sipx::Message& message);
  void onNewSubscription(const sipx::Message& notify);
  void onReadyToSend(const sipx::Message& message);
  void onNotifyNotReceived();
  void onFlowTerminated();
};

// The server-subscription events of the stack, each only logged.
class ServerSubscriptionLister {
 public:
  void onNewSubscription(const sipx::Message& subscribe);
  void onNotifyAccepted(const sipx::Message& message);
  void onNotifyRejected(const sipx::Message& message);
  void onTerminated();
  void onReadyToSend(const sipx::Message& message);
  void onError(const sipx::Message& message);
  void onExpiredByClient(const sipx::Message& notify);
  void onExpired(const sipx::Message& notify);
  void onFlowTerminated();
};

// The outbound proxy text of a proxy host: "sip:" + host + ":35090 tcp".
std::string OutboundProxyFor(const std::string& host);

// An arriving out-of-dialog MESSAGE: nothing is done.
class ServerPagerMessageListener {
 public:
  void onMessageArrived(const sipx::Message& message);
};

}  // namespace kora

#endif  // KORA_SIP_SIP_HELPER_H_
