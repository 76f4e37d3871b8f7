// BasicInviteSessionLister: follows the agent's one call at a time. The SIP
// stack calls it for every event of an invite session; the room cloud tells
// it when the call's room has been entered or left; the user agent calls it
// to answer, hang up and send DTMF digits. It turns these into the
// workstation listener's onNewSession, onAccepted, onEnded, onError and
// onWarning, and carries the audio of each call in a room of the room cloud:
// an outgoing call enters the room named by its first dialog-creating
// response, an incoming call the room of its INVITE when answered.
//
// The user agent owns it and hands it to every stack it builds. Call state
// lives on the stack's dialog-usage thread: accept, hangup, sendDTMF and the
// room's completions are posted there. `lock_` guards the pointers handed in
// (listener, room cloud, current stack) and is held while a task is posted so
// that a stack being released is never posted to; listener events and
// callbacks run with no lock held. The busy flag is atomic.
#ifndef KORA_SIP_BASIC_INVITE_SESSION_LISTER_H_
#define KORA_SIP_BASIC_INVITE_SESSION_LISTER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#include "kora/core/i_kora_workstation.h"
#include "kora/sip/sipx/contents.h"
#include "kora/sip/sipx/invite_session.h"
#include "kora/sip/sipx/message.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace kora {

class UserAgentHost;

namespace sipx {
class Stack;
}

class TraceSpan;

class BasicInviteSessionLister : public sipx::InviteSessionHandler,
                                 public mavel::IVexaCloudCallback {
 public:
  using RoomCompletion = std::function<void(int result, const char* text)>;

  static constexpr int32_t kDtmfMusicId = 201;
  static constexpr int32_t kLastSessionNotOver = 90001;
  static constexpr int32_t kDtmfFailure = 20004;

  // `host` must outlive the handler.
  explicit BasicInviteSessionLister(UserAgentHost* host,
                                    std::string name = "BasicUAC(INVITE)");
  BasicInviteSessionLister(const BasicInviteSessionLister&) = delete;
  BasicInviteSessionLister& operator=(const BasicInviteSessionLister&) = delete;
  ~BasicInviteSessionLister() override;

  void setKoraCallback(IKoraCallback* listener);
  // Registers with `cloud` as one of its listeners.
  virtual void addVexaRoomCallback(mavel::IVexaCloud* cloud);
  virtual void removeVexaRoomCallback();
  // Dialog-usage thread: the outgoing INVITE's session, known before any
  // answer, so that a hang-up can cancel it.
  void setInviteDialogSet(int session_id);
  // Any thread, just before an outgoing INVITE is handed to the stack: a
  // hang-up from now on goes to the stack's thread and so finds it.
  void inviteStarting() { ++mInvitesInFlight; }

  // Any thread.
  void accept(IZyCallback* callback);
  void hangup(const char* reason);
  void sendDTMF(char digit, IZyCallback* callback);
  bool isVexaInRoomCalling() const { return mInRoomCalling.load(); }
  bool isEnableVexa() const;

  const sipx::Contents& getSdpContents() const { return *mSdpContents; }
  const sipx::Contents& geVexaContents() const { return *mVexaContents; }

  // sipx::InviteSessionHandler, on the dialog-usage thread.
  void onNewSession(sipx::InviteSession& session,
                    const sipx::Message& message) override;
  void onProvisional(sipx::InviteSession& session,
                     const sipx::Message& response) override;
  void onConnected(sipx::InviteSession& session,
                   const sipx::Message& message) override;
  void onFailure(sipx::InviteSession& session,
                 const sipx::Message& response) override;
  void onOffer(sipx::InviteSession& session,
               const sipx::Message& message,
               const sipx::Contents& offer) override;
  void onAnswer(sipx::InviteSession& session,
                const sipx::Message& message,
                const sipx::Contents& answer) override;
  void onTerminated(sipx::InviteSession& session,
                    int reason,
                    const sipx::Message& related) override;
  void onInfo(sipx::InviteSession& session, const sipx::Message& info) override;
  void onInfoSuccess(sipx::InviteSession& session,
                     const sipx::Message& response) override;
  void onInfoFailure(sipx::InviteSession& session,
                     const sipx::Message& response) override;
  void onTrying(sipx::InviteSession& session,
                const sipx::Message& response) override;
  void onEarlyMedia(sipx::InviteSession& session,
                    const sipx::Message& response,
                    const sipx::Contents& body) override;
  void onPrack(sipx::InviteSession& session,
               const sipx::Message& prack) override;
  void onStaleCallTimeout(sipx::InviteSession& session) override;
  void onRedirected(sipx::InviteSession& session,
                    const sipx::Message& response) override;
  void onForkDestroyed(sipx::InviteSession& session) override;
  void onOfferRequired(sipx::InviteSession& session,
                       const sipx::Message& request) override;
  void onOfferRejected(sipx::InviteSession& session,
                       const sipx::Message* response) override;
  void onMessage(sipx::InviteSession& session,
                 const sipx::Message& message) override;
  void onMessageSuccess(sipx::InviteSession& session,
                        const sipx::Message& response) override;
  void onMessageFailure(sipx::InviteSession& session,
                        const sipx::Message& response) override;
  void onRefer(sipx::InviteSession& session,
               const sipx::Message& refer) override;
  void onReferNoSub(sipx::InviteSession& session,
                    const sipx::Message& refer) override;
  void onReferAccepted(sipx::InviteSession& session,
                       const sipx::Message& response) override;
  void onReferRejected(sipx::InviteSession& session,
                       const sipx::Message& response) override;
  void onStackStarted(sipx::Stack* stack) override;
  void onStackReleased(sipx::Stack* stack) override;

  // mavel::IVexaCloudCallback, on the room's event thread.
  void onError(int32_t errCode, const char* errMsg, void* extraInfo) override;
  void onWarning(int32_t warningCode,
                 const char* warningMsg,
                 void* extraInfo) override;
  void onEnterRoom(int32_t result) override;
  void onExitRoom(int32_t reason) override;

  // The room parameters of `message`'s X-Vexa headers (tests).
  static uint32_t ConvertInt(const std::string& text);

 private:
  UserAgentHost* const host_;

  void Log(int level, const std::string& text) const;
  IKoraCallback* listener() const;
  mavel::IVexaCloud* cloud() const;
  // Runs `task` on the dialog-usage thread; false when there is no stack.
  bool Post(std::function<void(sipx::Stack*)> task);

  // Dialog-usage thread.
  void UpdateHasSession();
  // Under a span "enterVexaRoom", child of `parent` (a root span without
  // one).
  void enterVexaRoom(const std::shared_ptr<TraceSpan>& parent,
                     const sipx::Message& message,
                     RoomCompletion completion);
  void exitVexaRoom();
  void internalHangup(sipx::Stack* stack, const std::string& reason);
  void AcceptOnDum(sipx::Stack* stack,
                   IZyCallback* callback,
                   const std::shared_ptr<TraceSpan>& span);
  void RunRoomCompletion(int result);
  void OutgoingRoomResult(int session_id,
                          const KoraSessionInfo& info,
                          const std::string& call_id,
                          int result);
  void IncomingRoomResult(sipx::Stack* stack,
                          IZyCallback* callback,
                          int result,
                          TraceSpan* span);

  const std::string mName;
  const std::unique_ptr<sipx::Contents> mSdpContents;
  const std::unique_ptr<sipx::Contents> mVexaContents;
  std::atomic<bool> mInRoomCalling{false};
  // An incoming call is current (written on the dialog-usage thread).
  std::atomic<bool> mRinging{false};
  // A session is current (written on the dialog-usage thread).
  std::atomic<bool> mHasSession{false};
  // Outgoing INVITEs handed to the stack whose session is not known yet.
  std::atomic<int> mInvitesInFlight{0};

  mutable mav_base::Lock lock_;
  IKoraCallback* mListener = nullptr;       // Guarded by lock_.
  mavel::IVexaCloud* mVexaCloud = nullptr;  // Guarded by lock_.
  sipx::Stack* mStack = nullptr;            // Guarded by lock_.

  // Dialog-usage thread only. Sessions are named by their ids and looked up
  // in the stack before every use.
  int mServerInv = 0;
  int mClientInv = 0;
  // The outgoing session the agent hung up before its first answer: later
  // answers start no call.
  int mCancelledClient = 0;
  std::string mCurrentCallId;
  std::string mClientCallId;
  // An outgoing call's room entry not yet reported, and the answer that came
  // meanwhile: onAccepted waits until onNewSession has gone out.
  bool mOutgoingEntryPending = false;
  std::string mHeldAcceptedCallId;
  sipx::Message mInviteMessage;
  RoomCompletion mRoomCompletion;
};

}  // namespace kora

#endif  // KORA_SIP_BASIC_INVITE_SESSION_LISTER_H_
