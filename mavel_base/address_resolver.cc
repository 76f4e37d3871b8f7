#include "mavel_base/address_resolver.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace mavel {

AddressResolver::AddressList AddressResolver::Resolve(const std::string& host) {
  AddressList addresses;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* result = nullptr;
  const int rv = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (rv != 0) {
    LOG(ERROR) << "error in AddressResolver: " << gai_strerror(rv);
    return addresses;
  }
  for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
    char text[NI_MAXHOST];
    const int name_rv = getnameinfo(ai->ai_addr, ai->ai_addrlen, text,
                                    sizeof(text), nullptr, 0, NI_NUMERICHOST);
    if (name_rv != 0) {
      LOG(ERROR) << "error in AddressResolver: " << gai_strerror(name_rv);
      continue;
    }
    mav_net::IPAddress address;
    if (address.AssignFromIPLiteral(text))
      addresses.push_back(address);
  }
  freeaddrinfo(result);
  return addresses;
}

void AddressResolver::Resolve(
    const std::vector<std::string>& hosts,
    mav_base::OnceCallback<void(const AddressList&)> done) {
  AddressList unique;
  for (const std::string& host : hosts) {
    for (const mav_net::IPAddress& address : Resolve(host)) {
      if (std::find(unique.begin(), unique.end(), address) == unique.end())
        unique.push_back(address);
    }
  }
  std::move(done).Run(unique);
}

}  // namespace mavel
