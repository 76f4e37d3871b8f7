// Bounded string formatting and copying, and the few file calls of the
// encoder (the reconstruction dump), over the C library. Every formatter
// writes at most `size` bytes including the terminating zero.
#ifndef CODEC_H264_ENCODER_COMMON_QV264_UTILS_H_
#define CODEC_H264_ENCODER_COMMON_QV264_UTILS_H_

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

namespace Qv264Common {

using Qv264FileHandle = FILE;

// Return the length the text would have had, as snprintf does.
int Qv264Snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int Qv264Vsnprintf(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// Copies at most `size` bytes and always ends the destination at
// size - 1. Returns the destination.
char* Qv264Strncpy(char* destination, size_t size, const char* source);
// Appends while the destination's length is below `size`, keeping the
// result within `size` bytes. Returns the destination.
char* Qv264Strcat(char* destination, size_t size, const char* source);

Qv264FileHandle* Qv264Fopen(const char* path, const char* mode);
int Qv264Fclose(Qv264FileHandle* file);
int Qv264Fwrite(const void* data, int size, int count, Qv264FileHandle* file);
int Qv264Fseek(Qv264FileHandle* file, long offset, int origin);

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_QV264_UTILS_H_
