// InviteSession: one call of the stack, sent (client) or received
// (server), on its dialog set; InviteSessionHandler receives its events.
// Offers and answers are generic: a message's body of whatever type, and
// in room mode (the profile's flag) a bodiless message counts as carrying
// the stub room body, so a call sets up without SDP. Both live on the
// stack's dialog-usage thread: the stack owns the session and calls the
// handler there; a session passed to a handler is valid during the call,
// and its operations may only be called on that thread (others post).
#ifndef KORA_SIP_SIPX_INVITE_SESSION_H_
#define KORA_SIP_SIPX_INVITE_SESSION_H_

#include <memory>
#include <string>
#include <vector>

#include "kora/sip/sipx/contents.h"
#include "kora/sip/sipx/name_addr.h"

struct nua_handle_s;

namespace kora {
namespace sipx {

class DialogSet;
class Message;
class Stack;

class InviteSession {
 public:
  // Why a session ended, 0..8.
  enum TerminatedReason {
    kError = 0,
    kTimeout = 1,
    kReplaced = 2,
    kLocalBye = 3,
    kRemoteBye = 4,
    kLocalCancel = 5,
    kRemoteCancel = 6,
    kRejected = 7,
    kReferred = 8,
  };
  static const char* ReasonText(int reason);

  // The offer or answer `message` carries: a copy of its body, whatever
  // its type; for a bodiless message the stub room body when `room_mode`,
  // else null.
  static std::unique_ptr<Contents> OfferAnswerOf(const Message& message,
                                                 bool room_mode);

  InviteSession(const InviteSession&) = delete;
  InviteSession& operator=(const InviteSession&) = delete;
  ~InviteSession();

  int id() const { return id_; }
  DialogSet& dialogSet() const { return *dialog_set_; }
  bool isClient() const { return client_; }
  bool isConnected() const { return connected_; }

  // A server session's answers before the call is set up.
  void provisional(int status);
  void accept(const Contents* answer);
  void reject(int status);
  // Ends the call: CANCEL before a client session's answer, BYE after
  // either side's; a server session not answered yet is declined with 603.
  // A BYE or CANCEL carries `reason` as "Reason: SIP;text=..." when given.
  void end(const std::string& reason = std::string());
  // The Reason header value for `text`: quotes and backslashes escaped,
  // line breaks and other control characters dropped.
  static std::string ReasonHeaderValue(const std::string& text);
  // An INFO in the dialog (DTMF travels so).
  void info(const Contents& body);
  // The answer to a re-INVITE's offer (after onOffer) or the offer a
  // bodiless re-INVITE asks for (after onOfferRequired): a 200 with the
  // body. Nothing when no re-INVITE waits (the first INVITE's answer goes
  // with accept).
  void provideAnswer(const Contents& answer);
  void provideOffer(const Contents& offer);

 private:
  friend class Stack;
  InviteSession(Stack* stack,
                int id,
                nua_handle_s* handle,
                DialogSet* dialog_set,
                bool client);

  Stack* const stack_;
  const int id_;
  nua_handle_s* const handle_;
  DialogSet* const dialog_set_;
  const bool client_;
  bool new_session_reported_ = false;
  bool connected_ = false;
  bool answered_ = false;
  bool ending_ = false;
  bool cancelled_ = false;
  // The request in flight was resent with credentials once: a second
  // challenge is the proxy refusing them.
  bool challenge_answered_ = false;
  // The Reason header value of end(), for the BYE a 2xx crossing the
  // CANCEL gets.
  std::string end_reason_;
  // The refusal of a session refresh: sofia ends the call with a BYE, and
  // the call ends as an error with this answer.
  std::unique_ptr<Message> refresh_failure_;
  // A re-INVITE of the peer waits for our 200; our 200 to it carried an
  // offer, whose answer comes with the ACK.
  bool reinvite_pending_ = false;
  bool reinvite_offer_sent_ = false;
  // A client session's INVITE rang too long and was cancelled.
  bool stale_ = false;
  // The To tags of the early dialogs a client session's INVITE made (one
  // per fork).
  std::vector<std::string> early_tags_;
};

class InviteSessionHandler {
 public:
  virtual ~InviteSessionHandler();
  // A client session's first dialog-creating answer, or a server
  // session's INVITE.
  virtual void onNewSession(InviteSession& session,
                            const Message& message) = 0;
  virtual void onProvisional(InviteSession& session,
                             const Message& response) = 0;
  // A client session's 2xx, a server session's ACK.
  virtual void onConnected(InviteSession& session,
                           const Message& message) = 0;
  // A final failure of the INVITE (onTerminated follows).
  virtual void onFailure(InviteSession& session, const Message& response) = 0;
  virtual void onOffer(InviteSession& session,
                       const Message& message,
                       const Contents& offer) = 0;
  virtual void onAnswer(InviteSession& session,
                        const Message& message,
                        const Contents& answer) = 0;
  // The session is gone after this call. `reason` is a TerminatedReason.
  virtual void onTerminated(InviteSession& session,
                            int reason,
                            const Message& related) = 0;
  virtual void onInfo(InviteSession& session, const Message& info) = 0;
  virtual void onInfoSuccess(InviteSession& session,
                             const Message& response) = 0;
  virtual void onInfoFailure(InviteSession& session,
                             const Message& response) = 0;

  // The events below are the stack's other events; by default they do
  // nothing.
  // A client session's 100 Trying, when sofia passes it on (the stack
  // leaves it with sofia: see stack.cc).
  virtual void onTrying(InviteSession& session, const Message& response) {}
  // A provisional answer with a body (early media), after onProvisional.
  virtual void onEarlyMedia(InviteSession& session,
                            const Message& response,
                            const Contents& body) {}
  // A PRACK of a reliable provisional answer (none is sent while 100rel
  // is not supported).
  virtual void onPrack(InviteSession& session, const Message& prack) {}
  // A client session's INVITE rang without a final answer for the stale
  // call time; the stack cancels it next and the call ends by time-out.
  virtual void onStaleCallTimeout(InviteSession& session) {}
  // A 3xx to the INVITE. sofia sends the INVITE on to a 302's (or 305's)
  // single contact; any other 3xx ends the call (onFailure and onTerminated
  // follow).
  virtual void onRedirected(InviteSession& session, const Message& response) {}
  // The call was answered by one fork: the early dialog of another fork
  // ended (once per such fork).
  virtual void onForkDestroyed(InviteSession& session) {}
  // A re-INVITE without a body: the handler gives its offer with
  // provideOffer() during the call, or the stack refuses it with 488. A
  // re-INVITE with a body comes as onOffer, answered with provideAnswer().
  virtual void onOfferRequired(InviteSession& session, const Message& request) {
  }
  // A re-INVITE of ours refused; null when no answer came.
  virtual void onOfferRejected(InviteSession& session,
                               const Message* response) {}
  // A MESSAGE in the dialog (the stack answered it with 200); the answer
  // to one sent in the dialog.
  virtual void onMessage(InviteSession& session, const Message& message) {}
  virtual void onMessageSuccess(InviteSession& session,
                                const Message& response) {}
  virtual void onMessageFailure(InviteSession& session,
                                const Message& response) {}
  // A REFER in the dialog, with or without the implicit subscription
  // ("Refer-Sub: false"); the stack declined it with 603 (calls are not
  // transferred). The answer to a REFER sent in the dialog.
  virtual void onRefer(InviteSession& session, const Message& refer) {}
  virtual void onReferNoSub(InviteSession& session, const Message& refer) {}
  virtual void onReferAccepted(InviteSession& session,
                               const Message& response) {}
  virtual void onReferRejected(InviteSession& session,
                               const Message& response) {}

  // The stack now calls this handler, and no longer does (its thread is
  // joined); from the stack owner's thread.
  virtual void onStackStarted(Stack* stack) {}
  virtual void onStackReleased(Stack* stack) {}
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_INVITE_SESSION_H_
