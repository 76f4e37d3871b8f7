#include "tools/kora-probe/base/base_commands.h"

#include <stdio.h>

#include "mavel_base/core/persist_storage_factory.h"
#include "shims/foundation/ns_path_utilities.h"
#include "shims/foundation/ns_user_defaults.h"

namespace kora_probe {

// kora-probe store [--root DIR] set|get|remove DOMAIN KEY [VALUE]: the
// persistent store of a domain, in the sandbox of DIR (else the sandbox
// setting). Values are written as strings; get prints the value (numbers in
// decimal), falling back to the global domain as the engine does. Exit 0 on
// success, 1 when get finds no value or the domain cannot be used, 2 for bad
// arguments.
int RunStore(const std::vector<std::string>& args) {
  std::vector<std::string> rest = args;
  if (rest.size() >= 2 && rest[0] == "--root") {
    if (rest[1].empty())
      return UsageError("store");
    zy_shim::SetSandboxRoot(rest[1]);
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  if (rest.size() < 3)
    return UsageError("store");
  const std::string& action = rest[0];
  const std::string& domain = rest[1];
  const std::string& key = rest[2];
  const bool is_set = action == "set";
  if ((is_set && rest.size() != 4) || (!is_set && rest.size() != 3) ||
      (!is_set && action != "get" && action != "remove")) {
    return UsageError("store");
  }
  // The store quietly keeps nothing for such a domain; say so here.
  if (!zy_shim::NSUserDefaults::InitWithSuiteName(domain)) {
    fprintf(stderr, "kora-probe: cannot use domain %s\n", domain.c_str());
    return 1;
  }

  mavel::PersistStorageFactory::Initialize();
  scoped_refptr<mavel::PersistStorage> storage =
      mavel::PersistStorageFactory::GetStorage(domain);
  if (is_set) {
    storage->Put(key, rest[3]);
    storage->Commit();
    return 0;
  }
  if (action == "remove") {
    storage->Clear(key);
    storage->Commit();
    return 0;
  }
  mav_base::Optional<std::string> value = storage->GetString(key);
  if (!value) {
    fprintf(stderr, "kora-probe: no value for %s in %s\n", key.c_str(),
            domain.c_str());
    return 1;
  }
  fwrite(value->data(), 1, value->size(), stdout);
  fputc('\n', stdout);
  return 0;
}

}  // namespace kora_probe
