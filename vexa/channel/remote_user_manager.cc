#include "vexa/channel/remote_user_manager.h"

namespace vexa {

RemoteUserManager::RemoteUserManager(Observer* observer)
    : observer_(observer) {}

RemoteUserManager::~RemoteUserManager() = default;

void RemoteUserManager::Start() {
  started_ = true;
  calls_.push_back("Start()");
}

void RemoteUserManager::Stop() {
  started_ = false;
  calls_.push_back("Stop()");
}

void RemoteUserManager::ResetSeq() {
  calls_.push_back("ResetSeq()");
}

void RemoteUserManager::SetTinyid(uint64_t tinyid) {
  tinyid_ = tinyid;
  calls_.push_back("SetTinyid(" + std::to_string(tinyid) + ")");
}

void RemoteUserManager::HandleAvUserlistPush(
    uint32_t seq,
    const std::vector<UserInfo>& users) {
  calls_.push_back("HandleAvUserlistPush(" + std::to_string(seq) + "," +
                   std::to_string(users.size()) + ")");
  if (observer_)
    observer_->OnRemoteUsersEmpty(users.empty());
}

}  // namespace vexa
