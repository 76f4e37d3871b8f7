// core::Location: a source position of the engine's own (file and line),
// kept with notification-centre subscriptions so that a subscriber can be
// named in log lines. Task posting uses mav_base::Location instead. A plain
// value: copy it freely and use it on any thread.
#ifndef MAVEL_BASE_CORE_LOCATION_H_
#define MAVEL_BASE_CORE_LOCATION_H_

#include <string>

namespace core {

class Location {
 public:
  // File "Unknown", line -1.
  Location() = default;
  // `file_name` must be a text that lives for the process (__FILE__).
  Location(const char* file_name, int line)
      : file_name_(file_name ? file_name : "Unknown"), line_(line) {}
  Location(const Location& other) = default;
  Location& operator=(const Location& other) = default;

  const char* file_name() const { return file_name_; }
  int line() const { return line_; }

  // "file:line".
  std::string ToString() const;

 private:
  const char* file_name_ = "Unknown";
  int line_ = -1;
};

}  // namespace core

#endif  // MAVEL_BASE_CORE_LOCATION_H_
