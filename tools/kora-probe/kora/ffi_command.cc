// ffi [--dl-major N] STEP...: the workstation through its Flutter face on
// the fake Dart VM, the steps in order, the main queue served between them.
// The listener's port is 1; step k (from 1) hands port 100 + k to its
// operation. Every message the VM takes is printed as "port=P JSON"; a test
// token as "<token:N>". The face's own lines appear as it writes them.
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "platform/flutter/ffi/kora_ffi.h"
#include "testing/fake_dart_vm.h"
#include "tools/kora-probe/kora/capi_probe_util.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

constexpr int64_t kListenerPort = 1;
constexpr int64_t kFirstStepPort = 100;

const std::vector<std::string> kSteps = {
    "init",   "instance", "destroy", "listen", "unlisten", "login",
    "logout", "call",     "answer",  "dtmf",   "mute",     "unmute",
    "hangup", "gentoken", "version", "add",    "async",    "wait"};

CountedPrinter& Printer() {
  static CountedPrinter* printer = new CountedPrinter;
  return *printer;
}

void PrintMessage(const mav_testing::FakeDartMessage& message) {
  mav_testing::FakeDartValue value = message.value;
  const std::string name = value.Name();
  if (name == "onGenTestTokenByUser" && value.items.size() == 3 &&
      value.items[1].type == Dart_CObject_kInt32 &&
      value.items[1].as_int32 == 0) {
    value.items[2].as_string =
        "<token:" + std::to_string(value.items[2].as_string.size()) + ">";
  }
  Printer().PrintNamed(
      name, "port=" + std::to_string(message.port) + " " + value.ToJson());
}

bool ToUint32(const std::string& text, uint32_t* out) {
  unsigned value;
  if (!mav_base::StringToUint(text, &value))
    return false;
  *out = value;
  return true;
}

int RunStep(const std::string& step,
            int64_t port,
            mav_testing::FakeDartVm* vm,
            StepReader* reader) {
  std::string a, b, c, d;
  int n = 0;
  int m = 0;
  uint32_t app_id = 0;
  if (step == "init") {
    Printer().Print("init=" +
                    std::to_string(ffi_initDartApiDL(vm->InitData())));
  } else if (step == "instance") {
    ffi_getKoraInstance();
  } else if (step == "destroy") {
    ffi_destroyKoraInstance();
  } else if (step == "listen") {
    ffi_addCallback(kListenerPort);
  } else if (step == "unlisten") {
    ffi_removeCallback();
  } else if (step == "login") {
    std::string token;
    if (!reader->Next(&a) || !reader->Next(&b) || !reader->Next(&c) ||
        !ReadSecretFile(b, &token) || !ToUint32(c, &app_id))
      return 2;
    ffi_login(a.c_str(), token.c_str(), app_id, port);
  } else if (step == "logout") {
    ffi_logout(port);
  } else if (step == "call") {
    if (!reader->Next(&a) || !reader->Next(&b) || !reader->Next(&c) ||
        !mav_base::StringToInt(c, &n))
      return 2;
    ffi_Call(a.c_str(), b.c_str(), n, port);
  } else if (step == "answer") {
    ffi_answer(port);
  } else if (step == "dtmf") {
    if (!reader->Next(&a) || a.size() != 1)
      return 2;
    ffi_sendDTMF(static_cast<unsigned char>(a[0]), port);
  } else if (step == "mute") {
    ffi_mute();
  } else if (step == "unmute") {
    ffi_unmute();
  } else if (step == "hangup") {
    ffi_terminate();
  } else if (step == "gentoken") {
    std::string key;
    if (!reader->Next(&a) || !reader->Next(&b) || !reader->Next(&c) ||
        !reader->Next(&d) || !ReadSecretFile(b, &key) || !ToUint32(d, &app_id))
      return 2;
    ffi_genTestTokenByUser(a.c_str(), key.c_str(), c.c_str(), app_id, port);
  } else if (step == "version") {
    const char* version = ffi_getSDKVersion();
    Printer().Print(std::string("version=") + (version ? version : "null"));
  } else if (step == "add") {
    if (!reader->Next(&a) || !reader->Next(&b) ||
        !mav_base::StringToInt(a, &n) || !mav_base::StringToInt(b, &m))
      return 2;
    Printer().Print("native_add=" + std::to_string(native_add(n, m)));
  } else if (step == "async") {
    ffi_nativeAsyncExecute(port, "");
  } else if (step == "wait") {
    return RunWaitStep(reader, kSteps, &Printer());
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int RunFfi(const std::vector<std::string>& args) {
  std::vector<std::string> steps = args;
  int major = DART_API_DL_MAJOR_VERSION;
  if (steps.size() >= 2 && steps[0] == "--dl-major") {
    if (!mav_base::StringToInt(steps[1], &major))
      return UsageError("ffi");
    steps.erase(steps.begin(), steps.begin() + 2);
  }
  if (steps.empty())
    return UsageError("ffi");
  auto vm = std::make_unique<mav_testing::FakeDartVm>(major);
  vm->SetPostObserver(PrintMessage);
  StepReader reader(steps);
  std::string step;
  int64_t k = 0;
  int code = 0;
  while (code == 0 && reader.Next(&step)) {
    ++k;
    code = RunStep(step, kFirstStepPort + k, vm.get(), &reader);
    ServeMainQueue();
    if (code == 2)
      fprintf(stderr, "ffi: cannot run \"%s\"\n", step.c_str());
  }
  ffi_removeCallback();
  ffi_destroyKoraInstance();
  ServeMainQueue();
  return code;
}

}  // namespace kora_probe
