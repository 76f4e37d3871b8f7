// Records the base log's lines while it lives, through the log's callback,
// whatever the console shows. One recorder at a time (it owns the log's
// settings for its span); lines may come from any thread.
#ifndef TESTING_SCOPED_LOG_RECORDER_H_
#define TESTING_SCOPED_LOG_RECORDER_H_

#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace mav_testing {

class ScopedLogRecorder {
 public:
  ScopedLogRecorder();
  ~ScopedLogRecorder();
  ScopedLogRecorder(const ScopedLogRecorder&) = delete;
  ScopedLogRecorder& operator=(const ScopedLogRecorder&) = delete;

  // Whether a line holds `text`; how many do.
  bool Has(const std::string& text);
  int Count(const std::string& text);
  // The lines holding `text`, each from the text on, without the newline.
  std::vector<std::string> Find(const std::string& text);
  // Every line, and every line joined into one text.
  std::vector<std::string> All();
  std::string Text();
  // Lines at error severity or above.
  int Errors();
  void Clear();

 private:
  void Record(const std::string& line, int severity);

  mav_base::Lock lock_;
  std::vector<std::string> lines_;
  int errors_ = 0;
  const mav_logging::LogCallback callback_;
};

}  // namespace mav_testing

#endif  // TESTING_SCOPED_LOG_RECORDER_H_
