// printf-style formatting into std::string. Reentrant; the caller's errno is
// left as it was.
#ifndef BASE_STRINGS_STRINGPRINTF_H_
#define BASE_STRINGS_STRINGPRINTF_H_

#include <stdarg.h>

#include <string>

namespace mav_base {

// The formatted text as a new string.
std::string StringPrintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
std::string StringFormat(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
std::string StringPrintV(const char* format, va_list ap)
    __attribute__((format(printf, 1, 0)));

// Appends the formatted text to *dst. A result that would need more than
// 32 MiB, or a format error, appends nothing.
void StringAppendF(std::string* dst, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void StringAppendV(std::string* dst, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));

}  // namespace mav_base

#endif  // BASE_STRINGS_STRINGPRINTF_H_
