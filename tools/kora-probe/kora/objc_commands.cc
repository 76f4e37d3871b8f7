#include "tools/kora-probe/kora/objc_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"objc-text",
     "objc-text HEX   (a core text as the Objective-C face reads it)",
     RunObjcText},
    {"objc",
     "objc STEP...   (the workstation through KoraWorkstation; capi's steps: "
     "instance, destroy, listen, unlisten, login USER TOKEN_FILE APPID TYPE, "
     "check, logout, call TO [UUI], answer, dtmf D, mute, unmute, hangup, "
     "gentoken SECRET_ID SECRET_KEY_FILE USER APPID, route N, volume, "
     "version, wait NAME [MS])",
     RunObjc},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterObjcCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
