/* The C API from a C99 program: the edge cases of the C face, each a row of
   the table at the end, run against the scriptable fake workstation. Prints
   one line per case; exits non-zero when one fails. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/kora_c_api.h"
#include "platform/test/fake_kora_workstation.h"

/* Lines the callbacks below have written, joined by newlines. TakeSeen empties it, and main clears
   it before each case so that nothing carries over. */
static char g_seen[16384];
/* Counts failed expectations, not failed cases; main compares its value before and after a case to
   tell whether that case passed. */
static int g_failures;

/* Gives a null string a visible form, so that expected texts can tell null from empty and %s never
   gets a null pointer. */
static const char* Or(const char* text) {
  return text ? text : "(null)";
}

/* Appends one formatted line. The newline goes in front of each line but the first, so expected
   texts have no trailing newline. */
static void Seen(const char* format, ...) {
  size_t used = strlen(g_seen);
  va_list args;
  /* Leaves room for the newline and the terminator: with 16382 bytes used, the newline takes index
     16382 and the terminator 16383; with 16383 used, the line is dropped. */
  if (used + 1 >= sizeof(g_seen))
    return;
  if (used > 0)
    g_seen[used++] = '\n';
  va_start(args, format);
  /* Cuts a line that is too long and still terminates it, which the strlen of the next call relies
     on. */
  vsnprintf(g_seen + used, sizeof(g_seen) - used, format, args);
  va_end(args);
}

/* What the app's functions have seen since the last call, then forgotten. */
static const char* TakeSeen(void) {
  /* Static, so the returned text outlives the call; the next TakeSeen overwrites it. */
  static char taken[sizeof(g_seen)];
  memcpy(taken, g_seen, sizeof(taken));
  g_seen[0] = '\0';
  return taken;
}

/* Evaluates each argument once, because arguments such as TakeSeen() empty what they read. NULL
   matches only NULL, not "". A mismatch is counted and the case runs on. */
#define EXPECT_STR(want, got)                                         \
  do {                                                                \
    const char* want_ = (want);                                       \
    const char* got_ = (got);                                         \
    if ((want_ == NULL) != (got_ == NULL) ||                          \
        (want_ && strcmp(want_, got_) != 0)) {                        \
      fprintf(stderr, "%s:%d: want \"%s\"\n  got \"%s\"\n", __FILE__, \
              __LINE__, Or(want_), Or(got_));                         \
      ++g_failures;                                                   \
    }                                                                 \
  } while (0)

/* Widens both sides to long so that one format serves ints, bools and comparison results. */
#define EXPECT_INT(want, got)                                                  \
  do {                                                                         \
    long want_ = (long)(want);                                                 \
    long got_ = (long)(got);                                                   \
    if (want_ != got_) {                                                       \
      fprintf(stderr, "%s:%d: want %ld, got %ld\n", __FILE__, __LINE__, want_, \
              got_);                                                           \
      ++g_failures;                                                            \
    }                                                                          \
  } while (0)

/* The app's functions. */
static void ResultA(int code, const char* message) {
  /* The leading letter tells which of the two result functions was called; the quotes make an
     empty message show as ''. */
  Seen("A %d '%s'", code, Or(message));
}
static void ResultB(int code, const char* message) {
  Seen("B %d '%s'", code, Or(message));
}
static void LoginResult(int code,
                        const char* message,
                        const char* userId,
                        const char* userAor,
                        const char* otherInfo) {
  Seen("login %d '%s' %s %s %s", code, Or(message), Or(userId), Or(userAor),
       Or(otherInfo));
}
static void OnErrorA(int code, const char* message, void* extra) {
  /* Records only whether extra is null, since a pointer's value could not be written into an
     expected text. */
  Seen("A onError %d %s %s", code, Or(message), extra ? "extra" : "null");
}
static void OnErrorB(int code, const char* message, void* extra) {
  Seen("B onError %d %s %s", code, Or(message), extra ? "extra" : "null");
}
static void OnWarning(int code, const char* message, void* extra) {
  Seen("onWarning %d %s %s", code, Or(message), extra ? "extra" : "null");
}
static void OnNewSession(const char* sessionID,
                         int sessionDirection,
                         const char* toUserID,
                         const char* fromUserID,
                         const char* customHeaderJson) {
  Seen("onNewSession %s %d %s %s %s", Or(sessionID), sessionDirection,
       Or(toUserID), Or(fromUserID), Or(customHeaderJson));
}
static void OnEnded(int reason, const char* reasonMessage, const char* id) {
  Seen("onEnded %d %s %s", reason, Or(reasonMessage), Or(id));
}
static void OnAccepted(const char* sessionID) {
  Seen("onAccepted %s", Or(sessionID));
}
static void OnAudioVolume(const char* userId, unsigned volume) {
  Seen("onAudioVolume %s %u", Or(userId), volume);
}
static void OnNetworkQuality(const char* localUserId,
                             int localQuality,
                             const char* remoteUserId,
                             int remoteQuality) {
  Seen("onNetworkQuality %s %d %s %d", Or(localUserId), localQuality,
       Or(remoteUserId), remoteQuality);
}
/* The address the events case raises, kept so that OnStatistics can tell the same struct from a
   copy of it. */
static const KoraStatistics* g_statistics;
static void OnStatistics(const KoraStatistics* statistics) {
  Seen("onStatistics same=%d rtt=%u", statistics == g_statistics,
       (unsigned)statistics->rtt);
}
static void OnConnectionLost(int serverType) {
  Seen("onConnectionLost %d", serverType);
}
static void OnTryToReconnect(int serverType) {
  Seen("onTryToReconnect %d", serverType);
}
static void OnConnectionRecovery(int serverType) {
  Seen("onConnectionRecovery %d", serverType);
}

/* Registers a function for each of the eleven events, in the parameter order of Kora_AddCallback. */
static void ListenAll(void) {
  Kora_AddCallback(OnErrorA, OnWarning, OnNewSession, OnEnded, OnAccepted,
                   OnAudioVolume, OnNetworkQuality, OnStatistics,
                   OnConnectionLost, OnTryToReconnect, OnConnectionRecovery);
}

/* Leaves the other ten functions null, so a case can also raise an event nobody takes and expect
   silence. */
static void ListenErrorsOnly(Kora_OnError onError) {
  Kora_AddCallback(onError, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                   NULL, NULL);
}

/* Makes the calls whose return values need no check; the caller tests the value-returning ones
   itself. */
static void CallEveryFunction(void) {
  KoraStartCallParams params;
  memset(&params, 0, sizeof(params));
  ListenAll();
  Kora_RemoveCallback();
  Kora_Login("1001", "tok", 7, 1, LoginResult);
  Kora_GenTestTokenByUser("id", "key", "1001", 7, ResultA);
  Kora_Logout(ResultA);
  Kora_CheckLogin(ResultA);
  Kora_ResetSip(true);
  Kora_Call(&params, ResultA);
  Kora_Terminate();
  Kora_Answer(ResultA);
  Kora_SendDTMF('5', ResultA);
  Kora_Mute();
  Kora_Unmute();
  Kora_StartPlayMusic("/m.mp3", 2);
  Kora_StopPlayMusic();
  Kora_CallExperimentalAPI("t", "{}");
  Kora_SetLogLevel(3);
  Kora_SetConsoleEnabled(true);
  Kora_EnableAudioVolumeEvaluation(300, true);
  Kora_SetLogDirectory("/logs");
  Kora_GetDeviceManager();
  TDEVICE_SetAudioCaptureVolume(10);
  TDEVICE_SetAudioPlayoutVolume(20);
}

/* Without an instance, calls must do nothing and getters must give NULL or 0, while setting the
   route gives -1. No result function may be called either. */
static void CaseBeforeTheInstance(void) {
  CallEveryFunction();
  EXPECT_STR(NULL, Kora_GetSDKVersion());
  EXPECT_INT(0, TDEVICE_GetAudioCaptureVolume());
  EXPECT_INT(0, TDEVICE_GetAudioPlayoutVolume());
  EXPECT_INT(-1, TDEVICE_SetAudioRoute(1));
  Kora_DestroyKoraInstance();
  /* Still 0 after all the calls above, so none of them makes the workstation on demand; only
     Kora_GetKoraInstance is expected to. */
  EXPECT_INT(0, FakeKora_InstancesMade());
  EXPECT_STR("", FakeKora_TakeCalls());
  EXPECT_STR("", TakeSeen());
}

/* Runs the operations once against a live instance and compares the fake's whole transcript, which
   checks the arguments and the order together. */
static void CaseEveryOperationReachesTheWorkstation(void) {
  KoraStartCallParams params;
  memset(&params, 0, sizeof(params));
  params.to = "1002";
  params.uui = "u-u-i";
  params.type = 3;
  EXPECT_INT(1, Kora_GetKoraInstance() != NULL);
  Kora_Login("1001", "tok", 7, 1, LoginResult);
  /* Null strings must reach the workstation as nulls. This call also replaces LoginResult with a
     null result function, which the end of the case depends on. */
  Kora_Login(NULL, NULL, 0, 0, NULL);
  Kora_GenTestTokenByUser("id", "secret", "1001", 7, ResultA);
  Kora_Logout(ResultA);
  Kora_CheckLogin(ResultA);
  Kora_ResetSip(true);
  Kora_Call(&params, ResultA);
  /* Null parameters are not forwarded: the transcript holds one call line, followed directly by
     terminate. */
  Kora_Call(NULL, ResultA);
  Kora_Terminate();
  Kora_Answer(ResultA);
  Kora_SendDTMF('#', ResultA);
  Kora_Mute();
  Kora_Unmute();
  Kora_StartPlayMusic("/m.mp3", 2);
  Kora_StopPlayMusic();
  Kora_CallExperimentalAPI("setEnableVexa", "1");
  Kora_SetLogLevel(4);
  Kora_SetConsoleEnabled(false);
  Kora_EnableAudioVolumeEvaluation(300, true);
  Kora_SetLogDirectory(NULL);
  EXPECT_STR("2.12.0527", Kora_GetSDKVersion());
  /* The one credential given to Kora_Login shows up as both password and token. The secret key is
     recorded by length only, 6 for "secret". */
  EXPECT_STR(
      "login app=7 user=1001 password=tok token=tok type=1\n"
      "login app=0 user=(null) password=(null) token=(null) type=0\n"
      "genTestTokenByUser secretId=id secretKey_len=6 user=1001 app=7\n"
      "logout\ncheckLogin\nresetSip 1\n"
      "call to=1002 remark=(null) uui=u-u-i skillGroupId=(null) "
      "callerPhoneNumber=(null) phoneEncodeType=(null) "
      "servingNumberGroupIds=(null) type=3\n"
      "terminate\nanswer\nsendDTMF digit=#\nmute\nunmute\n"
      "startPlayMusic path=/m.mp3 loops=2\nstopPlayMusic\n"
      "callExperimentalAPI type=setEnableVexa json=1\nsetLogLevel 4\n"
      "setConsoleEnabled 0\nenableAudioVolumeEvaluation interval=300 vad=1\n"
      "setLogDirectory (null)\ngetSDKVersion",
      FakeKora_TakeCalls());
  /* A null result function drops the result. */
  EXPECT_INT(1, FakeKora_CompleteLogin(200, "", "x", "y", "z"));
  /* Two log-ins are pending, and the null function of the second serves both, so neither
     completion leaves a line. */
  EXPECT_INT(1, FakeKora_CompleteLogin(200, "", "x", "y", "z"));
  EXPECT_STR("", TakeSeen());
}

/* A second Kora_AddCallback is ignored while a listener is registered: OnErrorA stays, and the
   fake sees a single addCallback. */
static void CaseAddCallbackTwice(void) {
  Kora_GetKoraInstance();
  ListenErrorsOnly(OnErrorA);
  ListenErrorsOnly(OnErrorB);
  EXPECT_INT(1, FakeKora_ListenerCount());
  FakeKora_RaiseError(-3301, "bad room");
  EXPECT_STR("A onError -3301 bad room null", TakeSeen());
  Kora_RemoveCallback();
  /* Removing twice is harmless, and the second removal is not forwarded: the transcript has one
     removeCallback. */
  Kora_RemoveCallback();
  EXPECT_INT(0, FakeKora_ListenerCount());
  FakeKora_RaiseError(1, "gone");
  EXPECT_STR("", TakeSeen());
  ListenErrorsOnly(OnErrorB);
  FakeKora_RaiseError(2, "again");
  /* The listener has no warning function, so this event must be dropped without a call through a
     null pointer. */
  FakeKora_RaiseWarning(90001, "not taken");
  EXPECT_STR("B onError 2 again null", TakeSeen());
  EXPECT_STR("addCallback\nremoveCallback\naddCallback", FakeKora_TakeCalls());
}

/* Covers the two-argument result and the five-argument log-in result, each with a success and a
   failure. */
static void CaseBothResultShapes(void) {
  Kora_GetKoraInstance();
  Kora_Logout(ResultA);
  Kora_Logout(ResultA);
  FakeKora_Complete("logout", 200, "");
  FakeKora_Complete("logout", -10005, "not logged in");
  Kora_Login("1001", "tok", 7, 1, LoginResult);
  FakeKora_CompleteLogin(200, "", "1001", "1001@127.0.0.2", "call-id-1");
  Kora_Login("bad user", "tok", 7, 1, LoginResult);
  /* The null ids of a failed log-in must arrive as nulls, not as empty strings. */
  FakeKora_CompleteLogin(20003, "login user uri wrong format", NULL, NULL,
                         NULL);
  Kora_GenTestTokenByUser("id", "key", "1001", 7, ResultB);
  FakeKora_Complete("genTestTokenByUser", 0, "TOKEN");
  /* Set up before the call, since no FakeKora_Complete follows for checkLogin: the result has to
     come out of Kora_CheckLogin itself. */
  FakeKora_AnswerAtOnce("checkLogin", -10006,
                        "checkLogin call exceeds frequency limit");
  Kora_CheckLogin(ResultB);
  EXPECT_STR(
      "A 200 ''\nA -10005 'not logged in'\n"
      "login 200 '' 1001 1001@127.0.0.2 call-id-1\n"
      "login 20003 'login user uri wrong format' (null) (null) (null)\n"
      "B 0 'TOKEN'\nB -10006 'checkLogin call exceeds frequency limit'",
      TakeSeen());
}

/* The result function is kept per operation, not per call. The second Kora_Call replaces ResultA,
   so both results, 486 and 200, go to ResultB. */
static void CaseTwoCallsShareOneResult(void) {
  KoraStartCallParams params;
  memset(&params, 0, sizeof(params));
  params.to = "1002";
  Kora_GetKoraInstance();
  Kora_Call(&params, ResultA);
  Kora_Call(&params, ResultB);
  EXPECT_INT(2, FakeKora_Pending("call"));
  FakeKora_Complete("call", 486, "Busy Here");
  FakeKora_Complete("call", 200, "");
  EXPECT_STR("B 486 'Busy Here'\nB 200 ''", TakeSeen());
}

static void CaseRouteAndVolumes(void) {
  Kora_GetKoraInstance();
  /* An instance alone is not enough: until Kora_GetDeviceManager has been called, the route gives
     -1 and nothing reaches the fake. */
  EXPECT_INT(-1, TDEVICE_SetAudioRoute(0));
  Kora_GetDeviceManager();
  /* The second request is answered without the workstation, as the transcript has one
     getDeviceManager. */
  Kora_GetDeviceManager();
  EXPECT_INT(0, TDEVICE_SetAudioRoute(0));
  EXPECT_INT(0, TDEVICE_SetAudioRoute(1));
  /* Any route but 0 is passed on as 1: here 2 becomes 1, and further down so does -5. */
  EXPECT_INT(0, TDEVICE_SetAudioRoute(2));
  /* The device manager's own result must come back unchanged, here -7. */
  FakeKora_SetRouteResult(-7);
  EXPECT_INT(-7, TDEVICE_SetAudioRoute(-5));
  TDEVICE_SetAudioCaptureVolume(80);
  TDEVICE_SetAudioPlayoutVolume(30);
  EXPECT_INT(80, TDEVICE_GetAudioCaptureVolume());
  EXPECT_INT(30, TDEVICE_GetAudioPlayoutVolume());
  EXPECT_STR(
      "getDeviceManager\nsetAudioRoute 0\nsetAudioRoute 1\nsetAudioRoute 1\n"
      "setAudioRoute 1\nsetAudioCaptureVolume 80\nsetAudioPlayoutVolume 30",
      FakeKora_TakeCalls());
}

static void CaseEventsAndTheirArguments(void) {
  KoraStatistics statistics;
  memset(&statistics, 0, sizeof(statistics));
  statistics.rtt = 42;
  g_statistics = &statistics;
  Kora_GetKoraInstance();
  ListenAll();
  FakeKora_RaiseWarning(90001, "second call");
  FakeKora_RaiseNewSession("cid", 1, "1002", "1001", "{\"a\":1}");
  FakeKora_RaiseAccepted("cid");
  FakeKora_RaiseEnded(4, "received a BYE from peer", "cid");
  FakeKora_RaiseAudioVolume("1002", 37);
  /* A null user becomes "-" and its volume 0, so the 37 given here must not show in the expected
     line. */
  FakeKora_RaiseAudioVolume(NULL, 37);
  FakeKora_RaiseNetworkQuality("local", 3, "r1", 5);
  /* A null remote user also arrives as "-", never as a null pointer. */
  FakeKora_RaiseNetworkQuality("local", 2, NULL, 0);
  FakeKora_RaiseStatistics(&statistics);
  FakeKora_RaiseConnection("lost", 1);
  FakeKora_RaiseConnection("reconnect", 1);
  FakeKora_RaiseConnection("recovery", 1);
  /* None of the eleven functions takes this event, so it must leave no line. */
  FakeKora_RaiseRemoteUserJoin("r1");
  EXPECT_STR(
      "onWarning 90001 second call null\n"
      "onNewSession cid 1 1002 1001 {\"a\":1}\n"
      "onAccepted cid\n"
      "onEnded 4 received a BYE from peer cid\n"
      "onAudioVolume 1002 37\nonAudioVolume - 0\n"
      "onNetworkQuality local 3 r1 5\nonNetworkQuality local 2 - 0\n"
      "onStatistics same=1 rtt=42\n"
      "onConnectionLost 1\nonTryToReconnect 1\nonConnectionRecovery 1",
      TakeSeen());
}

/* Destroying must drop the pending results, the listener and the device manager, and a later
   Kora_GetKoraInstance must start afresh. */
static void CaseDestroyThenGet(void) {
  void* first = Kora_GetKoraInstance();
  EXPECT_INT(1, first == Kora_GetKoraInstance());
  Kora_GetDeviceManager();
  Kora_Logout(ResultA);
  ListenAll();
  Kora_DestroyKoraInstance();
  EXPECT_INT(0, FakeKora_InstanceAlive());
  EXPECT_INT(0, FakeKora_Pending("logout"));
  EXPECT_STR(NULL, Kora_GetSDKVersion());
  EXPECT_INT(0, TDEVICE_GetAudioCaptureVolume());
  /* Between two instances the calls act as they do before the first one, and a second destroy does
     nothing. */
  Kora_Logout(ResultB);
  Kora_DestroyKoraInstance();
  /* Discards the first instance's transcript so that the last check sees only the second one's
     calls. */
  FakeKora_TakeCalls();

  Kora_GetKoraInstance();
  EXPECT_INT(2, FakeKora_InstancesMade());
  EXPECT_INT(0, TDEVICE_GetAudioCaptureVolume());
  Kora_Logout(ResultB);
  FakeKora_Complete("logout", 200, "");
  /* Works only if the destroy also forgot the first registration; otherwise this one would be
     ignored as a second Kora_AddCallback. */
  ListenErrorsOnly(OnErrorB);
  FakeKora_RaiseError(5, "fresh");
  EXPECT_STR("B 200 ''\nB onError 5 fresh null", TakeSeen());
  EXPECT_STR("logout\naddCallback", FakeKora_TakeCalls());
}

/* Runs on a thread of the fake while Kora_Mute is still running. */
static void ReportFromAnotherThread(void* unused) {
  (void)unused;
  /* Completes the Kora_Answer that the case left pending before it called Kora_Mute. */
  FakeKora_Complete("answer", 20002, "current no incoming calls to answer");
  FakeKora_RaiseConnection("lost", 1);
}

/* Results and events must get through while another C function is still running. If the C face
   held a lock across the forwarded call that delivery needs too, this would hang. */
static void CaseResultsFromOtherThreadsDuringACall(void) {
  Kora_GetKoraInstance();
  ListenAll();
  Kora_Answer(ResultA);
  FakeKora_DuringNextCall("mute", ReportFromAnotherThread, NULL);
  Kora_Mute();
  /* There is no wait here, so the report has to be finished by the time Kora_Mute returns. */
  EXPECT_STR(
      "A 20002 'current no incoming calls to answer'\n"
      "onConnectionLost 1",
      TakeSeen());
}

/* Runs after the fan-out has copied its list, before it calls anyone. */
static void RemoveTheListener(void* unused) {
  (void)unused;
  Kora_RemoveCallback();
}

/* Once Kora_RemoveCallback has returned, no function may be called, not even for an event whose
   delivery had already begun. */
static void CaseNothingAfterRemoveCallback(void) {
  Kora_GetKoraInstance();
  ListenAll();
  /* Set before the raise, so the removal falls between the copying of the listener list and the
     delivery. */
  FakeKora_BeforeNextDelivery(RemoveTheListener, NULL);
  FakeKora_RaiseError(-1, "in flight");
  EXPECT_INT(0, FakeKora_ListenerCount());
  FakeKora_RaiseConnection("lost", 1);
  EXPECT_STR("", TakeSeen());
  ListenErrorsOnly(OnErrorB);
  FakeKora_RaiseError(-2, "re-armed");
  /* OnConnectionLost was registered by ListenAll earlier; the new listener left it null, so it
     must not be called again. */
  FakeKora_RaiseConnection("lost", 1);
  EXPECT_STR("B onError -2 re-armed null", TakeSeen());
}

/* The name is what main prints and what it compares with the first program argument to run a
   single case. */
struct Case {
  const char* name;
  void (*run)(void);
};

static const struct Case kCases[] = {
    {"BeforeTheInstance", CaseBeforeTheInstance},
    {"EveryOperationReachesTheWorkstation",
     CaseEveryOperationReachesTheWorkstation},
    {"AddCallbackTwice", CaseAddCallbackTwice},
    {"BothResultShapes", CaseBothResultShapes},
    {"TwoCallsShareOneResult", CaseTwoCallsShareOneResult},
    {"RouteAndVolumes", CaseRouteAndVolumes},
    {"EventsAndTheirArguments", CaseEventsAndTheirArguments},
    {"DestroyThenGet", CaseDestroyThenGet},
    {"ResultsFromOtherThreadsDuringACall",
     CaseResultsFromOtherThreadsDuringACall},
    {"NothingAfterRemoveCallback", CaseNothingAfterRemoveCallback},
};

int main(int argc, char** argv) {
  size_t i;
  int failed_cases = 0;
  for (i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
    int before = g_failures;
    if (argc > 1 && strcmp(argv[1], kCases[i].name) != 0)
      continue;
    /* Puts the fake back to its start, which the cases need because they check absolute numbers
       such as two instances made. */
    FakeKora_Reset();
    g_seen[0] = '\0';
    kCases[i].run();
    /* Ends whatever instance the case left, so that its listener and pending results do not reach
       the next case. */
    Kora_DestroyKoraInstance();
    if (g_failures != before)
      ++failed_cases;
    printf("%s %s\n", g_failures == before ? "ok" : "FAIL", kCases[i].name);
  }
  return failed_cases == 0 ? 0 : 1;
}
