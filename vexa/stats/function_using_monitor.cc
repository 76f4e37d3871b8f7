/*
 * Keeps one entry per function code, created on first use, with a running count and the latest
 * message, until Clear.
 */
#include "vexa/stats/function_using_monitor.h"

namespace vexa {

FunctionUsingMonitor::FunctionUsingMonitor() = default;
FunctionUsingMonitor::~FunctionUsingMonitor() = default;

void FunctionUsingMonitor::MonitorInvocation(int code,
                                             const std::string& message) {
  auto [it, added] = infos_.try_emplace(code);
  FunctionInfo& info = it->second;
  if (added)
    info.code = code;
  info.count += 1;
  info.message = message;
}

std::vector<FunctionUsingMonitor::FunctionInfo>
FunctionUsingMonitor::GetFunctionUsingInfos() const {
  // A copy, so later calls do not alter it; the order follows the hash map and is unspecified.
  std::vector<FunctionInfo> infos;
  infos.reserve(infos_.size());
  for (const auto& [code, info] : infos_)
    infos.push_back(info);
  return infos;
}

void FunctionUsingMonitor::Clear() {
  infos_.clear();
}

}  // namespace vexa
