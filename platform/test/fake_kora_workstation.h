/* A scriptable workstation behind the C API, for the C API's tests (a C
   program) and the Flutter face's tests: it stands in for
   getKoraShareInstance / destroyKoraShareInstance, records every operation
   it gets as one line, keeps the result callbacks it is handed until a test
   completes them (or answers at once, when told), and raises listener
   events the way the workstation does: from a copy of its listener list
   taken under its lock, called outside it. Every function may be called
   from any thread; returned texts stay valid until the next call of the
   same function. Valid C99. */
#ifndef PLATFORM_TEST_FAKE_KORA_WORKSTATION_H_
#define PLATFORM_TEST_FAKE_KORA_WORKSTATION_H_

#include "kora/core/kora_c_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets scripts, records and counts; no instance may be alive. */
void FakeKora_Reset(void);
int FakeKora_InstancesMade(void);
int FakeKora_InstanceAlive(void);

/* The operations recorded since the last take, one line each, joined by
   "\n" ("" when none), and forgotten. */
const char* FakeKora_TakeCalls(void);

/* Operations with a result, by name: "login", "logout", "checkLogin",
   "call", "answer", "sendDTMF", "genTestTokenByUser". */
int FakeKora_Pending(const char* op);
/* Completes the oldest outstanding result of `op`: 200 as a success
   (log-in: with the three texts), else as an error with `text`. Gives 0
   when none was outstanding. */
int FakeKora_Complete(const char* op, int code, const char* text);
int FakeKora_CompleteLogin(int code,
                           const char* text,
                           const char* userId,
                           const char* userAor,
                           const char* otherInfo);
/* From now on `op` completes inside the call, with `code` and `text` (and
   the log-in texts "u", "a", "o" on 200). */
void FakeKora_AnswerAtOnce(const char* op, int code, const char* text);

/* When the instance is destroyed, the outstanding results of `op` are
   completed (as FakeKora_Complete does) before it is gone, as the
   workstation finishes a log-in in flight while it shuts down; the others
   are dropped. */
void FakeKora_CompleteOnDestroy(const char* op, int code, const char* text);

/* During the next call of `op` (any operation's name, as recorded), runs
   fn(arg) on a thread of its own and waits for it before the call returns. */
void FakeKora_DuringNextCall(const char* op, void (*fn)(void*), void* arg);
/* During the next event, after the listener list has been copied and
   before any listener is called, runs fn(arg) on the raising thread. */
void FakeKora_BeforeNextDelivery(void (*fn)(void*), void* arg);

int FakeKora_ListenerCount(void);
void FakeKora_RaiseError(int code, const char* message);
void FakeKora_RaiseWarning(int code, const char* message);
void FakeKora_RaiseNewSession(const char* sessionID,
                              int direction,
                              const char* toUserID,
                              const char* fromUserID,
                              const char* customHeaderJson);
void FakeKora_RaiseEnded(int reason, const char* message, const char* id);
void FakeKora_RaiseAccepted(const char* sessionID);
/* A null user raises the event without a volume record. */
void FakeKora_RaiseAudioVolume(const char* userId, unsigned volume);
/* A null remote user raises the event without remote records. */
void FakeKora_RaiseNetworkQuality(const char* localUserId,
                                  int localQuality,
                                  const char* remoteUserId,
                                  int remoteQuality);
void FakeKora_RaiseStatistics(const KoraStatistics* statistics);
/* kind: "lost", "reconnect" or "recovery". */
void FakeKora_RaiseConnection(const char* kind, int serverType);
void FakeKora_RaiseRemoteUserJoin(const char* userId);

/* The device manager's answer to setAudioRoute (0 at first). */
void FakeKora_SetRouteResult(int result);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PLATFORM_TEST_FAKE_KORA_WORKSTATION_H_ */
