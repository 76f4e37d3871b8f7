#include "tools/kora-probe/net/net_probe_util.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/task_runner.h"
#include "base/values.h"
#include "net/base/net_errors.h"

namespace kora_probe {

namespace {

// Shared by the waiting thread and the completion, which may outlive a
// wait that timed out.
class OperationResult : public mav_base::RefCountedThreadSafe<OperationResult> {
 public:
  void Set(int result) {
    {
      mav_base::AutoLock lock(lock_);
      result_ = result;
    }
    done_.Signal();
  }

  int WaitFor(int timeout_ms) {
    if (!done_.TimedWait(mav_base::TimeDelta::FromMilliseconds(timeout_ms)))
      return mav_net::ERR_TIMED_OUT;
    mav_base::AutoLock lock(lock_);
    return result_;
  }

 private:
  friend class mav_base::RefCountedThreadSafe<OperationResult>;
  ~OperationResult() = default;

  mav_base::Lock lock_;
  int result_ = mav_net::OK;
  mav_base::WaitableEvent done_;
};

}  // namespace

void RunAndWait(mav_base::TaskRunner* runner, std::function<void()> task) {
  mav_base::WaitableEvent ran;
  runner->PostTask(FROM_HERE, mav_base::BindOnce(
                                  [](std::function<void()>* task,
                                     mav_base::WaitableEvent* ran) {
                                    (*task)();
                                    ran->Signal();
                                  },
                                  &task, &ran));
  ran.Wait();
}

std::string WithoutHostName(const std::string& env) {
  mav_base::Optional<mav_base::Value> value = mav_base::JSONReader::Read(env);
  if (!value || !value->is_dict())
    return env;
  mav_base::Value* vexa = value->FindDictKey("vexa_env");
  if (!vexa || vexa->FindStringKey("access_host"))
    return env;
  vexa->SetStringKey("access_host", "");
  std::string out;
  return mav_base::JSONWriter::Write(*value, &out) ? out : env;
}

bool ParseEndpoint(const std::string& text, mav_net::IPEndPoint* endpoint) {
  std::string host;
  std::string port_text;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() ||
        text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
      return false;
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    // A bare IPv6 address needs its brackets.
    if (host.find(':') != std::string::npos)
      return false;
  }
  unsigned port;
  mav_net::IPAddress address;
  if (!mav_base::StringToUint(port_text, &port) || port > 65535 ||
      !address.AssignFromIPLiteral(host)) {
    return false;
  }
  *endpoint = mav_net::IPEndPoint(address, static_cast<uint16_t>(port));
  return true;
}

bool ParseFlags(const std::vector<std::string>& args,
                const std::vector<std::string>& names,
                std::vector<std::pair<std::string, std::string>>* values,
                std::vector<std::string>* positional) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0) {
      if (!positional)
        return false;
      positional->push_back(args[i]);
      continue;
    }
    const std::string name = args[i].substr(2);
    if (std::find(names.begin(), names.end(), name) == names.end() ||
        i + 1 >= args.size()) {
      return false;
    }
    values->emplace_back(name, args[++i]);
  }
  return true;
}

std::string FlagValue(
    const std::vector<std::pair<std::string, std::string>>& values,
    const std::string& name,
    const std::string& fallback) {
  for (const auto& value : values) {
    if (value.first == name)
      return value.second;
  }
  return fallback;
}

ProbeIOThread::ProbeIOThread() : thread_("KoraProbeNet") {
  started_ = thread_.StartWithOptions(
      mav_base::Thread::Options(mav_base::MessagePumpType::IO, 0));
  // The pump is made before the command opens descriptors of its own.
  if (started_)
    RunTask([] {});
}

ProbeIOThread::~ProbeIOThread() {
  thread_.Stop();
}

void ProbeIOThread::RunTask(std::function<void()> task) {
  RunAndWait(thread_.task_runner().get(), std::move(task));
}

int ProbeIOThread::RunOperation(
    std::function<int(mav_net::CompletionOnceCallback)> start,
    int timeout_ms) {
  auto result = mav_base::MakeRefCounted<OperationResult>();
  RunTask([&] {
    const int rv = start(mav_base::BindOnce(&OperationResult::Set, result));
    if (rv != mav_net::ERR_IO_PENDING)
      result->Set(rv);
  });
  return result->WaitFor(timeout_ms);
}

}  // namespace kora_probe
