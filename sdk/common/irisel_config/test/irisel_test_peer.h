// Test helpers of the remote configuration: the configuration server (the
// HTTPS fake with irisel_server.py and a P-256 key made with openssl), a
// sandbox for the persistent store and the configuration directory, and a
// recorder of base log lines. Used from one test thread.
#ifndef SDK_COMMON_IRISEL_CONFIG_TEST_IRISEL_TEST_PEER_H_
#define SDK_COMMON_IRISEL_CONFIG_TEST_IRISEL_TEST_PEER_H_

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/synchronization/lock.h"
#include "mavel_base/cipher/cipher_utils.h"
#include "nlohmann/json.hpp"
#include "shims/foundation/ns_path_utilities.h"
#include "testing/https_fake_peer.h"
#include "testing/peer_process.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace test {

// A fresh app sandbox (persistent store, Documents/config) for its life.
class ScopedSandbox {
 public:
  ScopedSandbox() {
    zy_shim::SetSandboxRoot(dir_.root().value());
    mav_base::PathService::ClearCacheForTesting();
  }
  ~ScopedSandbox() {
    zy_shim::SetSandboxRoot(std::string());
    mav_base::PathService::ClearCacheForTesting();
  }
  const std::string& path() const { return dir_.root().value(); }

 private:
  mav_base::test::TempTree dir_;
};

using ScopedLogRecorder = mav_testing::ScopedLogRecorder;

class IriselServer {
 public:
  // False (with `error`) when a peer program is missing.
  bool Start(int ports, std::string* error) {
    peer_.SetScript(std::string(IRISEL_TEST_DATA_DIR) + "/irisel_server.py");
    if (!mav_testing::RunQuiet("python3 -c 'import cryptography'")) {
      *error = "python3-cryptography not installed";
      return false;
    }
    if (!peer_.Start(ports, error))
      return false;
    const std::string d = "'" + peer_.dir() + "/";
    if (!mav_testing::RunQuiet("openssl ecparam -name prime256v1 -genkey "
                               "-noout -out " + d + "irisel.pem'") ||
        !mav_testing::RunQuiet("openssl ec -in " + d + "irisel.pem' -pubout "
                               "-outform DER -out " + d + "irisel.der'")) {
      *error = "openssl could not make the server key";
      return false;
    }
    const std::string der = mav_testing::ReadFile(peer_.dir() + "/irisel.der");
    public_key_ = CipherUtils::Base64Encoded(CopyOnWriteBuffer(der)).value_or("");
    setenv("KORA_CA_BUNDLE", peer_.ca_path().c_str(), 1);
    Configure("ok", "{}");
    return true;
  }

  ~IriselServer() { unsetenv("KORA_CA_BUNDLE"); }

  // Writes the server's settings; `modes` by request path.
  void Configure(const std::string& mode,
                 const std::string& value,
                 const std::map<std::string, std::string>& modes = {},
                 const std::string& etag = std::string(),
                 const std::string& last_modified = std::string()) {
    nlohmann::json conf = {{"key", peer_.dir() + "/irisel.pem"},
                           {"mode", mode},
                           {"value", value},
                           {"modes", modes},
                           {"etag", etag},
                           {"last_modified", last_modified}};
    const std::string tmp = peer_.dir() + "/irisel.json.tmp";
    std::ofstream(tmp) << conf.dump();
    rename(tmp.c_str(), (peer_.dir() + "/irisel.json").c_str());
  }

  std::string url(int port, const std::string& path) const {
    return peer_.base(port) + path;
  }
  const std::string& public_key() const { return public_key_; }
  mav_testing::HttpsFakePeer& peer() { return peer_; }

 private:
  mav_testing::HttpsFakePeer peer_;
  std::string public_key_;
};

}  // namespace test
}  // namespace mavel

#endif  // SDK_COMMON_IRISEL_CONFIG_TEST_IRISEL_TEST_PEER_H_
