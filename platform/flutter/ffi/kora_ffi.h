/* The workstation for Dart apps, through Dart's foreign function interface;
   built on the C API (platform/kora_c_api.h). Dart cannot take calls from
   foreign threads, so every result and event comes back as a message posted
   to a Dart native port: the listener's events to the port given to
   ffi_addCallback, each operation's result to the port given with it. A
   message is an array: [name, code, text] for results and most events;
   ["onNewSession", session id, direction, to user, from user], ["onEnded",
   reason, reason text, session id] and ["onAccepted", session id].

   The functions run on the Dart isolate's thread; messages are posted from
   whichever thread the workstation reports on. Two overlapping calls of one
   operation share one result: it goes to the latest call's port. Call
   ffi_initDartApiDL first; nothing can be posted before it. Valid C99. */
#ifndef PLATFORM_FLUTTER_FFI_KORA_FFI_H_
#define PLATFORM_FLUTTER_FFI_KORA_FFI_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 on success; -1 for null data or an API major version other than 2. */
intptr_t ffi_initDartApiDL(void* data);
void* ffi_getKoraInstance(void);
/* Forgets every outstanding result, then destroys the workstation. */
void ffi_destroyKoraInstance(void);
/* Later events go to `port`, also when the listener is installed already. */
void ffi_addCallback(int64_t port);
void ffi_removeCallback(void);
/* The agent log-in (type 1): ["onLogin", 200, user id] or the error. */
void ffi_login(const char* userId,
               const char* token,
               uint32_t sdkAppId,
               int64_t port);
void ffi_logout(int64_t port);
/* ["onStartCall", 200 or code, "" or text]. */
void ffi_Call(const char* to, const char* uui, int type, int64_t port);
void ffi_terminate(void);
void ffi_answer(int64_t port);
/* The digit's character is its low byte. */
void ffi_sendDTMF(int digit, int64_t port);
void ffi_mute(void);
void ffi_unmute(void);
void ffi_callExperimentalAPI(const char* commandType, const char* json);
const char* ffi_getSDKVersion(void);
/* ["onGenTestTokenByUser", 0, token] or the error. */
void ffi_genTestTokenByUser(const char* secretId,
                            const char* secretKey,
                            const char* userId,
                            uint32_t sdkAppId,
                            int64_t port);

/* Tests of the binding: the sum (wrapping), and a post of
   ["++TEST kArray++", 32] to `port` (`text` is not used). */
int32_t native_add(int32_t a, int32_t b);
void ffi_nativeAsyncExecute(int64_t port, const char* text);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PLATFORM_FLUTTER_FFI_KORA_FFI_H_ */
