/*
 * Byte searches over string views, each giving an index into the view or npos, plus stream output
 * for a view. A set of one byte takes a plain scan, while a larger set is first turned into a
 * table indexed by byte value, so a byte of the text costs one lookup however large the set is.
 * Nothing is allocated by the searches and no state outlives a call.
 */
#include "base/strings/string_piece.h"

#include <algorithm>
#include <ostream>

namespace mav_base {

namespace {

constexpr size_t npos = StringPiece::npos;

// table[b] is true for every byte b of `set`. Lives on the caller's stack.
void BuildLookupTable(const StringPiece& set, bool* table) {
  // The cast keeps bytes from 0x80 up from becoming negative indices where char is signed. The
  // table must have 256 entries, all false on entry.
  for (char c : set)
    table[static_cast<unsigned char>(c)] = true;
}

}  // namespace

std::ostream& operator<<(std::ostream& o, const StringPiece& piece) {
  o.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  return o;
}

namespace internal {

size_t find(const StringPiece& self, const StringPiece& s, size_t pos) {
  if (pos > self.size())
    return npos;
  const char* result =
      std::search(self.begin() + pos, self.end(), s.begin(), s.end());
  const size_t xpos = static_cast<size_t>(result - self.begin());
  // An absent s makes std::search return the end, so xpos is the size and adding s.size() exceeds
  // it. An empty s matches at pos itself, even when pos equals the size.
  return xpos + s.size() <= self.size() ? xpos : npos;
}

size_t find(const StringPiece& self, char c, size_t pos) {
  if (pos >= self.size())
    return npos;
  const char* result = std::find(self.begin() + pos, self.end(), c);
  return result != self.end() ? static_cast<size_t>(result - self.begin())
                              : npos;
}

size_t rfind(const StringPiece& self, char c, size_t pos) {
  if (self.size() == 0)
    return npos;
  // pos may be npos, so it is lowered to the last index; the empty view is turned away first
  // because size() - 1 would wrap. i is unsigned, so the loop ends by testing for 0 before the
  // decrement.
  for (size_t i = std::min(pos, self.size() - 1);; --i) {
    if (self.data()[i] == c)
      return i;
    if (i == 0)
      break;
  }
  return npos;
}

size_t find_first_of(const StringPiece& self,
                     const StringPiece& s,
                     size_t pos) {
  if (self.size() == 0 || s.size() == 0)
    return npos;
  if (s.size() == 1)
    return find(self, s.data()[0], pos);

  bool lookup[256] = {false};
  BuildLookupTable(s, lookup);
  for (size_t i = pos; i < self.size(); ++i) {
    if (lookup[static_cast<unsigned char>(self.data()[i])])
      return i;
  }
  return npos;
}

size_t find_first_not_of(const StringPiece& self,
                         const StringPiece& s,
                         size_t pos) {
  if (self.size() == 0)
    return npos;
  // With nothing to skip the first candidate is the answer; it must not
  // lie before the requested start.
  if (s.size() == 0)
    return pos < self.size() ? pos : npos;

  if (s.size() == 1) {
    const char c = s.data()[0];
    for (size_t i = pos; i < self.size(); ++i) {
      if (self.data()[i] != c)
        return i;
    }
    return npos;
  }

  bool lookup[256] = {false};
  BuildLookupTable(s, lookup);
  for (size_t i = pos; i < self.size(); ++i) {
    if (!lookup[static_cast<unsigned char>(self.data()[i])])
      return i;
  }
  return npos;
}

size_t find_last_of(const StringPiece& self, const StringPiece& s, size_t pos) {
  if (self.size() == 0 || s.size() == 0)
    return npos;
  if (s.size() == 1)
    return rfind(self, s.data()[0], pos);

  bool lookup[256] = {false};
  BuildLookupTable(s, lookup);
  for (size_t i = std::min(pos, self.size() - 1);; --i) {
    if (lookup[static_cast<unsigned char>(self.data()[i])])
      return i;
    if (i == 0)
      break;
  }
  return npos;
}

size_t find_last_not_of(const StringPiece& self,
                        const StringPiece& s,
                        size_t pos) {
  if (self.size() == 0)
    return npos;

  const size_t start = std::min(pos, self.size() - 1);
  // An empty set excludes no byte, so the last candidate is the answer: for "abc" and npos that is
  // 2.
  if (s.size() == 0)
    return start;

  if (s.size() == 1) {
    const char c = s.data()[0];
    for (size_t i = start;; --i) {
      if (self.data()[i] != c)
        return i;
      if (i == 0)
        break;
    }
    return npos;
  }

  bool lookup[256] = {false};
  BuildLookupTable(s, lookup);
  for (size_t i = start;; --i) {
    if (!lookup[static_cast<unsigned char>(self.data()[i])])
      return i;
    if (i == 0)
      break;
  }
  return npos;
}

}  // namespace internal

}  // namespace mav_base
