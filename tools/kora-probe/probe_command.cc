#include "tools/kora-probe/probe_command.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "base/logging.h"

namespace kora_probe {

CommandTable::CommandTable() = default;

CommandTable::~CommandTable() = default;

void CommandTable::Add(const ProbeCommand* commands) {
  for (const ProbeCommand* c = commands; c->name; ++c) {
    CHECK(!Find(c->name)) << "kora-probe command " << c->name
                          << " registered twice";
    commands_.push_back(c);
  }
}

void CommandTable::SortAs(const char* const* names) {
  auto rank = [names](const ProbeCommand* c) {
    size_t i = 0;
    for (; names[i]; ++i) {
      if (strcmp(names[i], c->name) == 0)
        break;
    }
    return i;
  };
  std::stable_sort(commands_.begin(), commands_.end(),
                   [&rank](const ProbeCommand* a, const ProbeCommand* b) {
                     return rank(a) < rank(b);
                   });
}

const ProbeCommand* CommandTable::Find(const char* name) const {
  auto it = std::find_if(
      commands_.begin(), commands_.end(),
      [name](const ProbeCommand* c) { return strcmp(c->name, name) == 0; });
  return it == commands_.end() ? nullptr : *it;
}

CommandTable* GetCommandTable() {
  static CommandTable* const table = new CommandTable();
  return table;
}

std::string ReadStdin() {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return data;
}

int UsageError(const ProbeCommand& command) {
  fprintf(stderr, "usage: kora-probe %s\n", command.usage);
  return 2;
}

int UsageError(const char* name) {
  if (const ProbeCommand* c = GetCommandTable()->Find(name))
    return UsageError(*c);
  return 2;
}

}  // namespace kora_probe
