// The signal frame as the simulator reads and writes it: "{", u32 head
// length, u32 body length (big-endian), head, body, "}"; the body sealed
// with AES-128-GCM under a nonce of the head-length field and the head's
// first eight bytes; and the back-to-back delimiting of frames (and UDT
// media packets) on TCP.
#ifndef TESTING_ROOM_SIM_FRAME_H_
#define TESTING_ROOM_SIM_FRAME_H_

#include <stddef.h>

#include <string>
#include <string_view>

namespace room_sim {

// The largest frame the simulator takes (bigger ones are bad frames).
constexpr size_t kMaxFrameSize = 1 << 20;

struct Frame {
  std::string head;
  std::string body;
};

// False (with `why`) when the markers or the lengths do not fit the size.
bool ParseFrame(std::string_view bytes, Frame* out, std::string* why);
std::string BuildFrame(std::string_view head, std::string_view body);

// The 12-byte nonce of a frame with this head.
std::string FrameIv(std::string_view head);

// Seals the body of a built frame in place (the body length grows by the
// tag). A body that is empty stays as it is.
bool SealFrame(std::string* frame, std::string_view key, int tag_len);
// Opens the body in place. A body not longer than the tag is left as it is
// (and true is returned), as the client does.
bool OpenFrame(Frame* frame, std::string_view key, int tag_len);

// The largest UDT media packet taken from a TCP stream.
constexpr size_t kMaxUdtTcpSize = 1500;

// TCP: the length of the first frame (a signal frame or a UDT media packet)
// in `data`, 0 when more bytes are needed, -1 when the stream cannot be a
// run of such frames.
long DelimitTcp(std::string_view data);

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_FRAME_H_
