#include "codec/h264_encoder/common/qv264_utils.h"

#include <string.h>

namespace Qv264Common {

int Qv264Snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Qv264Vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int Qv264Vsnprintf(char* buffer,
                   size_t size,
                   const char* format,
                   va_list args) {
  if (!buffer || size == 0)
    return 0;
  return vsnprintf(buffer, size, format, args);
}

char* Qv264Strncpy(char* destination, size_t size, const char* source) {
  if (!destination || size == 0)
    return destination;
  if (!source) {
    destination[0] = '\0';
    return destination;
  }
  strncpy(destination, source, size);
  destination[size - 1] = '\0';
  return destination;
}

char* Qv264Strcat(char* destination, size_t size, const char* source) {
  if (!destination || !source || size == 0)
    return destination;
  const size_t length = strnlen(destination, size);
  if (length >= size)
    return destination;
  const size_t room = size - length - 1;
  const size_t add = strnlen(source, room);
  memcpy(destination + length, source, add);
  destination[length + add] = '\0';
  return destination;
}

Qv264FileHandle* Qv264Fopen(const char* path, const char* mode) {
  if (!path || !mode)
    return nullptr;
  return fopen(path, mode);
}

int Qv264Fclose(Qv264FileHandle* file) {
  return file ? fclose(file) : 0;
}

int Qv264Fwrite(const void* data, int size, int count, Qv264FileHandle* file) {
  if (!data || !file || size <= 0 || count <= 0)
    return 0;
  return static_cast<int>(fwrite(data, static_cast<size_t>(size),
                                 static_cast<size_t>(count), file));
}

int Qv264Fseek(Qv264FileHandle* file, long offset, int origin) {
  return file ? fseek(file, offset, origin) : -1;
}

}  // namespace Qv264Common
