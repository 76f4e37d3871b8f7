/*
 * Turns dotted text into a list of unsigned components and orders two such lists. Parsing is all
 * or nothing: one bad piece leaves the version with no components, which is what IsValid() tests.
 * Comparison reads the components alone and doesn't check validity.
 */
#include "base/version.h"

#include <stddef.h>

#include <algorithm>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace mav_base {

namespace {

bool ParseVersionNumbers(StringPiece version_str,
                         std::vector<uint32_t>* parsed) {
  // Empty pieces and spaces are kept so that "1..2" or "1. 2" reaches the number parser and fails
  // there.
  const std::vector<std::string> pieces =
      SplitString(version_str, ".", KEEP_WHITESPACE, SPLIT_WANT_ALL);
  if (pieces.empty())
    return false;

  std::vector<uint32_t> numbers;
  numbers.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    if (!piece.empty() && piece[0] == '+')
      return false;
    unsigned value = 0;
    if (!StringToUint(piece, &value))
      return false;
    // "01.2" is refused, "1.02" is not.
    if (i == 0 && NumberToString(value) != piece)
      return false;
    numbers.push_back(static_cast<uint32_t>(value));
  }
  // Reached once every piece has parsed, so a failure leaves the caller's vector untouched.
  parsed->swap(numbers);
  return true;
}

}  // namespace

Version::Version() = default;

Version::Version(StringPiece version_str) {
  std::vector<uint32_t> parsed;
  if (ParseVersionNumbers(version_str, &parsed))
    components_.swap(parsed);
}

Version::Version(const Version&) = default;
Version& Version::operator=(const Version&) = default;
Version::~Version() = default;

// An invalid version has no components and so compares equal to "0.0".
int Version::CompareTo(const Version& other) const {
  const std::vector<uint32_t>& mine = components_;
  const std::vector<uint32_t>& theirs = other.components_;
  const size_t common = std::min(mine.size(), theirs.size());
  for (size_t i = 0; i < common; ++i) {
    if (mine[i] > theirs[i])
      return 1;
    if (mine[i] < theirs[i])
      return -1;
  }
  // Only a non-zero extra component makes the longer version higher.
  for (size_t i = common; i < mine.size(); ++i) {
    if (mine[i] != 0)
      return 1;
  }
  for (size_t i = common; i < theirs.size(); ++i) {
    if (theirs[i] != 0)
      return -1;
  }
  return 0;
}

}  // namespace mav_base
