/*
 * Turns an environment's host name, fixed addresses and port lists into endpoints. StartResolve
 * records the environment and posts a task, which invalidates the previous DNS result and starts
 * the lookup; OnResolved then stores the addresses and notifies the observers with UDP servers
 * first and TCP servers after them. GetServers works independently of that path: it can be called
 * before, during or after a lookup and adds the DNS addresses only when they are valid for the
 * current environment. A runner must be set before StartResolve has any effect.
 */
#include "vexa/signal_server_resolver.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "mavel_base/address_resolver.h"
#include "vexa/task_runner_factory.h"

namespace vexa {

namespace {

// Every address on every port; the first round pairs successive addresses
// with successive ports. Equal endpoints are kept once.
template <typename Emit>
void PairWithPorts(const std::vector<mav_net::IPAddress>& addresses,
                   const std::vector<int32_t>& ports,
                   Emit emit) {
  // With no ports the outer loop does not run, so the modulo below never divides by zero. For
  // addresses A, B and ports 1, 2, 3 the order is A:1, B:2, then A:2, B:3, then A:3, B:1, which
  // covers all six pairs while varying both address and port early.
  const size_t port_count = ports.size();
  for (size_t i = 0; i < port_count; ++i) {
    for (size_t k = 0; k < addresses.size(); ++k) {
      emit(mav_net::IPEndPoint(
          addresses[k], static_cast<uint16_t>(ports[(i + k) % port_count])));
    }
  }
}

}  // namespace

SignalServerResolver::SignalServerResolver()
    : observers_(mav_base::MakeRefCounted<
                 mav_base::ObserverListThreadSafe<Observer>>()) {}

SignalServerResolver::~SignalServerResolver() = default;

// static
SignalServerResolver* SignalServerResolver::GetInstance() {
  // Initialized once even with concurrent first calls, and never deleted, so tasks holding an
  // unretained pointer stay valid during process exit.
  static SignalServerResolver* instance = new SignalServerResolver;
  return instance;
}

void SignalServerResolver::Initialize() {
  InitializeWithTaskRunnerForTesting(TaskRunnerFactory::CreateTaskRunner());
}

void SignalServerResolver::InitializeWithTaskRunnerForTesting(
    scoped_refptr<mav_base::SequencedTaskRunner> task_runner) {
  mav_base::AutoLock hold(lock_);
  task_runner_ = std::move(task_runner);
}

void SignalServerResolver::StartResolve(
    const mavel::EnvironmentConfig::VexaEnvInfo& env) {
  scoped_refptr<mav_base::SequencedTaskRunner> runner;
  {
    mav_base::AutoLock hold(lock_);
    // Without a runner the environment is not recorded, so the same one can still be started after
    // Initialize. Once recorded, an equal environment returns here whether or not its lookup
    // brought any addresses.
    if (!task_runner_ || env == env_info_)
      return;
    env_info_ = env;
    // The reference taken under the lock lets the post happen outside it, even if another thread
    // replaces task_runner_ meanwhile.
    runner = task_runner_;
  }
  // The resolver lives to process exit (tests keep theirs past their
  // runner's work), so the task may hold it plainly.
  runner->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](SignalServerResolver* self) {
                       {
                         mav_base::AutoLock hold(self->lock_);
                         // From here until a new result arrives, GetServers leaves out the
                         // addresses of the earlier lookup, although resolved_ips_ still holds
                         // them.
                         self->resolved_ = false;
                         self->resolved_env_ =
                             mavel::EnvironmentConfig::GetInstance()->GetEnv();
                       }
                       self->Resolve();
                     },
                     mav_base::Unretained(this)));
}

void SignalServerResolver::Resolve() {
  std::vector<std::string> hosts;
  {
    mav_base::AutoLock hold(lock_);
    if (!env_info_.access_host.empty())
      hosts.push_back(env_info_.access_host);
  }
  for (const std::string& host : hosts)
    LOG(INFO) << "Signal: DNS host: " << host;
  mavel::AddressResolver::Resolve(
      hosts, mav_base::BindOnce(&SignalServerResolver::OnResolved,
                                mav_base::Unretained(this)));
}

void SignalServerResolver::OnResolved(
    const std::vector<mav_net::IPAddress>& addresses) {
  // An empty result notifies nobody and does not set resolved_, so it cannot make old addresses
  // valid again.
  if (addresses.empty())
    return;
  std::vector<internal::ServerInfo> servers;
  {
    mav_base::AutoLock hold(lock_);
    resolved_ips_.clear();
    for (const mav_net::IPAddress& address : addresses) {
      if (std::find(resolved_ips_.begin(), resolved_ips_.end(), address) !=
          resolved_ips_.end()) {
        continue;
      }
      resolved_ips_.push_back(address);
      LOG(INFO) << "Signal: Server resolved by DNS: " << address.ToString();
    }
    // Two addresses with two UDP ports and one TCP port give four UDP entries followed by two TCP
    // entries.
    PairWithPorts(resolved_ips_, env_info_.first_port_list,
                  [&servers](const mav_net::IPEndPoint& endpoint) {
                    servers.emplace_back(endpoint, kTransportProtocolUdp);
                  });
    PairWithPorts(resolved_ips_, env_info_.second_port_list,
                  [&servers](const mav_net::IPEndPoint& endpoint) {
                    servers.emplace_back(endpoint, kTransportProtocolTcp);
                  });
    resolved_ = true;
  }
  observers_->Notify(FROM_HERE, &Observer::OnAddressResolved, servers);
}

std::vector<mav_net::IPEndPoint> SignalServerResolver::GetServers(
    TransportProtocol protocol,
    const mav_base::Optional<std::string>& addresses) {
  std::vector<std::string> pieces;
  if (addresses && !addresses->empty()) {
    // Blank pieces are discarded, so a string such as " ; " yields nothing and is treated like a
    // missing one.
    pieces = mav_base::SplitString(*addresses, ";", mav_base::TRIM_WHITESPACE,
                                   mav_base::SPLIT_WANT_NONEMPTY);
  }
  std::vector<int32_t> ports;
  {
    mav_base::AutoLock hold(lock_);
    // The fallback depends on the pieces, not on whether they parse: text that is no IP literal
    // still suppresses the fixed list, leaving just the DNS addresses.
    if (pieces.empty())
      pieces = env_info_.access_ip_list;
    ports = protocol == kTransportProtocolUdp ? env_info_.first_port_list
                                              : env_info_.second_port_list;
  }
  std::vector<mav_net::IPAddress> list;
  for (const std::string& piece : pieces) {
    mav_net::IPAddress address;
    if (address.AssignFromIPLiteral(piece))
      list.push_back(address);
  }
  const mavel::EnvironmentConfig::EnvType current =
      mavel::EnvironmentConfig::GetInstance()->GetEnv();
  {
    mav_base::AutoLock hold(lock_);
    // Comparing the environment types keeps addresses of a former environment out after a switch,
    // even before a new lookup has begun. DNS addresses are appended, so configured ones keep
    // their place at the front.
    if (resolved_ && resolved_env_ == current) {
      for (const mav_net::IPAddress& address : resolved_ips_) {
        if (std::find(list.begin(), list.end(), address) == list.end())
          list.push_back(address);
      }
    }
  }
  std::vector<mav_net::IPEndPoint> endpoints;
  // The configured pieces may repeat an address or the port list a port, so duplicates are
  // filtered here; the first occurrence decides the position.
  PairWithPorts(list, ports, [&endpoints](const mav_net::IPEndPoint& e) {
    if (std::find(endpoints.begin(), endpoints.end(), e) == endpoints.end())
      endpoints.push_back(e);
  });
  return endpoints;
}

void SignalServerResolver::AddObserver(Observer* observer) {
  observers_->AddObserver(observer);
}

void SignalServerResolver::RemoveObserver(Observer* observer) {
  observers_->RemoveObserver(observer);
}

}  // namespace vexa
