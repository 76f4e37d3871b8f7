/*
 * Turns log-in parameters that borrow the caller's texts into a copy that owns them, with a null
 * text becoming an empty string.
 */
#include "kora/sip/user_agent_back_end.h"

namespace kora {

namespace {

std::string Safe(const char* text) {
  return text ? text : "";
}

}  // namespace

KoraLoginData KoraLoginData::From(const KoraLoginParams& params) {
  KoraLoginData data;
  data.sdkAppId = params.sdkAppId;
  data.userId = Safe(params.userId);
  data.password = Safe(params.password);
  data.token = Safe(params.token);
  data.type = params.type;
  return data;
}

}  // namespace kora
