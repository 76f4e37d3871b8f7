// The user agent's dialog sets: every request the agent sends is made on a
// BasicAppDialogSet whose name tells what it is for ("UAC(REGISTRATION)",
// "UAC(UNREGISTRATION)", "UAC(INVITE)", "UAC(REFER)"); every request that
// arrives gets one from BasicAppDialogSetFactory, named "UAS(" + method +
// ")". The registration handler reads the name to tell registration from
// unregistration. Creation and destruction of sets and dialogs are marked
// on standard output, one flushed line each. The stack owns sets and
// dialogs; they live on its dialog-usage thread.
#ifndef KORA_SIP_BASIC_APP_DIALOG_SET_H_
#define KORA_SIP_BASIC_APP_DIALOG_SET_H_

#include <atomic>
#include <memory>
#include <string>

#include "kora/sip/sipx/dialog_set.h"

namespace kora {

class BasicAppDialogSet : public sipx::DialogSet {
 public:
  explicit BasicAppDialogSet(std::string name);
  ~BasicAppDialogSet() override;

  std::string getAppDialogName() const { return name(); }
  bool getIsDestroy() const { return mIsDestroy.load(); }

  std::unique_ptr<sipx::AppDialog> createAppDialog(
      const sipx::Message& message) override;
  // Marks the request on standard output; the stack's own profile serves.
  sipx::Profile* selectUASUserProfile(const sipx::Message& request,
                                      sipx::Profile* master) override;

 private:
  std::atomic<bool> mIsDestroy{false};
};

class BasicAppDialog : public sipx::AppDialog {
 public:
  explicit BasicAppDialog(std::string name);
  ~BasicAppDialog() override;
};

class BasicAppDialogSetFactory : public sipx::DialogSetFactory {
 public:
  std::unique_ptr<sipx::DialogSet> createAppDialogSet(
      const sipx::Message& request) override;
};

}  // namespace kora

#endif  // KORA_SIP_BASIC_APP_DIALOG_SET_H_
