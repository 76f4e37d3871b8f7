// mix-https --url BASE --cafile CA.pem [--domain-suffix D] --identity ID.json
// [--session S] start CONFIG.json | stop: one cloud-mixing request over
// HTTPS with its retries; prints "result start=1|0 code=C message=M
// output_stream_id=S". Exit 0 for code 0, else 1.
#include <stdio.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>

#include "base/json/json_reader.h"
#include "tools/kora-probe/room_signal/mix_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/mixed_transcoding/https_mixed_transcoding_handler.h"

namespace kora_probe {

namespace {

class OneResult : public vexa::HttpsMixedTranscodingHandler::Client {
 public:
  void OnHttpsMixedTranscodingResponse(
      const vexa::HttpsMixedTranscodingHandler::RequestInfo& info,
      vexa::MixedTranscodingErrorCode code,
      const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_)
      return;
    printf("result start=%d code=%d message=%s output_stream_id=%s\n",
           info.is_start ? 1 : 0, static_cast<int>(code), message.c_str(),
           info.output_stream_id.c_str());
    fflush(stdout);
    code_ = code;
    done_ = true;
    cv_.notify_all();
  }
  int Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    return code_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  int code_ = -1;
};

bool ReadJsonFile(const std::string& path, mav_base::Value* out) {
  std::string text;
  if (!ReadTextFile(path, &text))
    return false;
  mav_base::Optional<mav_base::Value> v = mav_base::JSONReader::Read(text);
  if (!v || !v->is_dict())
    return false;
  *out = std::move(*v);
  return true;
}

}  // namespace

int RunMixHttps(const std::vector<std::string>& args) {
  vexa::HttpsMixedTranscodingHandler::Settings settings;
  std::string cafile, identity_path, session, config_path;
  bool start = false, stop = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    if (a == "--url" && has_value) {
      settings.base_address = args[++i];
    } else if (a == "--cafile" && has_value) {
      cafile = args[++i];
    } else if (a == "--domain-suffix" && has_value) {
      settings.domain_suffix = args[++i];
    } else if (a == "--identity" && has_value) {
      identity_path = args[++i];
    } else if (a == "--session" && has_value) {
      session = args[++i];
    } else if (a == "start" && has_value && !stop) {
      start = true;
      config_path = args[++i];
    } else if (a == "stop" && !start) {
      stop = true;
    } else {
      return UsageError("mix-https");
    }
  }
  if (identity_path.empty() || (!start && !stop))
    return UsageError("mix-https");
  mav_base::Value identity, config;
  if (!ReadJsonFile(identity_path, &identity) ||
      (start && !ReadJsonFile(config_path, &config))) {
    fprintf(stderr, "mix-https: cannot read the identity or the config\n");
    return 1;
  }
  vexa::MixedTranscodingUserInfo user;
  vexa::MixedTranscodingConfig mix;
  std::string error;
  if (!MixIdentityFromJson(identity, &user, &error) ||
      (start && !MixConfigFromJson(config, &mix, &error))) {
    fprintf(stderr, "mix-https: %s\n", error.c_str());
    return 1;
  }
  if (!cafile.empty())
    setenv("KORA_CA_BUNDLE", cafile.c_str(), 1);
  OneResult result;
  int code;
  {
    vexa::HttpsMixedTranscodingHandler handler(&result, nullptr, settings);
    handler.SetUserInfo(user);
    if (start)
      handler.StartMixedTranscoding(mix, session);
    else
      handler.StopMixedTranscoding();
    code = result.Wait();
  }
  return code == 0 ? 0 : 1;
}

}  // namespace kora_probe
