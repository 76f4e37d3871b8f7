// A short tour of what the SDK's runtime offers so far: base log lines with
// their headers, bound callbacks (weak receivers and cancelation), time and
// string conversions.
#include <stdio.h>

#include <memory>
#include <sstream>
#include <string>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/functional/cancelable_callback.h"
#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/time/time.h"

namespace {

// Runs two self-contained demonstrations in turn from main, reporting results as log lines. The
// callback half destroys its receiver object midway, so one weak binding runs while it is alive
// and another is cancelled by its loss. The conversion half feeds in fixed values chosen to hit
// rounding and range limits.
class Agent {
 public:
  explicit Agent(std::string name) : name_(std::move(name)) {}

  void Greet(const std::string& whom) {
    LOG(INFO) << "demo: " << name_ << " greets " << whom;
  }
  int Add(int a, int b) { return a + b; }

  mav_base::WeakPtr<Agent> AsWeakPtr() { return weak_factory_.GetWeakPtr(); }

 private:
  std::string name_;
  // Declared last so that it is destroyed first: weak pointers are invalidated before name_ goes
  // away.
  mav_base::WeakPtrFactory<Agent> weak_factory_{this};
};

void ShowCallbacks() {
  auto agent = std::make_unique<Agent>("agent-7");
  mav_base::OnceClosure greet = mav_base::BindOnce(
      &Agent::Greet, agent->AsWeakPtr(), std::string("the caller"));
  mav_base::OnceClosure late_greet = mav_base::BindOnce(
      &Agent::Greet, agent->AsWeakPtr(), std::string("nobody"));
  // Unretained stores a raw pointer with no liveness check, so this must run before agent.reset().
  // The bound 40 becomes a and Run(2) supplies b, giving 42.
  mav_base::OnceCallback<int(int)> add =
      mav_base::BindOnce(&Agent::Add, mav_base::Unretained(agent.get()), 40);

  std::move(greet).Run();
  LOG(INFO) << "demo: bound Add(40, 2) = " << std::move(add).Run(2);

  agent.reset();
  LOG(INFO) << "demo: receiver gone, weak-bound callback cancelled: "
            << (late_greet.IsCancelled() ? "yes" : "no");
  std::move(late_greet).Run();  // Does nothing: the receiver is gone.

  mav_base::CancelableOnceClosure cancelable(mav_base::BindOnce(
      [] { LOG(ERROR) << "demo: this line is never printed"; }));
  // Taken before Cancel(), which cuts this copy off from the lambda, so running it does nothing.
  mav_base::OnceClosure forwarder = cancelable.callback();
  cancelable.Cancel();
  std::move(forwarder).Run();
  LOG(INFO) << "demo: a cancelled callback ran nothing";
}

void ShowTimeAndStrings() {
  // Java time counts milliseconds from the Unix epoch: here 1709622489 s and 10 ms.
  mav_base::Time t = mav_base::Time::FromJavaTime(1709622489010);
  std::ostringstream text;
  text << t;
  LOG(INFO) << "demo: Java time 1709622489010 is " << text.str();

  // One microsecond past a whole millisecond separates the two conversions: truncation gives 1,
  // rounding up gives 2.
  mav_base::TimeDelta d = mav_base::TimeDelta::FromMicroseconds(1001);
  LOG(INFO) << "demo: 1001 us is " << d.InMilliseconds() << " ms, rounded up "
            << d.InMillisecondsRoundedUp() << " ms";

  int value = 0;
  // One above the largest 32-bit int, so the call returns false yet still writes 2147483647 to
  // value.
  bool ok = mav_base::StringToInt("2147483648", &value);
  LOG(INFO) << "demo: StringToInt(\"2147483648\") -> " << value
            << (ok ? " (ok)" : " (clamped, false)");

  mav_base::StringPairs pairs;
  mav_base::SplitStringIntoKeyValuePairs("codec=opus, rate=48000", '=', ',',
                                         &pairs);
  for (const auto& [key, val] : pairs)
    LOG(INFO) << "demo: setting " << key << " = " << val;

  // The explicit length 2 sets how many bytes are encoded, giving 01AB. The temporary string
  // behind c_str() lives until the full statement ends.
  LOG(INFO) << mav_base::StringPrintf(
      "demo: hex of 0x01 0xAB is %s",
      mav_base::HexEncode("\x01\xab", 2).c_str());
}

}  // namespace

int main() {
  LOG(INFO) << "demo: base logging is up";
  LOG(WARNING) << "demo: a warning line";
  VLOG(1) << "demo: verbose lines are off unless -v or --vmodule ask";
  ShowCallbacks();
  ShowTimeAndStrings();
  LOG(INFO) << "demo: done";
  return 0;
}
