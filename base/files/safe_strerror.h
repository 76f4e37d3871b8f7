// The text of an errno value, safe to call from any thread (strerror itself
// may share one static buffer between threads).
#ifndef BASE_FILES_SAFE_STRERROR_H_
#define BASE_FILES_SAFE_STRERROR_H_

#include <stddef.h>

#include <string>

namespace mav_base {

// Writes the text of `err` into buf, always terminated. When the system
// cannot give one, the buffer receives "Error %d while retrieving error %d".
// errno is left as it was. A null buffer or a size of 0 does nothing.
void safe_strerror_r(int err, char* buf, size_t len);

// The same through a 256-byte buffer.
std::string safe_strerror(int err);

}  // namespace mav_base

#endif  // BASE_FILES_SAFE_STRERROR_H_
