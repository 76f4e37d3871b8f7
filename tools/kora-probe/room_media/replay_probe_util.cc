/*
 * Cuts replay scripts into words and converts sequence lists between comma-separated text and
 * numbers, keeping no state between calls.
 */
#include "tools/kora-probe/room_media/replay_probe_util.h"

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace kora_probe {

std::vector<std::vector<std::string>> ReplayLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& line :
       mav_base::SplitString(text, "\n", mav_base::TRIM_WHITESPACE,
                             mav_base::SPLIT_WANT_NONEMPTY)) {
    // Trimming comes before empty lines are dropped, so line[0] exists and an indented '#' also
    // marks a comment.
    if (line[0] == '#')
      continue;
    lines.push_back(mav_base::SplitString(line, " \t",
                                          mav_base::TRIM_WHITESPACE,
                                          mav_base::SPLIT_WANT_NONEMPTY));
  }
  return lines;
}

bool ParseSeqList(const std::string& text, std::vector<uint32_t>* seqs) {
  seqs->clear();
  // SPLIT_WANT_ALL keeps empty items, so "1,,2" fails in StringToUint instead of passing as 1,2.
  // On failure seqs holds what came before: "1,x" leaves 1.
  for (const std::string& item : mav_base::SplitString(
           text, ",", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_ALL)) {
    uint32_t s = 0;
    if (!mav_base::StringToUint(item, &s))
      return false;
    seqs->push_back(s);
  }
  return !seqs->empty();
}

std::string JoinSeqs(const std::vector<uint32_t>& seqs) {
  std::string out;
  for (size_t i = 0; i < seqs.size(); ++i) {
    if (i)
      out += ',';
    out += mav_base::NumberToString(seqs[i]);
  }
  return out;
}

}  // namespace kora_probe
