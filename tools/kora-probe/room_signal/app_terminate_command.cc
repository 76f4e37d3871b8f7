// kora-probe app-terminate [--leave-on-terminate 0|1]
// [--instance APP,ROOM,USER,ROLE]... [--remove APP,ROOM,USER,ROLE]...
// [--observers N]: records the instances, removes the ones named, registers
// N observers, sets the leave switch, then injects the application's
// will-terminate notification. Prints "upload app=A room=R user=U role=X"
// per log upload started, then "observer index=I leave_enabled=0|1" per
// observer call. Exit 2 for bad arguments.
#include "tools/kora-probe/room_signal/room_signal_commands.h"

#include <stdio.h>

#include <memory>

#include "base/optional.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "shims/uikit/ui_application_state.h"
#include "testing/recording_log_uploader.h"
#include "vexa/app_terminate_manager.h"

namespace kora_probe {

namespace {

// The id is parsed as a number; the other fields stay text and are passed on unchecked, the role
// included.
struct Instance {
  uint32_t app = 0;
  std::string room, user, role;
};

bool ParseInstance(const std::string& text, Instance* out) {
  // Empty pieces and spaces are kept, so "7,,bob," is accepted with an empty room and role, while
  // "7,r1,bob" has three pieces and is refused. No field can itself hold a comma.
  std::vector<std::string> parts = mav_base::SplitString(
      text, ",", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  if (parts.size() != 4 || !mav_base::StringToUint(parts[0], &out->app))
    return false;
  out->room = parts[1];
  out->user = parts[2];
  out->role = parts[3];
  return true;
}

// Collects its lines instead of printing them, so that they can follow the upload lines. `lines`
// is not owned and must outlive the observer.
class PrintingObserver : public vexa::AppTerminateManager::Observer {
 public:
  PrintingObserver(int index, std::vector<std::string>* lines)
      : index_(index), lines_(lines) {}
  void OnAppTerminate() override {
    // The switch is read during the call, so the line shows its value at termination, not at
    // registration.
    lines_->push_back(
        "observer index=" + std::to_string(index_) + " leave_enabled=" +
        (vexa::AppTerminateManager::IsLeaveRoomOnterminateEnable() ? "1"
                                                                   : "0"));
  }

 private:
  int index_;
  std::vector<std::string>* lines_;
};

}  // namespace

int RunAppTerminate(const std::vector<std::string>& args) {
  std::vector<Instance> instances, removals;
  int observer_count = 0;
  // Left unset without the flag; the setter is then not called and the observers report the
  // manager's own value.
  mav_base::Optional<bool> leave;
  for (size_t i = 0; i < args.size(); ++i) {
    // Arguments go in pairs, so a flag without a value is a usage error. No arguments at all is
    // valid.
    if (i + 1 >= args.size())
      return UsageError("app-terminate");
    const std::string& flag = args[i];
    const std::string& value = args[++i];
    Instance instance;
    if (flag == "--instance" && ParseInstance(value, &instance)) {
      instances.push_back(instance);
    } else if (flag == "--remove" && ParseInstance(value, &instance)) {
      removals.push_back(instance);
    } else if (flag == "--observers" &&
               mav_base::StringToInt(value, &observer_count) &&
               observer_count >= 0 && observer_count <= 1000) {
    } else if (flag == "--leave-on-terminate" &&
               (value == "0" || value == "1")) {
      leave = value == "1";
    } else {
      return UsageError("app-terminate");
    }
  }

  mav_testing::RecordingLogUploader uploader;
  // Installed before the notification is injected so that the uploads it starts are recorded here.
  mavel::LogUploaderInterface::SetInstanceForTesting(&uploader);
  for (const Instance& i : instances)
    vexa::AppTerminateManager::SetInstanceInfo(i.app, i.room, i.user, i.role);
  // Removals run after all instances are recorded, wherever --remove stood on the command line.
  for (const Instance& i : removals) {
    vexa::AppTerminateManager::RemoveInstanceInfo(i.app, i.room, i.user,
                                                  i.role);
  }
  // Declared before the observers, which point to it, so it is destroyed after them.
  std::vector<std::string> observer_lines;
  std::vector<std::unique_ptr<PrintingObserver>> observers;
  for (int i = 0; i < observer_count; ++i) {
    // Held by pointer because the manager is given the address, which must not change when the
    // vector grows.
    observers.push_back(std::make_unique<PrintingObserver>(i, &observer_lines));
    vexa::AppTerminateManager::AddObserver(observers.back().get());
  }
  if (leave)
    vexa::AppTerminateManager::SetLeaveRoomOnTerminateEnable(*leave);

  // Nothing waits after this call, so the output holds what was recorded by the time it is
  // printed.
  zy_shim::UIApplicationInjectWillTerminate();

  // Unregistered before the vector destroys them, so the manager keeps no pointer to a dead
  // observer.
  for (const auto& o : observers)
    vexa::AppTerminateManager::RemoveObserver(o.get());
  // The recorder lives on this stack frame, so it is taken out before the function returns; its
  // list can still be read below.
  mavel::LogUploaderInterface::SetInstanceForTesting(nullptr);
  for (const auto& info : uploader.uploads()) {
    printf("upload app=%u room=%s user=%s role=%s\n", info.sdkappid,
           info.main_key.c_str(), info.sub_key.c_str(), info.role.c_str());
  }
  for (const std::string& line : observer_lines)
    printf("%s\n", line.c_str());
  return 0;
}

}  // namespace kora_probe
