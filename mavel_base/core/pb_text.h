// The text form of field-codec values that people and tests read: a byte
// string between double quotes, printable ASCII as it is, quote, backslash,
// newline, return and tab escaped with a backslash, every other byte as a
// three-digit octal escape. kora-probe's pb-decode and the signal messages'
// debug strings print byte strings this way.
#ifndef MAVEL_BASE_CORE_PB_TEXT_H_
#define MAVEL_BASE_CORE_PB_TEXT_H_

#include <string>
#include <string_view>

namespace mavel {
namespace pb {

std::string QuotedBytes(std::string_view bytes);

}  // namespace pb
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PB_TEXT_H_
