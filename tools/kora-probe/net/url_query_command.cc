// url-query QUERY: walks QUERY (the part after "?") and prints one KEY=VALUE
// line per pair.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/kora-probe/net/net_commands.h"
#include "url/url_parse.h"

namespace kora_probe {

int RunUrlQuery(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].size() > (1u << 20))
    return UsageError("url-query");
  const std::string& text = args[0];
  mavel_url::Component query(0, static_cast<int>(text.size()));
  mavel_url::Component key;
  mavel_url::Component value;
  while (mavel_url::ExtractQueryKeyValue(text.data(), &query, &key, &value)) {
    printf("%s=%s\n",
           text.substr(static_cast<size_t>(key.begin),
                       static_cast<size_t>(key.len))
               .c_str(),
           text.substr(static_cast<size_t>(value.begin),
                       static_cast<size_t>(value.len))
               .c_str());
  }
  return 0;
}

}  // namespace kora_probe
