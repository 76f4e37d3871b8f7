#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/platform_thread.h"
#include "mavel_base/dump/dump_writer.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

struct Step {
  enum Kind { kWrite, kRestart, kForbid, kSleep } kind;
  std::string point;
  std::string suffix;
  int64_t count = 0;
  int64_t bytes = 1920;
};

bool ParseStep(const std::string& text, Step* step) {
  const std::vector<std::string> parts = mav_base::SplitString(
      text, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  if (parts.empty())
    return false;
  if (parts[0] == "write" && (parts.size() == 4 || parts.size() == 5)) {
    step->kind = Step::kWrite;
    step->point = parts[1];
    step->suffix = parts[2];
    if (!mav_base::StringToInt64(parts[3], &step->count) || step->count < 0 ||
        step->count > 1000000) {
      return false;
    }
    if (parts.size() == 5 &&
        (!mav_base::StringToInt64(parts[4], &step->bytes) || step->bytes < 0 ||
         step->bytes > (1 << 20))) {
      return false;
    }
    return true;
  }
  if (parts[0] == "restart" && parts.size() == 2) {
    step->kind = Step::kRestart;
    step->point = parts[1];
    return true;
  }
  if (parts[0] == "forbid" && parts.size() == 2 &&
      (parts[1] == "0" || parts[1] == "1")) {
    step->kind = Step::kForbid;
    step->count = parts[1] == "1";
    return true;
  }
  if (parts[0] == "sleep" && parts.size() == 2) {
    step->kind = Step::kSleep;
    return mav_base::StringToInt64(parts[1], &step->count) &&
           step->count >= 0 && step->count <= 60000;
  }
  return false;
}

void WaitForRunner(mavel::DumpWriter* writer) {
  mav_base::WaitableEvent done;
  writer->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                    mav_base::Unretained(&done)));
  done.Wait();
}

}  // namespace

// kora-probe dump --root DIR --key PUB.pem STEP...: the dump writer in the
// sandbox root DIR ("DEBUG" in its Caches), driven as the audio engine
// drives it; prints the enabled points and the dump files.
int RunDump(const std::vector<std::string>& args) {
  if (args.size() < 4 || args[0] != "--root" || args[2] != "--key")
    return UsageError("dump");
  std::vector<Step> steps;
  for (size_t i = 4; i < args.size(); ++i) {
    Step step;
    if (!ParseStep(args[i], &step)) {
      fprintf(stderr, "kora-probe dump: bad step %s\n", args[i].c_str());
      return UsageError("dump");
    }
    steps.push_back(step);
  }
  std::string key;
  if (!mav_base::ReadFileToString(mav_base::FilePath(args[3]), &key)) {
    fprintf(stderr, "kora-probe dump: cannot read %s\n", args[3].c_str());
    return 2;
  }
  zy_shim::SetSandboxRoot(args[1]);
  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("mavel");

  mavel::DumpWriter::Options options;
  options.key_text = key;
  // Lives until exit, as the process-wide writer does.
  mavel::DumpWriter* const writer = new mavel::DumpWriter(options);
  if (!writer->task_runner()) {
    fprintf(stderr, "kora-probe dump: no worker pool\n");
    return 1;
  }
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kWrite: {
        const std::string data(static_cast<size_t>(step.bytes), 'd');
        for (int64_t i = 0; i < step.count; ++i) {
          writer->CheckIfEnabledByConfig(step.point);
          writer->Write(step.point, step.suffix, data.data(), data.size());
        }
        break;
      }
      case Step::kRestart:
        writer->Restart(step.point);
        break;
      case Step::kForbid: {
        mavel::ServerBaseConfig config;
        config.forbid_local_dumping_ = static_cast<int32_t>(step.count);
        writer->SetServerConfig(config);
        break;
      }
      case Step::kSleep:
        mav_base::PlatformThread::Sleep(
            mav_base::TimeDelta::FromMilliseconds(step.count));
        break;
    }
  }
  WaitForRunner(writer);

  std::string enabled;
  for (const std::string& point : writer->EnabledPoints())
    enabled += (enabled.empty() ? "" : ",") + point;
  printf("enabled=%s\n", enabled.c_str());
  std::map<std::string, std::pair<int64_t, int>> files;
  mav_base::FileEnumerator it(writer->dump_dir(), false,
                              mav_base::FileEnumerator::kFiles);
  for (auto path = it.Next(); !path.empty(); path = it.Next()) {
    files[path.BaseName().value()] = {
        it.GetInfo().GetSize(),
        static_cast<int>(it.GetInfo().stat().st_mode & 07777)};
  }
  for (const auto& file : files) {
    printf("file=%s bytes=%lld mode=%04o\n", file.first.c_str(),
           static_cast<long long>(file.second.first), file.second.second);
  }
  fflush(stdout);
  // The pool's threads are left to the exit, as in the SDK.
  _exit(0);
}

}  // namespace kora_probe
