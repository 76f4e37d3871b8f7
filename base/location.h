// Location: where a task was posted from (source file, line and the address
// of the posting code). Made by FROM_HERE at the posting call site, carried
// by every pending task and printed in slow-task warnings. A plain value:
// copy it freely and use it on any thread.
#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

#include <string>

namespace mav_base {

class Location {
 public:
  // No file, line -1, no program counter.
  Location();
  Location(const char* file_name, int line_number, const void* program_counter);
  Location(const Location& other);
  Location& operator=(const Location& other);
  ~Location();

  // Records the caller's return address as the program counter, so it is
  // never inlined.
  static Location CreateFromHere(const char* file_name, int line_number);

  // Null when the location was made without source information.
  const char* file_name() const { return file_name_; }
  int line_number() const { return line_number_; }
  const void* program_counter() const { return program_counter_; }
  bool has_source_info() const { return file_name_ != nullptr; }

  // "@file:line", or "pc:<address>" without a file name.
  std::string ToString() const;

 private:
  const char* file_name_ = nullptr;
  int line_number_ = -1;
  const void* program_counter_ = nullptr;
};

}  // namespace mav_base

#define FROM_HERE ::mav_base::Location::CreateFromHere(__FILE__, __LINE__)

#endif  // BASE_LOCATION_H_
