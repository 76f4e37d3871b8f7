// The workstation's tests use the loopback HTTPS peer of testing/ under
// their own names.
#ifndef KORA_TESTING_HTTPS_FAKE_PEER_H_
#define KORA_TESTING_HTTPS_FAKE_PEER_H_

#include "testing/https_fake_peer.h"

namespace kora {
namespace testing {

using mav_testing::FakeAnswer;
using mav_testing::HttpsFakePeer;
using mav_testing::RecordedRequest;

}  // namespace testing
}  // namespace kora

#endif  // KORA_TESTING_HTTPS_FAKE_PEER_H_
