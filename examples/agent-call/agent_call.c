/* agent-call: an agent's whole call through the Kora SDK's C API.

   Logs the agent in, calls a number, sends the digit 5 once the call is
   answered, hangs up and logs out, printing every result and event as it
   arrives ("result ..." and "event ..." lines).

   The SDK reports on its own threads; room events come through the main
   dispatch queue, which this program's main thread serves while it waits
   (ZyDispatchMainQueueDrainWait). Each wait gives up after 15 s.

   Usage: agent-call AGENT APP_ID TOKEN_FILE NUMBER
   The deployment (back end, SIP proxy, trust store) is read from the file
   that KORA_WORKSTATION_CONFIG names. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <kora/kora_c_api.h>
#include <kora/zy_dispatch_c.h>

#define WAIT_SECONDS 15
#define TALK_SECONDS 2

/* What has happened so far. The SDK's threads write it, the main thread
   reads it: one mutex for all of it. */
static struct {
  pthread_mutex_t lock;
  int logged_in, login_code;
  int called, call_code;
  int accepted;
  int digit_sent;
  int ended;
  int logged_out, logout_code;
} g = {PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, 0, 0, 0, 0, 0, 0};

static const char* Or(const char* text) { return text ? text : ""; }

static void Print(const char* format, ...) {
  va_list args;
  pthread_mutex_lock(&g.lock);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
  fflush(stdout);
  pthread_mutex_unlock(&g.lock);
}

static void Set(int* flag, int* code, int value) {
  pthread_mutex_lock(&g.lock);
  if (code)
    *code = value;
  *flag = 1;
  pthread_mutex_unlock(&g.lock);
}

static int Get(const int* flag) {
  int value;
  pthread_mutex_lock(&g.lock);
  value = *flag;
  pthread_mutex_unlock(&g.lock);
  return value;
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Serves the main queue until `flag` is set (1) or the time is up (0). */
static int Await(const int* flag, const char* what) {
  const double end = Now() + WAIT_SECONDS;
  while (!Get(flag)) {
    if (Now() > end) {
      Print("timeout %s", what);
      return 0;
    }
    ZyDispatchMainQueueDrainWait(20 * 1000 * 1000);
  }
  return 1;
}

static void Serve(double seconds) {
  const double end = Now() + seconds;
  while (Now() < end)
    ZyDispatchMainQueueDrainWait(20 * 1000 * 1000);
}

/* Results. */
static void OnLogin(int code, const char* message, const char* userId,
                    const char* userAor, const char* otherInfo) {
  (void)otherInfo;
  Print("result login code=%d message=%s userId=%s userAor=%s", code,
        Or(message), Or(userId), Or(userAor));
  Set(&g.logged_in, &g.login_code, code);
}
static void OnCall(int code, const char* message) {
  Print("result call code=%d message=%s", code, Or(message));
  Set(&g.called, &g.call_code, code);
}
static void OnDigit(int code, const char* message) {
  Print("result dtmf code=%d message=%s", code, Or(message));
  Set(&g.digit_sent, NULL, code);
}
static void OnLogout(int code, const char* message) {
  Print("result logout code=%d message=%s", code, Or(message));
  Set(&g.logged_out, &g.logout_code, code);
}

/* Events. */
static void OnError(int code, const char* message, void* extra) {
  (void)extra;
  Print("event onError code=%d message=%s", code, Or(message));
}
static void OnWarning(int code, const char* message, void* extra) {
  (void)extra;
  Print("event onWarning code=%d message=%s", code, Or(message));
}
static void OnNewSession(const char* sessionID, int direction,
                         const char* to, const char* from,
                         const char* headers) {
  (void)headers;
  Print("event onNewSession sessionID=%s direction=%d to=%s from=%s",
        Or(sessionID), direction, Or(to), Or(from));
}
static void OnAccepted(const char* sessionID) {
  Print("event onAccepted sessionID=%s", Or(sessionID));
  Set(&g.accepted, NULL, 0);
}
static void OnEnded(int reason, const char* text, const char* sessionID) {
  Print("event onEnded reason=%d text=%s sessionID=%s", reason, Or(text),
        Or(sessionID));
  Set(&g.ended, NULL, 0);
}
static void OnConnectionLost(int server) {
  Print("event onConnectionLost server=%d", server);
}
static void OnConnectionRecovery(int server) {
  Print("event onConnectionRecovery server=%d", server);
}

/* The token file's first line; 0 when there is none. */
static int ReadToken(const char* path, char* out, size_t size) {
  FILE* f = fopen(path, "r");
  int ok;
  if (!f) {
    fprintf(stderr, "agent-call: %s: %s\n", path, strerror(errno));
    return 0;
  }
  ok = fgets(out, (int)size, f) != NULL;
  fclose(f);
  if (!ok)
    return 0;
  out[strcspn(out, "\r\n")] = '\0';
  return out[0] != '\0';
}

int main(int argc, char** argv) {
  char token[512];
  KoraStartCallParams call;
  unsigned long app_id;
  char* end = NULL;
  int ok = 1;

  if (argc != 5) {
    fprintf(stderr, "usage: agent-call AGENT APP_ID TOKEN_FILE NUMBER\n");
    return 2;
  }
  app_id = strtoul(argv[2], &end, 10);
  if (!end || *end || app_id == 0 || app_id > 0xFFFFFFFFul) {
    fprintf(stderr, "agent-call: bad APP_ID %s\n", argv[2]);
    return 2;
  }
  if (!ReadToken(argv[3], token, sizeof(token)))
    return 2;

  Kora_GetKoraInstance();
  /* The SDK's own lines go to its log files; none on this console. */
  Kora_SetConsoleEnabled(false);
  Print("sdk version=%s", Or(Kora_GetSDKVersion()));
  Kora_AddCallback(OnError, OnWarning, OnNewSession, OnEnded, OnAccepted,
                   NULL, NULL, NULL, OnConnectionLost, NULL,
                   OnConnectionRecovery);

  Kora_Login(argv[1], token, (uint32_t)app_id, 1, OnLogin);
  memset(token, 0, sizeof(token));
  if (!Await(&g.logged_in, "login") || g.login_code != 200) {
    Kora_RemoveCallback();
    Kora_DestroyKoraInstance();
    return 1;
  }

  memset(&call, 0, sizeof(call));
  call.to = argv[4];
  call.uui = "agent-call example";
  Kora_Call(&call, OnCall);
  ok = Await(&g.called, "call") && g.call_code == 200 &&
       Await(&g.accepted, "onAccepted");
  if (ok) {
    Serve(TALK_SECONDS);
    Kora_SendDTMF('5', OnDigit);
    ok = Await(&g.digit_sent, "dtmf");
  }
  if (Get(&g.called) && g.call_code == 200) {
    Print("hangup");
    Kora_Terminate();
    ok = Await(&g.ended, "onEnded") && ok;
  }

  Kora_Logout(OnLogout);
  ok = Await(&g.logged_out, "logout") && g.logout_code == 200 && ok;
  Kora_RemoveCallback();
  Kora_DestroyKoraInstance();
  Print(ok ? "done" : "failed");
  return ok ? 0 : 1;
}
