// config --url URL --cacert FILE --server-key BASE64 [--alt URL]...
//        [--app-id UUID] [--wait-ms MS] KEY...: sets the remote
// configuration's built-in values, reads each key (its number) with its
// getter, waits for the exchange (or MS) and reads them again. Prints
// "first KEY=VALUE" per key, then "after KEY=VALUE": "absent", booleans 0 or
// 1, lists joined by ",".
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "sdk/common/irisel_config/irisel_config_service_impl.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

using S = mavel::IIriselConfigService;

std::string Read(S* service, int key) {
  const S::TopLevelKey k = static_cast<S::TopLevelKey>(key);
  switch (key) {
    case S::kDatareportEnable:
    case S::kTarnAudioJitterbufferForceUpdateCacheTime: {
      mav_base::Optional<bool> v = service->GetBool(k);
      return v ? (*v ? "1" : "0") : "absent";
    }
    case S::kTarnAudioJitterbufferNormalAccelerateFactor:
    case S::kTarnAudioJitterbufferFastAccelerateFactor: {
      mav_base::Optional<double> v = service->GetDouble(k);
      return v ? mav_base::StringPrintf("%g", *v) : "absent";
    }
    case S::kDatareportDnsWhitelist: {
      std::string out;
      for (const std::string& s : service->GetStringInfoList(k))
        out += (out.empty() ? "" : ",") + s;
      return out;
    }
    default: {
      mav_base::Optional<uint32_t> v = service->GetUint32(k);
      return v ? std::to_string(*v) : "absent";
    }
  }
}

}  // namespace

int RunConfig(const std::vector<std::string>& args) {
  mavel::IriselConfigBuiltIns built_ins;
  built_ins.alternate_urls.clear();
  std::string cacert;
  int64_t wait_ms = 10000;
  std::vector<int> keys;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      int key = 0;
      if (!mav_base::StringToInt(a, &key) || key < 0 || key > 15 || key == 13)
        return UsageError("config");
      keys.push_back(key);
      continue;
    }
    if (i + 1 >= args.size())
      return UsageError("config");
    const std::string& value = args[++i];
    bool ok = true;
    if (a == "--url") {
      built_ins.request_url = value;
    } else if (a == "--cacert") {
      cacert = value;
    } else if (a == "--server-key") {
      built_ins.server_public_key = value;
    } else if (a == "--alt") {
      built_ins.alternate_urls.push_back(value);
    } else if (a == "--app-id") {
      built_ins.app_id = value;
    } else if (a == "--wait-ms") {
      ok = mav_base::StringToInt64(value, &wait_ms) && wait_ms >= 0 &&
           wait_ms <= 600000;
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("config");
  }
  if (cacert.empty() || keys.empty())
    return UsageError("config");
  setenv("KORA_CA_BUNDLE", cacert.c_str(), 1);
  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("probe");
  mavel::PersistStorageFactory::Initialize();
  mavel::IriselConfigServiceImpl::SetBuiltInsForProcess(built_ins);
  auto* service =
      static_cast<mavel::IriselConfigServiceImpl*>(S::GetInstance());
  for (int key : keys)
    printf("first %d=%s\n", key, Read(service, key).c_str());
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (service->AnswerCount() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int key : keys)
    printf("after %d=%s\n", key, Read(service, key).c_str());
  fflush(stdout);
  // The pool's threads end here, with what the crypto library keeps per
  // thread.
  mav_base::ThreadPoolInstance::Get()->Shutdown();
  mav_base::ThreadPoolInstance::Get()->JoinForTesting();
  return 0;
}

}  // namespace kora_probe
