/*
 * Joins three parties of a call: the SIP stack's invite sessions, the audio room on the cloud, and
 * the app's listener. An outgoing call enters the room when its session appears, and the app hears
 * of it after the entry succeeds; an incoming call rings first and enters the room when the user
 * accepts. Room results come on another thread and are posted to the stack's thread, where the
 * stored completion carries the call on or ends it. Both directions finish in onTerminated, which
 * clears the session id, leaves the room and tells the app. lock_ guards the listener, cloud and
 * stack pointers.
 */
#include "kora/sip/basic_invite_session_lister.h"

#include <stdlib.h>

#include <utility>

#include "kora/config/workstation_config.h"
#include "kora/sip/sip_helper.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/stack.h"
#include "kora/sip/user_agent_host.h"
#include "kora/telemetry/trace_span.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {

namespace {

// The stub offer of calls outside room mode: 266 bytes.
constexpr char kStubSdp[] =
    "v=0\r\n"
    "o=1900 369696545 369696545 IN IP4 192.168.0.10\r\n"
    "s=X-Lite\r\n"
    "c=IN IP4 192.168.0.10\r\n"
    "t=0 0\r\n"
    "m=audio 8000 RTP/AVP 8 3 98 97 101\r\n"
    "a=rtpmap:8 pcma/8000\r\n"
    "a=rtpmap:3 gsm/8000\r\n"
    "a=rtpmap:98 iLBC\r\n"
    "a=rtpmap:97 speex/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n";
// sizeof counts the terminating zero, hence the minus one. An edit that changes the stub's length
// stops the build here.
static_assert(sizeof(kStubSdp) - 1 == 266);

// Owned copies of an outgoing call's details. The room completion runs after onNewSession has
// returned, when its message may be gone, and KoraSessionInfo carries only raw pointers, so these
// strings must live as long as the completion.
struct SessionStrings {
  std::string session_id, to_user, to_aor, from_user, from_aor, json;
};

}  // namespace

// Both bodies are built once and reused: the SDP stub for calls outside room mode, the room
// contents for calls in it.
BasicInviteSessionLister::BasicInviteSessionLister(UserAgentHost* host,
                                                   std::string name)
    : host_(host),
      mName(std::move(name)),
      mSdpContents(
          std::make_unique<sipx::Contents>("application", "sdp", kStubSdp)),
      mVexaContents(sipx::VexaContents::Stub()) {
  Log(sipx::Log::kInfo,
      " BasicInviteSessionLister New BasicInviteSessionLister");
}

BasicInviteSessionLister::~BasicInviteSessionLister() {
  // The workstation's remote log may be gone already (and must not come
  // back): this line goes to the SIP-stack log only.
  const std::string line = mName + " ~BasicInviteSessionLister Release";
  if (sipx::Log::IsLogging(sipx::Log::kInfo))
    sipx::Log::Write(sipx::Log::kInfo, sipx::Log::kApp, __FILE__, __LINE__,
                     "BasicInviteSessionLister", line);
}

// Writes one line to two logs. The workstation's logger gets it in any case, with levels other
// than error and warning going in as info; the SIP-stack log gets it only when that level is
// enabled.
void BasicInviteSessionLister::Log(int level, const std::string& text) const {
  const std::string line = mName + text;
  ZyLogger* logger = ZyLogger::getInstance();
  if (level == sipx::Log::kErr)
    logger->reportError(line);
  else if (level == sipx::Log::kWarning)
    logger->reportWarning(line);
  else
    logger->reportInfo(line);
  if (sipx::Log::IsLogging(level))
    sipx::Log::Write(level, sipx::Log::kApp, __FILE__, __LINE__,
                     "BasicInviteSessionLister", line);
}

// Reads a decimal number leniently: leading blanks and one sign are skipped, and reading stops at
// the first character that is not a digit. "12ab" gives 12, while "" and "abc" give 0, which
// enterVexaRoom takes as a missing value. Arithmetic is modulo 2^32, so "-1" gives 4294967295 and
// "4294967297" gives 1.
uint32_t BasicInviteSessionLister::ConvertInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  return negative ? 0u - value : value;
}

bool BasicInviteSessionLister::isEnableVexa() const {
  return host_->getEnableVexa();
}

void BasicInviteSessionLister::setKoraCallback(IKoraCallback* listener) {
  mav_base::AutoLock hold(lock_);
  mListener = listener;
}

IKoraCallback* BasicInviteSessionLister::listener() const {
  // Only the pointer is read under the lock. Callers use it after the lock is released, so a
  // listener may call back into this object, even to replace itself, without deadlock.
  mav_base::AutoLock hold(lock_);
  return mListener;
}

mavel::IVexaCloud* BasicInviteSessionLister::cloud() const {
  mav_base::AutoLock hold(lock_);
  return mVexaCloud;
}

void BasicInviteSessionLister::addVexaRoomCallback(mavel::IVexaCloud* cloud) {
  {
    // The pointer is stored before registration, so an event that follows at once already finds
    // the cloud. Registration happens after the lock is released, so such an event can take lock_.
    // A null cloud just clears the pointer.
    mav_base::AutoLock hold(lock_);
    mVexaCloud = cloud;
  }
  if (cloud) {
    Log(sipx::Log::kInfo, " add vexa room callback for this");
    cloud->addCallback(this);
  }
}

void BasicInviteSessionLister::removeVexaRoomCallback() {
  // Stops the events only. mVexaCloud keeps its value, so exitVexaRoom can still reach the room,
  // until addVexaRoomCallback sets another cloud or null.
  if (mavel::IVexaCloud* room = cloud()) {
    Log(sipx::Log::kInfo, " remove vexa room callback for this");
    room->removeCallback(this);
  }
}

void BasicInviteSessionLister::onStackStarted(sipx::Stack* stack) {
  mav_base::AutoLock hold(lock_);
  mStack = stack;
}

void BasicInviteSessionLister::onStackReleased(sipx::Stack* stack) {
  mav_base::AutoLock hold(lock_);
  // A late release of an old stack must not clear the pointer to a newer one that has already
  // started.
  if (mStack == stack)
    mStack = nullptr;
}

bool BasicInviteSessionLister::Post(std::function<void(sipx::Stack*)> task) {
  // Held across the post (which only queues) so that a stack being
  // released is never posted to after onStackReleased.
  mav_base::AutoLock hold(lock_);
  sipx::Stack* stack = mStack;
  // False means that the task was dropped and will never run; accept and hangup rely on this to
  // finish the work on the caller's own thread.
  if (!stack)
    return false;
  stack->post([stack, task = std::move(task)] { task(stack); });
  return true;
}

void BasicInviteSessionLister::UpdateHasSession() {
  // Condenses the two session ids into one flag that hangup reads from the caller's thread. Call
  // it after every change of either id, or hangup decides on an old state.
  mHasSession = mServerInv != 0 || mClientInv != 0;
}

void BasicInviteSessionLister::setInviteDialogSet(int session_id) {
  // The invite now has a session id, so it stops counting as in flight. The test keeps the counter
  // from going below zero when no invite was counted.
  if (mInvitesInFlight.load() > 0)
    --mInvitesInFlight;
  mClientInv = session_id;
  UpdateHasSession();
  // Leftovers of the previous outgoing call are cleared. An old cancelled id or Call-ID must not
  // be applied to the new session.
  mCancelledClient = 0;
  mClientCallId.clear();
}

// The room side.

namespace {

// A span `name` under `parent`, or a root span without one.
std::shared_ptr<TraceSpan> ChildSpan(const std::shared_ptr<TraceSpan>& parent,
                                     const char* name) {
  ZyLogger* logger = ZyLogger::getInstance();
  if (!parent)
    return logger->getTraceSpan(name);
  return logger->getTraceSpan(name, parent->trace_id().data(),
                              parent->span_id().data());
}

}  // namespace

void BasicInviteSessionLister::enterVexaRoom(
    const std::shared_ptr<TraceSpan>& parent,
    const sipx::Message& message,
    RoomCompletion completion) {
  // Ends when let go, whichever way this returns.
  const std::shared_ptr<TraceSpan> span = ChildSpan(parent, "enterVexaRoom");
  // With room mode off nothing is started and the completion is dropped without being run.
  // AcceptOnDum therefore tests the mode before calling, and onNewSession does not count on a
  // completion in that mode.
  if (!isEnableVexa())
    return;
  mInRoomCalling = true;
  // Stored before anything can fail or finish, because both the failure just below and the later
  // onEnterRoom run it from this member. There is one slot, so a new entry replaces a completion
  // still waiting.
  mRoomCompletion = std::move(completion);
  mavel::IVexaCloud* room = cloud();
  if (!room) {
    Log(sipx::Log::kErr, ":enterVexaRoom, no vexa cloud");
    // The completion runs inside this call, before enterVexaRoom returns. Callers must have their
    // state set up beforehand.
    RunRoomCompletion(-1);
    return;
  }
  room->startLocalAudio(mavel::kVexaAudioQualitySpeech);
  span->AddEvent("vexa startLocalAudio");
  std::string sdk_app_id_text = "0", user_id, user_sig, private_map_key,
              room_id_text = "0";
  for (const auto& header : message.extensionHeaders()) {
    // front() on an empty list is undefined, so a header without values is skipped. Only the first
    // value counts, and when a name occurs twice the later header wins.
    if (header.values.empty())
      continue;
    const std::string& value = header.values.front();
    if (header.name == "X-Vexa-SDKAPPID")
      sdk_app_id_text = value;
    else if (header.name == "X-Vexa-USERID")
      user_id = value;
    else if (header.name == "X-Vexa-USERSIG")
      user_sig = value;
    else if (header.name == "X-Vexa-PRIVATEMAPKEY")
      private_map_key = value;
    else if (header.name == "X-Vexa-ROOMID")
      room_id_text = value;
  }
  // The char pointers in params point into the local strings above, which must stay alive and
  // unchanged until enterRoom has returned.
  mavel::VexaParams params;
  params.sdkAppId = ConvertInt(sdk_app_id_text);
  params.userId = user_id.c_str();
  params.userSig = user_sig.c_str();
  params.roomId = ConvertInt(room_id_text);
  params.role = mavel::kVexaRoleAnchor;
  params.privateMapKey = private_map_key.c_str();
  span->SetAttribute("client.vexaSDKAppID", std::to_string(params.sdkAppId));
  span->SetAttribute("client.vexaUserId", user_id);
  // The user signature and the private map key are kept out of this line and out of the span's
  // attributes.
  Log(sipx::Log::kInfo, ": enterVexaRoom - userId = " + user_id +
                            " ,roomId= " + std::to_string(params.roomId) +
                            " ,sdkAppId = " + sdk_app_id_text);
  // A missing header leaves its default, "0" or empty, and so ends up here. The problem is logged
  // against the span, but the entry is still requested and the completion stays in place for
  // onEnterRoom.
  if (params.sdkAppId == 0 || params.roomId == 0 || user_id.empty() ||
      user_sig.empty()) {
    const std::string text =
        ":enterVexaRoom, not vexa config, callId=" + message.callId();
    ZyLogger::getInstance()->reportSpanError(mName + text, span);
    if (sipx::Log::IsLogging(sipx::Log::kErr))
      sipx::Log::Write(sipx::Log::kErr, sipx::Log::kApp, __FILE__, __LINE__,
                       "BasicInviteSessionLister", mName + text);
  }
  room->enterRoom(params, mavel::kVexaAppSceneAudioCall);
  span->AddEvent("vexa start enterRoom");
  span->End();
}

void BasicInviteSessionLister::exitVexaRoom() {
  // The "call" limit is lifted first, before the early return, so a workstation without a cloud is
  // also free to call again.
  host_->removeLimitByName("call");
  mavel::IVexaCloud* room = cloud();
  if (!room)
    return;
  mInRoomCalling = false;
  // Local audio, preview and screen capture are stopped in either mode, since they may run without
  // a room; only leaving the room depends on room mode.
  room->stopLocalAudio();
  room->stopLocalPreview();
  room->stopScreenCapture();
  if (isEnableVexa()) {
    room->exitRoom();
    Log(sipx::Log::kInfo, ": exitVexaRoom");
  }
}

void BasicInviteSessionLister::onEnterRoom(int32_t result) {
  if (result < 0) {
    Log(sipx::Log::kErr, "vexa onEnterRoom, errcode=" + std::to_string(result));
  } else {
    // The cost rides on this one line of the remote log.
    ZyLogger* logger = ZyLogger::getInstance();
    logger->addLogAttribute("VexaCost", result);
    Log(sipx::Log::kInfo,
        ":Vexa onEnterRoom success, cost = " + std::to_string(result));
    logger->removeLogAttribute("VexaCost");
  }
  // The completion touches sessions and call state that belong to the stack's thread, so it is
  // queued there instead of running on the room's callback thread.
  Post([this, result](sipx::Stack*) { RunRoomCompletion(result); });
}

void BasicInviteSessionLister::RunRoomCompletion(int result) {
  // Consumed at its first run: an entry the app made itself on the shared
  // cloud finds nothing to run.
  RoomCompletion completion = std::move(mRoomCompletion);
  // A moved-from std::function has an unspecified value, so the member is emptied explicitly.
  // Doing this before the call lets the completion start another entry and store its own
  // completion without having it wiped.
  mRoomCompletion = nullptr;
  if (completion)
    completion(result, result > 0 ? "enterRoom success" : "enterRoom error");
}

void BasicInviteSessionLister::onExitRoom(int32_t reason) {
  // The Call-ID lives on the dialog-usage thread.
  Post([this, reason](sipx::Stack*) {
    Log(sipx::Log::kInfo,
        ":Vexa onExitRoom reason = " + std::to_string(reason) +
            ",currentCallId=" + mCurrentCallId);
  });
}

// Room errors and warnings do not affect the call here; a failed entry is learned from
// onEnterRoom's result.
void BasicInviteSessionLister::onError(int32_t, const char*, void*) {}
void BasicInviteSessionLister::onWarning(int32_t, const char*, void*) {}

// SIP events.

void BasicInviteSessionLister::onNewSession(sipx::InviteSession& session,
                                            const sipx::Message& message) {
  if (session.isClient()) {
    // internalHangup noted this id when the call was ended before it connected. A late session
    // event for it must not enter the room or announce the call to the app.
    if (session.id() == mCancelledClient) {
      Log(sipx::Log::kInfo,
          ":onNewSession(CallOut) of a call already ended, " + message.brief());
      return;
    }
    mInRoomCalling = true;
    mClientInv = session.id();
    UpdateHasSession();
    mClientCallId = message.callId();
    Log(sipx::Log::kInfo, ":onNewSession(CallOut) " + message.brief() +
                              ", callId=" + message.callId());
    if (!listener())
      Log(sipx::Log::kErr, ":onNewSession(CallOut) listener is null");
    auto strings = std::make_shared<SessionStrings>();
    strings->session_id = message.callId();
    strings->to_user = message.to().user();
    strings->to_aor = message.to().empty() ? "" : message.to().aor();
    strings->from_user = message.from().user();
    strings->from_aor = message.from().empty() ? "" : message.from().aor();
    strings->json = SipHelper::getUnknownHeaderJosnByMsg(message);
    const int id = session.id();
    std::shared_ptr<TraceSpan> span =
        ZyLogger::getInstance()->getTraceSpan("onNewSession(CallOut)");
    span->AddEvent("onNewSession(180) come in");
    // Set before enterVexaRoom, because without a cloud the completion runs inside that call and
    // must find the flag to clear. With room mode off it is false, so onAnswer reports the answer
    // at once.
    mOutgoingEntryPending = isEnableVexa();
    mHeldAcceptedCallId.clear();
    enterVexaRoom(
        span, message, [this, id, strings, span](int result, const char*) {
          const std::shared_ptr<TraceSpan> child =
              ChildSpan(span, "vexaRoomCallback");
          std::string held_accepted;
          // By the time the room answers, this call may have ended and another begun. Comparing
          // the captured id with the current one keeps an old completion from clearing the newer
          // call's pending flag or taking its held answer.
          if (id == mClientInv) {
            mOutgoingEntryPending = false;
            held_accepted.swap(mHeldAcceptedCallId);
          }
          if (result <= 0) {
            // The app hears of the failure first, with the room's result as the error code; then
            // the call is ended.
            if (IKoraCallback* l = listener())
              l->onError(static_cast<KoraError>(result),
                         "onNewSession error,vexa enter room failed,send 603",
                         nullptr);
            sipx::Stack* stack = nullptr;
            {
              // The lock covers only the copy of the pointer. Ending the session may bring events
              // that read the listener, which takes lock_ again.
              mav_base::AutoLock hold(lock_);
              stack = mStack;
            }
            if (stack)
              internalHangup(stack,
                             "vexa enter room failed\xEF\xBC\x8C"
                             "errorCode=" +
                                 std::to_string(result));
            child->AddEvent("vexa error and hangup");
          } else {
            child->AddEvent("vexa enter room success");
            // onTerminated zeroes mClientInv, so a call that ended during the entry no longer
            // matches and is not announced to the app.
            if (isEnableVexa() && id == mClientInv) {
              // The pointers in `info` lead into `strings`, which lives as long as this
              // completion, so a listener must copy what it wants to keep.
              KoraSessionInfo info;
              info.sessionID = strings->session_id.c_str();
              info.toUserID = strings->to_user.c_str();
              info.toAor = strings->to_aor.c_str();
              info.fromUserID = strings->from_user.c_str();
              info.fromAor = strings->from_aor.c_str();
              info.customHeaderJson = strings->json.c_str();
              info.sessionDirection = 1;
              if (IKoraCallback* l = listener()) {
                l->onNewSession(info);
                child->AddEvent("send onNewSession(CallOut)");
                // Delivers an answer that overtook the room. If the call "abc" is answered while
                // the entry is pending, onAnswer stores "abc"; when the room then reports 120, the
                // app gets onNewSession followed by onAccepted("abc").
                if (!held_accepted.empty())
                  l->onAccepted(held_accepted.c_str());
              } else {
                Log(sipx::Log::kErr, ":onNewSession(CallOut) listener is null");
              }
            }
          }
          span->AddEvent("vexa return");
          child->End();
          span->End();
        });
    return;
  }

  Log(sipx::Log::kInfo, ":onNewSession(CallIn) " + message.brief() +
                            ", callId=" + message.callId());
  sipx::Stack* stack = nullptr;
  {
    mav_base::AutoLock hold(lock_);
    stack = mStack;
  }
  // A nonzero id alone does not prove a live call. The stack is asked as well, so an id left from
  // a session it no longer knows does not make the agent refuse new calls.
  const bool live =
      stack && ((mServerInv && stack->findInviteSession(mServerInv)) ||
                (mClientInv && stack->findInviteSession(mClientInv)));
  if (live) {
    const std::string text =
        "The last session is not over. new callID=" + message.callId() +
        ", last callId=" + mCurrentCallId;
    Log(sipx::Log::kErr, ":onNewSession(CallIn) " + text);
    if (IKoraCallback* l = listener())
      l->onWarning(kLastSessionNotOver, text.c_str(), nullptr);
    // The live call stays; the new one hears that the agent is busy.
    session.reject(486);
    // Neither session id was changed, so the refused session's onTerminated matches no current
    // call and leaves the live one and its room alone.
    return;
  }
  mServerInv = session.id();
  UpdateHasSession();
  // Set before the app is told, so that accept called from inside the listener's onNewSession
  // finds a ringing call.
  mRinging = true;
  // Kept as a copy because the user may answer long after this event, and the room headers are
  // read from it only then.
  mInviteMessage = message;
  mCurrentCallId = message.callId();
  session.provisional(180);
  mInRoomCalling = true;
  const std::string to_aor = message.to().empty() ? "" : message.to().aor();
  const std::string from_aor =
      message.from().empty() ? "" : message.from().aor();
  const std::string json = SipHelper::getUnknownHeaderJosnByMsg(message);
  KoraSessionInfo info;
  info.sessionID = mCurrentCallId.c_str();
  info.toUserID = message.to().user().c_str();
  info.toAor = to_aor.c_str();
  info.fromUserID = message.from().user().c_str();
  info.fromAor = from_aor.c_str();
  info.customHeaderJson = json.c_str();
  // 0 marks an incoming call; the outgoing branch above passes 1.
  info.sessionDirection = 0;
  if (IKoraCallback* l = listener())
    l->onNewSession(info);
  else
    Log(sipx::Log::kErr, ":onNewSession(CallIn) listener is null");
}

void BasicInviteSessionLister::onProvisional(sipx::InviteSession&,
                                             const sipx::Message& response) {
  Log(sipx::Log::kInfo, ":onProvisional " + response.brief());
}

void BasicInviteSessionLister::onConnected(sipx::InviteSession& session,
                                           const sipx::Message& message) {
  Log(sipx::Log::kInfo, ":onConnected " + message.brief());
  if (session.isClient())
    Log(sipx::Log::kInfo, ":Connected now - requestingOffer from UAS");
}

void BasicInviteSessionLister::onFailure(sipx::InviteSession&,
                                         const sipx::Message& response) {
  // Only logged: clearing the call's state and telling the app are left to onTerminated.
  if (response.isResponse())
    Log(sipx::Log::kErr,
        ":onFailure code=" + std::to_string(response.statusCode()) +
            ", callId=" + response.callId());
  else
    Log(sipx::Log::kErr, ":onFailure, msg is not a response");
}

void BasicInviteSessionLister::onOffer(sipx::InviteSession& session,
                                       const sipx::Message& message,
                                       const sipx::Contents&) {
  Log(sipx::Log::kInfo, ":onOffer " + message.brief());
  // A re-INVITE's offer is answered now; the first INVITE's answer goes
  // with the 200 of accept.
  if (message.isRequest())
    session.provideAnswer(isEnableVexa() ? *mVexaContents : *mSdpContents);
}

void BasicInviteSessionLister::onOfferRequired(sipx::InviteSession& session,
                                               const sipx::Message& request) {
  Log(sipx::Log::kInfo, ":onOfferRequired " + request.brief());
  // The same choice as in onOffer: the room contents in room mode, else the SDP stub.
  session.provideOffer(isEnableVexa() ? *mVexaContents : *mSdpContents);
}

void BasicInviteSessionLister::onOfferRejected(sipx::InviteSession&,
                                               const sipx::Message* response) {
  Log(sipx::Log::kInfo,
      ":onOfferRejected " + (response ? response->brief() : "msg is null"));
}

void BasicInviteSessionLister::onAnswer(sipx::InviteSession& session,
                                        const sipx::Message& message,
                                        const sipx::Contents&) {
  Log(sipx::Log::kInfo, ":onAnswer " + message.brief());
  // An answer in an ACK answers the offer of a re-INVITE, not the call.
  if (message.isRequest())
    return;
  // An answer can cross with the user's hangup. A cancelled call, or one that is not the current
  // outgoing call, is not reported as accepted.
  if (session.id() == mCancelledClient || session.id() != mClientInv)
    return;
  if (mOutgoingEntryPending) {
    // Answered before the room reported the entry: the app hears of the
    // call first, then of its answer.
    Log(sipx::Log::kInfo, ":onAnswer before the room entry, onAccepted waits");
    mHeldAcceptedCallId = message.callId();
    return;
  }
  if (IKoraCallback* l = listener())
    l->onAccepted(message.callId().c_str());
  else
    Log(sipx::Log::kErr, ":onAnswer listener is null");
}

void BasicInviteSessionLister::onTerminated(sipx::InviteSession& session,
                                            int reason,
                                            const sipx::Message& related) {
  // A call refused as busy has neither id and must stop here; going on would leave the room of the
  // live call.
  const bool current = session.id() == mServerInv || session.id() == mClientInv;
  if (!current) {
    Log(sipx::Log::kInfo,
        ":onTerminated of a refused session, " + related.brief());
    return;
  }
  // Chosen before the ids are cleared below, because the comparison with mServerInv would then
  // fail. Each direction keeps its Call-ID in its own member, and the related message serves when
  // that is empty.
  std::string call_id =
      session.id() == mServerInv ? mCurrentCallId : mClientCallId;
  if (session.id() == mServerInv) {
    mServerInv = 0;
    mRinging = false;
  } else {
    mClientInv = 0;
  }
  UpdateHasSession();
  if (session.id() == mCancelledClient)
    mCancelledClient = 0;
  if (call_id.empty())
    call_id = related.callId();
  // The ids are cleared and the room is left before onEnded, so a listener that starts another
  // call from inside that event does not have its new room closed by this one's cleanup.
  exitVexaRoom();
  std::string text = sipx::InviteSession::ReasonText(reason);
  // A final response adds its status to the reason text: a 486 adds " ,sip status code =486 ,
  // SipReason=Busy Here". For reason 0 an X-Kora-FAILEDREASON header replaces the whole text, so
  // the app sees the server's own wording.
  if (!related.invalid() && related.isResponse()) {
    const std::string suffix =
        " ,sip status code =" + std::to_string(related.statusCode()) +
        " , SipReason=" + related.reasonPhrase();
    if (reason == 0 &&
        SipHelper::isHadUnknownHeaderByMsg(related, "X-Kora-FAILEDREASON"))
      text = SipHelper::getUnknownHeaderByKey(related, "X-Kora-FAILEDREASON");
    else
      text += suffix;
  }
  if (IKoraCallback* l = listener())
    l->onEnded(static_cast<IKoraCallback::EndedReason>(reason), text.c_str(),
               call_id.c_str());
  if (related.isRequest() || related.isResponse())
    Log(sipx::Log::kInfo, ":onTerminated: reason=" + text + ", msg=[" +
                              related.brief() + "],callID= " + call_id);
  else
    Log(sipx::Log::kErr, ":onTerminated: reason=" + text + ", msg= is null " +
                             ",callID= " + call_id);
}

// This handler and those after it up to onReferRejected only log; none changes the call's state or
// calls the listener.
void BasicInviteSessionLister::onInfo(sipx::InviteSession&,
                                      const sipx::Message& info) {
  Log(sipx::Log::kInfo, ":onInfo " + info.brief());
}

void BasicInviteSessionLister::onInfoSuccess(sipx::InviteSession&,
                                             const sipx::Message& response) {
  Log(sipx::Log::kInfo, ":onInfoSuccess " + response.brief());
}

void BasicInviteSessionLister::onTrying(sipx::InviteSession&,
                                        const sipx::Message& response) {
  Log(sipx::Log::kInfo, ":onTrying " + response.brief());
}

void BasicInviteSessionLister::onEarlyMedia(sipx::InviteSession&,
                                            const sipx::Message& response,
                                            const sipx::Contents& body) {
  Log(sipx::Log::kInfo,
      ":onEarlyMedia " + response.brief() + ", " + body.contentType());
}

void BasicInviteSessionLister::onPrack(sipx::InviteSession&,
                                       const sipx::Message& prack) {
  Log(sipx::Log::kInfo, ":onPrack " + prack.brief());
}

void BasicInviteSessionLister::onStaleCallTimeout(
    sipx::InviteSession& session) {
  // The session is not ended here, and its id stays set until onTerminated.
  Log(sipx::Log::kWarning,
      ":onStaleCallTimeout session=" + std::to_string(session.id()));
}

void BasicInviteSessionLister::onRedirected(sipx::InviteSession&,
                                            const sipx::Message& response) {
  Log(sipx::Log::kInfo, ":onRedirected " + response.brief());
}

void BasicInviteSessionLister::onForkDestroyed(sipx::InviteSession& session) {
  Log(sipx::Log::kInfo,
      ":onForkDestroyed session=" + std::to_string(session.id()));
}

void BasicInviteSessionLister::onMessage(sipx::InviteSession&,
                                         const sipx::Message& message) {
  Log(sipx::Log::kInfo, ":onMessage " + message.brief());
}

void BasicInviteSessionLister::onMessageSuccess(sipx::InviteSession&,
                                                const sipx::Message& response) {
  Log(sipx::Log::kInfo, ":onMessageSuccess " + response.brief());
}

void BasicInviteSessionLister::onMessageFailure(sipx::InviteSession&,
                                                const sipx::Message& response) {
  Log(sipx::Log::kErr, ":onMessageFailure " + response.brief());
}

void BasicInviteSessionLister::onRefer(sipx::InviteSession&,
                                       const sipx::Message& refer) {
  Log(sipx::Log::kInfo, ":onRefer " + refer.brief());
}

void BasicInviteSessionLister::onReferNoSub(sipx::InviteSession&,
                                            const sipx::Message& refer) {
  Log(sipx::Log::kInfo, ":onReferNoSub " + refer.brief());
}

void BasicInviteSessionLister::onReferAccepted(sipx::InviteSession&,
                                               const sipx::Message& response) {
  Log(sipx::Log::kInfo, ":onReferAccepted " + response.brief());
}

void BasicInviteSessionLister::onReferRejected(sipx::InviteSession&,
                                               const sipx::Message& response) {
  Log(sipx::Log::kInfo, ":onReferRejected " + response.brief());
}

void BasicInviteSessionLister::onInfoFailure(sipx::InviteSession&,
                                             const sipx::Message& response) {
  Log(sipx::Log::kErr, ":onInfoFailure " + response.brief());
  // sendDTMF sends its digit as INFO and has reported success by then, so this event is how the
  // app learns that a digit did not get through.
  if (IKoraCallback* l = listener())
    l->onError(static_cast<KoraError>(kDtmfFailure), "send TDMF failure",
               nullptr);
}

// Operations of the user agent.

void BasicInviteSessionLister::accept(IZyCallback* callback) {
  // Tests for a ringing call on the caller's thread and leaves the rest to AcceptOnDum on the
  // stack's thread. When this returns the call may still be unanswered, and in room mode the
  // outcome waits for the room, so `callback` must stay valid until it has been called.
  std::shared_ptr<TraceSpan> span =
      ZyLogger::getInstance()->getTraceSpan("User Answer");
  span->AddEvent("User Accept Click");
  // Answered at once when nothing rings: the callback may not outlive
  // the call.
  if (!mRinging.load() || !Post([this, callback, span](sipx::Stack* stack) {
        AcceptOnDum(stack, callback, span);
      })) {
    Log(sipx::Log::kErr, ":accept, no incoming call");
    if (callback)
      callback->OnError(kKoraErrNoIncomingCall,
                        "current no incoming calls to answer");
    span->End();
  }
}

void BasicInviteSessionLister::AcceptOnDum(
    sipx::Stack* stack,
    IZyCallback* callback,
    const std::shared_ptr<TraceSpan>& span) {
  // Looked up again because the call may have ended between the post and this moment, for instance
  // when the caller gave up.
  sipx::InviteSession* session =
      mServerInv ? stack->findInviteSession(mServerInv) : nullptr;
  if (!session) {
    Log(sipx::Log::kErr, ":accept, no incoming call");
    if (callback)
      callback->OnError(kKoraErrNoIncomingCall,
                        "current no incoming calls to answer");
    span->End();
    return;
  }
  Log(sipx::Log::kInfo, ":accept callId=" + mCurrentCallId);
  if (!isEnableVexa()) {
    // No room to wait for: the call is answered with the stub SDP now.
    session->accept(mSdpContents.get());
    if (callback)
      callback->OnSuccess();
    span->End();
    return;
  }
  // The caller goes on hearing the ringing during the entry; the 200 is sent by IncomingRoomResult
  // once the room is entered. The headers come from the INVITE kept by onNewSession.
  enterVexaRoom(span, mInviteMessage,
                [this, callback, span](int result, const char*) {
                  // Runs on the dialog-usage thread of the stack current then.
                  const std::shared_ptr<TraceSpan> child =
                      ChildSpan(span, "vexaRoomCallback");
                  child->AddEvent(result > 0 ? "vexa enter room success"
                                             : "vexa enter room error");
                  sipx::Stack* current = nullptr;
                  {
                    // The stack may have been released or replaced while the room was being
                    // entered, so the pointer from the time of accept is not reused.
                    mav_base::AutoLock hold(lock_);
                    current = mStack;
                  }
                  if (current)
                    IncomingRoomResult(current, callback, result, child.get());
                  else if (callback)
                    callback->OnError(kKoraErrNoIncomingCall,
                                      "accept call by vexa error");
                  child->End();
                  span->AddEvent("vexa return");
                  span->End();
                });
}

void BasicInviteSessionLister::IncomingRoomResult(sipx::Stack* stack,
                                                  IZyCallback* callback,
                                                  int result,
                                                  TraceSpan* span) {
  // The session is looked up afresh by id and may be gone, so both outcomes test it before use. A
  // result of 120 accepts with the room contents; 0 or -3 reports an error to the callback and
  // ends the session.
  sipx::InviteSession* session =
      mServerInv ? stack->findInviteSession(mServerInv) : nullptr;
  if (result >= 1) {
    if (session) {
      session->accept(mVexaContents.get());
      span->AddEvent("accept and send 200");
    }
    if (callback)
      callback->OnSuccess();
    return;
  }
  // 0 is no entry either: the caller must not be left ringing.
  span->AddEvent("vexa enter room error");
  if (callback)
    callback->OnError(kKoraErrNoIncomingCall, "accept call by vexa error");
  if (session) {
    const std::string text =
        "accept call by vexa error,errorCode=" + std::to_string(result);
    Log(sipx::Log::kErr, ":" + text);
    // mServerInv and mRinging are not touched here; onTerminated resets them when the session
    // ends.
    session->end(text);
    span->AddEvent("send sip end");
  }
}

void BasicInviteSessionLister::hangup(const char* reason) {
  // The text is copied because the task may run after the caller's string is gone.
  const std::string text = SipHelper::safeCString(reason);
  // With no session there is nothing to end on the stack's thread: the
  // room is left at once.
  const bool pending = mHasSession.load() || mInvitesInFlight.load() > 0;
  // An invite in flight has no session id yet but counts as pending, so its hangup is queued to
  // the stack's thread instead of just leaving the room. If there is no stack to post to, the room
  // is left directly, as without a call.
  if (!pending || !Post([this, text](sipx::Stack* stack) {
        internalHangup(stack, text);
      })) {
    Log(sipx::Log::kInfo,
        ":internalHangup- not InvHandle,and call exit vexa room,reasonMsg=" +
            text);
    exitVexaRoom();
  }
}

void BasicInviteSessionLister::internalHangup(sipx::Stack* stack,
                                              const std::string& reason) {
  // Runs on the stack's thread. Ids of sessions that have gone give null, and an incoming call is
  // ended in preference to an outgoing one.
  sipx::InviteSession* server =
      mServerInv ? stack->findInviteSession(mServerInv) : nullptr;
  sipx::InviteSession* client =
      mClientInv ? stack->findInviteSession(mClientInv) : nullptr;
  if (server) {
    Log(sipx::Log::kInfo,
        ":internalHangup- mServerInvHandle Sending BYE." + reason);
    server->end(reason);
  } else if (client) {
    // Marked before end is called, so that a session event or answer already on its way is ignored
    // by onNewSession and onAnswer. A connected call has passed that stage and needs no mark.
    if (!client->isConnected())
      mCancelledClient = client->id();
    client->end(reason);
    Log(sipx::Log::kInfo, ":internalHangup- mClientInvHandle end." + reason);
  } else {
    Log(sipx::Log::kInfo,
        ":internalHangup- not InvHandle,and call exit vexa room,reasonMsg=" +
            reason);
    // With no session to end, no onTerminated will follow to leave the room, so it is left here.
    exitVexaRoom();
  }
}

void BasicInviteSessionLister::sendDTMF(char digit, IZyCallback* callback) {
  // The local key tone is optional: without a cloud or an effect manager it is skipped and the
  // digit is still sent.
  if (mavel::IVexaCloud* room = cloud()) {
    if (mavel::ZyAudioEffectManager* effects = room->getAudioEffectManager()) {
      const std::string path = WorkstationConfig::Current()->dtmf_tone_url;
      // A tone still playing from the last key is stopped first, as both use the same music id;
      // each key press then starts its own tone.
      effects->stopPlayMusic(kDtmfMusicId);
      mavel::AudioMusicParam music;
      music.id = kDtmfMusicId;
      // Points into the local `path`, which outlives the startPlayMusic call below.
      music.path = path.c_str();
      music.loopCount = 0;
      // Keeps the tone local; the other side gets the digit through the INFO message, not as sound
      // in the room.
      music.publish = false;
      music.isShortFile = true;
      effects->startPlayMusic(music);
    }
  }
  // For the digit 5 the body is the line "Signal=5" and the line "Duration=150", each ended by CR
  // LF.
  const std::string body =
      std::string("Signal=") + digit + "\r\n" + "Duration=150\r\n";
  Post([this, body](sipx::Stack* stack) {
    // The incoming call is tried first, then the outgoing one. If neither exists when the task
    // runs, the digit is dropped.
    sipx::InviteSession* session =
        mServerInv ? stack->findInviteSession(mServerInv) : nullptr;
    if (!session && mClientInv)
      session = stack->findInviteSession(mClientInv);
    if (session)
      session->info(sipx::Contents("application", "dtmf-relay", body));
  });
  // A success whether or not a call took the digit; a failed INFO comes
  // back as onError 20004.
  if (callback)
    callback->OnSuccess();
}

}  // namespace kora
