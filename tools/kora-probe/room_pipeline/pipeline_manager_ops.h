// The `kora-probe pipeline` ops that reach the room's audio effect and
// device managers through the pipeline (GetAudioEffectManager and
// GetDeviceManager): music with its observer's lines, voice effects, ear
// monitoring and the audio route. Called on the driver's thread, which
// serves the main dispatch queue where the observer prints.
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_MANAGER_OPS_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_MANAGER_OPS_H_

#include <string>
#include <vector>

namespace mavel {
namespace vexa {
class Pipeline;
}  // namespace vexa
}  // namespace mavel

namespace kora_probe {

// Runs manager op `name` with `args` on `pipeline`; with `check_only` (and
// a null pipeline) only reads the arguments. False: they do not read.
//   music:ID:PATH[:PUBLISH[:LOOP]]  starts the music; prints
//       "music start id=N code=C", "music progress id=N pos_ms=N" (once a
//       second) and "music complete id=N code=C"
//   music-stop:ID | reverb:T | pitch:P | ear-monitor:VOLUME (0 turns it
//   off) | route:R (SetAudioRoute) | route-seen (prints
//   "route=speaker|earphone|unchanged" as the audio device last took it)
//   | speaker:OUT.wav (keeps what the speaker plays from now on; give it
//   before the device plays anything) |
//   speaker-save (writes it, 48 kHz mono; prints "speaker samples=N")
bool RunManagerOp(mavel::vexa::Pipeline* pipeline,
                  const std::string& name,
                  const std::vector<std::string>& args,
                  bool check_only);

// The route the engine's audio device last took, read on its work thread:
// "speaker", "earphone" or "unchanged" (also with no device).
std::string RouteSeen();

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_MANAGER_OPS_H_
