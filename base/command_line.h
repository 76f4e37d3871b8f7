// The process's command line: the program, the switches (name and optional
// value) and the plain arguments.
//
// One process-wide instance is made by Init() during start-up and lives until
// the process ends; other instances may be owned by anyone. Not locked: the
// process-wide instance is filled before other threads read it, and readers
// only read.
#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

#include <stddef.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string_piece.h"

namespace mav_base {

class CommandLine {
 public:
  using StringType = std::string;
  using StringVector = std::vector<StringType>;
  // Transparent, so that lookups by view make no copy.
  using SwitchMap = std::map<StringType, StringType, std::less<>>;

  enum NoProgram { NO_PROGRAM };

  // An empty program, no switches, no arguments.
  explicit CommandLine(NoProgram no_program);
  CommandLine(const CommandLine&);
  CommandLine& operator=(const CommandLine&);
  ~CommandLine();

  // Makes the process-wide instance from the arguments of main(). Returns
  // false, and changes nothing, when it exists already.
  static bool Init(int argc, const char* const* argv);
  // The process-wide instance, or null before Init().
  static CommandLine* ForCurrentProcess();

  // Replaces the whole command line; a negative `argc` counts as 0.
  void InitFromArgv(int argc, const char* const* argv);
  void InitFromArgv(const StringVector& argv);

  // Element 0 becomes the path trimmed of ASCII whitespace.
  void SetProgram(const FilePath& program);
  const StringType& GetProgram() const { return argv_[0]; }

  // `switch_string` is given without its prefix.
  bool HasSwitch(StringPiece switch_string) const;
  // The value, or empty when the switch is absent.
  StringType GetSwitchValueNative(StringPiece switch_string) const;
  // The value when it is pure ASCII, else empty.
  std::string GetSwitchValueASCII(StringPiece switch_string) const;

  const SwitchMap& GetSwitches() const { return switches_; }
  // Program, switches in their normalised text form, then plain arguments.
  const StringVector& argv() const { return argv_; }
  // The plain arguments, in order.
  StringVector GetArgs() const;

  // Adds or replaces a switch; `switch_string` may carry a "--" or "-"
  // prefix. Its text goes in front of the plain arguments.
  void AppendSwitchNative(StringPiece switch_string, StringPiece value);
  void AppendArgNative(StringPiece value);

 private:
  void AppendSwitchesAndArguments(const StringVector& argv);

  static CommandLine* current_process_commandline_;

  StringVector argv_;
  SwitchMap switches_;
  // Where the plain arguments begin in argv_.
  size_t begin_args_;
};

}  // namespace mav_base

#endif  // BASE_COMMAND_LINE_H_
