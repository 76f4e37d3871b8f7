// logupload --dir DIR --cacert FILE --sign URL --upload URL --report URL
//           [--enable] [--max-times N] [--max-size BYTES]
//           [--start APPID,ROOM,USER,ROLE]... [--supplement DELAY_MS]
//           [--wait-ms MS]: runs the log uploader on DIR: writes 100 log
// lines, sets the upload settings (with --enable), starts the upload of each
// instance and the supplement upload (with --supplement), waits until no
// upload is left (or MS), then prints the statistics loaded from the state
// file, "loaded expected=E success=S size=B time_ms=T" each, and
// "tasks_left=N".
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/log/log_uploader_impl.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

int RunLogUpload(const std::vector<std::string>& args) {
  std::string dir, cacert, sign, upload, report;
  bool enable = false;
  unsigned max_times = 10;
  unsigned max_size = 10485760;
  std::vector<mavel::LogUploaderInterface::InstanceInfo> starts;
  int64_t supplement = -1;
  int64_t wait_ms = 20000;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--enable") {
      enable = true;
      continue;
    }
    if (i + 1 >= args.size())
      return UsageError("logupload");
    const std::string& value = args[++i];
    bool ok = true;
    if (a == "--dir") {
      dir = value;
    } else if (a == "--cacert") {
      cacert = value;
    } else if (a == "--sign") {
      sign = value;
    } else if (a == "--upload") {
      upload = value;
    } else if (a == "--report") {
      report = value;
    } else if (a == "--max-times") {
      ok = mav_base::StringToUint(value, &max_times);
    } else if (a == "--max-size") {
      ok = mav_base::StringToUint(value, &max_size);
    } else if (a == "--start") {
      const std::vector<std::string> p = mav_base::SplitString(
          value, ",", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
      unsigned app = 0;
      ok = p.size() == 4 && mav_base::StringToUint(p[0], &app);
      if (ok)
        starts.push_back({app, p[1], p[2], p[3]});
    } else if (a == "--supplement") {
      ok = mav_base::StringToInt64(value, &supplement) && supplement >= 0 &&
           supplement <= 60000;
    } else if (a == "--wait-ms") {
      ok = mav_base::StringToInt64(value, &wait_ms) && wait_ms >= 0 &&
           wait_ms <= 600000;
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("logupload");
  }
  if (dir.empty() || cacert.empty() || sign.empty() || upload.empty() ||
      report.empty()) {
    return UsageError("logupload");
  }
  setenv("KORA_CA_BUNDLE", cacert.c_str(), 1);
  const std::string env = mav_base::StringPrintf(
      R"({"log_env":{"kob_upload_type":1,"sign_url":"%s","kob_url":"%s",)"
      R"("report_url":"%s"}})",
      sign.c_str(), upload.c_str(), report.c_str());
  if (mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(0, env.c_str()) !=
      0) {
    fprintf(stderr, "the URLs do not make a log environment\n");
    return 1;
  }

  // Lives until the process ends, as the engine's uploader does.
  static mavel::LogUploaderImpl* uploader = new mavel::LogUploaderImpl();
  uploader->Initialize(dir);
  for (int i = 0; i < 100; ++i)
    uploader->Log(mav_base::StringPrintf("logupload line %d\n", i), 0);
  if (enable)
    uploader->SetUploadConfig(true, max_times, max_size);
  for (const auto& start : starts)
    uploader->StartUploading(start);
  if (supplement >= 0)
    uploader->UploadLastFailedLogFile(static_cast<uint32_t>(supplement));

  // The posted work makes its tasks first; then they run out.
  const auto begin = std::chrono::steady_clock::now();
  const auto elapsed = [&begin] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - begin)
        .count();
  };
  const int64_t settle = 300 + (supplement > 0 ? supplement : 0);
  while (elapsed() < wait_ms &&
         (elapsed() < settle || uploader->UploadTaskCount() > 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const auto& s : uploader->GetUploadStats()) {
    printf("loaded expected=%u success=%u size=%u time_ms=%u\n",
           s.expected_upload_count, s.successful_upload_count,
           s.upload_file_size, s.upload_time_cost_ms);
  }
  printf("tasks_left=%d\n", uploader->UploadTaskCount());
  fflush(stdout);
  uploader->Terminate();
  return 0;
}

}  // namespace kora_probe
