// The experimental-API and dashboard ops of `kora-probe pipeline`:
// requests handed to CallExperimentalAPI, and the dashboard's panels
// written to a file at exit. Used on the driver's thread.
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_EXPERIMENTAL_OPS_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_EXPERIMENTAL_OPS_H_

#include <string>
#include <vector>

namespace mavel {
namespace vexa {
class Pipeline;
}  // namespace vexa
}  // namespace mavel

namespace kora_probe {

// Hands `json` to the pipeline; prints "result xapi n=N text=T" (N counts
// the requests of the run from 1).
void CallExperimentalApiOp(mavel::vexa::Pipeline* pipeline,
                           const std::string& json);

// The non-empty lines of `path`; false when it cannot be read.
bool ReadRequestLines(const std::string& path, std::vector<std::string>* out);

// Where WriteDashboardPanels writes; empty: nowhere.
void SetDashboardOutPath(const std::string& path);
// One line per panel of the process's dashboard:
// "panel ID status=S logs=N first=F" (the status's line breaks as "|").
// Call on the main dispatch queue's thread.
void WriteDashboardPanels();

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_PIPELINE_EXPERIMENTAL_OPS_H_
