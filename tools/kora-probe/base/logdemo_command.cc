#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

struct Step {
  enum Kind { kLines, kCompress, kToFile, kPath, kSleep } kind;
  int64_t count = 0;
  int64_t bytes = 120;
  int64_t gap_us = 0;
  bool on = false;
  std::string path;
};

bool ParseSwitch(const std::string& value, bool* on) {
  if (value != "on" && value != "off")
    return false;
  *on = value == "on";
  return true;
}

bool ParseStep(const std::string& text, Step* step) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos)
    return false;
  const std::string name = text.substr(0, colon);
  const std::string value = text.substr(colon + 1);
  if (name == "lines") {
    step->kind = Step::kLines;
    const std::vector<std::string> parts = mav_base::SplitString(
        value, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
    if (parts.empty() || parts.size() > 3)
      return false;
    int64_t* fields[] = {&step->count, &step->bytes, &step->gap_us};
    for (size_t i = 0; i < parts.size(); ++i) {
      if (!mav_base::StringToInt64(parts[i], fields[i]) || *fields[i] < 0)
        return false;
    }
    return step->count <= 100000000 && step->bytes <= (1 << 20) &&
           step->gap_us <= 10000000;
  }
  if (name == "compress") {
    step->kind = Step::kCompress;
    return ParseSwitch(value, &step->on);
  }
  if (name == "tofile") {
    step->kind = Step::kToFile;
    return ParseSwitch(value, &step->on);
  }
  if (name == "path") {
    step->kind = Step::kPath;
    step->path = value;
    return !value.empty();
  }
  if (name == "sleep") {
    step->kind = Step::kSleep;
    return mav_base::StringToInt64(value, &step->count) && step->count >= 0 &&
           step->count <= 60000;
  }
  return false;
}

void WriteLines(const Step& step, std::mt19937* rng) {
  std::uniform_int_distribution<int> letter('a', 'z');
  mav_logging::LogConfig unlimited = mavel::LogMessage::DefaultConfig();
  unlimited.enabled = false;
  for (int64_t i = 0; i < step.count; ++i) {
    std::string text = "line " + std::to_string(i) + " ";
    while (static_cast<int64_t>(text.size()) < step.bytes)
      text.push_back(static_cast<char>(letter(*rng)));
    mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo, nullptr,
                      nullptr, false, nullptr, unlimited)
            .stream()
        << text;
    if (step.gap_us > 0)
      usleep(static_cast<useconds_t>(step.gap_us));
  }
}

}  // namespace

int RunLogdemo(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] != "--dir" || args[1].empty())
    return UsageError("logdemo");
  std::vector<Step> steps;
  std::set<std::string> dirs = {args[1]};
  for (size_t i = 2; i < args.size(); ++i) {
    Step step;
    if (!ParseStep(args[i], &step))
      return UsageError("logdemo");
    if (step.kind == Step::kPath)
      dirs.insert(step.path);
    steps.push_back(step);
  }

  mavel::PersistStorageFactory::Initialize();
  mavel::LogSetting::SetConsoleLogEnabled(false);
  mavel::LogSetting::SetLogPath(args[1]);
  mavel::LogSetting::Initialize();
  std::mt19937 rng(20261231);
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kLines:
        WriteLines(step, &rng);
        break;
      case Step::kCompress:
        mavel::LogSetting::SetLogCompressEnabled(step.on);
        break;
      case Step::kToFile:
        mavel::LogSetting::SetLogToFileEnabled(step.on);
        break;
      case Step::kPath:
        mavel::LogSetting::SetLogPath(step.path);
        break;
      case Step::kSleep:
        usleep(static_cast<useconds_t>(step.count * 1000));
        break;
    }
  }
  mavel::LogUploaderInterface::GetInstance()->Terminate();

  std::vector<std::pair<std::string, int64_t>> files;
  for (const std::string& dir : dirs) {
    mav_base::FileEnumerator it(mav_base::FilePath(dir), false,
                                mav_base::FileEnumerator::kFiles);
    for (mav_base::FilePath p = it.Next(); !p.empty(); p = it.Next())
      files.emplace_back(p.BaseName().value(), it.GetInfo().GetSize());
  }
  std::sort(files.begin(), files.end());
  for (const auto& [name, size] : files)
    printf("file=%s bytes=%lld\n", name.c_str(), static_cast<long long>(size));
  return 0;
}

}  // namespace kora_probe
