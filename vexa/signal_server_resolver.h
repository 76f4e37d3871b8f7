// SignalServerResolver: the process-wide source of signal (access) server
// endpoints. For the current server environment it resolves the query host
// name by DNS on a runner of its own, keeps the addresses, and tells its
// observers (the signal managers) the endpoint list that results; on request
// it builds the endpoints to query for a protocol from the application's
// stored anycast addresses or the environment's fixed ones, followed by the
// DNS results, each address paired with the environment's ports (UDP: the
// first port list, TCP: the second).
//
// Every public method may be called from any thread. `lock_` guards the
// environment record and the DNS result; it is never held while resolving,
// parsing literals or notifying. Observers are called on the sequence they
// were added from. The instance of GetInstance lives until the process ends;
// tests make their own.
#ifndef VEXA_SIGNAL_SERVER_RESOLVER_H_
#define VEXA_SIGNAL_SERVER_RESOLVER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/observer_list_threadsafe.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/core/environment_config.h"
#include "net/base/ip_address.h"
#include "net/base/ip_endpoint.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/internal_types.h"

namespace vexa {

class SignalServerResolver {
 public:
  class Observer {
   public:
    virtual void OnAddressResolved(
        const std::vector<internal::ServerInfo>& servers) = 0;

   protected:
    virtual ~Observer() = default;
  };

  SignalServerResolver();
  ~SignalServerResolver();
  SignalServerResolver(const SignalServerResolver&) = delete;
  SignalServerResolver& operator=(const SignalServerResolver&) = delete;

  static SignalServerResolver* GetInstance();

  // Makes the resolver's runner (TaskRunnerFactory), replacing any earlier
  // one. Before it, StartResolve does nothing.
  void Initialize();
  // Tests: resolve on `task_runner` instead.
  void InitializeWithTaskRunnerForTesting(
      scoped_refptr<mav_base::SequencedTaskRunner> task_runner);

  // Resolves the environment's query host unless `env` equals the record of
  // the last start.
  void StartResolve(const mavel::EnvironmentConfig::VexaEnvInfo& env);
  // The endpoints to query for `protocol`: the addresses of `addresses`
  // (";"-separated literals) or else the fixed ones, then the DNS results of
  // the current environment, each paired with every port.
  std::vector<mav_net::IPEndPoint> GetServers(
      TransportProtocol protocol,
      const mav_base::Optional<std::string>& addresses);

  // An add from a thread without a sequenced runner is ignored.
  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

 private:
  void Resolve();
  void OnResolved(const std::vector<mav_net::IPAddress>& addresses);

  mav_base::Lock lock_;
  mavel::EnvironmentConfig::VexaEnvInfo env_info_;  // Guarded.
  bool resolved_ = false;                           // Guarded.
  mavel::EnvironmentConfig::EnvType resolved_env_ =
      mavel::EnvironmentConfig::kDefault;         // Guarded.
  std::vector<mav_net::IPAddress> resolved_ips_;  // Guarded.
  const scoped_refptr<mav_base::ObserverListThreadSafe<Observer>> observers_;
  // Guarded by `lock_` too: Initialize may run on any thread.
  scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SERVER_RESOLVER_H_
