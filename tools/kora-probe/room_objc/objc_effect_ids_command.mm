// objc-effect-ids N...: "effect=N music_id=M" for each legacy sound effect,
// then "legacy_bgm=M": the music ids under which the Objective-C face's
// audio effect manager plays them.
#import <Foundation/Foundation.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"
#import "sdk/vexa/objc/zy_audio_effect_manager.h"
#include "tools/kora-probe/room_objc/room_objc_commands.h"

namespace kora_probe {

int RunObjcEffectIds(const std::vector<std::string>& args) {
  std::vector<int64_t> ids;
  for (const std::string& arg : args) {
    int64_t id = 0;
    if (!mav_base::StringToInt64(arg, &id))
      return UsageError("objc-effect-ids");
    ids.push_back(id);
  }
  @autoreleasepool {
    // A manager that runs nothing: the ids are the facade's own arithmetic.
    auto manager = std::make_shared<mavel::manager::AudioEffectManager>(
        nullptr, nullptr,
        std::weak_ptr<mavel::manager::ManagerProxyInterface>(), nullptr);
    ZyAudioEffectManager* facade = [[[ZyAudioEffectManager alloc]
        initWithEffectManager:manager] autorelease];
    for (int64_t id : ids) {
      printf("effect=%lld music_id=%lld\n", static_cast<long long>(id),
             static_cast<long long>(
                 [facade newEffectIDFrom:static_cast<NSInteger>(id)]));
    }
    printf("legacy_bgm=%lld\n", static_cast<long long>([facade legacyBGMID]));
  }
  return 0;
}

}  // namespace kora_probe
