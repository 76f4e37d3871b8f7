// url TEXT: splits TEXT as a standard URL and prints one NAME=VALUE line per
// present component, in the order scheme, username, password, host, port,
// path, query, ref.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/kora-probe/net/net_commands.h"
#include "url/url_parse.h"

namespace kora_probe {

int RunUrl(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].size() > (1u << 20))
    return UsageError("url");
  const std::string& text = args[0];
  mavel_url::Parsed parsed;
  mavel_url::ParseStandardURL(text.data(), static_cast<int>(text.size()),
                              &parsed);
  const struct {
    const char* name;
    const mavel_url::Component& component;
  } kComponents[] = {
      {"scheme", parsed.scheme},     {"username", parsed.username},
      {"password", parsed.password}, {"host", parsed.host},
      {"port", parsed.port},         {"path", parsed.path},
      {"query", parsed.query},       {"ref", parsed.ref},
  };
  for (const auto& c : kComponents) {
    if (!c.component.is_valid())
      continue;
    printf("%s=%s\n", c.name,
           text.substr(static_cast<size_t>(c.component.begin),
                       static_cast<size_t>(c.component.len))
               .c_str());
  }
  return 0;
}

}  // namespace kora_probe
