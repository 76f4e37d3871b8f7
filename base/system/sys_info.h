// SysInfo: facts about the machine that do not change while the process
// runs. Static functions, safe on any thread.
#ifndef BASE_SYSTEM_SYS_INFO_H_
#define BASE_SYSTEM_SYS_INFO_H_

namespace mav_base {

class SysInfo {
 public:
  SysInfo() = delete;

  // The processors configured in the system, read once; at least 1.
  static int NumberOfProcessors();
};

}  // namespace mav_base

#endif  // BASE_SYSTEM_SYS_INFO_H_
