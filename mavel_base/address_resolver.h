// AddressResolver: host names to IP addresses through the system resolver.
// Blocking and stateless; runs on the caller's thread (the NTP thread, a
// channel's thread, a signalling runner).
#ifndef MAVEL_BASE_ADDRESS_RESOLVER_H_
#define MAVEL_BASE_ADDRESS_RESOLVER_H_

#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "net/base/ip_address.h"

namespace mavel {

class AddressResolver {
 public:
  using AddressList = std::vector<mav_net::IPAddress>;

  AddressResolver() = delete;

  // The addresses of `host` in the resolver's order, repeats included (one
  // per answer); empty when the name does not resolve. A numeric literal
  // resolves to itself.
  static AddressList Resolve(const std::string& host);

  // Resolves every name in order and runs `done` before returning, once,
  // with each address kept at its first appearance. Names that do not
  // resolve add nothing.
  static void Resolve(const std::vector<std::string>& hosts,
                      mav_base::OnceCallback<void(const AddressList&)> done);
};

}  // namespace mavel

#endif  // MAVEL_BASE_ADDRESS_RESOLVER_H_
