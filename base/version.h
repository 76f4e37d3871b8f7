// Version: a dotted version number such as "1.2.3", as a list of unsigned
// 32-bit components, comparable with trailing zeros ignored. The engine-base
// version number is computed from one. A plain value, usable on any thread.
#ifndef BASE_VERSION_H_
#define BASE_VERSION_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/strings/string_piece.h"

namespace mav_base {

class Version {
 public:
  // An invalid version.
  Version();
  // Parses "N(.N)*": decimal components without sign or spaces, the first
  // one without leading zeros. Anything else gives an invalid version.
  explicit Version(StringPiece version_str);

  Version(const Version&);
  Version& operator=(const Version&);
  ~Version();

  bool IsValid() const { return !components_.empty(); }

  // -1, 0 or 1 as this version is lower than, equal to or higher than
  // `other`; a missing component counts as 0, so 1.2 equals 1.2.0.
  int CompareTo(const Version& other) const;

  // Empty for an invalid version.
  const std::vector<uint32_t>& components() const { return components_; }

 private:
  std::vector<uint32_t> components_;
};

}  // namespace mav_base

#endif  // BASE_VERSION_H_
