// VexaServerConfigStorageHelper: the codec between the parts of the room
// service's configuration and a persistent store, one fixed set of keys
// per part (server_config_keys.h), every value an unsigned 32-bit number
// and booleans 0 or 1. A read starts from the part's defaults and replaces
// only the fields whose key is stored; a write stores every field of the
// part, defaults included. Nothing here commits: the caller does.
//
// Static functions only; any thread (the store serialises its writers).
#ifndef SDK_VEXA_VEXA_SERVER_CONFIG_STORAGE_HELPER_H_
#define SDK_VEXA_VEXA_SERVER_CONFIG_STORAGE_HELPER_H_

#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "mavel_base/core/persist_storage.h"
#include "mavel_base/core/server_config.h"

namespace mavel {
namespace vexa {

// The per-application domain is this followed by the application id in
// decimal.
inline constexpr char kServerConfigStorageDomainBase[] = "com.mavel.vexa.";
// Where the global domain keeps the application id of the last stored
// configuration.
inline constexpr char kGlobalPersistSdkAppId[] =
    "com.mavel.vexa.global.sdkappid";

class VexaServerConfigStorageHelper {
 public:
  using Storage = scoped_refptr<PersistStorage>;

  VexaServerConfigStorageHelper() = delete;

  // The common keys, then the iOS keys, into one record.
  static ServerAudioConfig GetServerAudioConfig(Storage storage);
  static void GetServerAudioConfigCommon(Storage storage,
                                         ServerAudioConfig* config);
  static void GetServerAudioConfigIOS(Storage storage,
                                      ServerAudioConfig* config);
  // The Android and Windows parts are not stored.
  static void SetAudioPersistStorage(Storage storage,
                                     const ServerAudioConfig& config);
  static void SetAudioPersistStorageCommon(Storage storage,
                                           const ServerAudioConfig& config);
  static void SetAudioPersistStorageIOS(Storage storage,
                                        const ServerAudioConfig& config);

  static ServerAudioPlayConfig GetServerAudioPlayConfig(Storage storage);
  static void SetAudioPlayPersistStorage(Storage storage,
                                         const ServerAudioPlayConfig& config);

  // An absent SVC value clears its key, so that a later read has none.
  static ServerVideoConfig GetServerVideoConfig(Storage storage);
  static void SetVideoPersistStorage(Storage storage,
                                     const ServerVideoConfig& config);

  static ServerBaseConfig GetServerBaseConfig(Storage storage);
  static void SetBasePersistStorage(Storage storage,
                                    const ServerBaseConfig& config);

  // Always present; its value-added services only when stored. An absent
  // value leaves the stored one as it is.
  static mav_base::Optional<ServerExtraAbilityConfig> GetServerExtraConfig(
      Storage storage);
  static void SetExtraPersistStorage(Storage storage,
                                     const ServerExtraAbilityConfig& config);

  // Reference-picture selection is allowed only by a value-added services
  // mask with bit 0x2.
  static bool IsRpsAllowed(
      const mav_base::Optional<ServerExtraAbilityConfig>& config);

  // "key=value ..." of a part as its keys would hold it, in key order; an
  // absent optional prints as "-". For logs and tools.
  static std::string ToStoredString(const ServerAudioConfig& config);
  static std::string ToStoredString(const ServerAudioPlayConfig& config);
  static std::string ToStoredString(const ServerVideoConfig& config);
  static std::string ToStoredString(const ServerBaseConfig& config);
  static std::string ToStoredString(const ServerExtraAbilityConfig& config);
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_VEXA_SERVER_CONFIG_STORAGE_HELPER_H_
