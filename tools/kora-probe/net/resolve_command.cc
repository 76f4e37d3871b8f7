// resolve [--list] NAME...: prints "address=A" per address the resolver
// gives for each name in turn (repeats kept), or with --list the list form
// (each address once), then "addresses=N".
#include <stdio.h>

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "mavel_base/address_resolver.h"
#include "tools/kora-probe/net/net_commands.h"

namespace kora_probe {

int RunResolve(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  bool list = false;
  for (const std::string& arg : args) {
    if (arg == "--list")
      list = true;
    else
      names.push_back(arg);
  }
  if (names.empty())
    return UsageError("resolve");
  mavel::AddressResolver::AddressList addresses;
  if (list) {
    mavel::AddressResolver::Resolve(
        names, mav_base::BindOnce(
                   [](mavel::AddressResolver::AddressList* out,
                      const mavel::AddressResolver::AddressList& result) {
                     *out = result;
                   },
                   &addresses));
  } else {
    for (const std::string& name : names) {
      for (const auto& a : mavel::AddressResolver::Resolve(name))
        addresses.push_back(a);
    }
  }
  for (const auto& a : addresses)
    printf("address=%s\n", a.ToString().c_str());
  printf("addresses=%zu\n", addresses.size());
  return addresses.empty() ? 1 : 0;
}

}  // namespace kora_probe
