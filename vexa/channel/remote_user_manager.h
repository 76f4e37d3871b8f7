// RemoteUserManager: keeps the users of the room as the access server
// reports them and tells its observer (the signal manager) what changed.
// So far it keeps the tinyid, its start state and the last user-list push,
// with a line per call for the callers' tests; the diffing and the user
// sync come with the user-list handling. Embedded in the signal manager
// and used on its sequence.
#ifndef VEXA_CHANNEL_REMOTE_USER_MANAGER_H_
#define VEXA_CHANNEL_REMOTE_USER_MANAGER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "vexa/internal/user_info.h"

namespace vexa {

class RemoteUserManager {
 public:
  class Observer {
   public:
    virtual void OnUserListChanged(const std::vector<UserInfo>& added,
                                   const std::vector<UserInfo>& removed) = 0;
    virtual void OnAvUserStateChanged(const std::vector<UserInfo>& changed) = 0;
    virtual void OnAvUserListChanged(const std::vector<UserInfo>& entered,
                                     const std::vector<UserInfo>& exited) = 0;
    virtual void OnRemoteUsersEmpty(bool empty) = 0;
    virtual ~Observer() = default;
  };

  explicit RemoteUserManager(Observer* observer);
  RemoteUserManager(const RemoteUserManager&) = delete;
  RemoteUserManager& operator=(const RemoteUserManager&) = delete;
  ~RemoteUserManager();

  void Start();
  void Stop();
  void ResetSeq();
  void SetTinyid(uint64_t tinyid);
  void HandleAvUserlistPush(uint32_t seq, const std::vector<UserInfo>& users);

  bool started() const { return started_; }
  uint64_t tinyid() const { return tinyid_; }
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  Observer* const observer_;
  bool started_ = false;
  uint64_t tinyid_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_USER_MANAGER_H_
