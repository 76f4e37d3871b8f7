// vad [--mode M] [--rate HZ] [--frame-ms F] < S16LE: the voice activity
// detector over mono s16le, one line "0" or "1" per frame (defaults: mode
// 0, 8000 Hz, 10 ms). "error=invalid" and exit 1 for a refused mode, rate
// or frame length.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common_audio/neteq/webrtc_vad.h"
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

int RunVad(const std::vector<std::string>& args) {
  int mode = 0;
  int rate = 8000;
  int frame_ms = 10;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size())
      return UsageError("vad");
    const std::string& value = args[i + 1];
    char* end = nullptr;
    const long v = strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0')
      return UsageError("vad");
    if (args[i] == "--mode")
      mode = static_cast<int>(v);
    else if (args[i] == "--rate")
      rate = static_cast<int>(v);
    else if (args[i] == "--frame-ms")
      frame_ms = static_cast<int>(v);
    else
      return UsageError("vad");
  }
  const long long samples = static_cast<long long>(rate) / 1000 * frame_ms;
  if (frame_ms <= 0 || rate <= 0 || samples <= 0 ||
      Mavel_WebRtcVad_ValidRateAndFrameLength(
          rate, static_cast<size_t>(samples)) != 0) {
    printf("error=invalid\n");
    return 1;
  }
  Mavel_VadInst* vad = Mavel_WebRtcVad_Create();
  if (!vad || Mavel_WebRtcVad_Init(vad) != 0 ||
      Mavel_WebRtcVad_set_mode(vad, mode) != 0) {
    Mavel_WebRtcVad_Free(vad);
    printf("error=invalid\n");
    return 1;
  }
  const std::string input = ReadStdin();
  const size_t frame_bytes = static_cast<size_t>(samples) * sizeof(int16_t);
  std::vector<int16_t> frame(static_cast<size_t>(samples));
  for (size_t off = 0; off + frame_bytes <= input.size(); off += frame_bytes) {
    memcpy(frame.data(), input.data() + off, frame_bytes);
    const int r = Mavel_WebRtcVad_Process(vad, rate, frame.data(),
                                          frame.size());
    printf("%d\n", r > 0 ? 1 : 0);
  }
  Mavel_WebRtcVad_Free(vad);
  return 0;
}

}  // namespace kora_probe
