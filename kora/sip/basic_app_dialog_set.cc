/*
 * Provides the dialog sets and dialogs the SIP stack asks for and prints a line as each is made or
 * destroyed. The factory names a set after the arriving request's method, and the set passes its
 * name on to its dialogs, so the printed lines of one call can be matched.
 */
#include "kora/sip/basic_app_dialog_set.h"

#include <stdio.h>

#include "kora/sip/sipx/message.h"

namespace kora {

namespace {

void PrintLine(const std::string& line) {
  const std::string out = line + "\n";
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);
}

}  // namespace

BasicAppDialogSet::BasicAppDialogSet(std::string name)
    : sipx::DialogSet(std::move(name)) {
  // The parameter hides the name() method and has been moved from, so the name is read back
  // through `this`.
  PrintLine(this->name() + ": BasicAppDialogSet: created.");
}

BasicAppDialogSet::~BasicAppDialogSet() {
  mIsDestroy.store(true);
  PrintLine(name() + ": BasicAppDialogSet: destroyed.");
}

std::unique_ptr<sipx::AppDialog> BasicAppDialogSet::createAppDialog(
    const sipx::Message&) {
  return std::make_unique<BasicAppDialog>(name());
}

sipx::Profile* BasicAppDialogSet::selectUASUserProfile(
    const sipx::Message& request,
    sipx::Profile* master) {
  PrintLine(name() +
            ": BasicAppDialogSet: UAS UserProfile requested for msg: " +
            request.brief());
  // The stack's profile is handed back unchanged.
  return master;
}

BasicAppDialog::BasicAppDialog(std::string name)
    : sipx::AppDialog(std::move(name)) {
  PrintLine(this->name() + ": BasicAppDialog: created.");
}

BasicAppDialog::~BasicAppDialog() {
  PrintLine(name() + ": BasicAppDialog: destroyed.");
}

std::unique_ptr<sipx::DialogSet> BasicAppDialogSetFactory::createAppDialogSet(
    const sipx::Message& request) {
  return std::make_unique<BasicAppDialogSet>("UAS(" + request.method() + ")");
}

}  // namespace kora
