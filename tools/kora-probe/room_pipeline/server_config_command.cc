// kora-probe server-config: stores a server configuration as the pipeline
// does when one arrives, and reads its parts back, in the persistent stores
// under a sandbox root of the caller's choosing.
#include <stdint.h>
#include <stdio.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "base/strings/string_number_conversions.h"
#include "base/values.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "sdk/vexa/vexa_server_config_storage_helper.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/json_probe_util.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"
#include "vexa/internal/vexa_server_config.h"

namespace kora_probe {

namespace {

using Helper = mavel::vexa::VexaServerConfigStorageHelper;

// The numbers of one part as key texts give them, for the helper to read
// into the part's record.
class KeyValues : public mavel::PersistStorage {
 public:
  // The one setter that keeps anything. A second value under the same key replaces the first.
  void Put(const std::string& key, uint32_t value) override {
    values_[key] = value;
  }
  // Wider integers, strings and buffers are dropped here, and their getters answer nullopt to
  // match. A part can therefore be filled from 32-bit numbers alone.
  void Put(const std::string& key, uint64_t value) override {}
  void Put(const std::string& key, const std::string& value) override {}
  void Put(const std::string& key, const mavel::Buffer& value) override {}
  void Clear(const std::string& key) override { values_.erase(key); }
  void Commit() override {}
  mav_base::Optional<uint32_t> GetUint32(
      const std::string& key) const override {
    // An absent key gives nullopt rather than 0, so a stored 0 stays distinct from a key the JSON
    // left out.
    auto it = values_.find(key);
    if (it == values_.end())
      return mav_base::nullopt;
    return it->second;
  }
  mav_base::Optional<uint64_t> GetUint64(const std::string&) const override {
    return mav_base::nullopt;
  }
  mav_base::Optional<std::string> GetString(const std::string&) const override {
    return mav_base::nullopt;
  }
  mav_base::Optional<mavel::Buffer> GetBuffer(
      const std::string&) const override {
    return mav_base::nullopt;
  }
  std::vector<std::string> GetAllKeys() const override {
    std::vector<std::string> keys;
    for (const auto& [key, value] : values_)
      keys.push_back(key);
    return keys;
  }

 private:
  // Private because the object is reference counted: ReadPart makes it with MakeRefCounted and the
  // last scoped_refptr to go deletes it.
  ~KeyValues() override = default;
  std::map<std::string, uint32_t> values_;
};

// A part's object of key texts and numbers (negative ones as their 32-bit
// pattern); null for anything else.
scoped_refptr<mavel::PersistStorage> ReadPart(const mav_base::Value& part) {
  if (!part.is_dict())
    return nullptr;
  auto values = mav_base::MakeRefCounted<KeyValues>();
  for (const auto [key, item] : part.DictItems()) {
    int64_t n = 0;
    // The range joins the signed and unsigned 32-bit ones, -2147483648 to 4294967295. The check
    // comes before the cast, so 4294967296 is refused instead of wrapping to 0. One bad item
    // rejects the whole part, and with it the whole configuration in ReadConfig.
    if (!GetJsonNumber(item, &n) ||
        n < int64_t{std::numeric_limits<int32_t>::min()} ||
        n > int64_t{std::numeric_limits<uint32_t>::max()}) {
      return nullptr;
    }
    // Conversion to unsigned is modulo 2^32: -1 is kept as 4294967295, the same bits a signed
    // 32-bit -1 has.
    values->Put(key, static_cast<uint32_t>(n));
  }
  return values;
}

// The configuration of the JSON object; false on any fault.
bool ReadConfig(const std::string& json, ::vexa::VexaServerConfig* config) {
  // A failure part-way leaves the parts read so far in `config`, so a caller must drop it on
  // false. A part missing from the JSON stays unset and Store skips it. An empty object "{}"
  // succeeds with no part set.
  mav_base::Optional<mav_base::Value> root = mav_base::JSONReader::Read(json);
  if (!root.has_value() || !root->is_dict())
    return false;
  for (const auto [name, part] : root->DictItems()) {
    scoped_refptr<mavel::PersistStorage> values = ReadPart(part);
    if (!values)
      return false;
    // The names accepted here are the ones Store reports and Read takes; a new part has to be
    // added in all three. An unknown name fails the whole read even when its object is well
    // formed.
    if (name == "audio")
      config->audio = Helper::GetServerAudioConfig(values);
    else if (name == "audio_play")
      config->audio_play = Helper::GetServerAudioPlayConfig(values);
    else if (name == "video")
      config->video = Helper::GetServerVideoConfig(values);
    else if (name == "base")
      config->base = Helper::GetServerBaseConfig(values);
    else if (name == "extra")
      config->extra_ability = Helper::GetServerExtraConfig(values).value();
    else
      return false;
  }
  return true;
}

std::string ApplicationDomain(uint32_t app) {
  // The id is appended in decimal, so app 42 gives the base text followed by "42". Store and the
  // read and rps operations all come through here, which keeps them on the same domain.
  return std::string(mavel::vexa::kServerConfigStorageDomainBase) +
         std::to_string(app);
}

// What the pipeline does with a configuration that arrives: the
// application id into the global domain, then each present part into the
// application's domain, the video part into the global domain as well.
std::string Store(uint32_t app, const ::vexa::VexaServerConfig& config) {
  scoped_refptr<mavel::PersistStorage> global =
      mavel::PersistStorageFactory::GetStorage(
          mavel::PersistStorageFactory::kGlobalDomain);
  // Written and committed before any part is looked at, so the id is stored even for a
  // configuration without parts, which prints "stored parts=" and nothing after it.
  global->Put(mavel::vexa::kGlobalPersistSdkAppId, app);
  global->Commit();
  scoped_refptr<mavel::PersistStorage> store =
      mavel::PersistStorageFactory::GetStorage(ApplicationDomain(app));
  std::string parts;
  // Puts a comma before every name but the first: audio and then video give "audio,video".
  auto note = [&parts](const char* part) {
    parts += (parts.empty() ? "" : ",") + std::string(part);
  };
  if (config.audio.has_value()) {
    Helper::SetAudioPersistStorage(store, config.audio.value());
    note("audio");
  }
  if (config.audio_play.has_value()) {
    Helper::SetAudioPlayPersistStorage(store, config.audio_play.value());
    note("audio_play");
  }
  if (config.video.has_value()) {
    Helper::SetVideoPersistStorage(store, config.video.value());
    // The same values go into the global domain, where `read global video` finds them. The earlier
    // commit of that domain ran before these puts, hence another one here.
    Helper::SetVideoPersistStorage(global, config.video.value());
    global->Commit();
    note("video");
  }
  if (config.base.has_value()) {
    Helper::SetBasePersistStorage(store, config.base.value());
    note("base");
  }
  if (config.extra_ability.has_value()) {
    Helper::SetExtraPersistStorage(store, config.extra_ability.value());
    note("extra");
  }
  // A single commit covers all the parts put into the application's domain above.
  store->Commit();
  return "stored parts=" + parts;
}

// "PART key=value ..."; empty for an unknown part.
std::string Read(scoped_refptr<mavel::PersistStorage> store,
                 const std::string& part) {
  std::string text;
  if (part == "audio")
    text = Helper::ToStoredString(Helper::GetServerAudioConfig(store));
  else if (part == "audio_play")
    text = Helper::ToStoredString(Helper::GetServerAudioPlayConfig(store));
  else if (part == "video")
    text = Helper::ToStoredString(Helper::GetServerVideoConfig(store));
  else if (part == "base")
    text = Helper::ToStoredString(Helper::GetServerBaseConfig(store));
  else if (part == "extra")
    text = Helper::ToStoredString(Helper::GetServerExtraConfig(store).value());
  else
    return std::string();
  // The name in front makes the text of a known part non-empty whatever its values are.
  // RunServerConfig relies on this to tell an unknown part from one with nothing stored.
  return part + " " + text;
}

}  // namespace

int RunServerConfig(const std::vector<std::string>& args) {
  // At least four arguments, --root DIR OP ARG, so args[1] to args[3] can be read below without
  // another size check.
  if (args.size() < 4 || args[0] != "--root")
    return UsageError("server-config");
  // The root has to be set before the storage factory starts and before any store is fetched, so
  // that the stores land under the caller's directory.
  zy_shim::SetSandboxRoot(args[1]);
  mavel::PersistStorageFactory::Initialize();
  const std::string& op = args[2];
  uint32_t app = 0;
  if (op == "store" && args.size() == 4 &&
      mav_base::StringToUint(args[3], &app)) {
    ::vexa::VexaServerConfig config;
    // The JSON comes from standard input. It is read in full before Store runs, so a refused
    // configuration changes no store.
    if (!ReadConfig(ReadStdin(), &config)) {
      printf("error json\n");
      return 1;
    }
    printf("%s\n", Store(app, config).c_str());
    return 0;
  }
  if (op == "read" && args.size() == 5) {
    std::string domain;
    // The word is tried before the number, as "global" would not parse as an application id.
    if (args[3] == "global") {
      domain = mavel::PersistStorageFactory::kGlobalDomain;
    } else if (mav_base::StringToUint(args[3], &app)) {
      domain = ApplicationDomain(app);
    } else {
      return UsageError("server-config");
    }
    std::string text =
        Read(mavel::PersistStorageFactory::GetStorage(domain), args[4]);
    if (text.empty())
      return UsageError("server-config");
    printf("%s\n", text.c_str());
    return 0;
  }
  if (op == "rps" && args.size() == 4 &&
      mav_base::StringToUint(args[3], &app)) {
    // Answers from the extra part in the application's own domain; the global domain is not
    // consulted.
    const bool allowed = Helper::IsRpsAllowed(Helper::GetServerExtraConfig(
        mavel::PersistStorageFactory::GetStorage(ApplicationDomain(app))));
    printf("rps allowed=%d\n", allowed ? 1 : 0);
    return 0;
  }
  // Reached by an unknown operation, a wrong argument count, or an id that is not an unsigned
  // number in store or rps.
  return UsageError("server-config");
}

}  // namespace kora_probe
