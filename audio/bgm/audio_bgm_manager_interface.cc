/*
 * Supplies the manager behind AudioBgmManagerInterface::Create: one that records publish observers
 * under a lock, each pointer at most once, and sends them no frames.
 */
#include "audio/bgm/audio_bgm_manager_interface.h"

#include <algorithm>
#include <vector>

#include "base/synchronization/lock.h"

namespace mavel {
namespace audio {

namespace {

// Keeps its observers and plays nothing.
class SilentBgmManager : public AudioBgmManagerInterface {
 public:
  void AddPublishObserver(PublishObserver* observer) override {
    mav_base::AutoLock lock(lock_);
    if (std::find(observers_.begin(), observers_.end(), observer) ==
        observers_.end()) {
      observers_.push_back(observer);
    }
  }
  void RemovePublishObserver(PublishObserver* observer) override {
    mav_base::AutoLock lock(lock_);
    // An observer that was never added leaves the list as it is. The pointer is dropped, not
    // deleted, since the list does not own it.
    std::erase(observers_, observer);
  }

 private:
  mav_base::Lock lock_;
  std::vector<PublishObserver*> observers_;
};

}  // namespace

// static
std::unique_ptr<AudioBgmManagerInterface> AudioBgmManagerInterface::Create(
    Client* /*client*/) {
  return std::make_unique<SilentBgmManager>();
}

}  // namespace audio
}  // namespace mavel
