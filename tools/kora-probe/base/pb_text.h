// The text form of field-codec messages that pb-decode prints, for the
// commands that print a message the same way (sig-msg).
#ifndef TOOLS_KORA_PROBE_BASE_PB_TEXT_H_
#define TOOLS_KORA_PROBE_BASE_PB_TEXT_H_

#include <string>

namespace kora_probe {

// The tree of a field-codec message as pb-decode prints it.
std::string PbDecodeText(const std::string& bytes);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_BASE_PB_TEXT_H_
