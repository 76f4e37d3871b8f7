// The live threads of the test process, from /proc/self/task.
#ifndef CODEC_H264_ENCODER_TEST_THREAD_COUNT_H_
#define CODEC_H264_ENCODER_TEST_THREAD_COUNT_H_

#include <dirent.h>

namespace Qv264Common {

inline int ThreadCountOfProcess() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.')
        ++count;
    }
    closedir(dir);
  }
  return count;
}

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_TEST_THREAD_COUNT_H_
