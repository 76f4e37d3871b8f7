// The subcommand table of kora-probe. Each subcommand lives in its own file
// in the folder of its area (base/, net/, kora/, room_signal/, room_media/),
// whose small library registers the area's commands here.
#ifndef TOOLS_KORA_PROBE_PROBE_COMMAND_H_
#define TOOLS_KORA_PROBE_PROBE_COMMAND_H_

#include <string>
#include <vector>

namespace kora_probe {

// Arguments after the subcommand name. Returns the process exit code.
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct ProbeCommand {
  const char* name;
  const char* usage;
  CommandFunction run;
};

// The subcommands of the process: main fills it from every area before it
// looks a command up, on the main thread, and it is only read afterwards.
class CommandTable {
 public:
  CommandTable();
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;
  ~CommandTable();

  // Adds `commands`, ended by an entry with a null name. A name may be
  // added once only.
  void Add(const ProbeCommand* commands);
  // Puts the commands named in `names` (ended by a null entry) first, in
  // that order; the others follow in the order they were added.
  void SortAs(const char* const* names);
  // Null for a name no command has.
  const ProbeCommand* Find(const char* name) const;
  const std::vector<const ProbeCommand*>& commands() const { return commands_; }

 private:
  std::vector<const ProbeCommand*> commands_;
};

// The table of the process, where UsageError(name) finds the usage lines.
CommandTable* GetCommandTable();

// Reads all of standard input.
std::string ReadStdin();
// Prints "usage: kora-probe <usage>" to standard error; returns 2.
int UsageError(const ProbeCommand& command);
int UsageError(const char* name);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_PROBE_COMMAND_H_
