// The subcommands of the room API's Objective-C face (built only with it):
// its value classes, their conversions, the legacy sound-effect ids and the
// callback adapter.
#ifndef TOOLS_KORA_PROBE_ROOM_OBJC_ROOM_OBJC_COMMANDS_H_
#define TOOLS_KORA_PROBE_ROOM_OBJC_ROOM_OBJC_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds objc-room-values, objc-room-convert, objc-effect-ids and
// objc-adapter to `table`.
void RegisterRoomObjcCommands(CommandTable* table);

int RunObjcRoomValues(const std::vector<std::string>& args);
int RunObjcRoomConvert(const std::vector<std::string>& args);
int RunObjcEffectIds(const std::vector<std::string>& args);
int RunObjcAdapter(const std::vector<std::string>& args);
int RunObjcVod(const std::vector<std::string>& args);
int RunObjcRoom(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_OBJC_ROOM_OBJC_COMMANDS_H_
