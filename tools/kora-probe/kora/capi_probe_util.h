// What the capi and ffi subcommands share: their steps read from the
// command line one by one, secrets read from files, and a printer of
// result and event lines that counts them by name, so that a step can wait
// for the next line of a name while it serves the main dispatch queue.
#ifndef TOOLS_KORA_PROBE_KORA_CAPI_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_KORA_CAPI_PROBE_UTIL_H_

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kora_probe {

// The arguments of a step list, taken in order.
class StepReader {
 public:
  explicit StepReader(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return next_ >= args_.size(); }
  // The next argument; false when there is none.
  bool Next(std::string* out);
  // The next argument when it is not one of `steps` (an optional argument).
  bool NextUnless(const std::vector<std::string>& steps, std::string* out);

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
};

// The contents of `path` up to its first line end; false when unreadable.
bool ReadSecretFile(const std::string& path, std::string* out);

// Lines from any thread; each counted under its first word.
class CountedPrinter {
 public:
  void Print(const std::string& line);
  // Counted under `name` instead.
  void PrintNamed(const std::string& name, const std::string& line);
  // Waits, serving the main queue, until a line named `name` comes that no
  // earlier wait took; false after `ms` milliseconds.
  bool Wait(const std::string& name, int64_t ms);

 private:
  std::mutex mutex_;
  std::map<std::string, int64_t> printed_;
  std::map<std::string, int64_t> taken_;
};

// Runs the main-queue blocks queued now.
void ServeMainQueue();

// The "wait NAME [MS]" step (10 s unless given): 0 once a line named NAME
// came, 3 after printing "timeout NAME" when none did in time, 2 for a
// malformed step. `steps` tells an optional MS from the next step.
int RunWaitStep(StepReader* reader,
                const std::vector<std::string>& steps,
                CountedPrinter* printer);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_KORA_CAPI_PROBE_UTIL_H_
