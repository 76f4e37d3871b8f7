/* The workstation for apps written in C, or in any language that can call C
   functions: take and destroy the workstation, install one listener of C
   function pointers, log in and out, place, answer and end calls, send
   DTMF, mute, play music, set logging, volumes and the audio route.

   Every function is a synchronous wrapper over one workstation operation on
   the caller's thread. Results and events come back through the app's
   function pointers, on whichever thread the workstation reports from (the
   SIP layer's, the back-end worker's, the main dispatch queue's, or the
   caller's own, inside the call), so they must be callable from any thread,
   also while another call of this API runs. Texts and records handed to a
   function pointer are valid during that call only. Success is reported as
   200 with an empty text; failures as the workstation's code and text. A
   null function pointer drops the result; a null text means an empty one.

   Kora_GetKoraInstance, Kora_AddCallback, Kora_RemoveCallback,
   Kora_GetDeviceManager and Kora_DestroyKoraInstance are called from one
   thread, and not while another call of this API runs;
   Kora_DestroyKoraInstance may also be called from inside a function
   pointer, and the workstation is then torn down once that has returned.
   Every other function does nothing (returning 0 or null) while no instance
   is held. Valid C99. */
#ifndef PLATFORM_KORA_C_API_H_
#define PLATFORM_KORA_C_API_H_

#include <stdbool.h>
#include <stdint.h>

#include "kora/core/kora_c_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of an operation: 200 and "" on success, else code and text. */
typedef void (*Kora_ResultFunction)(int code, const char* message);
/* Result of a log-in: 200, "", the agent's user id, address of record and
   the Call-ID of the REGISTER; on failure the code, the text and three null
   pointers. */
typedef void (*Kora_LoginFunction)(int code,
                                   const char* message,
                                   const char* userId,
                                   const char* userAor,
                                   const char* otherInfo);

/* The listener's events, in the order Kora_AddCallback takes them. */
typedef void (*Kora_OnError)(int code, const char* message, void* extra);
typedef void (*Kora_OnWarning)(int code, const char* message, void* extra);
/* sessionDirection: 0 call in, 1 call out. */
typedef void (*Kora_OnNewSession)(const char* sessionID,
                                  int sessionDirection,
                                  const char* toUserID,
                                  const char* fromUserID,
                                  const char* customHeaderJson);
/* reason: 0 error, 1 timeout, 2 replaced, 3 ended locally by BYE, 4 BYE from
   the peer, 5 ended locally by CANCEL, 6 CANCEL from the peer, 7 rejected by
   the peer, 8 referred. */
typedef void (*Kora_OnEnded)(int reason,
                             const char* reasonMessage,
                             const char* sessionID);
typedef void (*Kora_OnAccepted)(const char* sessionID);
/* "-" and 0 when the event carries no volume record. */
typedef void (*Kora_OnAudioVolume)(const char* userId, unsigned volume);
/* The first remote record, or "-" and 0 when there is none. */
typedef void (*Kora_OnNetworkQuality)(const char* localUserId,
                                      int localQuality,
                                      const char* remoteUserId,
                                      int remoteQuality);
typedef void (*Kora_OnStatistics)(const KoraStatistics* statistics);
typedef void (*Kora_OnConnectionLost)(int serverType);
typedef void (*Kora_OnTryToReconnect)(int serverType);
typedef void (*Kora_OnConnectionRecovery)(int serverType);

/* The workstation instance (opaque); made on the first call, or again after
   Kora_DestroyKoraInstance. */
void* Kora_GetKoraInstance(void);
/* Destroys the instance, then forgets every result function, the listener
   and the device manager. */
void Kora_DestroyKoraInstance(void);

/* Installs the listener (any pointer may be null). While one is installed a
   second call does nothing; call Kora_RemoveCallback first. */
void Kora_AddCallback(Kora_OnError onError,
                      Kora_OnWarning onWarning,
                      Kora_OnNewSession onNewSession,
                      Kora_OnEnded onEnded,
                      Kora_OnAccepted onAccepted,
                      Kora_OnAudioVolume onAudioVolume,
                      Kora_OnNetworkQuality onNetworkQuality,
                      Kora_OnStatistics onStatistics,
                      Kora_OnConnectionLost onConnectionLost,
                      Kora_OnTryToReconnect onTryToReconnect,
                      Kora_OnConnectionRecovery onConnectionRecovery);
/* No listener function is called once this returns. */
void Kora_RemoveCallback(void);

/* Each operation keeps one result function: a later call replaces it, and
   results of earlier calls still outstanding then reach the later one. */

/* type 1: the agent log-in with `token`; other types log in to SIP with it
   as the password. */
void Kora_Login(const char* userId,
                const char* token,
                uint32_t sdkAppId,
                int type,
                Kora_LoginFunction result);
/* The token arrives as code 0 with the token as the text. */
void Kora_GenTestTokenByUser(const char* secretId,
                             const char* secretKey,
                             const char* userId,
                             uint32_t sdkAppId,
                             Kora_ResultFunction result);
void Kora_Logout(Kora_ResultFunction result);
void Kora_CheckLogin(Kora_ResultFunction result);
void Kora_ResetSip(bool isNeedCallReLogin);
/* A null record does nothing. */
void Kora_Call(const KoraStartCallParams* params, Kora_ResultFunction result);
void Kora_Terminate(void);
void Kora_Answer(Kora_ResultFunction result);
void Kora_SendDTMF(char digit, Kora_ResultFunction result);
void Kora_Mute(void);
void Kora_Unmute(void);
/* Static text; null without an instance. */
const char* Kora_GetSDKVersion(void);
void Kora_StartPlayMusic(const char* path, int loopCount);
void Kora_StopPlayMusic(void);
void Kora_CallExperimentalAPI(const char* commandType, const char* json);
/* 0 everything .. 6 nothing. */
void Kora_SetLogLevel(int level);
void Kora_SetConsoleEnabled(bool enabled);
void Kora_EnableAudioVolumeEvaluation(unsigned interval, bool enableVad);
void Kora_SetLogDirectory(const char* path);
/* Takes the device manager for the TDEVICE_ functions. */
void Kora_GetDeviceManager(void);

/* These do nothing, or give 0, until Kora_GetDeviceManager has run with an
   instance held. */
void TDEVICE_SetAudioCaptureVolume(int volume);
int TDEVICE_GetAudioCaptureVolume(void);
void TDEVICE_SetAudioPlayoutVolume(int volume);
int TDEVICE_GetAudioPlayoutVolume(void);
/* 0 speakerphone, any other value earpiece. The device manager's result (0
   on success); -1 without a device manager. */
int TDEVICE_SetAudioRoute(int route);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PLATFORM_KORA_C_API_H_ */
