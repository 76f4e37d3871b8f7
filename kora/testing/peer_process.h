// The workstation's tests start and stop their peers with the helpers of
// testing/ under their own names.
#ifndef KORA_TESTING_PEER_PROCESS_H_
#define KORA_TESTING_PEER_PROCESS_H_

#include "testing/peer_process.h"

namespace kora {
namespace testing {

using mav_testing::FileExists;
using mav_testing::MakeTestCertificates;
using mav_testing::ReadFile;
using mav_testing::RunQuiet;
using mav_testing::SpawnPeer;
using mav_testing::StopPeer;

}  // namespace testing
}  // namespace kora

#endif  // KORA_TESTING_PEER_PROCESS_H_
