#include "platform/flutter/ffi/dart_type_converter.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/strings/utf_string_conversion_utils.h"

namespace kora {

namespace {

std::atomic<int64_t> g_live_objects{0};

constexpr char kReplacement[] = "\xEF\xBF\xBD";

Dart_CObject* NewObject(Dart_CObject_Type type) {
  auto* object = new Dart_CObject;
  memset(object, 0, sizeof(*object));
  object->type = type;
  g_live_objects.fetch_add(1, std::memory_order_relaxed);
  return object;
}

}  // namespace

Dart_CObject* DartTypeConverter::NewInt32(int32_t value) {
  Dart_CObject* object = NewObject(Dart_CObject_kInt32);
  object->value.as_int32 = value;
  return object;
}

Dart_CObject* DartTypeConverter::NewString(const char* text) {
  const std::string valid = ToValidUtf8(text ? text : "");
  char* copy = new char[valid.size() + 1];
  memcpy(copy, valid.c_str(), valid.size() + 1);
  Dart_CObject* object = NewObject(Dart_CObject_kString);
  object->value.as_string = copy;
  return object;
}

Dart_CObject* DartTypeConverter::NewArray(std::vector<Dart_CObject*> elements) {
  Dart_CObject* object = NewObject(Dart_CObject_kArray);
  object->value.as_array.length = static_cast<intptr_t>(elements.size());
  if (!elements.empty()) {
    object->value.as_array.values = new Dart_CObject*[elements.size()];
    for (size_t i = 0; i < elements.size(); ++i)
      object->value.as_array.values[i] = elements[i];
  }
  return object;
}

void DartTypeConverter::DeleteDartCObject(Dart_CObject* object) {
  if (!object)
    return;
  switch (object->type) {
    case Dart_CObject_kString:
      delete[] object->value.as_string;
      break;
    case Dart_CObject_kArray:
      for (intptr_t i = 0; i < object->value.as_array.length; ++i)
        DeleteDartCObject(object->value.as_array.values[i]);
      delete[] object->value.as_array.values;
      break;
    case Dart_CObject_kInt32:
      break;
  }
  delete object;
  g_live_objects.fetch_sub(1, std::memory_order_relaxed);
}

std::string DartTypeConverter::ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // Each character is read from its own start, so that the decoder's
    // 32-bit length does not bound the text.
    const int32_t remaining = static_cast<int32_t>(std::min<size_t>(
        text.size() - pos, std::numeric_limits<int32_t>::max()));
    int32_t last = 0;
    uint32_t code_point;
    if (mav_base::ReadUnicodeCharacter(text.data() + pos, remaining, &last,
                                       &code_point)) {
      out.append(text.data() + pos, static_cast<size_t>(last) + 1);
    } else {
      out += kReplacement;
    }
    pos += static_cast<size_t>(last) + 1;
  }
  return out;
}

int64_t DartTypeConverter::LiveObjectCountForTesting() {
  return g_live_objects.load(std::memory_order_relaxed);
}

}  // namespace kora
