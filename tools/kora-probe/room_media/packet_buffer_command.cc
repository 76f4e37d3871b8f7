// packet-buffer [--max-cache MS] [--strategy N]: drives the jitter buffer's
// packet buffer from stdin lines:
//   insert SEQ TS [ms=T] [energy=E] [type=N] [frame=MS] [rate=HZ]
//     -> "dropped=N"
//   get -> "got seq=N ts=T" or "got none"
//   discard-old LIMIT HORIZON
//   loss -> "loss_permille=P"
//   state -> "count=N duration_ms=D samples=S"
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/tick_timer.h"
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

namespace {

// Accepts a whole decimal number and nothing else. The empty test is needed because strtoll on ""
// stops at the terminator and sets no error; the end test refuses "12x"; errno, cleared
// beforehand, catches a value too big for long long. On false *out is untouched, so callers keep
// their defaults.
bool ParseLong(const std::string& s, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0)
    return false;
  *out = v;
  return true;
}

bool InRange(long long v, long long lo, long long hi) {
  return v >= lo && v <= hi;
}

// "insert SEQ TS [key=value ...]" into a packet; false on anything else.
bool ParseInsert(std::istringstream& fields, mav_webrtc::Packet* p) {
  std::string s, t;
  long long seq = 0, ts = 0;
  if (!(fields >> s >> t) || !ParseLong(s, &seq) || !ParseLong(t, &ts) ||
      !InRange(seq, 0, 65535) || !InRange(ts, 0, 0xFFFFFFFFll))
    return false;
  p->packet = std::make_unique<mavel::audio::AudioPacket>();
  p->packet->payload = mavel::CopyOnWriteBuffer(size_t{20});
  // The range checks above make both narrowing casts lossless. One SEQ fills both sequence fields,
  // so the script cannot make them differ.
  p->packet_sequence_number = p->sequence_number = static_cast<uint16_t>(seq);
  p->timestamp = static_cast<uint32_t>(ts);
  std::string kv;
  // Options may come in any order, and a repeated key overwrites the earlier value. A return of
  // false can leave the packet partly filled, so the caller must drop it.
  while (fields >> kv) {
    const size_t eq = kv.find('=');
    long long v = 0;
    // "ms=" fails here too, because its value is the empty string.
    if (eq == std::string::npos || !ParseLong(kv.substr(eq + 1), &v))
      return false;
    const std::string key = kv.substr(0, eq);
    // Each test pairs the key with its range, so an out-of-range value falls through to the last
    // else: "type=300" is refused just like an unknown key.
    if (key == "ms" && InRange(v, 0, 0xFFFFFFFFll))
      p->packet->timestamp = static_cast<uint32_t>(v);
    else if (key == "energy" && InRange(v, -32768, 32767))
      p->packet->energy = static_cast<int16_t>(v);
    else if (key == "type" && InRange(v, 0, 255))
      p->codec_format = static_cast<int>(v);
    else if (key == "frame" && InRange(v, 0, 1000))
      p->frame_duration_ms = static_cast<int>(v);
    else if (key == "rate" && InRange(v, 1, 192000))
      p->sample_rate = static_cast<int>(v);
    else
      return false;
  }
  return true;
}

}  // namespace

int RunPacketBuffer(const std::vector<std::string>& args) {
  long long max_cache = 1200, strategy = 1;
  // Flags are taken in pairs, so a last flag without its value gives the usage error.
  for (size_t i = 0; i < args.size(); i += 2) {
    long long v = 0;
    if (i + 1 >= args.size() || !ParseLong(args[i + 1], &v))
      return UsageError("packet-buffer");
    if (args[i] == "--max-cache" && InRange(v, 0, 1000000))
      max_cache = v;
    else if (args[i] == "--strategy" && InRange(v, 0, 100))
      strategy = v;
    else
      return UsageError("packet-buffer");
  }
  // The buffer holds a pointer to the timer, so the timer is declared first and destroyed last.
  // Nothing in the loop advances it: buffer time stands still for the whole script.
  mav_webrtc::TickTimer timer(10);
  mav_webrtc::PacketBuffer buffer(static_cast<size_t>(max_cache), &timer,
                                  "[probe]");
  buffer.SetBufferDropStrategy(static_cast<int>(strategy));

  std::istringstream lines(ReadStdin());
  std::string line;
  int rc = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string op;
    if (!(fields >> op))
      continue;
    bool ok = true;
    if (op == "insert") {
      mav_webrtc::Packet p;
      ok = ParseInsert(fields, &p);
      if (ok) {
        // The packets' rate is the buffer's; the output keeps it.
        const int rate = p.sample_rate;
        // The rate is set before each insert because lines may carry different rates. The third
        // argument is the samples in one frame: rate=48000 with frame=20 gives 48 * 20 = 960.
        buffer.SetSampleRate(rate, rate, rate / 1000 * p.frame_duration_ms);
        printf("dropped=%d\n", buffer.InsertPacket(std::move(p)));
      }
    } else if (op == "get") {
      std::string extra;
      ok = !(fields >> extra);
      if (ok) {
        // Emptiness is checked first so that GetNextPacket is called only when there is a packet
        // to take.
        if (buffer.Empty()) {
          printf("got none\n");
        } else {
          const mav_webrtc::Packet p = buffer.GetNextPacket();
          printf("got seq=%u ts=%u\n", p.packet_sequence_number, p.timestamp);
        }
      }
    } else if (op == "discard-old") {
      std::string a, b, extra;
      long long limit = 0, horizon = 0;
      // Exactly two numbers are wanted. Both are held to 32 bits, which keeps the casts below from
      // wrapping.
      ok = (fields >> a >> b) && !(fields >> extra) && ParseLong(a, &limit) &&
           ParseLong(b, &horizon) && InRange(limit, 0, 0xFFFFFFFFll) &&
           InRange(horizon, 0, 0xFFFFFFFFll);
      if (ok) {
        buffer.DiscardOldPackets(static_cast<uint32_t>(limit),
                                 static_cast<uint32_t>(horizon));
      }
    } else if (op == "loss") {
      printf("loss_permille=%d\n", buffer.GetUnrecoveredPacketLossRatio());
    } else if (op == "state") {
      printf("count=%zu duration_ms=%zu samples=%zu\n", buffer.NumPackets(),
             buffer.DurationMs(), buffer.NumSamples());
    } else {
      ok = false;
    }
    // A bad line does not end the run: later lines still act on the same buffer, and only the exit
    // code remembers the failure.
    if (!ok) {
      printf("error=invalid\n");
      rc = 1;
    }
  }
  return rc;
}

}  // namespace kora_probe
