/*
 * Turns log-in checks, SIP account look-ups and test-token requests into back-end posts and maps
 * the replies to the workstation's error codes. Asynchronous calls go through PostJson, which
 * waits for the previous worker to finish and then starts a new one for the request; a call made
 * inside a completion joins the current worker's queue instead. GetSeatSIPInfoSync posts on the
 * caller's thread. `lock_` guards only the `worker_` pointer and is never held while a worker is
 * joined, since a completion may need it to post again.
 */
#include "kora/core/kora_api.h"

#include <algorithm>

#include "kora/config/workstation_config.h"
#include "kora/core/frequency_manager.h"
#include "kora/sip/sipx/log.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {

namespace {

std::string Safe(const char* text) {
  return text ? text : "";
}

// Code 7 with message "bad" gives "[7]bad".
std::string CodeText(const KoraResponse& response) {
  return "[" + std::to_string(response.errorCode) + "]" + response.msg;
}

// `what` + the envelope's request id, code and message, for the reports of
// a refused or failed exchange.
std::string EnvelopeLine(const char* what, const KoraResponse& response) {
  return std::string(what) + ",requestId=" + response.requestId +
         ",errorCode=" + std::to_string(response.errorCode) +
         ",errorMessage=" + response.msg;
}

}  // namespace

KoraApi::KoraApi() = default;

KoraApi::~KoraApi() {
  std::shared_ptr<InternalRequest> worker;
  {
    mav_base::AutoLock hold(lock_);
    worker = std::move(worker_);
  }
  Finish(std::move(worker));
}

// Waits for a started worker, so this can block for a whole request and its completion. A worker
// that was created but never run has no thread to join and is just marked shut down.
void KoraApi::Finish(std::shared_ptr<InternalRequest> worker) {
  if (!worker)
    return;
  // From inside its own completion the worker ends by itself once the
  // completion has returned; it cannot be waited for there.
  if (worker.get() == InternalRequest::Current())
    return;
  // A started worker ends by itself once it has served its request and run
  // the completion; asking it to stop earlier would drop the request.
  if (worker->isRunning())
    worker->join();
  else
    worker->shutdown();
}

// Lets the old worker finish before installing an idle one, which has no thread until something
// runs it.
void KoraApi::resetInternalRequest() {
  std::shared_ptr<InternalRequest> old;
  {
    mav_base::AutoLock hold(lock_);
    old = std::move(worker_);
  }
  Finish(std::move(old));
  mav_base::AutoLock hold(lock_);
  worker_ = std::make_shared<InternalRequest>();
}

void KoraApi::PostJson(const std::string& path,
                       const nlohmann::json& body,
                       Completion callback) {
  PostJson(path, std::string(), body, std::move(callback));
}

void KoraApi::PostJson(const std::string& path,
                       const std::string& header,
                       const nlohmann::json& body,
                       Completion callback) {
  KoraReqRespInfo task;
  task.path = path;
  task.body = body;
  // An empty header means none is added; the overload without a header relies on this.
  if (!header.empty())
    task.headers.push_back(header);
  task.callback = std::move(callback);

  std::shared_ptr<InternalRequest> old;
  {
    mav_base::AutoLock hold(lock_);
    if (worker_ && worker_.get() == InternalRequest::Current()) {
      // From inside a completion: the worker cannot wait for itself; it
      // serves the request once the completion has returned.
      worker_->AddTask(task);
      return;
    }
    // Taken out under the lock but waited for after it is released: the old worker's completion
    // may itself call PostJson, which locks `lock_`.
    old = std::move(worker_);
  }
  Finish(std::move(old));

  auto worker = std::make_shared<InternalRequest>();
  // Queued before run(), because a worker that finds its queue empty shuts itself down.
  worker->AddTask(task);
  {
    mav_base::AutoLock hold(lock_);
    // Published before run() so that a completion that posts again finds its own worker here and
    // takes the queueing branch above.
    worker_ = worker;
  }
  worker->run();
}

// `done` gets code 0 with the session key as its text, or an error code with a message. It runs in
// the post's completion on the worker thread, so the span and `done` are captured by value to
// outlive this call.
void KoraApi::CheckSDKLoginToken(const uint8_t trace_id[16],
                                 const uint8_t span_id[8],
                                 const KoraLoginParams& params,
                                 TokenCompletion done) {
  ZyLogger* telemetry = ZyLogger::getInstance();
  auto span = telemetry->getTraceSpan("CheckSDKLoginToken", trace_id, span_id);
  span->AddEvent("Init");
  const KoraLoginData login = KoraLoginData::From(params);
  nlohmann::json body = {
      {"sdkAppId", std::to_string(login.sdkAppId)},
      {"staff", {{"userid", login.userId}}},
      {"token", login.credential()},
  };
  span->AddEvent("PostJson");
  PostJson(
      kCheckTokenPath, body,
      [span, done = std::move(done)](const KoraResponse& response) {
        ZyLogger* telemetry = ZyLogger::getInstance();
        if (response.errorCode != 0) {
          span->AddEvent("PostJsonError");
          const std::string line =
              EnvelopeLine(":checkSDKLoginToken http error", response);
          telemetry->reportSpanError(line, span);
          KORA_APP_LOG(kErr, line);
          span->End();
          // A transport failure keeps its own code, so callers can tell it from a refusal by the
          // back end; every other code becomes kKoraErrCheckToken.
          done(response.errorCode == kKoraErrHttpRequest ? kKoraErrHttpRequest
                                                         : kKoraErrCheckToken,
               CodeText(response));
          return;
        }
        span->AddEvent("PostJsonSuccess");
        const std::string session_key = response.Text("session_key");
        if (!session_key.empty()) {
          telemetry->reportSpanLog(":checkSDKLoginToken success", span);
          KORA_APP_LOG(kDebug, ":checkSDKLoginToken success");
          span->End();
          done(0, session_key);
          return;
        }
        // A reply with code 0 but no session key still fails the check, since there is nothing to
        // authorise later requests with.
        const std::string line =
            EnvelopeLine(":checkSDKLoginToken session_key is null", response);
        telemetry->reportSpanError(line, span);
        KORA_APP_LOG(kErr, line);
        span->End();
        done(kKoraErrCheckToken, response.msg + ",server return token null");
      });
}

// Blocks the calling thread for the post. The session key becomes the bearer token, and the
// result's code is 0 only when the back end answered with errorCode 0.
KoraSipNseatInfo KoraApi::GetSeatSIPInfoSync(const uint8_t trace_id[16],
                                             const uint8_t span_id[8],
                                             const KoraLoginData& login,
                                             const std::string& session_key) {
  ZyLogger* telemetry = ZyLogger::getInstance();
  auto span = telemetry->getTraceSpan("GetSeatSIPInfoSync", trace_id, span_id);
  span->AddEvent("Init");
  std::shared_ptr<InternalRequest> worker;
  {
    mav_base::AutoLock hold(lock_);
    if (!worker_)
      worker_ = std::make_shared<InternalRequest>();
    // The local reference keeps the worker alive if another thread replaces `worker_` during the
    // post. Only its PostJsonSync is used here, so its queue and thread are not involved.
    worker = worker_;
  }
  const nlohmann::json body = {{"SeatUserId", login.userId}, {"uuid", "ios"}};
  span->AddEvent("PostJsonSync");
  const KoraResponse response = worker->PostJsonSync(
      kSeatSipInfoPath, {"Authorization: Bearer " + session_key}, body);

  KoraSipNseatInfo info;
  info.code = response.errorCode;
  info.message = response.msg;
  if (response.errorCode != 0) {
    span->AddEvent("GetSeatSIPInfoError");
    const std::string line =
        EnvelopeLine(":getSeatSIPInfo http error", response);
    telemetry->reportSpanError(line, span);
    KORA_APP_LOG(kErr, line);
    info.message = CodeText(response);
    info.code = response.errorCode == kKoraErrHttpRequest ? kKoraErrHttpRequest
                                                          : kKoraErrGetSipInfo;
  } else {
    span->AddEvent("GetSeatSIPInfoSuccess");
    info.seatUserId = login.userId;
    info.username = response.Text("username");
    info.domain = response.Text("domain");
    info.password = response.Text("password");
    info.token = login.credential();
    // The SIP password is never reported.
    const std::string line =
        ":getSeatSIPInfo http success,sipUserName=" + info.username +
        ",sipDomain=" + info.domain + ",SeatUserId=" + login.userId;
    telemetry->reportSpanLog(line, span);
    KORA_APP_LOG(kDebug, line);
  }
  span->End();
  return info;
}

// Returns 0 on both paths; the outcome reaches the caller through `callback` alone. That pointer
// is captured raw, so it must stay valid until the completion has run.
int32_t KoraApi::GenTestTokenByUser(const char* secretId,
                                    const char* secretKey,
                                    const char* userId,
                                    uint32_t sdkAppId,
                                    IZyCallback* callback) {
  auto span = ZyLogger::getInstance()->getTraceSpan("GenTestTokenByUser");
  span->AddEvent("Init");
  const auto config = WorkstationConfig::Current();
  // The secret id and key never travel in clear text.
  if (config->test_token_url.rfind("https://", 0) != 0) {
    KORA_APP_LOG(kErr,
                 ":genTestTokenByUser the test-token endpoint is not "
                 "https, nothing sent");
    // The window is closed here too, as no completion will run to do it.
    FrequencyManager::getInstance()->removeLimitByName("genTestTokenByUser");
    span->AddEvent("PostJsonReturn");
    if (callback)
      callback->OnError(kKoraErrBadAddressOrNoToken, kNoTokenText);
    span->End();
    return 0;
  }
  const auto& ids = config->test_app_ids;
  const bool is_test = std::find(ids.begin(), ids.end(), sdkAppId) != ids.end();
  const nlohmann::json body = {
      {"SdkAppId", std::to_string(sdkAppId)},
      {"SeatUserId", Safe(userId)},
      {"isTest", is_test},
      {"secretId", Safe(secretId)},
      {"secretKey", Safe(secretKey)},
  };
  span->AddEvent("PostJson");
  // The endpoint is a complete URL holding "http", so the worker uses it without putting the API
  // base in front.
  PostJson(config->test_token_url, body,
           [span, callback](const KoraResponse& response) {
             // Closed before the callback runs, so the callback can ask for another token at once
             // without being refused.
             FrequencyManager::getInstance()->removeLimitByName(
                 "genTestTokenByUser");
             span->AddEvent("PostJsonReturn");
             const std::string token = response.Text("Token");
             if (callback) {
               // IZyCallback::OnSuccess carries no value, so the token travels as the message of
               // OnError with kKoraOk. A reply without a token counts as a failure even when its
               // code is 0.
               if (response.errorCode == 0 && !token.empty())
                 callback->OnError(kKoraOk, token.c_str());
               else
                 callback->OnError(kKoraErrBadAddressOrNoToken, kNoTokenText);
             }
             span->End();
           });
  return 0;
}

}  // namespace kora
