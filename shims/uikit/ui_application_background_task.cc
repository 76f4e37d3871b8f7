#include "shims/uikit/ui_application_background_task.h"

#include <atomic>
#include <utility>

namespace zy_shim {

namespace {

// No application object: nothing is ever begun.
class NoApplicationProvider : public UIApplicationBackgroundTaskProvider {
 public:
  UIBackgroundTaskIdentifier Begin(
      std::function<void()> expiration_handler) override {
    return UIBackgroundTaskInvalid;
  }
  void End(UIBackgroundTaskIdentifier identifier) override {}
};

NoApplicationProvider& DefaultProvider() {
  static NoApplicationProvider* provider = new NoApplicationProvider;
  return *provider;
}

std::atomic<UIApplicationBackgroundTaskProvider*> g_provider{nullptr};

UIApplicationBackgroundTaskProvider& CurrentProvider() {
  UIApplicationBackgroundTaskProvider* provider =
      g_provider.load(std::memory_order_acquire);
  return provider ? *provider : DefaultProvider();
}

}  // namespace

UIBackgroundTaskIdentifier
UIApplicationBeginBackgroundTaskWithExpirationHandler(
    std::function<void()> handler) {
  return CurrentProvider().Begin(std::move(handler));
}

void UIApplicationEndBackgroundTask(UIBackgroundTaskIdentifier identifier) {
  CurrentProvider().End(identifier);
}

void SetUIApplicationBackgroundTaskProvider(
    UIApplicationBackgroundTaskProvider* provider) {
  g_provider.store(provider, std::memory_order_release);
}

}  // namespace zy_shim
