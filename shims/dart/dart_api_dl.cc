/*
 * Binds the posting function by looking its name up in the table the Dart side passes, and checks
 * at compile time that message objects have the expected layout.
 */
#include "shims/dart/dart_api_dl.h"

#include <stddef.h>
#include <string.h>

// The layout the VM's objects have on 64-bit hosts.
static_assert(sizeof(void*) != 8 || offsetof(Dart_CObject, value) == 8,
              "the value of a message object sits at offset 8");
static_assert(sizeof(Dart_CObject_Type) == 4, "the type tag is 32 bits");
static_assert(sizeof(void*) != 8 ||
                  offsetof(Dart_CObject, value.as_array.values) == 16,
              "an array's elements follow its length");
static_assert(sizeof(Dart_Port) == 8, "ports are 64-bit");

extern "C" {

Dart_PostCObject_Type Dart_PostCObject_DL = nullptr;

intptr_t Dart_InitializeApiDL(void* data) {
  // Cleared first, so a refused second call leaves null and not the earlier binding.
  Dart_PostCObject_DL = nullptr;
  const auto* api = static_cast<const DartApi*>(data);
  if (!api || api->major != DART_API_DL_MAJOR_VERSION)
    return -1;
  // A null table also returns 0 with nothing bound. The scan doesn't stop at a match, so the last
  // duplicate wins.
  for (const DartApiEntry* entry = api->functions; entry && entry->name;
       ++entry) {
    if (strcmp(entry->name, "Dart_PostCObject") == 0) {
      Dart_PostCObject_DL =
          reinterpret_cast<Dart_PostCObject_Type>(entry->function);
    }
  }
  return 0;
}

}  // extern "C"
