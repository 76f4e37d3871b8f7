/*
 * Puts the bracketed code before the message; an empty message leaves just "[-5]".
 */
#include "vexa/internal/error_to_string.h"

namespace vexa {

std::string ErrorToString(int code, const std::string& message) {
  return "[" + std::to_string(code) + "]" + message;
}

}  // namespace vexa
