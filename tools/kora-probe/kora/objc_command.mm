// objc STEP...: the workstation through its Objective-C face, with capi's
// steps, the main queue served between them. One line per block or
// delegate call, ending " main=1" or " main=0" (where it ran); a test token
// is printed as its length.
#import <Foundation/Foundation.h>

#include <Block.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#import "platform/objc/kora_workstation.h"
#include "tools/kora-probe/kora/capi_probe_util.h"
#include "tools/kora-probe/kora/objc_commands.h"

namespace kora_probe {

namespace {


const std::vector<std::string> kSteps = {
    "instance", "destroy",  "listen", "unlisten", "login",   "check",
    "logout",   "call",     "answer", "dtmf",     "mute",    "unmute",
    "hangup",   "gentoken", "route",  "volume",   "version", "wait"};

CountedPrinter& Printer() {
  static CountedPrinter* printer = new CountedPrinter;
  return *printer;
}

std::string Str(NSString* text) {
  return text ? std::string([text UTF8String]) : std::string("nil");
}

std::string Main() {
  return [NSThread isMainThread] ? " main=1" : " main=0";
}

// The blocks made by Succ and Fail, copied off the stack; released once the
// workstation is gone.
std::vector<const void*>& Blocks() {
  static auto* blocks = new std::vector<const void*>;
  return *blocks;
}

template <typename Block>
Block Keep(Block block) {
  Block copy = Block_copy(block);
  Blocks().push_back(copy);
  return copy;
}

// Lines of one operation are counted under its name, so that "wait login"
// takes a success or a failure.
void (^Succ(const char* op))(void) {
  const std::string name = op;
  return Keep(^{
    Printer().PrintNamed(name, name + ".succ" + Main());
  });
}

void (^Fail(const char* op))(int, NSString*) {
  const std::string name = op;
  return Keep(^(int code, NSString* message) {
    std::string line = name + ".fail code=" + std::to_string(code);
    if (name == "gentoken" && code == 0)
      line += " token_len=" + std::to_string(Str(message).size());
    else
      line += " msg=" + Str(message);
    Printer().PrintNamed(name, line + Main());
  });
}

}  // namespace

}  // namespace kora_probe

using kora_probe::Main;
using kora_probe::Printer;
using kora_probe::Str;

// Answers every selector of KoraDelegate with one line, counted under the
// selector's first part ("onError").
@interface ProbeKoraDelegate : NSObject <KoraDelegate>
@end

@implementation ProbeKoraDelegate

- (void)print:(const char*)name line:(const std::string&)line {
  Printer().PrintNamed(name, line + Main());
}

- (void)onError:(NSInteger)errCode
         errMsg:(NSString*)errMsg
        extInfo:(NSDictionary*)extInfo {
  [self
      print:"onError"
       line:"onError:errMsg:extInfo: errCode=" + std::to_string(errCode) +
            " errMsg=" + Str(errMsg) + " extInfo=" + (extInfo ? "set" : "nil")];
}

- (void)onWarning:(NSInteger)warningCode
       warningMsg:(NSString*)warningMsg
          extInfo:(NSDictionary*)extInfo {
  [self print:"onWarning"
         line:"onWarning:warningMsg:extInfo: warningCode=" +
              std::to_string(warningCode) + " warningMsg=" + Str(warningMsg) +
              " extInfo=" + (extInfo ? "set" : "nil")];
}

- (void)onNewSession:(ZySessionInfo*)info {
  [self print:"onNewSession"
         line:"onNewSession: sessionID=" + Str(info.sessionID) +
              " toUserID=" + Str(info.toUserID) + " toAor=" + Str(info.toAor) +
              " fromUserID=" + Str(info.fromUserID) +
              " fromAor=" + Str(info.fromAor) +
              " customHeaderJson=" + Str(info.customHeaderJson) +
              " sessionDirection=" + std::to_string(info.sessionDirection)];
}

- (void)onEnded:(int)reason
    reasonMessage:(NSString*)reasonMessage
        sessionId:(NSString*)sessionId {
  [self print:"onEnded"
         line:"onEnded:reasonMessage:sessionId: reason=" +
              std::to_string(reason) + " reasonMessage=" + Str(reasonMessage) +
              " sessionId=" + Str(sessionId)];
}

- (void)onAccepted:(NSString*)sessionId {
  [self print:"onAccepted" line:"onAccepted: sessionId=" + Str(sessionId)];
}

- (void)onNetworkQuality:(ZyQualityInfo*)localQuality
           remoteQuality:(NSArray*)remoteQuality {
  std::string line = "onNetworkQuality:remoteQuality: localUserId=" +
                     Str(localQuality.userId) +
                     " localQuality=" + std::to_string(localQuality.quality) +
                     " remote=";
  for (ZyQualityInfo* q in remoteQuality)
    line += Str(q.userId) + "/" + std::to_string(q.quality) + ",";
  [self print:"onNetworkQuality" line:line];
}

- (void)onStatistics:(ZyStatistics*)s {
  [self print:"onStatistics"
         line:"onStatistics: rtt=" + std::to_string(s.rtt) +
              " sentBytes=" + std::to_string(s.sentBytes) +
              " receivedBytes=" + std::to_string(s.receivedBytes) +
              " local=" + std::to_string([s.localStatisticsArray count]) +
              " remote=" + std::to_string([s.remoteStatisticsArray count])];
}

- (void)onConnectionLost:(int)serverType {
  [self print:"onConnectionLost"
         line:"onConnectionLost: serverType=" + std::to_string(serverType)];
}

- (void)onTryToReconnect:(int)serverType {
  [self print:"onTryToReconnect"
         line:"onTryToReconnect: serverType=" + std::to_string(serverType)];
}

- (void)onConnectionRecovery:(int)serverType {
  [self print:"onConnectionRecovery"
         line:"onConnectionRecovery: serverType=" + std::to_string(serverType)];
}

- (void)onRemoteUserJoin:(NSString*)userId {
  [self print:"onRemoteUserJoin"
         line:"onRemoteUserJoin: userId=" + Str(userId)];
}

- (void)onRemoteUserLeave:(NSString*)userId reason:(int)reason {
  [self print:"onRemoteUserLeave"
         line:"onRemoteUserLeave:reason: userId=" + Str(userId) +
              " reason=" + std::to_string(reason)];
}

@end

namespace kora_probe {

namespace {

ProbeKoraDelegate* Delegate() {
  static ProbeKoraDelegate* delegate = [[ProbeKoraDelegate alloc] init];
  return delegate;
}

NSString* NS(const std::string& text) {
  return [NSString stringWithUTF8String:text.c_str()];
}

bool ToUint32(const std::string& text, uint32_t* out) {
  unsigned value;
  if (!mav_base::StringToUint(text, &value))
    return false;
  *out = value;
  return true;
}

// 0 when the step ran, 2 on a step it cannot read, 3 on a wait that timed
// out. Operations before "instance" (or after "destroy") reach nothing, as
// in an app.
int RunStep(const std::string& step, StepReader* reader, KoraWorkstation** ws) {
  std::string a, b, c, d;
  int n = 0;
  uint32_t app_id = 0;
  KoraWorkstation* w = *ws;
  if (step == "instance") {
    *ws = [KoraWorkstation sharedInstance];
    [*ws getDeviceManager];
  } else if (step == "destroy") {
    [KoraWorkstation destroySharedIntance];
    *ws = nil;
  } else if (step == "listen") {
    [w addKoraListener:Delegate()];
  } else if (step == "unlisten") {
    [w removeKoraListener:Delegate()];
  } else if (step == "login") {
    std::string token;
    if (!reader->Next(&a) || !reader->Next(&b) || !reader->Next(&c) ||
        !reader->Next(&d) || !ReadSecretFile(b, &token) ||
        !ToUint32(c, &app_id) || !mav_base::StringToInt(d, &n))
      return 2;
    ZyLoginParams* params = [[[ZyLoginParams alloc] init] autorelease];
    params.userId = NS(a);
    params.token = NS(token);
    params.sdkAppId = app_id;
    params.type = n;
    [w login:params
        succ:^(ZyLoginInfo* info) {
          Printer().PrintNamed(
              "login", "login.succ userId=" + Str(info.userId) +
                           " userAor=" + Str(info.userAor) +
                           " otherInfo=" + Str(info.otherInfo) + Main());
        }
        fail:Fail("login")];
  } else if (step == "check") {
    [w checkLogin:Succ("check") fail:Fail("check")];
  } else if (step == "logout") {
    [w logout:Succ("logout") fail:Fail("logout")];
  } else if (step == "call") {
    if (!reader->Next(&a))
      return 2;
    const bool has_uui = reader->NextUnless(kSteps, &b);
    ZyStartCallParams* params = [[[ZyStartCallParams alloc] init] autorelease];
    params.to = NS(a);
    if (has_uui)
      params.uui = NS(b);
    [w call:params succ:Succ("call") fail:Fail("call")];
  } else if (step == "answer") {
    [w answer:Succ("answer") fail:Fail("answer")];
  } else if (step == "dtmf") {
    if (!reader->Next(&a) || a.size() != 1)
      return 2;
    [w sendDTMF:a[0] succ:Succ("dtmf") fail:Fail("dtmf")];
  } else if (step == "mute") {
    [w mute];
  } else if (step == "unmute") {
    [w unmute];
  } else if (step == "hangup") {
    [w terminate];
  } else if (step == "gentoken") {
    std::string key;
    if (!reader->Next(&a) || !reader->Next(&b) || !reader->Next(&c) ||
        !reader->Next(&d) || !ReadSecretFile(b, &key) || !ToUint32(d, &app_id))
      return 2;
    [w genTestTokenByUser:NS(a)
                secretKey:NS(key)
                   userId:NS(c)
                 sdkAppId:app_id
                     succ:Succ("gentoken")
                     fail:Fail("gentoken")];
  } else if (step == "route") {
    if (!reader->Next(&a) || !mav_base::StringToInt(a, &n))
      return 2;
    [[w getDeviceManager] setAudioRoute:n];
  } else if (step == "volume") {
    KoraDeviceManager* manager = [w getDeviceManager];
    Printer().Print(
        "capture_volume=" + std::to_string([manager getAudioCaptureVolume]) +
        " playout_volume=" + std::to_string([manager getAudioPlayoutVolume]));
  } else if (step == "version") {
    Printer().Print("version=" + Str([KoraWorkstation getSDKVersion]));
  } else if (step == "wait") {
    return RunWaitStep(reader, kSteps, &Printer());
  } else {
    return 2;
  }
  return 0;
}

void Finish() {
  @autoreleasepool {
    [KoraWorkstation destroySharedIntance];
  }
  ServeMainQueue();
  for (const void* block : Blocks())
    Block_release(block);
  Blocks().clear();
}

}  // namespace

int RunObjc(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("objc");
  StepReader reader(args);
  std::string step;
  KoraWorkstation* ws = nil;
  while (reader.Next(&step)) {
    int code;
    @autoreleasepool {
      code = RunStep(step, &reader, &ws);
    }
    ServeMainQueue();
    if (code == 2)
      fprintf(stderr, "objc: cannot run \"%s\"\n", step.c_str());
    if (code != 0) {
      Finish();
      return code;
    }
  }
  Finish();
  return 0;
}

}  // namespace kora_probe
