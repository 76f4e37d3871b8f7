/*
 * Formats a source position; a default-constructed one gives "Unknown:-1".
 */
#include "mavel_base/core/location.h"

namespace core {

std::string Location::ToString() const {
  return std::string(file_name_) + ":" + std::to_string(line_);
}

}  // namespace core
