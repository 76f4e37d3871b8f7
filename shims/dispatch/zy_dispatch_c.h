/* The main queue's drain for hosts written in C or Dart: the thread a host
   gives to the main queue (where room events are delivered) loops on it.
   Valid C99. */
#ifndef SHIMS_DISPATCH_ZY_DISPATCH_C_H_
#define SHIMS_DISPATCH_ZY_DISPATCH_C_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Waits until a main-queue block is queued or timeout_ns nanoseconds pass,
   then runs, on the calling thread, the blocks queued at that moment.
   Returns how many ran (0 from inside a main-queue block, or while another
   thread drains). */
size_t ZyDispatchMainQueueDrainWait(int64_t timeout_ns);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SHIMS_DISPATCH_ZY_DISPATCH_C_H_ */
