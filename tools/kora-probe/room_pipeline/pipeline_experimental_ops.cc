#include "tools/kora-probe/room_pipeline/pipeline_experimental_ops.h"

#include <stdio.h>

#include <fstream>
#include <mutex>

#include "sdk/common/dashboard/ios/dashboard_manager_impl_ios.h"
#include "sdk/common/dashboard/ios/zyc_dashboard_info.h"
#include "sdk/common/dashboard/ios/zyc_dashboard_ios.h"
#include "sdk/vexa/vexa_pipeline.h"

namespace kora_probe {

namespace {

std::string& DashboardOutPath() {
  static std::string* const path = new std::string;
  return *path;
}

std::string OneLine(const std::string& text, char replacement) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\n')
      c = replacement;
  }
  return out;
}

}  // namespace

void CallExperimentalApiOp(mavel::vexa::Pipeline* pipeline,
                           const std::string& json) {
  static int count = 0;
  const std::string text = pipeline->CallExperimentalAPI(json);
  printf("result xapi n=%d text=%s\n", ++count, text.c_str());
  fflush(stdout);
}

bool ReadRequestLines(const std::string& path, std::vector<std::string>* out) {
  std::ifstream file(path);
  if (!file)
    return false;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      out->push_back(line);
  }
  return true;
}

void SetDashboardOutPath(const std::string& path) {
  DashboardOutPath() = path;
}

void WriteDashboardPanels() {
  const std::string& path = DashboardOutPath();
  if (path.empty())
    return;
  auto* manager = static_cast<mavel::dashboard::DashboardManagerImpliOS*>(
      mavel::dashboard::DashboardManager::GetInstance());
  FILE* out = fopen(path.c_str(), "w");
  if (!out)
    return;
  for (const auto& [id, info] : manager->controller()->dashboardInfo()) {
    const std::string status = info->status().value_or("");
    const std::string log = info->log().value_or("");
    size_t lines = 0;
    std::string first;
    if (!log.empty()) {
      lines = 1;
      for (char c : log)
        lines += c == '\n';
      first = log.substr(0, log.find('\n'));
    }
    fprintf(out, "panel %s status=%s logs=%zu first=%s\n", id.c_str(),
            OneLine(status, '|').c_str(), lines, first.c_str());
  }
  fclose(out);
}

}  // namespace kora_probe
