// kora-probe sig-storage [--root DIR] [OP]: one storage proxy of the
// signalling client on the global store in the sandbox of DIR (else the
// sandbox setting); one OP on the line, or one per line of stdin. Reads are
// immediate and writes are posted, as for the signal manager: they run
// before the tool exits, so a read after a write in the same run sees the
// old value. OPs:
//   put-token APP USER TAG_LEN TINYID EXPIRE_S TOKEN KEY_HEX
//   get-token APP USER     -> "tag_length=L tinyid=T expire_seconds=E
//                             token_md5=H key_md5=H" or "none"
//   clear-token APP USER [--sync]
//   save-ms APP USER       -> "save_ms=N" (-1 when absent or unreadable)
//   put-control APP JSON, get-control APP -> JSON or "none"
//     {"default_interval":N,"controls":[{"command":N,"interval":N,
//      "intervals":[N...]}],"frequency_limit_interval":N}
// Exit 2 for a bad OP (nothing after it runs, posted writes still do).
#include "tools/kora-probe/room_signal/room_signal_commands.h"

#include <inttypes.h>
#include <stdio.h>

#include "base/json/json_reader.h"
#include "base/md5.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/values.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "shims/foundation/ns_path_utilities.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/json_probe_util.h"
#include "vexa/storage_proxy.h"

namespace kora_probe {

namespace {

bool ParseUint32(const std::string& text, uint32_t* out) {
  unsigned value = 0;
  if (!mav_base::StringToUint(text, &value))
    return false;
  *out = value;
  return true;
}

// A JSON number that is a whole u32.
bool JsonUint32(const mav_base::Value* v, uint32_t* out) {
  return v && GetJsonInteger(*v, out);
}

bool ParseControl(const std::string& json,
                  vexa::internal::SignalRequestControl* control) {
  mav_base::Optional<mav_base::Value> value = mav_base::JSONReader::Read(json);
  if (!value || !value->is_dict() ||
      !JsonUint32(value->FindKey("default_interval"),
                  &control->default_interval)) {
    return false;
  }
  if (const mav_base::Value* f = value->FindKey("frequency_limit_interval")) {
    if (!JsonUint32(f, &control->frequency_limit_interval))
      return false;
  }
  const mav_base::Value* list = value->FindListKey("controls");
  if (!list)
    return true;
  for (const mav_base::Value& entry : list->GetList()) {
    if (!entry.is_dict())
      return false;
    vexa::internal::SignalControl c;
    if (!JsonUint32(entry.FindKey("command"), &c.cmd) ||
        !JsonUint32(entry.FindKey("interval"), &c.interval)) {
      return false;
    }
    if (const mav_base::Value* intervals = entry.FindListKey("intervals")) {
      for (const mav_base::Value& i : intervals->GetList()) {
        uint32_t n;
        if (!JsonUint32(&i, &n))
          return false;
        c.interval_list.push_back(n);
      }
    }
    control->controls.push_back(std::move(c));
  }
  return true;
}

std::string DescribeControl(const vexa::internal::SignalRequestControl& c) {
  std::string out =
      "{\"default_interval\":" + std::to_string(c.default_interval) +
      ",\"controls\":[";
  for (size_t i = 0; i < c.controls.size(); ++i) {
    const auto& e = c.controls[i];
    out += (i ? ",{" : "{");
    out += "\"command\":" + std::to_string(e.cmd) +
           ",\"interval\":" + std::to_string(e.interval) + ",\"intervals\":[";
    for (size_t j = 0; j < e.interval_list.size(); ++j)
      out += (j ? "," : "") + std::to_string(e.interval_list[j]);
    out += "]}";
  }
  out += "],\"frequency_limit_interval\":" +
         std::to_string(c.frequency_limit_interval) + "}";
  return out;
}

// Runs one OP; false for a bad one.
bool RunOp(vexa::StorageProxy* proxy, const std::vector<std::string>& op) {
  if (op.empty())
    return false;
  const std::string& name = op[0];
  uint32_t app = 0;
  if (op.size() < 2 || !ParseUint32(op[1], &app))
    return false;
  if (name == "put-token" && op.size() == 8) {
    vexa::StorageProxy::TokenInfo info;
    uint64_t tinyid = 0, expire = 0;
    if (!ParseUint32(op[3], &info.tag_length) ||
        !mav_base::StringToUint64(op[4], &tinyid) ||
        !mav_base::StringToUint64(op[5], &expire) ||
        !mav_base::HexStringToString(op[7], &info.key)) {
      return false;
    }
    info.tinyid = tinyid;
    info.expire_seconds = expire;
    info.token = op[6];
    proxy->PutToken(app, op[2], info);
    return true;
  }
  if (name == "get-token" && op.size() == 3) {
    mav_base::Optional<vexa::StorageProxy::TokenInfo> info =
        proxy->GetToken(app, op[2]);
    if (!info) {
      printf("none\n");
    } else {
      printf("tag_length=%u tinyid=%" PRIu64 " expire_seconds=%" PRIu64
             " token_md5=%s key_md5=%s\n",
             info->tag_length, info->tinyid, info->expire_seconds,
             mav_base::MD5String(info->token).c_str(),
             mav_base::MD5String(info->key).c_str());
    }
    return true;
  }
  if (name == "clear-token" &&
      (op.size() == 3 || (op.size() == 4 && op[3] == "--sync"))) {
    if (op.size() == 4)
      proxy->ClearTokenSync(app, op[2]);
    else
      proxy->ClearTokenAsync(app, op[2]);
    return true;
  }
  if (name == "save-ms" && op.size() == 3) {
    printf("save_ms=%" PRId64 "\n",
           proxy->GetSaveTicks(vexa::StorageProxy::TokenKey(app, op[2])));
    return true;
  }
  if (name == "put-control" && op.size() >= 3) {
    // The JSON may hold spaces: the rest of the line.
    std::string json = op[2];
    for (size_t i = 3; i < op.size(); ++i)
      json += " " + op[i];
    vexa::internal::SignalRequestControl control;
    if (!ParseControl(json, &control))
      return false;
    proxy->PutSignalRequestControl(app, control);
    return true;
  }
  if (name == "get-control" && op.size() == 2) {
    auto control = proxy->GetSignalRequestControl(app);
    printf("%s\n", control ? DescribeControl(*control).c_str() : "none");
    return true;
  }
  return false;
}

}  // namespace

int RunSigStorage(const std::vector<std::string>& args) {
  std::vector<std::string> rest = args;
  if (rest.size() >= 2 && rest[0] == "--root") {
    if (rest[1].empty())
      return UsageError("sig-storage");
    zy_shim::SetSandboxRoot(rest[1]);
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  std::vector<std::vector<std::string>> ops;
  if (!rest.empty()) {
    ops.push_back(rest);
  } else {
    for (const std::string& line :
         mav_base::SplitString(ReadStdin(), "\n", mav_base::TRIM_WHITESPACE,
                               mav_base::SPLIT_WANT_NONEMPTY)) {
      ops.push_back(mav_base::SplitString(line, " \t",
                                          mav_base::TRIM_WHITESPACE,
                                          mav_base::SPLIT_WANT_NONEMPTY));
    }
  }

  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle(runner);
  mavel::PersistStorageFactory::Initialize();
  vexa::StorageProxy proxy("[sig-storage]",
                           mavel::PersistStorageFactory::GetStorage(
                               mavel::PersistStorageFactory::kGlobalDomain));
  int rc = 0;
  for (const auto& op : ops) {
    if (!RunOp(&proxy, op)) {
      rc = UsageError("sig-storage");
      break;
    }
    fflush(stdout);
  }
  runner->RunUntilIdle();
  return rc;
}

}  // namespace kora_probe
