// DialogSet: what the stack groups under one request that the agent sends
// or receives (a registration, a call, a transfer), with a name that tells
// what it is for. The stack's handle of the request points back at its set
// (the handle's magic), so every event finds the set it belongs to. The
// stack owns every set once it is attached and destroys it when the
// request's handle goes; sets live on the dialog-usage thread.
// DialogSetFactory makes the set of each request that arrives.
#ifndef KORA_SIP_SIPX_DIALOG_SET_H_
#define KORA_SIP_SIPX_DIALOG_SET_H_

#include <memory>
#include <string>

namespace kora {
namespace sipx {

class Message;
class Profile;

// A dialog of a set (the stack owns it, with its set).
class AppDialog {
 public:
  explicit AppDialog(std::string name);
  AppDialog(const AppDialog&) = delete;
  AppDialog& operator=(const AppDialog&) = delete;
  virtual ~AppDialog();

  const std::string& name() const { return name_; }

 private:
  const std::string name_;
};

class DialogSet {
 public:
  explicit DialogSet(std::string name);
  DialogSet(const DialogSet&) = delete;
  DialogSet& operator=(const DialogSet&) = delete;
  virtual ~DialogSet();

  const std::string& name() const { return name_; }
  // The dialog that `message` makes within this set.
  virtual std::unique_ptr<AppDialog> createAppDialog(const Message& message);
  // The profile that serves `request`, the request that arrived and made
  // this set (asked once, when the set is made): `master`, the stack's own,
  // by default. The stack serves every request with its one profile.
  virtual Profile* selectUASUserProfile(const Message& request,
                                        Profile* master);

 private:
  const std::string name_;
};

class DialogSetFactory {
 public:
  virtual ~DialogSetFactory();
  // The set of a request that arrives and starts a dialog set.
  virtual std::unique_ptr<DialogSet> createAppDialogSet(
      const Message& request);
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_DIALOG_SET_H_
