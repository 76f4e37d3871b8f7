// Stand-in for NSError on Linux: a domain, a code and the three localized
// texts that callers fill and logs print. A plain value; copy it freely.
#ifndef SHIMS_FOUNDATION_NS_ERROR_H_
#define SHIMS_FOUNDATION_NS_ERROR_H_

#include <string>

namespace zy_shim {

// The platform's domain names.
extern const char NSCocoaErrorDomain[];
extern const char NSOSStatusErrorDomain[];

struct NSError {
  std::string domain;
  long code = 0;
  std::string localizedDescription;
  std::string localizedFailureReason;
  std::string localizedRecoverySuggestion;

  // What %@ prints: "Error Domain=<domain> Code=<code> "<description>"".
  std::string description() const;
};

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_ERROR_H_
