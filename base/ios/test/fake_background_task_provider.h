// FakeBackgroundTaskProvider: a background-task provider for tests. It
// hands out ids from 1, counts begins and ends, remembers the open tasks'
// expiration handlers so a test can fire them, and logs "begin <id>" /
// "end <id>" so that tests can check the order against their own entries.
// Installed for its lifetime; thread-safe.
#ifndef BASE_IOS_TEST_FAKE_BACKGROUND_TASK_PROVIDER_H_
#define BASE_IOS_TEST_FAKE_BACKGROUND_TASK_PROVIDER_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shims/uikit/ui_application_background_task.h"

namespace mav_base {
namespace test {

class FakeBackgroundTaskProvider
    : public zy_shim::UIApplicationBackgroundTaskProvider {
 public:
  FakeBackgroundTaskProvider() {
    zy_shim::SetUIApplicationBackgroundTaskProvider(this);
  }
  ~FakeBackgroundTaskProvider() override {
    zy_shim::SetUIApplicationBackgroundTaskProvider(nullptr);
  }
  FakeBackgroundTaskProvider(const FakeBackgroundTaskProvider&) = delete;
  FakeBackgroundTaskProvider& operator=(const FakeBackgroundTaskProvider&) =
      delete;

  zy_shim::UIBackgroundTaskIdentifier Begin(
      std::function<void()> expiration_handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const zy_shim::UIBackgroundTaskIdentifier id = next_id_++;
    open_[id] = std::move(expiration_handler);
    ++begins_;
    log_.push_back("begin " + std::to_string(id));
    return id;
  }

  void End(zy_shim::UIBackgroundTaskIdentifier id) override {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++ends_;
      log_.push_back("end " + std::to_string(id));
      auto it = open_.find(id);
      if (it == open_.end()) {
        ++unknown_ends_;
        return;
      }
      handler = std::move(it->second);
      open_.erase(it);
    }
    // The handler (and the core it holds) goes outside the lock.
  }

  // Calls the expiration handler of `id`, as the system does when the
  // background time runs out. False when `id` is not open.
  bool Expire(zy_shim::UIBackgroundTaskIdentifier id) {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = open_.find(id);
      if (it == open_.end())
        return false;
      // A copy: the handler's own End erases the stored one.
      handler = it->second;
    }
    handler();
    return true;
  }

  // Adds a test's own entry to the log.
  void Note(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(entry);
  }

  int begins() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return begins_;
  }
  int ends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }
  int unknown_ends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unknown_ends_;
  }
  size_t num_open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
  }
  std::vector<std::string> log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  mutable std::mutex mutex_;
  zy_shim::UIBackgroundTaskIdentifier next_id_ = 1;
  std::map<zy_shim::UIBackgroundTaskIdentifier, std::function<void()>> open_;
  int begins_ = 0;
  int ends_ = 0;
  int unknown_ends_ = 0;
  std::vector<std::string> log_;
};

}  // namespace test
}  // namespace mav_base

#endif  // BASE_IOS_TEST_FAKE_BACKGROUND_TASK_PROVIDER_H_
