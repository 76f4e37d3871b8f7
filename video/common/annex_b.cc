#include "video/common/annex_b.h"

namespace mavel {
namespace video {

bool FindAnnexBStartCode(const uint8_t* data,
                         size_t size,
                         size_t from,
                         bool accept_three_byte,
                         AnnexBStartCode* code) {
  if (!data)
    return false;
  for (size_t i = from; i + 2 < size; ++i) {
    if (data[i + 2] > 1) {
      i += 2;  // no 00 00 01 can begin at i, i + 1 or i + 2
      continue;
    }
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
      continue;
    // The zero before 00 00 01 makes the four-byte form, unless it is
    // before `from` (the end of the previous start code).
    const bool four = i > from && data[i - 1] == 0;
    if (!four && !accept_three_byte)
      continue;
    code->position = four ? i - 1 : i;
    code->length = four ? 4 : 3;
    return true;
  }
  return false;
}

bool BeginsWithAnnexBStartCode(const uint8_t* data,
                               size_t size,
                               bool accept_three_byte,
                               size_t* payload) {
  if (!data)
    return false;
  size_t zeros = 0;
  while (zeros < size && data[zeros] == 0)
    ++zeros;
  if (zeros == size || data[zeros] != 1 || zeros < (accept_three_byte ? 2 : 3))
    return false;
  *payload = zeros + 1;
  return true;
}

std::vector<AnnexBUnit> SplitAnnexB(const uint8_t* data,
                                    size_t size,
                                    bool accept_three_byte) {
  std::vector<AnnexBUnit> units;
  ForEachAnnexBUnit(data, size, accept_three_byte,
                    [&](const uint8_t* unit, size_t length) {
                      units.push_back(
                          {static_cast<size_t>(unit - data), length});
                    });
  return units;
}

}  // namespace video
}  // namespace mavel
