// objc-room-values CLASS...: for each class, "CLASS key=value ..." with
// every property of a fresh object in declaration order (texts quoted, nil
// as nil, rectangles as {x,y,w,h}), then "CLASS copy_independent=1|0" for
// the classes that copy: whether a copy is another object whose changed
// properties leave the original as it was.
#import <Foundation/Foundation.h>

#include <stdio.h>

#include <string>
#include <vector>

#import "sdk/vexa/objc/vexa_cloud_def.h"
#import "tools/kora-probe/room_objc/objc_room_properties.h"
#include "tools/kora-probe/room_objc/room_objc_commands.h"

namespace kora_probe {

namespace {

const char* const kCopying[] = {
    "VexaParams",    "VexaVolumeInfo",    "VexaAudioVolumeEvaluateParams",
    "VexaUser",      "VexaPublishCdnUrl", "VexaVideoLayout",
    "VexaWatermark",
};

std::vector<std::string> Values(id object, const RoomClass& cls) {
  std::vector<std::string> values;
  for (const RoomProperty& p : cls.properties)
    values.push_back(RoomPropertyValue(object, p));
  return values;
}

// Changes every text and plain number of the copy.
void ChangeAll(id object, const RoomClass& cls) {
  for (const RoomProperty& p : cls.properties) {
    NSString* key = [NSString stringWithUTF8String:p.name];
    switch (p.kind) {
      case kText:
        [object setValue:@"changed" forKey:key];
        break;
      case kU32:
      case kInt:
      case kInteger:
      case kUInteger:
      case kU64:
        [object setValue:@7 forKey:key];
        break;
      case kUser:
        [[object valueForKey:key] setValue:@"changed" forKey:@"userId"];
        break;
      default:
        break;
    }
  }
}

}  // namespace

int RunObjcRoomValues(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("objc-room-values");
  @autoreleasepool {
    for (const std::string& name : args) {
      const RoomClass* cls = FindRoomClass(name);
      if (!cls) {
        fprintf(stderr, "unknown class %s\n", name.c_str());
        return 2;
      }
      id object =
          [[[NSClassFromString([NSString stringWithUTF8String:cls->name]) alloc]
              init] autorelease];
      printf("%s", cls->name);
      const std::vector<std::string> values = Values(object, *cls);
      for (size_t i = 0; i < values.size(); ++i)
        printf(" %s=%s", cls->properties[i].name, values[i].c_str());
      printf("\n");
      bool copies = false;
      for (const char* c : kCopying)
        copies = copies || name == c;
      if (!copies)
        continue;
      id copy = [[object copy] autorelease];
      const bool same_values = Values(copy, *cls) == values;
      ChangeAll(copy, *cls);
      const bool independent =
          copy != object && same_values && Values(object, *cls) == values;
      printf("%s copy_independent=%d\n", cls->name, independent ? 1 : 0);
    }
  }
  return 0;
}

}  // namespace kora_probe
