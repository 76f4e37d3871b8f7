#include "vexa/signal/signal_command.h"

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vexa {
namespace {

TEST(SignalCommandTest, NamesAndRequestText) {
  struct Case {
    uint32_t cmd;
    const char* name;
  };
  const Case kCases[] = {
      {0x2001, "RequestEnterRoom"},
      {0x201D, "C2SChangeRoleRequest"},
      {0x203D, "C2SChangeRoleRequest"},
      {0x203E, "C2SChangeRoleResponse"},
      {0x2029, "C2SStartPubishNvCdnRequest"},
      {0x3004, "QueryConfigResponse"},
      {0xFF01, "C2SQuicHelloRequest"},
      {0x2013, "UnkownCommand: 0x2013"},
      {0x210A, "UnkownCommand: 0x210a"},
      {0x210B, "UnkownCommand: 0x210b"},
      {0xFF02, "UnkownCommand: 0xff02"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(CommandToString(c.cmd), c.name) << std::hex << c.cmd;
  EXPECT_EQ(RequestToString(0x2007, 4294967295u),
            "{cmd:C2SChangeAbilityRequest, seq:4294967295}");

  // The name table holds each command once.
  const std::vector<uint32_t> named = internal::GetNamedCommands();
  EXPECT_EQ(std::set<uint32_t>(named.begin(), named.end()).size(),
            named.size());
}

TEST(SignalCommandTest, QueuesOppositesAndRetrySchedules) {
  struct Case {
    uint32_t cmd;
    internal::SignalType type;
    int32_t opposite;
    size_t retry_count;
    uint32_t retry_interval;
  };
  using namespace internal;
  const Case kCases[] = {
      {0x2001, kSignalTypeNone, -1, 5, 500},
      {0x2003, kSignalTypeNone, -1, 0, 0},
      {0x2005, kSignalTypeNone, -1, 5, 1000},
      {0x2007, kSignalTypeNone, -1, 5, 1000},
      {0x2009, kSignalTypeNone, -1, 3, 200},
      {0x200B, kSignalTypeNone, -1, 1, 200},
      {0x200D, kSignalTypeNone, -1, 5, 1000},
      {0x200F, kSignalTypeNone, -1, 0, 0},
      {0x2011, kSignalTypeNone, -1, 2, 500},
      {0x2015, kSignalTypeNone, -1, 2, 500},
      {0x2017, kSignalTypeCrossRoomLink, 0x2019, 5, 1000},
      {0x2018, kSignalTypeNone, -1, 0, 0},
      {0x2019, kSignalTypeCrossRoomLink, 0x2017, 5, 1000},
      {0x201B, kSignalTypeNone, -1, 3, 500},
      {0x201D, kSignalTypeNone, -1, 10, 1000},
      {0x203D, kSignalTypeNone, -1, 10, 1000},
      {0x2021, kSignalTypeExternalCdnPublishing, 0x2023, 10, 200},
      {0x2023, kSignalTypeExternalCdnPublishing, 0x2021, 5, 500},
      {0x2025, kSignalTypeMixedTranscoding, 0x2027, 10, 1000},
      {0x2027, kSignalTypeMixedTranscoding, 0x2025, 10, 1000},
      {0x2029, kSignalTypeRelayedCdnPublishing, 0x202B, 10, 1000},
      {0x202B, kSignalTypeRelayedCdnPublishing, 0x2029, 10, 1000},
      {0x2033, kSignalTypePublishMediaStream, -1, 10, 1000},
      {0x2035, kSignalTypePublishMediaStream, -1, 10, 1000},
      {0x2037, kSignalTypePublishMediaStream, -1, 10, 1000},
      {0x2038, kSignalTypeNone, -1, 0, 0},
      {0x210C, kSignalTypeNone, -1, 2, 1000},
      {0x2401, kSignalTypeNone, -1, 3, 500},
      {0x3001, kSignalTypeNone, -1, 5, 500},
      {0x3003, kSignalTypeNone, -1, 3, 500},
      {0xFF01, kSignalTypeNone, -1, 2, 300},
      {0x2013, kSignalTypeNone, -1, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(CommandToString(c.cmd));
    EXPECT_EQ(GetSignalTypeByCmd(c.cmd), c.type);
    EXPECT_EQ(GetOppositeCommand(c.cmd), c.opposite);
    EXPECT_EQ(GetSignalDefaultRetryConfig(c.cmd),
              std::vector<uint32_t>(c.retry_count, c.retry_interval));
  }
}

TEST(SignalCommandTest, PredicatesOverEveryNamedCommand) {
  const std::set<uint32_t> no_repeat_check = {
      0x2001, 0x2003, 0x2007, 0x2011, 0x2025, 0x2033,
      0x2035, 0x2037, 0x2401, 0x3001, 0x3003, 0xFF01};
  const std::set<uint32_t> no_limit = {
      0x2001, 0x2003, 0x200B, 0x200F, 0x2011, 0x2015, 0x2017,
      0x2019, 0x2021, 0x2023, 0x2025, 0x2027, 0x2029, 0x202B,
      0x2033, 0x2035, 0x2037, 0x2401, 0x3001, 0x3003};
  const std::set<uint32_t> requests = {
      0x2001, 0x2005, 0x2007, 0x2009, 0x200B, 0x200D, 0x2011, 0x2015,
      0x2017, 0x2019, 0x201B, 0x201D, 0x2021, 0x2023, 0x2025, 0x2027,
      0x2029, 0x202B, 0x2033, 0x2035, 0x2037, 0x203D, 0x210C, 0x2401};
  std::set<uint32_t> responses = {0x3002, 0x3004};
  for (uint32_t cmd : requests)
    responses.insert(cmd + 1);
  const std::set<uint32_t> no_log_request = {
      0x2001, 0x2003, 0x200F, 0x2011, 0x201B, 0x2100, 0x2102,
      0x2104, 0x2106, 0x210C, 0x210E, 0x2401, 0x2403, 0x3001};
  const std::set<uint32_t> no_log_response = {
      0x2004, 0x2010, 0x2012, 0x201C, 0x2100, 0x2102, 0x2104,
      0x2106, 0x2108, 0x210D, 0x210E, 0x2402, 0x2403};

  std::vector<uint32_t> cmds = internal::GetNamedCommands();
  cmds.insert(cmds.end(), {0x210A, 0x210B, 0x2013, 0x0, 0xFFFFFFFF});
  for (uint32_t cmd : cmds) {
    SCOPED_TRACE(CommandToString(cmd));
    EXPECT_EQ(IsNeedCheckRepeatRequest(cmd), !no_repeat_check.count(cmd));
    EXPECT_EQ(IsNeedLimitFrequency(cmd), !no_limit.count(cmd));
    EXPECT_EQ(IsRepeatableRequest(cmd), requests.count(cmd) == 1);
    EXPECT_EQ(IsRepeatableResponse(cmd), responses.count(cmd) == 1);
    EXPECT_EQ(IsRepeatableCommand(cmd),
              requests.count(cmd) + responses.count(cmd) > 0);
    EXPECT_EQ(IsNeedToLogRequest(cmd), !no_log_request.count(cmd));
    EXPECT_EQ(IsNeedToLogResponse(cmd), !no_log_response.count(cmd));
  }
}

TEST(SignalCommandTest, RetryableErrorAnswers) {
  struct Case {
    uint32_t cmd;
    int32_t error;
    bool retry;
  };
  const Case kCases[] = {
      {0x2019, -102042, true},  {0x2019, -102041, false},
      {0x2019, -102043, false}, {0x2017, -102042, false},
      {0x2033, 206, true},      {0x2035, 2017, true},
      {0x2037, 3000, true},     {0x2033, -102099, true},
      {0x2035, -102098, true},  {0x2033, 207, false},
      {0x2037, 2016, false},    {0x2035, -102097, false},
      {0x2033, 0, false},       {0x2034, 206, false},
      {0x2025, 206, false},     {0x2001, 3000, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsNeedRetryRequest(c.cmd, c.error), c.retry)
        << std::hex << c.cmd << std::dec << " " << c.error;
  }
}

}  // namespace
}  // namespace vexa
