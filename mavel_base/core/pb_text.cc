/*
 * Builds the quoted form in one pass, giving each byte its own escape decision.
 */
#include "mavel_base/core/pb_text.h"

#include <stdio.h>

namespace mavel {
namespace pb {

std::string QuotedBytes(std::string_view bytes) {
  std::string out = "\"";
  // Unsigned, so byte 0xFF reaches the octal branch as 255 and prints as \377, not as a negative
  // int.
  for (unsigned char c : bytes) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          // Backslash, three digits and the terminator: five bytes.
          char octal[5];
          snprintf(octal, sizeof(octal), "\\%03o", c);
          out += octal;
        }
    }
  }
  return out + "\"";
}

}  // namespace pb
}  // namespace mavel
