#include "base/command_line.h"

#include <string_view>

#include "base/strings/string_util.h"

namespace mav_base {

namespace {

// Tested in this order.
constexpr std::string_view kSwitchPrefixes[] = {"--", "-"};
constexpr std::string_view kSwitchTerminator = "--";
constexpr char kSwitchValueSeparator = '=';

std::string_view ToView(StringPiece piece) {
  return std::string_view(piece.data(), piece.size());
}

// Length of the switch prefix that `text` begins with, or 0.
size_t GetSwitchPrefixLength(std::string_view text) {
  for (std::string_view prefix : kSwitchPrefixes) {
    if (text.substr(0, prefix.size()) == prefix)
      return prefix.size();
  }
  return 0;
}

// A switch begins with a prefix and is longer than it. The switch text keeps
// its prefix and ends before the first '='.
bool IsSwitch(const std::string& arg,
              std::string* switch_string,
              std::string* switch_value) {
  switch_string->clear();
  switch_value->clear();
  const size_t prefix_length = GetSwitchPrefixLength(arg);
  if (prefix_length == 0 || arg.size() == prefix_length)
    return false;
  const size_t equals_position = arg.find(kSwitchValueSeparator);
  *switch_string = arg.substr(0, equals_position);
  if (equals_position != std::string::npos)
    *switch_value = arg.substr(equals_position + 1);
  return true;
}

}  // namespace

CommandLine* CommandLine::current_process_commandline_ = nullptr;

CommandLine::CommandLine(NoProgram no_program) : argv_(1), begin_args_(1) {}

CommandLine::CommandLine(const CommandLine&) = default;
CommandLine& CommandLine::operator=(const CommandLine&) = default;
CommandLine::~CommandLine() = default;

// static
bool CommandLine::Init(int argc, const char* const* argv) {
  if (current_process_commandline_)
    return false;
  current_process_commandline_ = new CommandLine(NO_PROGRAM);
  current_process_commandline_->InitFromArgv(argc, argv);
  return true;
}

// static
CommandLine* CommandLine::ForCurrentProcess() {
  return current_process_commandline_;
}

void CommandLine::InitFromArgv(int argc, const char* const* argv) {
  StringVector new_argv;
  if (argv) {
    for (int i = 0; i < argc; ++i)
      new_argv.emplace_back(argv[i] ? argv[i] : "");
  }
  InitFromArgv(new_argv);
}

void CommandLine::InitFromArgv(const StringVector& argv) {
  argv_ = StringVector(1);
  switches_.clear();
  begin_args_ = 1;
  SetProgram(FilePath(argv.empty() ? std::string() : argv[0]));
  AppendSwitchesAndArguments(argv);
}

void CommandLine::SetProgram(const FilePath& program) {
  TrimWhitespaceASCII(program.value(), TRIM_ALL, &argv_[0]);
}

bool CommandLine::HasSwitch(StringPiece switch_string) const {
  return switches_.find(ToView(switch_string)) != switches_.end();
}

CommandLine::StringType CommandLine::GetSwitchValueNative(
    StringPiece switch_string) const {
  auto it = switches_.find(ToView(switch_string));
  return it == switches_.end() ? StringType() : it->second;
}

std::string CommandLine::GetSwitchValueASCII(StringPiece switch_string) const {
  StringType value = GetSwitchValueNative(switch_string);
  return IsStringASCII(value) ? value : std::string();
}

CommandLine::StringVector CommandLine::GetArgs() const {
  return StringVector(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_),
                      argv_.end());
}

void CommandLine::AppendSwitchNative(StringPiece switch_string,
                                     StringPiece value) {
  const std::string_view text = ToView(switch_string);
  const size_t prefix_length = GetSwitchPrefixLength(text);
  switches_.insert_or_assign(StringType(text.substr(prefix_length)),
                             StringType(ToView(value)));

  StringType combined_switch(text);
  if (prefix_length == 0)
    combined_switch.insert(0, kSwitchPrefixes[0]);
  if (!value.empty()) {
    combined_switch.push_back(kSwitchValueSeparator);
    combined_switch.append(value.data(), value.size());
  }
  argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_++),
               combined_switch);
}

void CommandLine::AppendArgNative(StringPiece value) {
  argv_.emplace_back(ToView(value));
}

void CommandLine::AppendSwitchesAndArguments(const StringVector& argv) {
  bool parse_switches = true;
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string arg;
    TrimWhitespaceASCII(argv[i], TRIM_ALL, &arg);

    std::string switch_string;
    std::string switch_value;
    parse_switches &= arg != kSwitchTerminator;
    if (parse_switches && IsSwitch(arg, &switch_string, &switch_value))
      AppendSwitchNative(switch_string, switch_value);
    else
      AppendArgNative(arg);
  }
}

}  // namespace mav_base
