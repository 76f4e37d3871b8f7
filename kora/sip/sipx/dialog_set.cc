/*
 * Supplies the default dialogs, sets and profile choice, which subclasses may override; a default
 * dialog takes the name of its set, and the message passed in is ignored.
 */
#include "kora/sip/sipx/dialog_set.h"

#include "kora/sip/sipx/message.h"

namespace kora {
namespace sipx {

AppDialog::AppDialog(std::string name) : name_(std::move(name)) {}
AppDialog::~AppDialog() = default;

DialogSet::DialogSet(std::string name) : name_(std::move(name)) {}
DialogSet::~DialogSet() = default;

std::unique_ptr<AppDialog> DialogSet::createAppDialog(const Message&) {
  return std::make_unique<AppDialog>(name_);
}

Profile* DialogSet::selectUASUserProfile(const Message&, Profile* master) {
  return master;
}

DialogSetFactory::~DialogSetFactory() = default;

std::unique_ptr<DialogSet> DialogSetFactory::createAppDialogSet(
    const Message& request) {
  // An arriving INVITE gives a set named "UAS(INVITE)".
  return std::make_unique<DialogSet>("UAS(" + request.method() + ")");
}

}  // namespace sipx
}  // namespace kora
