// The room API's Objective-C value classes as the probe sees them: each
// class's properties in declaration order with their kinds, and the text of
// one property's value (texts quoted, nil as nil, rectangles as
// {x,y,w,h}, arrays as [count], users as {userId=... ...}).
#ifndef TOOLS_KORA_PROBE_ROOM_OBJC_OBJC_ROOM_PROPERTIES_H_
#define TOOLS_KORA_PROBE_ROOM_OBJC_OBJC_ROOM_PROPERTIES_H_

#import <Foundation/Foundation.h>

#include <string>
#include <vector>

namespace kora_probe {

enum RoomPropertyKind {
  kU32,
  kInt,
  kInteger,
  kUInteger,
  kBool,
  kU64,
  kFloat,
  kRect,
  kText,
  kArray,
  kNumber,
  kData,
  kPointer,
  kUser,
  kObject,
};

struct RoomProperty {
  const char* name;
  RoomPropertyKind kind;
};

struct RoomClass {
  const char* name;
  std::vector<RoomProperty> properties;
};

// Null for a name that is not one of the thirty classes.
const RoomClass* FindRoomClass(const std::string& name);
std::string RoomPropertyValue(id object, const RoomProperty& property);
// The text's quoted form, "nil" for nil.
std::string QuotedText(NSString* text);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_OBJC_OBJC_ROOM_PROPERTIES_H_
