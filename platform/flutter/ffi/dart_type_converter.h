// DartTypeConverter: makes and releases the message objects the Flutter face
// posts to Dart ports: 32-bit integers, UTF-8 strings (copied, with every
// ill-formed sequence replaced by U+FFFD, since the VM refuses a string that
// is not UTF-8) and arrays that own their elements. Stateless apart from a
// count of live objects for tests; any thread.
#ifndef PLATFORM_FLUTTER_FFI_DART_TYPE_CONVERTER_H_
#define PLATFORM_FLUTTER_FFI_DART_TYPE_CONVERTER_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "shims/dart/dart_api_dl.h"

namespace kora {

class DartTypeConverter {
 public:
  static Dart_CObject* NewInt32(int32_t value);
  // A null text gives "".
  static Dart_CObject* NewString(const char* text);
  // The array owns `elements` (none may be null).
  static Dart_CObject* NewArray(std::vector<Dart_CObject*> elements);

  // Releases `object`, and first each element of an array; null is ignored.
  static void DeleteDartCObject(Dart_CObject* object);

  // `text` with every ill-formed UTF-8 sequence (its longest ill-formed
  // prefix) replaced by U+FFFD.
  static std::string ToValidUtf8(std::string_view text);

  // Objects made and not yet released.
  static int64_t LiveObjectCountForTesting();
};

}  // namespace kora

#endif  // PLATFORM_FLUTTER_FFI_DART_TYPE_CONVERTER_H_
