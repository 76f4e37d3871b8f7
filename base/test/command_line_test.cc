#include "base/command_line.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace command_line_test {
namespace {

using StringVector = CommandLine::StringVector;
using SwitchMap = CommandLine::SwitchMap;

TEST(CommandLineTest, ParsesEdgeCases) {
  struct Case {
    const char* name;
    StringVector input;
    SwitchMap switches;
    StringVector args;
    StringVector argv;
  } const kCases[] = {
      {"values split at the first '=' and '--' ends switches",
       {"prog", "-v=1", "--vmodule=a=2", "file", "--", "--x"},
       {{"v", "1"}, {"vmodule", "a=2"}},
       {"file", "--", "--x"},
       {"prog", "-v=1", "--vmodule=a=2", "file", "--", "--x"}},
      {"a lone '-' is an argument",
       {"prog", "-", "-a"},
       {{"a", ""}},
       {"-"},
       {"prog", "-a", "-"}},
      {"a lone '--' is an argument and ends switches",
       {"prog", "--", "-v", "--w=1"},
       {},
       {"--", "-v", "--w=1"},
       {"prog", "--", "-v", "--w=1"}},
      {"surrounding spaces are trimmed",
       {"  prog ", " --a=1 ", "\tfile\n", " -- "},
       {{"a", "1"}},
       {"file", "--"},
       {"prog", "--a=1", "file", "--"}},
      {"the later value wins, both texts stay",
       {"prog", "--a=1", "-a=2"},
       {{"a", "2"}},
       {},
       {"prog", "--a=1", "-a=2"}},
      {"switches stay in front of the arguments",
       {"prog", "one", "--a", "two", "-b=x"},
       {{"a", ""}, {"b", "x"}},
       {"one", "two"},
       {"prog", "--a", "-b=x", "one", "two"}},
      {"an empty value drops the '='",
       {"prog", "--a=", "--b=x=y=z"},
       {{"a", ""}, {"b", "x=y=z"}},
       {},
       {"prog", "--a", "--b=x=y=z"}},
      {"only the first prefix is removed",
       {"prog", "---x=1"},
       {{"-x", "1"}},
       {},
       {"prog", "---x=1"}},
      {"an empty vector gives an empty program", {}, {}, {}, {""}},
      {"empty arguments stay",
       {"prog", "", "a"},
       {},
       {"", "a"},
       {"prog", "", "a"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CommandLine command_line(CommandLine::NO_PROGRAM);
    command_line.InitFromArgv(c.input);
    EXPECT_EQ(c.switches, command_line.GetSwitches());
    EXPECT_EQ(c.args, command_line.GetArgs());
    EXPECT_EQ(c.argv, command_line.argv());
    EXPECT_EQ(c.argv[0], command_line.GetProgram());
  }
}

TEST(CommandLineTest, SwitchLookups) {
  const char* argv[] = {"prog", "--ascii=plain", "--utf8=caf\xc3\xa9",
                        "--empty"};
  CommandLine command_line(CommandLine::NO_PROGRAM);
  command_line.InitFromArgv(4, argv);
  struct Case {
    const char* name;
    bool present;
    const char* native;
    const char* ascii;
  } const kCases[] = {
      {"ascii", true, "plain", "plain"},
      {"utf8", true, "caf\xc3\xa9", ""},
      {"empty", true, "", ""},
      {"missing", false, "", ""},
      // Names are given without prefix.
      {"--ascii", false, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.present, command_line.HasSwitch(c.name));
    EXPECT_EQ(c.native, command_line.GetSwitchValueNative(c.name));
    EXPECT_EQ(c.ascii, command_line.GetSwitchValueASCII(c.name));
  }
}

TEST(CommandLineTest, AppendSwitchNormalisesText) {
  struct Case {
    const char* switch_string;
    const char* value;
    const char* key;
    const char* text;
  } const kCases[] = {
      {"x", "", "x", "--x"},        {"x", "1", "x", "--x=1"},
      {"--y", "2", "y", "--y=2"},   {"-z", "", "z", "-z"},
      {"-w", "a b", "w", "-w=a b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.switch_string);
    CommandLine command_line(CommandLine::NO_PROGRAM);
    command_line.AppendArgNative("arg");
    command_line.AppendSwitchNative(c.switch_string, c.value);
    EXPECT_EQ(c.value, command_line.GetSwitchValueNative(c.key));
    EXPECT_EQ((StringVector{"", c.text, "arg"}), command_line.argv());
  }
}

TEST(CommandLineTest, AppendsKeepSwitchesFirst) {
  CommandLine command_line(CommandLine::NO_PROGRAM);
  EXPECT_EQ(StringVector{""}, command_line.argv());
  EXPECT_TRUE(command_line.GetSwitches().empty());
  command_line.AppendArgNative("a1");
  command_line.AppendSwitchNative("s1", "");
  command_line.AppendArgNative("a2");
  command_line.AppendSwitchNative("--s2", "v");
  command_line.SetProgram(FilePath(" \t/usr/bin/prog \n"));
  EXPECT_EQ((StringVector{"/usr/bin/prog", "--s1", "--s2=v", "a1", "a2"}),
            command_line.argv());
  EXPECT_EQ((StringVector{"a1", "a2"}), command_line.GetArgs());
}

TEST(CommandLineTest, InitFromArgvReplacesEverything) {
  CommandLine command_line(CommandLine::NO_PROGRAM);
  const char* first[] = {"prog", "--a=1", "arg"};
  command_line.InitFromArgv(3, first);
  const char* second[] = {"other", "--b"};
  command_line.InitFromArgv(2, second);
  EXPECT_EQ((StringVector{"other", "--b"}), command_line.argv());
  EXPECT_FALSE(command_line.HasSwitch("a"));
  EXPECT_TRUE(command_line.GetArgs().empty());

  // A negative count counts as none; only the first argc strings are read.
  command_line.InitFromArgv(-3, first);
  EXPECT_EQ(StringVector{""}, command_line.argv());
  command_line.InitFromArgv(2, first);
  EXPECT_EQ((StringVector{"prog", "--a=1"}), command_line.argv());
}

// The exit code of a child that initialises the process-wide instance twice.
int InitTwiceInChild() {
  if (CommandLine::ForCurrentProcess() != nullptr)
    return 10;
  const char* first[] = {"prog", "--v=1", "file"};
  if (!CommandLine::Init(3, first))
    return 11;
  CommandLine* current = CommandLine::ForCurrentProcess();
  const char* second[] = {"other", "--w=2"};
  if (current == nullptr || CommandLine::Init(2, second))
    return 12;
  if (CommandLine::ForCurrentProcess() != current ||
      current->GetProgram() != "prog" ||
      current->GetSwitchValueASCII("v") != "1" || current->HasSwitch("w") ||
      current->GetArgs() != StringVector{"file"}) {
    return 13;
  }
  return 0;
}

// The process-wide instance is made once per process, so this runs in a
// child.
TEST(CommandLineDeathTest, SecondInitKeepsTheFirst) {
  EXPECT_EXIT(_exit(InitTwiceInChild()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace command_line_test
}  // namespace mav_base
