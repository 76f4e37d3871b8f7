// The logical processor count that the encoder's slice and thread counts
// start from ("one per core"). Tests replace it so that the derived counts
// do not depend on the machine.
#ifndef CODEC_H264_ENCODER_COMMON_CPU_INFO_H_
#define CODEC_H264_ENCODER_COMMON_CPU_INFO_H_

namespace Qv264Common {

// Stores the count of logical processors, at least 1.
void Qv264QueryLogicalProcessInfo(int* count);
// The count of Qv264QueryLogicalProcessInfo.
int DynamicDetectCpuCores();

// A count above 0 replaces the machine's; 0 returns to it. Safe from any
// thread.
void Qv264SetLogicalProcessCountForTesting(int count);

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_CPU_INFO_H_
