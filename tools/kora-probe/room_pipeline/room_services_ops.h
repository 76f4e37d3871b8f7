// The room services' ops of `kora-probe pipeline`: custom messages, SEI
// and custom data, recordings, the speed test, cross-room links, CDN
// publishing and a probe audio extra-data listener. Each prints
//   result OP value=V                for an operation with a result,
//   result msgs accepted=N refused=N for a burst of messages,
//   result audio-rec-stop ms=N played_ms=P   the stop of a started audio
//                                    recording: the time since its start
//                                    and how much of it the virtual
//                                    speaker played (-1: no speaker),
//   extra received user=U data=T     per remote packet with extra data.
// Run on the driver's thread, like every op.
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_ROOM_SERVICES_OPS_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_ROOM_SERVICES_OPS_H_

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/vexa/vexa_pipeline.h"
#include "vexa/engine/engine.h"

namespace kora_probe {

// What the ops need of the driver.
struct RoomServicesContext {
  // Null while the arguments are only checked.
  mavel::vexa::Pipeline* pipeline = nullptr;
  uint32_t app = 0;
  std::string user;
  // Runs the task with the driven engine (null once it is gone) on the
  // queue the pipeline makes and ends it on.
  std::function<void(std::function<void(vexa::Engine*)>)> on_engine;
  std::function<void(const std::string&)> line;
  // The samples (48 kHz) the virtual speaker played so far; -1 without one.
  std::function<int64_t()> played_samples;
};

using RoomServicesArgs = std::vector<std::string>;

bool RunMsg(RoomServicesContext& c, const RoomServicesArgs& a, bool check);
bool RunMsgs(RoomServicesContext& c, const RoomServicesArgs& a, bool check);
bool RunSei(RoomServicesContext& c, const RoomServicesArgs& a, bool check);
bool RunCustomData(RoomServicesContext& c,
                   const RoomServicesArgs& a,
                   bool check);
bool RunAudioRec(RoomServicesContext& c, const RoomServicesArgs& a, bool check);
bool RunAudioRecStop(RoomServicesContext& c,
                     const RoomServicesArgs& a,
                     bool check);
bool RunLocalRec(RoomServicesContext& c, const RoomServicesArgs& a, bool check);
bool RunLocalRecStop(RoomServicesContext& c,
                     const RoomServicesArgs& a,
                     bool check);
bool RunSpeedTest(RoomServicesContext& c,
                  const RoomServicesArgs& a,
                  bool check);
// The JSON may hold ":"; its pieces are joined again.
bool RunConnectRoom(RoomServicesContext& c,
                    const RoomServicesArgs& a,
                    bool check);
bool RunDisconnectRoom(RoomServicesContext& c,
                       const RoomServicesArgs& a,
                       bool check);
bool RunCdn(RoomServicesContext& c, const RoomServicesArgs& a, bool check);
bool RunCdnStop(RoomServicesContext& c, const RoomServicesArgs& a, bool check);
// 1: a probe listener on the engine, as the experimental command installs
// it, tagging each sent audio packet "x-USER-SEQ"; 0 clears it.
bool RunExtraListener(RoomServicesContext& c,
                      const RoomServicesArgs& a,
                      bool check);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_ROOM_SERVICES_OPS_H_
