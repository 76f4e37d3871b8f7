#include "tools/kora-probe/kora/capi_probe_util.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "base/strings/string_number_conversions.h"
#include "shims/dispatch/zy_dispatch_c.h"

namespace kora_probe {

bool StepReader::Next(std::string* out) {
  if (Done())
    return false;
  *out = args_[next_++];
  return true;
}

bool StepReader::NextUnless(const std::vector<std::string>& steps,
                            std::string* out) {
  if (Done() ||
      std::find(steps.begin(), steps.end(), args_[next_]) != steps.end())
    return false;
  return Next(out);
}

bool ReadSecretFile(const std::string& path, std::string* out) {
  std::ifstream in(path);
  if (!in)
    return false;
  std::getline(in, *out);
  if (!out->empty() && out->back() == '\r')
    out->pop_back();
  return true;
}

void CountedPrinter::Print(const std::string& line) {
  PrintNamed(line.substr(0, line.find_first_of(" =")), line);
}

void CountedPrinter::PrintNamed(const std::string& name,
                                const std::string& line) {
  std::lock_guard<std::mutex> hold(mutex_);
  printf("%s\n", line.c_str());
  fflush(stdout);
  ++printed_[name];
}

bool CountedPrinter::Wait(const std::string& name, int64_t ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (printed_[name] > taken_[name]) {
        ++taken_[name];
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
    }
    // Room events arrive on the main queue, so it is served while waiting.
    ZyDispatchMainQueueDrainWait(10 * 1000 * 1000);
  }
}

void ServeMainQueue() {
  ZyDispatchMainQueueDrainWait(0);
}

int RunWaitStep(StepReader* reader,
                const std::vector<std::string>& steps,
                CountedPrinter* printer) {
  std::string name;
  std::string ms_text;
  int64_t ms = 10000;
  if (!reader->Next(&name))
    return 2;
  if (reader->NextUnless(steps, &ms_text) &&
      (!mav_base::StringToInt64(ms_text, &ms) || ms < 0))
    return 2;
  if (!printer->Wait(name, ms)) {
    printer->Print("timeout " + name);
    return 3;
  }
  return 0;
}

}  // namespace kora_probe
