#include "mavel_base/cdn_config/cdn_config_dec_key.h"

#include <stdlib.h>

namespace mavel {
namespace cdn {

std::string CdnConfigDecKey() {
  const char* key = getenv(kCdnConfigDecKeyVariable);
  return key ? std::string(key) : std::string();
}

}  // namespace cdn
}  // namespace mavel
