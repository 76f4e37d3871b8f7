// SignalManagerProxy: the media channels' handle on the signal manager. The
// channels run on threads of their own; each call here posts one task with
// copies of its arguments to the signal manager's task runner, where it
// runs the same-named operation while the manager still exists and is
// dropped otherwise.
//
// Created by the engine beside the signal manager and handed to the remote
// channel manager. Any thread may call it; the calls reach the manager in
// posting order. The weak pointer is dereferenced only on the manager's
// sequence. No state besides the two handles; no lock.
#ifndef VEXA_SIGNAL_MANAGER_PROXY_H_
#define VEXA_SIGNAL_MANAGER_PROXY_H_

#include <stdint.h>

#include <set>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"
#include "vexa/signal_manager_interface.h"

namespace vexa {

class SignalManager;

class SignalManagerProxy : public SignalManagerInterface {
 public:
  SignalManagerProxy(mav_base::WeakPtr<SignalManager> manager,
                     scoped_refptr<mav_base::SingleThreadTaskRunner> runner);
  SignalManagerProxy(const SignalManagerProxy&) = delete;
  SignalManagerProxy& operator=(const SignalManagerProxy&) = delete;
  // Nothing already posted is cancelled.
  ~SignalManagerProxy() override;

  // SignalManagerInterface:
  void Subscribe(const std::set<UserInfo>& users) override;
  void RequestKeyFrame(uint64_t tinyid, uint32_t stream_type) override;
  void SendRpsAck(const internal::RpsAck& ack) override;
  void SendArq(const internal::ArqRequestData& request) override;
  void OnVideoDecodeAbilityChanged(const VideoDecodeAbility& ability) override;

 private:
  const mav_base::WeakPtr<SignalManager> manager_;
  const scoped_refptr<mav_base::SingleThreadTaskRunner> runner_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_PROXY_H_
