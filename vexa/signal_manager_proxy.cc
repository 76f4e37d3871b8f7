#include "vexa/signal_manager_proxy.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "vexa/signal_manager.h"

namespace vexa {

SignalManagerProxy::SignalManagerProxy(
    mav_base::WeakPtr<SignalManager> manager,
    scoped_refptr<mav_base::SingleThreadTaskRunner> runner)
    : manager_(std::move(manager)), runner_(std::move(runner)) {}

SignalManagerProxy::~SignalManagerProxy() = default;

// Each task binds the weak pointer, so it does nothing once the manager is
// gone, and owns copies of the arguments, so the caller may change its own
// at once.
void SignalManagerProxy::Subscribe(const std::set<UserInfo>& users) {
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(&SignalManager::Subscribe,
                                                  manager_, users));
}

void SignalManagerProxy::RequestKeyFrame(uint64_t tinyid,
                                         uint32_t stream_type) {
  runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&SignalManager::RequestKeyFrame, manager_,
                                    tinyid, stream_type));
}

void SignalManagerProxy::SendRpsAck(const internal::RpsAck& ack) {
  runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&SignalManager::SendRpsAck, manager_, ack));
}

void SignalManagerProxy::SendArq(const internal::ArqRequestData& request) {
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(&SignalManager::SendArq,
                                                  manager_, request));
}

void SignalManagerProxy::OnVideoDecodeAbilityChanged(
    const VideoDecodeAbility& ability) {
  runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&SignalManager::OnVideoDecodeAbilityChanged,
                                    manager_, ability));
}

}  // namespace vexa
