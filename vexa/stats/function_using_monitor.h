// FunctionUsingMonitor: counts the uses of the room API's functions that the
// engine announces (key-path event 40001), for the completion report. Owned
// by the completion reporter; its sequence only.
#ifndef VEXA_STATS_FUNCTION_USING_MONITOR_H_
#define VEXA_STATS_FUNCTION_USING_MONITOR_H_

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace vexa {

class FunctionUsingMonitor {
 public:
  struct FunctionInfo {
    int32_t code = -1;
    uint32_t count = 0;
    // The message of the latest use.
    std::string message;
  };

  FunctionUsingMonitor();
  FunctionUsingMonitor(const FunctionUsingMonitor&) = delete;
  FunctionUsingMonitor& operator=(const FunctionUsingMonitor&) = delete;
  ~FunctionUsingMonitor();

  void MonitorInvocation(int code, const std::string& message);
  std::vector<FunctionInfo> GetFunctionUsingInfos() const;
  void Clear();

 private:
  std::unordered_map<int, FunctionInfo> infos_;
};

}  // namespace vexa

#endif  // VEXA_STATS_FUNCTION_USING_MONITOR_H_
