#include "curl_global/curl_global.h"

#include <curl/curl.h>

#include "base/synchronization/lock.h"

namespace mavel {

namespace {

struct GlobalState {
  mav_base::Lock lock;
  int holders = 0;  // Holders whose initialisation succeeded.
};

GlobalState& GetState() {
  static GlobalState* state = new GlobalState;
  return *state;
}

}  // namespace

ScopedCurlGlobal::ScopedCurlGlobal() {
  GlobalState& state = GetState();
  mav_base::AutoLock hold(state.lock);
  if (state.holders == 0 && curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
    return;
  ++state.holders;
  ok_ = true;
}

ScopedCurlGlobal::~ScopedCurlGlobal() {
  if (!ok_)
    return;
  GlobalState& state = GetState();
  mav_base::AutoLock hold(state.lock);
  if (--state.holders == 0)
    curl_global_cleanup();
}

int ScopedCurlGlobal::HoldersForTesting() {
  GlobalState& state = GetState();
  mav_base::AutoLock hold(state.lock);
  return state.holders;
}

}  // namespace mavel
