// The room-statistics records: one interval of statistics as the stats
// collector hands it to the completion reporter, which reads them by
// position (members pN are position N, counting from 1 in declaration
// order). Never serialized. Copyable values; no locking.
#ifndef VEXA_STATS_ROOM_STATS_H_
#define VEXA_STATS_ROOM_STATS_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"

namespace vexa {

// The collector's form of a user; the same fields as CompletionUserInfo.
struct RoomUserInfo {
  mav_base::Optional<std::string> user_id;
  mav_base::Optional<uint64_t> tinyid;
  mav_base::Optional<uint32_t> role;
};

// 1 application CPU, 2 system CPU, 4 application memory, 7 capture-thread
// and 8 playout-thread health (abnormal above 2100 or below 1900), 9 device
// playout delay, 10 network type, 13 main-thread task delay in us, 14 thread
// task delay in us, 15 thread task jitter in ms, 16 stuck threads, 17
// memory-leak flag.
struct RoomBasicInfo {
  mav_base::Optional<uint32_t> p1;
  mav_base::Optional<uint32_t> p2;
  mav_base::Optional<uint32_t> p3;
  mav_base::Optional<uint32_t> p4;
  mav_base::Optional<uint32_t> p5;
  mav_base::Optional<uint32_t> p6;
  mav_base::Optional<uint32_t> p7;
  mav_base::Optional<uint32_t> p8;
  mav_base::Optional<uint32_t> p9;
  mav_base::Optional<uint32_t> p10;
  mav_base::Optional<uint32_t> p11;
  mav_base::Optional<uint32_t> p12;
  mav_base::Optional<uint32_t> p13;
  mav_base::Optional<uint32_t> p14;
  mav_base::Optional<uint32_t> p15;
  mav_base::Optional<uint32_t> p16;
  mav_base::Optional<uint32_t> p17;
};

// 1 the stream type, 8 frame-rate health, 9 bitrate health, 10 produce cost
// per frame in ms, 13 expected and 14 received packets.
struct RoomLocalVideoExtraStats {
  mav_base::Optional<uint32_t> p1;
  mav_base::Optional<uint32_t> p2;
  mav_base::Optional<uint32_t> p3;
  mav_base::Optional<uint32_t> p4;
  mav_base::Optional<uint32_t> p5;
  mav_base::Optional<uint32_t> p6;
  mav_base::Optional<double> p7;
  mav_base::Optional<double> p8;
  mav_base::Optional<double> p9;
  mav_base::Optional<uint32_t> p10;
  mav_base::Optional<uint32_t> p11;
  mav_base::Optional<uint32_t> p12;
  mav_base::Optional<uint32_t> p13;
  mav_base::Optional<uint32_t> p14;
};

// 14 expected and 15 received packets, 16 the local video streams, bit 1 of
// 17 a capture boom, 18 capture-to-encode cost in ms, 19 echo leak, 20 DSP
// resets.
struct RoomLocalStats {
  mav_base::Optional<uint32_t> p1;
  mav_base::Optional<uint32_t> p2;
  mav_base::Optional<uint32_t> p3;
  mav_base::Optional<uint32_t> p4;
  mav_base::Optional<uint32_t> p5;
  mav_base::Optional<uint32_t> p6;
  mav_base::Optional<uint32_t> p7;
  mav_base::Optional<uint32_t> p8;
  mav_base::Optional<uint32_t> p9;
  mav_base::Optional<uint32_t> p10;
  mav_base::Optional<uint32_t> p11;
  mav_base::Optional<uint32_t> p12;
  mav_base::Optional<uint32_t> p13;
  mav_base::Optional<uint32_t> p14;
  mav_base::Optional<uint32_t> p15;
  std::vector<RoomLocalVideoExtraStats> p16;
  mav_base::Optional<uint32_t> p17;
  mav_base::Optional<uint32_t> p18;
  mav_base::Optional<uint32_t> p19;
  mav_base::Optional<uint32_t> p20;
  mav_base::Optional<int32_t> p21;
  mav_base::Optional<int32_t> p22;
  mav_base::Optional<int32_t> p23;
  mav_base::Optional<int32_t> p24;
  mav_base::Optional<int32_t> p25;
};

// One received stream: 1 the user, 11 audio delay in ms, 13 the stream type,
// 27 audio final loss per mille, 29 video delay in ms, 38 audio-video
// timestamp gap in ms, 39 expected and 40 received packets.
struct RoomRemoteStats {
  mav_base::Optional<RoomUserInfo> p1;
  mav_base::Optional<uint32_t> p2;
  mav_base::Optional<uint32_t> p3;
  mav_base::Optional<uint32_t> p4;
  mav_base::Optional<uint32_t> p5;
  mav_base::Optional<uint32_t> p6;
  mav_base::Optional<uint32_t> p7;
  mav_base::Optional<uint32_t> p8;
  mav_base::Optional<uint32_t> p9;
  mav_base::Optional<uint32_t> p10;
  mav_base::Optional<uint32_t> p11;
  mav_base::Optional<uint32_t> p12;
  mav_base::Optional<uint32_t> p13;
  mav_base::Optional<uint32_t> p14;
  mav_base::Optional<uint32_t> p15;
  mav_base::Optional<uint32_t> p16;
  mav_base::Optional<uint32_t> p17;
  mav_base::Optional<uint32_t> p18;
  mav_base::Optional<uint32_t> p19;
  mav_base::Optional<uint32_t> p20;
  mav_base::Optional<uint32_t> p21;
  mav_base::Optional<uint32_t> p22;
  mav_base::Optional<uint32_t> p23;
  mav_base::Optional<uint32_t> p24;
  mav_base::Optional<uint32_t> p25;
  mav_base::Optional<uint32_t> p26;
  mav_base::Optional<uint32_t> p27;
  mav_base::Optional<uint32_t> p28;
  mav_base::Optional<uint32_t> p29;
  mav_base::Optional<uint32_t> p30;
  mav_base::Optional<double> p31;
  mav_base::Optional<double> p32;
  mav_base::Optional<int32_t> p33;
  mav_base::Optional<int32_t> p34;
  mav_base::Optional<uint32_t> p35;
  mav_base::Optional<uint32_t> p36;
  mav_base::Optional<uint32_t> p37;
  mav_base::Optional<uint32_t> p38;
  mav_base::Optional<uint32_t> p39;
  mav_base::Optional<uint32_t> p40;
};

struct RoomStats {
  mav_base::Optional<RoomUserInfo> p1;
  mav_base::Optional<RoomBasicInfo> p2;
  mav_base::Optional<RoomLocalStats> p3;
  // One per received stream.
  std::vector<RoomRemoteStats> p4;
};

}  // namespace vexa

#endif  // VEXA_STATS_ROOM_STATS_H_
