// kora-api [--api URL] [--log FILE] check|login|test-token ...: runs one
// back-end exchange and prints its outcome without any secret.
//   check USER APPID TYPE SECRET        code=0 session_key_len=N
//   login USER APPID TYPE SECRET        code=0 username=U domain=D
//                                       password_len=N seat_user_id=S
//   test-token SECRET_ID SECRET_KEY USER APPID   code=0 token_len=N
// A failure prints code=C text=T. --log writes the workstation log to FILE
// at debug level.
#include <stdio.h>

#include <future>
#include <string>
#include <utility>

#include "base/strings/string_number_conversions.h"
#include "kora/core/kora_api.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/sip/sipx/log.h"
#include "kora/telemetry/zy_logger.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

class TokenCallback : public kora::IZyCallback {
 public:
  void OnSuccess() override { result.set_value({-1, std::string()}); }
  void OnError(kora::KoraError code, const char* message) override {
    result.set_value({code, message ? message : ""});
  }
  std::promise<std::pair<int, std::string>> result;
};

bool ParseAppId(const std::string& text, uint32_t* app_id) {
  return mav_base::StringToUint(text, app_id);
}

std::pair<int, std::string> Check(kora::KoraApi* api,
                                  const kora::TraceSpan& span,
                                  const kora::KoraLoginParams& params) {
  std::promise<std::pair<int, std::string>> done;
  api->CheckSDKLoginToken(span.trace_id().data(), span.span_id().data(), params,
                          [&done](int32_t code, const std::string& text) {
                            done.set_value({code, text});
                          });
  return done.get_future().get();
}

int RunLoginSteps(const std::string& step, const std::vector<std::string>& a) {
  uint32_t app_id;
  int type;
  if (a.size() != 4 || !ParseAppId(a[1], &app_id) ||
      !mav_base::StringToInt(a[2], &type)) {
    return UsageError("kora-api");
  }
  const kora::KoraLoginParams params{app_id, a[0].c_str(), a[3].c_str(),
                                     a[3].c_str(), type};
  kora::KoraApi api;
  // The exchanges' spans are children of the probe's own.
  auto span = kora::ZyLogger::getInstance()->getTraceSpan("kora-probe login");
  const auto [code, text] = Check(&api, *span, params);
  if (code != 0) {
    printf("code=%d text=%s\n", code, text.c_str());
    return 0;
  }
  if (step == "check") {
    printf("code=0 session_key_len=%zu\n", text.size());
    return 0;
  }
  const kora::KoraSipNseatInfo info =
      api.GetSeatSIPInfoSync(span->trace_id().data(), span->span_id().data(),
                             kora::KoraLoginData::From(params), text);
  if (info.code != 0) {
    printf("code=%d text=%s\n", info.code, info.message.c_str());
    return 0;
  }
  printf("code=0 username=%s domain=%s password_len=%zu seat_user_id=%s\n",
         info.username.c_str(), info.domain.c_str(), info.password.size(),
         info.seatUserId.c_str());
  return 0;
}

int RunTestToken(const std::vector<std::string>& a) {
  uint32_t app_id;
  if (a.size() != 4 || !ParseAppId(a[3], &app_id))
    return UsageError("kora-api");
  kora::KoraApi api;
  TokenCallback callback;
  api.GenTestTokenByUser(a[0].c_str(), a[1].c_str(), a[2].c_str(), app_id,
                         &callback);
  const auto [code, text] = callback.result.get_future().get();
  if (code == 0)
    printf("code=0 token_len=%zu\n", text.size());
  else
    printf("code=%d text=%s\n", code, text.c_str());
  return 0;
}

}  // namespace

int RunKoraApi(const std::vector<std::string>& args) {
  std::vector<std::string> rest = args;
  std::string api_url;
  std::string log_file;
  while (rest.size() >= 2 && (rest[0] == "--api" || rest[0] == "--log")) {
    (rest[0] == "--api" ? api_url : log_file) = rest[1];
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  if (rest.empty())
    return UsageError("kora-api");
  if (!log_file.empty()) {
    if (!kora::sipx::Log::SetFile(log_file,
                                  kora::sipx::Log::kMaxLinesPerFile)) {
      fprintf(stderr, "kora-probe kora-api: cannot open %s\n",
              log_file.c_str());
      return 1;
    }
    kora::sipx::Log::SetLevel(kora::sipx::Log::kDebug);
  }
  kora::KoraSettingImpl* settings = kora::KoraSettingImpl::getShareInstance();
  if (!api_url.empty())
    settings->setKoraApiUrl(api_url.c_str());

  const std::string step = rest[0];
  rest.erase(rest.begin());
  int rc;
  if (step == "check" || step == "login")
    rc = RunLoginSteps(step, rest);
  else if (step == "test-token")
    rc = RunTestToken(rest);
  else
    rc = UsageError("kora-api");
  kora::KoraSettingImpl::destroyShareInstance();
  kora::ZyLogger::destroyInstance();
  kora::sipx::Log::SetFile("", 0);
  return rc;
}

}  // namespace kora_probe
