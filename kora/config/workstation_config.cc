/*
 * Builds the workstation configuration from built-in defaults, an optional JSON file named by an
 * environment variable, and a second variable that supplies the trust store when the file gives
 * none. Parse applies a document to a copy and hands it over only if the whole document is
 * accepted. Load wraps Parse and falls back to the defaults with a log line when the file is
 * unusable. Current loads on first use and then returns the same immutable object until Reload
 * swaps in a new one.
 */
#include "kora/config/workstation_config.h"

#include <stdlib.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "base/synchronization/lock.h"
#include "kora/sip/sipx/log.h"
#include "nlohmann/json.hpp"

namespace kora {

namespace {

using Json = nlohmann::json;

// 600000 ms; the upper bound is also spelled out in the error text of ReadTimeouts, so the two
// have to change together.
constexpr int64_t kMaxTimeoutMs = 10 * 60 * 1000;

// Returns false only for a value of the wrong type, JSON null included. An absent key succeeds and
// leaves *out alone, which is how defaults survive a partial file.
bool ReadText(const Json& object,
              const char* key,
              std::string* out,
              std::string* error) {
  auto it = object.find(key);
  if (it == object.end())
    return true;
  if (!it->is_string()) {
    *error = std::string("\"") + key + "\" is not a string";
    return false;
  }
  *out = it->get<std::string>();
  return true;
}

// Looks up only the keys it is given, so other keys in the group are ignored. It stops at the
// first bad one, when earlier outputs may already be written; Parse therefore passes pointers into
// a scratch copy.
bool ReadGroup(const Json& document,
               const char* group,
               std::initializer_list<std::pair<const char*, std::string*>> keys,
               std::string* error) {
  auto it = document.find(group);
  if (it == document.end())
    return true;
  if (!it->is_object()) {
    *error = std::string("\"") + group + "\" is not an object";
    return false;
  }
  for (const auto& [key, out] : keys) {
    if (!ReadText(*it, key, out, error))
      return false;
  }
  return true;
}

bool ReadTimeouts(const Json& document,
                  WorkstationConfig* config,
                  std::string* error) {
  auto it = document.find("timeout_ms");
  if (it == document.end())
    return true;
  if (!it->is_object()) {
    *error = "\"timeout_ms\" is not an object";
    return false;
  }
  const std::pair<const char*, int64_t*> kKeys[] = {
      {"connect", &config->connect_timeout_ms},
      {"transfer", &config->transfer_timeout_ms},
      {"export", &config->export_timeout_ms},
      {"sip_transaction", &config->sip_transaction_timeout_ms},
      {"sip_shutdown", &config->sip_shutdown_timeout_ms},
      {"sip_retry_unit", &config->sip_retry_unit_ms},
  };
  for (const auto& [key, out] : kKeys) {
    auto v = it->find(key);
    if (v == it->end())
      continue;
    // Fractions such as 1.5 fail the integer test even though they are numbers. An unsigned value
    // too large for int64_t, such as 2^63, converts to a negative one and is refused by the lower
    // bound.
    if (!v->is_number_integer() || v->get<int64_t>() <= 0 ||
        v->get<int64_t>() > kMaxTimeoutMs) {
      *error = std::string("\"timeout_ms\".\"") + key +
               "\" is not a whole number of milliseconds in 1..600000";
      return false;
    }
    *out = v->get<int64_t>();
  }
  return true;
}

bool ReadAppIds(const Json& document,
                WorkstationConfig* config,
                std::string* error) {
  auto it = document.find("test_app_ids");
  if (it == document.end())
    return true;
  if (!it->is_array()) {
    *error = "\"test_app_ids\" is not an array";
    return false;
  }
  // A list in the document replaces the earlier ids instead of adding to them, and an empty array
  // leaves none.
  config->test_app_ids.clear();
  for (const Json& id : *it) {
    // The parser stores a negative number as signed, so -1 fails the first test. The range is
    // checked on 64 bits before the cast, which would otherwise turn 4294967296 into 0.
    if (!id.is_number_unsigned() ||
        id.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
      *error = "\"test_app_ids\" holds a value that is not an application id";
      return false;
    }
    config->test_app_ids.push_back(static_cast<uint32_t>(id.get<uint64_t>()));
  }
  return true;
}

// The lock guards the pointer only; the object behind it is const and can be read without the
// lock.
struct Holder {
  mav_base::Lock lock;
  std::shared_ptr<const WorkstationConfig> current;
};

Holder& GetHolder() {
  // Allocated once and never deleted, so Current still works while other static objects are being
  // destroyed at exit.
  static Holder* holder = new Holder;
  return *holder;
}

// Always returns an object, whatever the state of the file. It does not touch the holder, so it
// can run with or without the lock held.
std::shared_ptr<const WorkstationConfig> Load() {
  auto config = std::make_shared<WorkstationConfig>();
  const char* path = getenv(WorkstationConfig::kFileVariable);
  // An unset or empty variable means no file was asked for: the defaults apply and nothing is
  // logged.
  if (path && *path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!in) {
      error = "cannot be read";
    }
    // A read error skips Parse and keeps its own message. An empty file reaches Parse and is
    // refused there as not a JSON object.
    if (!error.empty() ||
        !WorkstationConfig::Parse(text.str(), config.get(), &error)) {
      KORA_APP_LOG(kErr, std::string("workstation configuration ") + path +
                             ": " + error +
                             "; the built-in loopback "
                             "defaults apply");
    }
  }
  // Runs after a failed file too, since Parse then left the defaults in place. A non-empty path
  // from the file wins over the variable.
  if (config->ca_bundle.empty()) {
    const char* bundle = getenv(WorkstationConfig::kCaBundleVariable);
    if (bundle)
      config->ca_bundle = bundle;
  }
  return config;
}

}  // namespace

bool WorkstationConfig::Parse(const std::string& text,
                              WorkstationConfig* config,
                              std::string* error) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // fails the same check as "[1]".
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  // Starts from the caller's values, so fields the document omits keep them. The readers write
  // only here, and a failure at any point drops the copy with *config unchanged.
  WorkstationConfig parsed = *config;
  if (!ReadGroup(document, "api",
                 {{"production", &parsed.api_production},
                  {"backup", &parsed.api_backup},
                  {"debug", &parsed.api_debug},
                  {"international", &parsed.api_international}},
                 error) ||
      !ReadGroup(document, "sip_proxy",
                 {{"production", &parsed.sip_proxy_production},
                  {"debug", &parsed.sip_proxy_debug},
                  {"international", &parsed.sip_proxy_international},
                  {"production_backup", &parsed.sip_proxy_production_backup},
                  {"debug_backup", &parsed.sip_proxy_debug_backup}},
                 error) ||
      !ReadGroup(document, "telemetry",
                 {{"default", &parsed.telemetry_default},
                  {"international", &parsed.telemetry_international}},
                 error) ||
      !ReadText(document, "test_token_url", &parsed.test_token_url, error) ||
      !ReadText(document, "dtmf_tone_url", &parsed.dtmf_tone_url, error) ||
      !ReadText(document, "ca_bundle", &parsed.ca_bundle, error) ||
      !ReadGroup(document, "sip", {{"bind_address", &parsed.sip_bind_address}},
                 error) ||
      !ReadAppIds(document, &parsed, error) ||
      !ReadTimeouts(document, &parsed, error)) {
    return false;
  }
  *config = std::move(parsed);
  return true;
}

// The first call reads the file with the lock held, so concurrent callers wait and share one load.
// The returned pointer keeps its object alive across a later Reload.
std::shared_ptr<const WorkstationConfig> WorkstationConfig::Current() {
  Holder& holder = GetHolder();
  mav_base::AutoLock hold(holder.lock);
  if (!holder.current)
    holder.current = Load();
  return holder.current;
}

void WorkstationConfig::Reload() {
  // Loading before taking the lock keeps callers of Current from waiting on the file; they get the
  // old object until the swap.
  std::shared_ptr<const WorkstationConfig> fresh = Load();
  Holder& holder = GetHolder();
  mav_base::AutoLock hold(holder.lock);
  holder.current = std::move(fresh);
}

}  // namespace kora
