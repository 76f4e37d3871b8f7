// Runs a script of signal-task operations against a SignalTaskController on
// a virtual-time task runner, playing both the tasks' and the controller's
// client (as the signal manager will), and reports what happened as lines.
// Shared by the controller's tests and kora-probe's sig-task.
//
// Script lines "T OP ARGS" at virtual ms T (non-decreasing):
//   queue seq=S cmd=C [hash=H] [sequenced=1] [proto=udp|tcp] [channel=N]
//         [kind=aux|cross|cdn|publish FIELD=VALUE...]
//     aux: type=N; cross: link=1|2 origin=ID dest=ID user=ID;
//     cdn: stream_id=ID url=URL stream_type=N;
//     publish: task_id=ID session_id=ID publish_type=N
//   remove seq=S | remove-cmd cmd=C | clear keep_enter=0|1 | limit value=V
//   rtt ms=R | override cmd=C count=N interval=MS | end
// Output lines: "t=T send seq=S cmd=0xCCCC", "t=T running seq=S",
// "t=T timeout seq=S cmd=0xCCCC" (the task is then removed and the next of
// its queue run), "t=T release channel=N", and for remove-cmd
// "t=T removed=1|0". Single-threaded; the calling thread must have no task
// runner of its own.
#ifndef TESTING_SIGNAL_TASK_SCRIPT_H_
#define TESTING_SIGNAL_TASK_SCRIPT_H_

#include <string>
#include <vector>

namespace vexa {
namespace test {

// False with `error` set ("line N: ...") on a malformed script; `out` then
// holds the lines up to the fault.
bool RunSignalTaskScript(const std::string& script,
                         std::vector<std::string>* out,
                         std::string* error);

}  // namespace test
}  // namespace vexa

#endif  // TESTING_SIGNAL_TASK_SCRIPT_H_
