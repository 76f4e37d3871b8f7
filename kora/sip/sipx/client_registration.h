// ClientRegistration: one registration usage of the stack: the address of
// record, the dialog set it was made on, the extension headers every
// REGISTER of it carries, and the contact mark of the room extensions.
// ClientRegistrationHandler receives its six events. Both live on the
// stack's dialog-usage thread: the stack owns the usage and calls the
// handler there; a usage passed to a handler is valid during the call, and
// its operations may only be called on that thread (other threads post).
#ifndef KORA_SIP_SIPX_CLIENT_REGISTRATION_H_
#define KORA_SIP_SIPX_CLIENT_REGISTRATION_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "kora/sip/sipx/name_addr.h"

struct nua_handle_s;

namespace kora {
namespace sipx {

class DialogSet;
class Message;
class Stack;

class ClientRegistration {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  ClientRegistration(const ClientRegistration&) = delete;
  ClientRegistration& operator=(const ClientRegistration&) = delete;
  ~ClientRegistration();

  int id() const { return id_; }
  Stack* stack() const { return stack_; }
  DialogSet& dialogSet() const { return *dialog_set_; }
  const NameAddr& aor() const { return aor_; }
  // The extension headers of every REGISTER of this usage, in order ("X-Vexa"
  // first in room mode).
  const Headers& headers() const { return headers_; }
  // The rinstance value of the contact.
  const std::string& rinstance() const { return rinstance_; }
  const std::string& callId() const { return call_id_; }
  // True once end() or removeAll() sent a removal.
  bool isRemoving() const { return removing_; }

  // Sends the REGISTER again now, with the same headers and contact.
  void requestRefresh();
  // Removes this contact's binding; the usage ends once it is answered.
  void end();
  // Removes every binding of the address (Contact "*"); with
  // `stop_when_done` the usage then ends, else it stays.
  void removeAll(bool stop_when_done);

 private:
  friend class Stack;
  ClientRegistration(Stack* stack,
                     int id,
                     nua_handle_s* handle,
                     DialogSet* dialog_set,
                     NameAddr aor,
                     Headers headers,
                     std::string rinstance,
                     std::string call_id,
                     int expires);

  Stack* const stack_;
  const int id_;
  nua_handle_s* const handle_;
  DialogSet* const dialog_set_;
  const NameAddr aor_;
  const Headers headers_;
  const std::string rinstance_;
  const std::string call_id_;
  // Seconds asked for; negative: the profile's registration time.
  const int expires_;
  bool removing_ = false;
  // Set when the handler declined a refresh: the usage is ending.
  bool stopped_ = false;
  bool end_when_removed_ = false;
  // Whether the digest challenge of the request in flight was answered.
  bool challenge_answered_ = false;
};

class ClientRegistrationHandler {
 public:
  virtual ~ClientRegistrationHandler();
  // A 2xx to a REGISTER that keeps this usage's binding.
  virtual void onSuccess(ClientRegistration& registration,
                         const Message& response) = 0;
  // The bindings are gone: a 2xx without this usage's binding, or the
  // answer to a removal.
  virtual void onRemoved(ClientRegistration& registration,
                         const Message& response) = 0;
  // Asked for a 408 (from anywhere) and for a 503 the stack made itself; a
  // 503 of the peer and every other failure go to onFailure at once.
  // Answer: the time until the REGISTER is sent again (in the stack's retry
  // unit, a second by default), or negative to give up (onFailure follows).
  // `retry_minimum` is the answer's Retry-After, 0 without one.
  virtual int onRequestRetry(ClientRegistration& registration,
                             int retry_minimum,
                             const Message& response) = 0;
  virtual void onFailure(ClientRegistration& registration,
                         const Message& response) = 0;
  // The connection the registration went over is gone.
  virtual void onFlowTerminated(ClientRegistration& registration) = 0;
  // Asked at each 2xx that grants this usage an expiry (the stack then
  // refreshes by itself before it lapses); false ends the usage instead.
  virtual bool onRefreshRequired(ClientRegistration& registration,
                                 const Message& last_response) = 0;
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_CLIENT_REGISTRATION_H_
