/*
 * Records a source position together with a program counter, and formats whichever is available as
 * text.
 */
#include "base/location.h"

#include "base/strings/stringprintf.h"

namespace mav_base {

Location::Location() = default;

Location::Location(const char* file_name,
                   int line_number,
                   const void* program_counter)
    : file_name_(file_name),
      line_number_(line_number),
      program_counter_(program_counter) {}

Location::Location(const Location& other) = default;
Location& Location::operator=(const Location& other) = default;
Location::~Location() = default;

// Inlining would turn the return address into the caller's caller.
__attribute__((noinline)) Location Location::CreateFromHere(
    const char* file_name,
    int line_number) {
  // Level 0 is this function's own return address, a point in the code that called CreateFromHere.
  return Location(file_name, line_number, __builtin_return_address(0));
}

std::string Location::ToString() const {
  // Without source info only the address is printed; otherwise the form is "@a.cc:12".
  if (!has_source_info())
    return StringPrintf("pc:%p", program_counter_);
  return std::string("@") + file_name_ + ":" + std::to_string(line_number_);
}

}  // namespace mav_base
