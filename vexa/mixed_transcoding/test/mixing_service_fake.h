// MixingServiceFake: the loopback HTTPS fake of the cloud mixing service for
// the mixing tests. It answers POSTs from a script of (status, body, delay)
// entries, one per request in order (then the last again), and logs each
// request's method, path, decoded query, body and arrival time. Used from
// one test thread.
#ifndef VEXA_MIXED_TRANSCODING_TEST_MIXING_SERVICE_FAKE_H_
#define VEXA_MIXED_TRANSCODING_TEST_MIXING_SERVICE_FAKE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "testing/https_fake_peer.h"

namespace vexa {
namespace test {

struct ServiceAnswer {
  int status = 200;
  std::string body;
  int delay_ms = 0;
};

struct ServiceRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string body;
  double time_s = 0;
};

class MixingServiceFake {
 public:
  MixingServiceFake();
  ~MixingServiceFake();

  bool Start(std::string* error);
  void SetAnswers(const std::vector<ServiceAnswer>& answers);
  std::vector<ServiceRequest> Requests() const;
  std::string base() const { return peer_.base(0); }
  const std::string& ca_path() const { return peer_.ca_path(); }

 private:
  mav_base::test::TempTree tree_;
  mav_testing::HttpsFakePeer peer_;
};

}  // namespace test
}  // namespace vexa

#endif  // VEXA_MIXED_TRANSCODING_TEST_MIXING_SERVICE_FAKE_H_
