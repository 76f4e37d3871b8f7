// StreamType: the kinds of media stream of a room user, as numbered on the
// wire (byte 35 + L of a UDT v3 packet).
#ifndef VEXA_COMMON_STREAM_TYPE_H_
#define VEXA_COMMON_STREAM_TYPE_H_

namespace vexa {

enum StreamType : int {
  kStreamTypeAudio = 1,
  kStreamTypeBigVideo = 2,
  kStreamTypeSmallVideo = 3,
  kStreamTypeCustomData = 4,
  kStreamTypeSubVideo = 7,
};

}  // namespace vexa

#endif  // VEXA_COMMON_STREAM_TYPE_H_
