/* One agent call from start to end through the workstation's C API: log in,
   call the customer, send a digit, mute, hang up, log out, printing every
   result and event as it comes.

   Results and events arrive on the workstation's threads; the main thread
   gives itself to the main dispatch queue while it waits (room events are
   delivered there: without it no room entry completes and no call reaches
   onNewSession). Each wait gives up after 10 s. Once answered, the call
   stays up for 3 s before the digit, so that the room's audio flows both
   ways (demo/run-demo gives the virtual sound card a microphone file and a
   recording through ZY_VIRTUAL_AUDIO_INPUT and ZY_VIRTUAL_AUDIO_OUTPUT).

   Usage: kora_demo TOKEN_FILE CALLEE
   The deployment (back end, SIP proxy, trust store) comes from the file
   KORA_WORKSTATION_CONFIG names; demo/run-demo writes it. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/kora_c_api.h"
#include "shims/dispatch/zy_dispatch_c.h"

#define DEMO_AGENT "agent-7"
#define DEMO_APP_ID 1400000001u
#define DEMO_WAIT_NS (10LL * 1000 * 1000 * 1000)
#define DEMO_TALK_S 3.0
#define DEMO_TEXT 512

/* What the callbacks saw, guarded by g_lock. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static int g_login_done, g_login_code;
static int g_call_done, g_call_code;
static int g_dtmf_done;
static int g_logout_done, g_logout_code;
static int g_new_session, g_accepted, g_ended;
static char g_session[DEMO_TEXT];

static const char* Text(const char* text) { return text ? text : ""; }

/* One line on stdout, whole, whichever thread prints it. */
static void Say(const char* format, ...) {
  va_list args;
  pthread_mutex_lock(&g_lock);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fputc('\n', stdout);
  fflush(stdout);
  pthread_mutex_unlock(&g_lock);
}

static void SetFlag(int* flag, int* code_out, int code) {
  pthread_mutex_lock(&g_lock);
  if (code_out)
    *code_out = code;
  *flag = 1;
  pthread_mutex_unlock(&g_lock);
}

static int ReadFlag(const int* flag) {
  int value;
  pthread_mutex_lock(&g_lock);
  value = *flag;
  pthread_mutex_unlock(&g_lock);
  return value;
}

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Drains the main queue until `flag` is set; exits with 1 after 10 s. */
static void WaitFor(const int* flag, const char* name) {
  const double deadline = Seconds() + (double)DEMO_WAIT_NS / 1e9;
  while (!ReadFlag(flag)) {
    if (Seconds() >= deadline) {
      Say("demo: timeout waiting for %s", name);
      Kora_RemoveCallback();
      Kora_DestroyKoraInstance();
      exit(1);
    }
    ZyDispatchMainQueueDrainWait(20LL * 1000 * 1000);
  }
}

static void OnLogin(int code,
                    const char* message,
                    const char* userId,
                    const char* userAor,
                    const char* otherInfo) {
  if (code == 200) {
    Say("demo: login " DEMO_AGENT " -> code=%d userId=%s userAor=%s "
        "otherInfo=%s",
        code, Text(userId), Text(userAor), Text(otherInfo));
  } else {
    Say("demo: login " DEMO_AGENT " -> code=%d msg=%s", code, Text(message));
  }
  SetFlag(&g_login_done, &g_login_code, code);
}

static char g_callee[DEMO_TEXT];

static void OnCall(int code, const char* message) {
  if (code == 200)
    Say("demo: call %s -> code=%d", g_callee, code);
  else
    Say("demo: call %s -> code=%d msg=%s", g_callee, code, Text(message));
  SetFlag(&g_call_done, &g_call_code, code);
}

static void OnDtmf(int code, const char* message) {
  if (code == 200)
    Say("demo: dtmf 5 -> code=%d", code);
  else
    Say("demo: dtmf 5 -> code=%d msg=%s", code, Text(message));
  SetFlag(&g_dtmf_done, NULL, code);
}

static void OnLogout(int code, const char* message) {
  if (code == 200)
    Say("demo: logout -> code=%d", code);
  else
    Say("demo: logout -> code=%d msg=%s", code, Text(message));
  SetFlag(&g_logout_done, &g_logout_code, code);
}

static void OnError(int code, const char* message, void* extra) {
  (void)extra;
  Say("demo: onError code=%d message=%s", code, Text(message));
}

static void OnWarning(int code, const char* message, void* extra) {
  (void)extra;
  Say("demo: onWarning code=%d message=%s", code, Text(message));
}

static void OnNewSession(const char* sessionID,
                         int sessionDirection,
                         const char* toUserID,
                         const char* fromUserID,
                         const char* customHeaderJson) {
  (void)customHeaderJson;
  pthread_mutex_lock(&g_lock);
  snprintf(g_session, sizeof(g_session), "%s", Text(sessionID));
  pthread_mutex_unlock(&g_lock);
  Say("demo: onNewSession sessionID=%s direction=%d to=%s from=%s",
      Text(sessionID), sessionDirection, Text(toUserID), Text(fromUserID));
  SetFlag(&g_new_session, NULL, 0);
}

static void OnAccepted(const char* sessionID) {
  Say("demo: onAccepted sessionID=%s", Text(sessionID));
  SetFlag(&g_accepted, NULL, 0);
}

static void OnEnded(int reason,
                    const char* reasonMessage,
                    const char* sessionID) {
  Say("demo: onEnded reason=%d reasonMessage=%s sessionID=%s", reason,
      Text(reasonMessage), Text(sessionID));
  SetFlag(&g_ended, NULL, 0);
}

/* Serves the main dispatch queue for `seconds`. */
static void Talk(double seconds) {
  const double end = Seconds() + seconds;
  while (Seconds() < end)
    ZyDispatchMainQueueDrainWait(20LL * 1000 * 1000);
}

/* The token, without its line end; 0 when the file cannot be read. */
static int ReadToken(const char* path, char* out, size_t size) {
  FILE* file = fopen(path, "r");
  size_t length;
  if (!file)
    return 0;
  if (!fgets(out, (int)size, file)) {
    fclose(file);
    return 0;
  }
  fclose(file);
  length = strcspn(out, "\r\n");
  out[length] = '\0';
  return length > 0;
}

int main(int argc, char** argv) {
  char token[DEMO_TEXT];
  KoraStartCallParams call;
  const double started = Seconds();
  int status = 0;

  if (argc != 3) {
    fprintf(stderr, "usage: kora_demo TOKEN_FILE CALLEE\n");
    return 2;
  }
  if (!ReadToken(argv[1], token, sizeof(token))) {
    fprintf(stderr, "kora_demo: cannot read the token file\n");
    return 2;
  }
  snprintf(g_callee, sizeof(g_callee), "%s", argv[2]);

  Kora_GetKoraInstance();
  Kora_SetConsoleEnabled(false);
  Say("demo: sdk version=%s", Text(Kora_GetSDKVersion()));
  Kora_AddCallback(OnError, OnWarning, OnNewSession, OnEnded, OnAccepted,
                   NULL, NULL, NULL, NULL, NULL, NULL);

  Kora_Login(DEMO_AGENT, token, DEMO_APP_ID, 1, OnLogin);
  memset(token, 0, sizeof(token));
  WaitFor(&g_login_done, "login");
  if (g_login_code != 200) {
    Kora_RemoveCallback();
    Kora_DestroyKoraInstance();
    return 1;
  }

  memset(&call, 0, sizeof(call));
  call.to = g_callee;
  call.remark = "";
  call.uui = "demo";
  call.skillGroupId = "";
  Kora_Call(&call, OnCall);
  WaitFor(&g_call_done, "call");
  if (g_call_code != 200) {
    status = 1;
  } else {
    WaitFor(&g_accepted, "onAccepted");
    Talk(DEMO_TALK_S);
    Kora_SendDTMF('5', OnDtmf);
    WaitFor(&g_dtmf_done, "dtmf");
    Kora_Mute();
    Say("demo: mute");
    Say("demo: hangup");
    Kora_Terminate();
    WaitFor(&g_ended, "onEnded");
  }

  Kora_Logout(OnLogout);
  WaitFor(&g_logout_done, "logout");
  if (g_logout_code != 200)
    status = 1;
  Kora_RemoveCallback();
  Kora_DestroyKoraInstance();
  if (status == 0)
    Say("demo: done in %.1f s", Seconds() - started);
  return status;
}
