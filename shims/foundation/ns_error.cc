#include "shims/foundation/ns_error.h"

namespace zy_shim {

const char NSCocoaErrorDomain[] = "NSCocoaErrorDomain";
const char NSOSStatusErrorDomain[] = "NSOSStatusErrorDomain";

std::string NSError::description() const {
  std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code);
  if (!localizedDescription.empty())
    text += " \"" + localizedDescription + "\"";
  return text;
}

}  // namespace zy_shim
