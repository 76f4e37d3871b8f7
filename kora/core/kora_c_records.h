/* The records that cross into C as they are: the call parameters and the
   room statistics. One declaration serves C (the C API's header includes
   it) and C++ (kora_types.h names them in namespace kora); valid C99. In
   C++ every field starts zeroed, as the core's other records do; C callers
   fill every field. Texts are zero-terminated UTF-8 owned by whoever filled
   the record, valid for the call that carries it; null means empty. */
#ifndef KORA_CORE_KORA_C_RECORDS_H_
#define KORA_CORE_KORA_C_RECORDS_H_

#include <stdint.h>

#ifdef __cplusplus
#define KORA_C_FIELD_INIT(value) = value
extern "C" {
#else
#define KORA_C_FIELD_INIT(value)
#endif

/* Argument of a call. servingNumberGroupIds joins the ids with "|" and is
   null when there are none. */
typedef struct KoraStartCallParams {
  const char* to KORA_C_FIELD_INIT(0);
  const char* remark KORA_C_FIELD_INIT(0);
  const char* uui KORA_C_FIELD_INIT(0);
  const char* skillGroupId KORA_C_FIELD_INIT(0);
  const char* callerPhoneNumber KORA_C_FIELD_INIT(0);
  const char* phoneEncodeType KORA_C_FIELD_INIT(0);
  const char* servingNumberGroupIds KORA_C_FIELD_INIT(0);
  int32_t type KORA_C_FIELD_INIT(0);
} KoraStartCallParams;

typedef struct KoraLocalStatistics {
  uint32_t width KORA_C_FIELD_INIT(0);
  uint32_t height KORA_C_FIELD_INIT(0);
  uint32_t frameRate KORA_C_FIELD_INIT(0);
  uint32_t videoBitrate KORA_C_FIELD_INIT(0);
  uint32_t audioSampleRate KORA_C_FIELD_INIT(0);
  uint32_t audioBitrate KORA_C_FIELD_INIT(0);
  uint32_t streamType KORA_C_FIELD_INIT(0);
  uint32_t audioCaptureState KORA_C_FIELD_INIT(0);
} KoraLocalStatistics;

typedef struct KoraRemoteStatistics {
  const char* userId KORA_C_FIELD_INIT(0);
  uint32_t audioPacketLoss KORA_C_FIELD_INIT(0);
  uint32_t videoPacketLoss KORA_C_FIELD_INIT(0);
  uint32_t width KORA_C_FIELD_INIT(0);
  uint32_t height KORA_C_FIELD_INIT(0);
  uint32_t frameRate KORA_C_FIELD_INIT(0);
  uint32_t videoBitrate KORA_C_FIELD_INIT(0);
  uint32_t audioSampleRate KORA_C_FIELD_INIT(0);
  uint32_t audioBitrate KORA_C_FIELD_INIT(0);
  uint32_t jitterBufferDelay KORA_C_FIELD_INIT(0);
  uint32_t point2PointDelay KORA_C_FIELD_INIT(0);
  uint32_t audioTotalBlockTime KORA_C_FIELD_INIT(0);
  uint32_t audioBlockRate KORA_C_FIELD_INIT(0);
  uint32_t videoTotalBlockTime KORA_C_FIELD_INIT(0);
  uint32_t videoBlockRate KORA_C_FIELD_INIT(0);
  uint32_t finalLoss KORA_C_FIELD_INIT(0);
  uint32_t streamType KORA_C_FIELD_INIT(0);
} KoraRemoteStatistics;

/* Byte counts are the low 32 bits of the room engine's 64-bit counts. */
typedef struct KoraStatistics {
  uint32_t appCpu KORA_C_FIELD_INIT(0);
  uint32_t systemCpu KORA_C_FIELD_INIT(0);
  uint32_t upLoss KORA_C_FIELD_INIT(0);
  uint32_t downLoss KORA_C_FIELD_INIT(0);
  uint32_t rtt KORA_C_FIELD_INIT(0);
  uint32_t gatewayRtt KORA_C_FIELD_INIT(0);
  uint32_t sentBytes KORA_C_FIELD_INIT(0);
  uint32_t receivedBytes KORA_C_FIELD_INIT(0);
  KoraLocalStatistics* localStatisticsArray KORA_C_FIELD_INIT(0);
  uint32_t localStatisticsArraySize KORA_C_FIELD_INIT(0);
  KoraRemoteStatistics* remoteStatisticsArray KORA_C_FIELD_INIT(0);
  uint32_t remoteStatisticsArraySize KORA_C_FIELD_INIT(0);
} KoraStatistics;

#ifdef __cplusplus
} /* extern "C" */
#endif

#undef KORA_C_FIELD_INIT

#endif /* KORA_CORE_KORA_C_RECORDS_H_ */
