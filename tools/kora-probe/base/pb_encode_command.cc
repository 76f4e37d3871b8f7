// pb-encode: builds a message of the field codec from field words on the
// command line and writes its bytes to standard output.
#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/pb_encoder.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

using mavel::pb::PbBase;

// The largest field number the wire format's keys hold.
constexpr int kMaxTag = (1 << 29) - 1;

mav_base::StringPiece Piece(std::string_view text) {
  return mav_base::StringPiece(text.data(), text.size());
}

bool ParseTag(std::string_view text, int* tag) {
  return mav_base::StringToInt(Piece(text), tag) && *tag >= 1 &&
         *tag <= kMaxTag;
}

// Stores one TYPE:TAG=VALUE; false with `error` set when it does not read.
bool StoreField(std::string_view field, PbBase* message, std::string* error) {
  const size_t colon = field.find(':');
  const size_t equals = field.find('=');
  if (colon == std::string_view::npos || equals == std::string_view::npos ||
      equals < colon) {
    *error = "expected TYPE:TAG=VALUE";
    return false;
  }
  const std::string_view type = field.substr(0, colon);
  const std::string_view value = field.substr(equals + 1);
  int tag;
  if (!ParseTag(field.substr(colon + 1, equals - colon - 1), &tag)) {
    *error = "bad field number";
    return false;
  }
  bool ok = true;
  if (type == "int32") {
    int v;
    if ((ok = mav_base::StringToInt(Piece(value), &v)))
      message->SetInt32(tag, v);
  } else if (type == "int64") {
    int64_t v;
    if ((ok = mav_base::StringToInt64(Piece(value), &v)))
      message->SetInt64(tag, v);
  } else if (type == "uint32" || type == "fixed32") {
    unsigned v;
    if ((ok = mav_base::StringToUint(Piece(value), &v))) {
      if (type == "uint32")
        message->SetUInt32(tag, v);
      else
        message->SetVarints(tag, v, mavel::pb::kTypeFixed32);
    }
  } else if (type == "uint64" || type == "fixed64") {
    uint64_t v;
    if ((ok = mav_base::StringToUint64(Piece(value), &v))) {
      if (type == "uint64")
        message->SetUInt64(tag, v);
      else
        message->SetVarints(tag, static_cast<int64_t>(v),
                            mavel::pb::kTypeFixed64);
    }
  } else if (type == "bool") {
    ok = value == "true" || value == "false" || value == "1" || value == "0";
    if (ok)
      message->SetBool(tag, value == "true" || value == "1");
  } else if (type == "string") {
    message->SetString(tag, std::string(value));
  } else if (type == "bytes") {
    std::string bytes;
    ok = value.empty() || mav_base::HexStringToString(Piece(value), &bytes);
    if (ok)
      message->SetBytes(tag, bytes.data(), bytes.size());
  } else {
    *error = "unknown type '" + std::string(type) + "'";
    return false;
  }
  if (!ok)
    *error = "bad " + std::string(type) + " value '" + std::string(value) + "'";
  return ok;
}

}  // namespace

// Each word is a field, "msg:TAG={" opening a nested message, or "}"
// closing one; braces may also stick to the words around them. Inside a
// nested message a value therefore cannot end in '}'.
int RunPbEncode(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("pb-encode");
  std::vector<scoped_refptr<PbBase>> open = {
      mav_base::MakeRefCounted<mavel::pb::PbEncoder>()};
  std::string error;
  for (const std::string& arg : args) {
    std::string_view word = arg;
    while (!word.empty() && error.empty()) {
      if (word.front() == '}') {
        if (open.size() == 1) {
          error = "'}' without a message to close";
          break;
        }
        open.pop_back();
        word.remove_prefix(1);
      } else if (word.starts_with("msg:")) {
        const size_t brace = word.find("={");
        int tag;
        if (brace == std::string_view::npos ||
            !ParseTag(word.substr(4, brace - 4), &tag)) {
          error = "expected msg:TAG={";
          break;
        }
        open.push_back(open.back()->SetMessage(tag));
        word.remove_prefix(brace + 2);
      } else {
        size_t closing = 0;
        while (closing < word.size() && closing + 1 < open.size() &&
               word[word.size() - 1 - closing] == '}') {
          ++closing;
        }
        if (!StoreField(word.substr(0, word.size() - closing),
                        open.back().get(), &error)) {
          break;
        }
        open.resize(open.size() - closing);
        word = {};
      }
    }
    if (!error.empty()) {
      fprintf(stderr, "kora-probe: pb-encode: %s in '%s'\n", error.c_str(),
              arg.c_str());
      return UsageError("pb-encode");
    }
  }
  if (open.size() != 1) {
    fprintf(stderr, "kora-probe: pb-encode: missing '}'\n");
    return UsageError("pb-encode");
  }
  std::string bytes(open.front()->BytesSize(), '\0');
  if (!open.front()->Encode(reinterpret_cast<uint8_t*>(bytes.data()),
                            bytes.size())) {
    fprintf(stderr, "kora-probe: pb-encode: encoding failed\n");
    return 1;
  }
  if (fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    return 1;
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kora_probe
