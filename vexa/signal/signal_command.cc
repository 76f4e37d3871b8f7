#include "vexa/signal/signal_command.h"

#include <stdio.h>

#include <algorithm>
#include <initializer_list>

namespace vexa {

namespace {

struct CommandName {
  uint32_t cmd;
  const char* name;
};

constexpr CommandName kCommandNames[] = {
    {0x2001, "RequestEnterRoom"},
    {0x2002, "C2SEnterRoomResponse"},
    {0x2003, "C2SHeartbeatRequest"},
    {0x2004, "C2SHeartbeatResponse"},
    {0x2005, "C2SAcquireAuxVideoRequest"},
    {0x2006, "C2SAcquireAuxVideoResponse"},
    {0x2007, "C2SChangeAbilityRequest"},
    {0x2008, "C2SChangeAbilityResponse"},
    {0x2009, "C2SAllowSubVideoRequest"},
    {0x200A, "C2SAllowSubVideoResponse"},
    {0x200B, "C2SVideoControlRequest"},
    {0x200C, "C2SVideoControlResponse"},
    {0x200D, "C2SQuitRoomRequest"},
    {0x200E, "C2SQuitRoomResponse"},
    {0x200F, "C2SARQRequest"},
    {0x2010, "C2SARQResponse"},
    {0x2011, "C2SStatsReportRequest"},
    {0x2012, "C2SStatsReportResponse"},
    {0x2015, "C2SSubscribeRequest"},
    {0x2016, "C2SSubscribeResponse"},
    {0x2017, "C2SJoinOtherRoomRequest"},
    {0x2018, "C2SJoinOtherRoomResponse"},
    {0x2019, "C2SQuitOtherRoomRequest"},
    {0x201A, "C2SQuitOtherRoomResponse"},
    {0x201B, "C2SAbstractCmdRequest"},
    {0x201C, "C2SAbstractCmdResponse"},
    {0x201D, "C2SChangeRoleRequest"},
    {0x201E, "C2SChangeRoleResponse"},
    {0x203D, "C2SChangeRoleRequest"},
    {0x203E, "C2SChangeRoleResponse"},
    {0x2021, "C2SStartPublishThirdPartyCdnRequest"},
    {0x2022, "C2SStartPublishThirdPartyCdnResponse"},
    {0x2023, "C2SStopPublishThirdPartyCdnRequest"},
    {0x2024, "C2SStopPublishThirdPartyCdnResponse"},
    {0x2025, "C2SStartMcuMixRequest"},
    {0x2026, "C2SStartMcuMixResponse"},
    {0x2027, "C2SStopMcuMixRequest"},
    {0x2028, "C2SStopMcuMixResponse"},
    {0x2029, "C2SStartPubishNvCdnRequest"},
    {0x202A, "C2SStartPubishNvCdnResponse"},
    {0x202B, "C2SStopPublishNvCdnRequest"},
    {0x202C, "C2SStopPublishNvCdnResponse"},
    {0x2033, "C2SStartPublishCDNStreamRequest"},
    {0x2034, "C2SStartPublishCDNStreamResponse"},
    {0x2035, "C2SUpdatePublishCDNStreamRequest"},
    {0x2036, "C2SUpdatePublishCDNStreamResponse"},
    {0x2037, "C2SStopPublishCDNStreamRequest"},
    {0x2038, "C2SStopPublishCDNStreamResponse"},
    {0x2039, "S2CPublishCDNStreamStateRequest"},
    {0x203A, "S2CPublishCDNStreamStateResponse"},
    {0x2100, "S2CStreamingControlRequest"},
    {0x2101, "S2CStreamingControlResponse"},
    {0x2102, "S2CHostPushRequest"},
    {0x2103, "S2CHostPushResponse"},
    {0x2104, "S2CVideoControlRequest"},
    {0x2105, "S2CVideoControlResponse"},
    {0x2106, "S2CARQRequest"},
    {0x2107, "S2CARQResponse"},
    {0x2108, "S2CIncUserSyncRequest"},
    {0x2109, "S2CIncUserSyncResponse"},
    {0x210C, "C2SFullUserSyncRequest"},
    {0x210D, "C2SFullUserSyncResponse"},
    {0x210E, "S2CPingPushRequest"},
    {0x210F, "S2CPingPushResponse"},
    {0x2112, "S2CRoomRedirectRequest"},
    {0x2113, "S2CRoomRedirectResponse"},
    {0x2300, "S2CSubPacketRequest"},
    {0x2301, "S2CSubPacketResponse"},
    {0x2401, "C2SSendCustomMsgRequest"},
    {0x2402, "C2SSendCustomMsgResponse"},
    {0x2403, "S2CSendCustomMsgRequest"},
    {0x2404, "S2CSendCustomMsgResponse"},
    {0x3001, "RequestACCIPandSign"},
    {0x3002, "QueryACCIPandSignResponse"},
    {0x3003, "RequestQueryConfig"},
    {0x3004, "QueryConfigResponse"},
    {0xFF01, "C2SQuicHelloRequest"},
};

bool In(uint32_t cmd, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), cmd) != set.end();
}

// The requests sent as retried tasks.
constexpr std::initializer_list<uint32_t> kRepeatableRequests = {
    0x2001, 0x2005, 0x2007, 0x2009, 0x200B, 0x200D, 0x2011, 0x2015,
    0x2017, 0x2019, 0x201B, 0x201D, 0x2021, 0x2023, 0x2025, 0x2027,
    0x2029, 0x202B, 0x2033, 0x2035, 0x2037, 0x203D, 0x210C, 0x2401};

}  // namespace

namespace internal {

std::vector<uint32_t> GetNamedCommands() {
  std::vector<uint32_t> cmds;
  for (const CommandName& entry : kCommandNames)
    cmds.push_back(entry.cmd);
  return cmds;
}

}  // namespace internal

std::string CommandToString(uint32_t cmd) {
  for (const CommandName& entry : kCommandNames) {
    if (entry.cmd == cmd)
      return entry.name;
  }
  char text[40];
  snprintf(text, sizeof(text), "UnkownCommand: 0x%x", cmd);
  return text;
}

std::string RequestToString(uint32_t cmd, uint32_t seq) {
  return "{cmd:" + CommandToString(cmd) + ", seq:" + std::to_string(seq) +
         "}";
}

internal::SignalType GetSignalTypeByCmd(uint32_t cmd) {
  switch (cmd) {
    case 0x2017:
    case 0x2019:
      return internal::kSignalTypeCrossRoomLink;
    case 0x2025:
    case 0x2027:
      return internal::kSignalTypeMixedTranscoding;
    case 0x2029:
    case 0x202B:
      return internal::kSignalTypeRelayedCdnPublishing;
    case 0x2021:
    case 0x2023:
      return internal::kSignalTypeExternalCdnPublishing;
    case 0x2033:
    case 0x2035:
    case 0x2037:
      return internal::kSignalTypePublishMediaStream;
    default:
      return internal::kSignalTypeNone;
  }
}

int32_t GetOppositeCommand(uint32_t cmd) {
  switch (cmd) {
    case 0x2017:
      return 0x2019;
    case 0x2019:
      return 0x2017;
    case 0x2021:
      return 0x2023;
    case 0x2023:
      return 0x2021;
    case 0x2025:
      return 0x2027;
    case 0x2027:
      return 0x2025;
    case 0x2029:
      return 0x202B;
    case 0x202B:
      return 0x2029;
    default:
      return -1;
  }
}

std::vector<uint32_t> GetSignalDefaultRetryConfig(uint32_t cmd) {
  size_t count = 0;
  uint32_t interval = 0;
  if (In(cmd, {0x2001, 0x2023, 0x3001})) {
    count = 5, interval = 500;
  } else if (In(cmd, {0x2005, 0x2007, 0x200D, 0x2017, 0x2019})) {
    count = 5, interval = 1000;
  } else if (cmd == 0x2009) {
    count = 3, interval = 200;
  } else if (cmd == 0x200B) {
    count = 1, interval = 200;
  } else if (In(cmd, {0x2011, 0x2015})) {
    count = 2, interval = 500;
  } else if (In(cmd, {0x201B, 0x2401, 0x3003})) {
    count = 3, interval = 500;
  } else if (In(cmd, {0x201D, 0x203D, 0x2025, 0x2027, 0x2029, 0x202B, 0x2033,
                      0x2035, 0x2037})) {
    count = 10, interval = 1000;
  } else if (cmd == 0x2021) {
    count = 10, interval = 200;
  } else if (cmd == 0x210C) {
    count = 2, interval = 1000;
  } else if (cmd == 0xFF01) {
    count = 2, interval = 300;
  }
  return std::vector<uint32_t>(count, interval);
}

bool IsNeedCheckRepeatRequest(uint32_t cmd) {
  return !In(cmd, {0x2001, 0x2003, 0x2007, 0x2011, 0x2025, 0x2033, 0x2035,
                   0x2037, 0x2401, 0x3001, 0x3003, 0xFF01});
}

bool IsNeedLimitFrequency(uint32_t cmd) {
  return !In(cmd, {0x2001, 0x2003, 0x200B, 0x200F, 0x2011, 0x2015, 0x2017,
                   0x2019, 0x2021, 0x2023, 0x2025, 0x2027, 0x2029, 0x202B,
                   0x2033, 0x2035, 0x2037, 0x2401, 0x3001, 0x3003});
}

bool IsRepeatableRequest(uint32_t cmd) {
  return In(cmd, kRepeatableRequests);
}

bool IsRepeatableResponse(uint32_t cmd) {
  if (cmd == 0x3002 || cmd == 0x3004)
    return true;
  return cmd != 0 && In(cmd - 1, kRepeatableRequests);
}

bool IsRepeatableCommand(uint32_t cmd) {
  return IsRepeatableRequest(cmd) || IsRepeatableResponse(cmd);
}

bool IsNeedToLogRequest(uint32_t cmd) {
  return !In(cmd, {0x2001, 0x2003, 0x200F, 0x2011, 0x201B, 0x2100, 0x2102,
                   0x2104, 0x2106, 0x210C, 0x210E, 0x2401, 0x2403, 0x3001});
}

bool IsNeedToLogResponse(uint32_t cmd) {
  return !In(cmd, {0x2004, 0x2010, 0x2012, 0x201C, 0x2100, 0x2102, 0x2104,
                   0x2106, 0x2108, 0x210D, 0x210E, 0x2402, 0x2403});
}

bool IsNeedRetryRequest(uint32_t cmd, int32_t error_code) {
  if (cmd == 0x2019)
    return error_code == -102042;
  if (In(cmd, {0x2033, 0x2035, 0x2037})) {
    return error_code == 206 || error_code == 2017 || error_code == 3000 ||
           error_code == -102099 || error_code == -102098;
  }
  return false;
}

}  // namespace vexa
