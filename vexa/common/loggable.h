// Loggable: an object that names itself in log lines. The room engine's
// channels implement it; helpers they own keep a pointer to it and begin
// their own lines with its text.
#ifndef VEXA_COMMON_LOGGABLE_H_
#define VEXA_COMMON_LOGGABLE_H_

#include <string>

namespace vexa {

class Loggable {
 public:
  virtual ~Loggable() = default;
  virtual std::string ToString() const = 0;
};

}  // namespace vexa

#endif  // VEXA_COMMON_LOGGABLE_H_
