/* Stand-in for the Dart VM's dynamically linked C API, reduced to what the
   Flutter face calls: native ports, the message object with 32-bit
   integers, UTF-8 strings and arrays, the posting function, and the binding
   of that function from the data the Dart side hands over. Valid C99.

   Dart_InitializeApiDL runs on the Dart thread before anything is posted;
   after it, Dart_PostCObject_DL may be called from any thread. */
#ifndef SHIMS_DART_DART_API_DL_H_
#define SHIMS_DART_DART_API_DL_H_

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t Dart_Port;

typedef enum {
  Dart_CObject_kInt32 = 2,
  Dart_CObject_kString = 5,
  Dart_CObject_kArray = 6
} Dart_CObject_Type;

/* A message object: a 32-bit type tag, then the value at offset 8. The VM
   copies what it receives; the sender keeps ownership. */
typedef struct _Dart_CObject {
  Dart_CObject_Type type;
  union {
    int32_t as_int32;
    const char* as_string; /* UTF-8, zero-terminated */
    struct {
      intptr_t length;
      struct _Dart_CObject** values;
    } as_array;
  } value;
} Dart_CObject;

typedef bool (*Dart_PostCObject_Type)(Dart_Port port_id, Dart_CObject* message);

/* The VM's posting function once Dart_InitializeApiDL has bound it; null
   before, and after an initialisation that failed. False when the port is
   closed or the message was refused. */
extern Dart_PostCObject_Type Dart_PostCObject_DL;

/* What the Dart side passes (NativeApi.initializeApiDLData): the API
   version and the VM's functions by name, ended by an entry whose name is
   null. */
typedef struct {
  const char* name;
  void (*function)(void);
} DartApiEntry;

typedef struct {
  int major;
  int minor;
  const DartApiEntry* functions;
} DartApi;

/* The major version this stand-in speaks; any minor is accepted. */
#define DART_API_DL_MAJOR_VERSION 2

/* Binds the functions from `data` (a DartApi). 0 on success; -1 when data
   is null or its major version is not DART_API_DL_MAJOR_VERSION, and then
   every binding is null. A function missing from the table stays null. */
intptr_t Dart_InitializeApiDL(void* data);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SHIMS_DART_DART_API_DL_H_ */
