#include "mavel_base/cipher/test/openssl_test_keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "base/files/file_path.h"
#include "base/files/file_util.h"

namespace mavel {
namespace test {

namespace {

bool WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

OpensslTestKeys::OpensslTestKeys() {
  std::string templ = testing::TempDir() + "rsa_keys_XXXXXX";
  if (mkdtemp(templ.data()))
    dir_ = templ;
}

OpensslTestKeys::~OpensslTestKeys() {
  if (!dir_.empty())
    mav_base::DeleteFileRecursively(mav_base::FilePath(dir_));
}

std::string OpensslTestKeys::Path(const std::string& file) const {
  return dir_ + "/" + file;
}

bool OpensslTestKeys::Run(const std::string& command) const {
  const int status = system((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpensslTestKeys::MakeRsaKey(const std::string& name, int bits) {
  return ok() &&
         Run("openssl genrsa -out '" + Path(name + ".key") + "' " +
             std::to_string(bits)) &&
         Run("openssl pkey -in '" + Path(name + ".key") + "' -pubout -out '" +
             Path(name + ".pub") + "'");
}

bool OpensslTestKeys::MakeEcKey(const std::string& name) {
  return ok() &&
         Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
             "-out '" +
             Path(name + ".key") + "'") &&
         Run("openssl pkey -in '" + Path(name + ".key") + "' -pubout -out '" +
             Path(name + ".pub") + "'");
}

std::string OpensslTestKeys::PublicPem(const std::string& name) const {
  return ReadAll(Path(name + ".pub"));
}

std::string OpensslTestKeys::Sign(const std::string& name,
                                  const std::string& input,
                                  const char* operation,
                                  const char* padding) {
  const std::string in = Path("in" + std::to_string(counter_));
  const std::string out = Path("out" + std::to_string(counter_));
  ++counter_;
  if (!WriteAll(in, input))
    return std::string();
  if (!Run(std::string("openssl pkeyutl -") + operation + " -inkey '" +
           Path(name + ".key") + "' -pkeyopt rsa_padding_mode:" + padding +
           " -in '" + in + "' -out '" + out + "'")) {
    return std::string();
  }
  return ReadAll(out);
}

std::string OpensslTestKeys::SignPkcs1(const std::string& name,
                                       const std::string& payload) {
  return Sign(name, payload, "sign", "pkcs1");
}

std::string OpensslTestKeys::SignRaw(const std::string& name,
                                     const std::string& block) {
  // The private-key operation is the same for signing and decryption; only
  // decryption takes a whole block unpadded.
  return Sign(name, block, "decrypt", "none");
}

}  // namespace test
}  // namespace mavel
