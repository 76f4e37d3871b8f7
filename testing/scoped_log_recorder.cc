#include "testing/scoped_log_recorder.h"

#include <gtest/gtest.h>

#include "base/functional/bind.h"

namespace mav_testing {

ScopedLogRecorder::ScopedLogRecorder()
    : callback_(mav_base::BindRepeating(&ScopedLogRecorder::Record,
                                        mav_base::Unretained(this))) {
  mav_logging::LoggingSettings settings;
  settings.logging_dest = mav_logging::LOG_TO_STDERR;
  settings.log_callback = &callback_;
  EXPECT_TRUE(mav_logging::InitLogging(settings));
}

ScopedLogRecorder::~ScopedLogRecorder() {
  EXPECT_TRUE(mav_logging::InitLogging(mav_logging::LoggingSettings()));
}

bool ScopedLogRecorder::Has(const std::string& text) {
  return Count(text) > 0;
}

int ScopedLogRecorder::Count(const std::string& text) {
  mav_base::AutoLock hold(lock_);
  int count = 0;
  for (const std::string& line : lines_) {
    if (line.find(text) != std::string::npos)
      ++count;
  }
  return count;
}

std::vector<std::string> ScopedLogRecorder::Find(const std::string& text) {
  mav_base::AutoLock hold(lock_);
  std::vector<std::string> out;
  for (const std::string& line : lines_) {
    const size_t at = line.find(text);
    if (at == std::string::npos)
      continue;
    std::string found = line.substr(at);
    while (!found.empty() && found.back() == '\n')
      found.pop_back();
    out.push_back(found);
  }
  return out;
}

std::vector<std::string> ScopedLogRecorder::All() {
  mav_base::AutoLock hold(lock_);
  return lines_;
}

std::string ScopedLogRecorder::Text() {
  mav_base::AutoLock hold(lock_);
  std::string all;
  for (const std::string& line : lines_)
    all += line;
  return all;
}

int ScopedLogRecorder::Errors() {
  mav_base::AutoLock hold(lock_);
  return errors_;
}

void ScopedLogRecorder::Clear() {
  mav_base::AutoLock hold(lock_);
  lines_.clear();
  errors_ = 0;
}

void ScopedLogRecorder::Record(const std::string& line, int severity) {
  mav_base::AutoLock hold(lock_);
  lines_.push_back(line);
  if (severity >= mav_logging::LOG_ERROR)
    ++errors_;
}

}  // namespace mav_testing
