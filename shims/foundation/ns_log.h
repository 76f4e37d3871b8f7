// Stand-in for Foundation's system log on Linux.
#ifndef SHIMS_FOUNDATION_NS_LOG_H_
#define SHIMS_FOUNDATION_NS_LOG_H_

namespace zy_shim {

// Formats like printf and writes the result to standard error in one write,
// as one line: a line feed is added unless the text ends with one, as the
// platform's log does. Thread-safe; keeps errno unchanged.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_LOG_H_
