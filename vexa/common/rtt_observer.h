// RttObserver: told each new round-trip time of the room connection. The
// transport's observers list holds it checked, so an observer destroyed
// without removing itself is caught instead of called.
#ifndef VEXA_COMMON_RTT_OBSERVER_H_
#define VEXA_COMMON_RTT_OBSERVER_H_

#include "base/observer_list_types.h"

namespace vexa {

class RttObserver : public mav_base::CheckedObserver {
 public:
  virtual void OnRttUpdated(int rtt_ms) = 0;

 protected:
  ~RttObserver() override = default;
};

}  // namespace vexa

#endif  // VEXA_COMMON_RTT_OBSERVER_H_
