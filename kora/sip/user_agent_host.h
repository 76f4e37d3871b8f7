// UserAgentHost: what the SIP user agent needs from the workstation core
// above it: the settings it reads and changes, the closing of an
// operation's rate-limit window, and a client of the back end. The core
// implements it (WorkstationSipHost, over its settings, rate limiter and
// KoraApi); the user agent and the pieces it builds (stack set-up, session
// and registration handlers, named callbacks) hold it by pointer, and it
// outlives them. Called from the user agent's threads, so every method is
// safe on any thread.
#ifndef KORA_SIP_USER_AGENT_HOST_H_
#define KORA_SIP_USER_AGENT_HOST_H_

#include <stdint.h>

#include <memory>
#include <string>

namespace kora {

class UserAgentBackEnd;

class UserAgentHost {
 public:
  virtual ~UserAgentHost() = default;

  // The settings, with the meaning the workstation's settings give them.
  virtual std::string getOutboundProxy() const = 0;
  // A null or unchanged text changes nothing.
  virtual void setOutboundProxy(const char* proxy) = 0;
  virtual std::string getLogDirectory() const = 0;
  // The workstation log's level on the SIP layer's scale.
  virtual int32_t getLogLevel() const = 0;
  virtual uint32_t getRegisterDuration() const = 0;
  virtual uint32_t getRegistrationRetryTime() const = 0;
  virtual bool getEnableVexa() const = 0;
  virtual bool getIsDebugModel() const = 0;
  virtual bool getEnableSipTimer() const = 0;
  virtual void setEnableSipTimer(bool enable) = 0;
  virtual std::string getUserAgentStr() = 0;

  // Closes the rate-limit window of the operation `name` ("login",
  // "logout", "call", "checkLogin").
  virtual void removeLimitByName(const std::string& name) = 0;

  // A new client of the back end, owned by the caller.
  virtual std::unique_ptr<UserAgentBackEnd> CreateBackEnd() = 0;
};

}  // namespace kora

#endif  // KORA_SIP_USER_AGENT_HOST_H_
