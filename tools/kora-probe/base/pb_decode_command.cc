// pb-decode: reads a message of the field codec from standard input and
// prints its tree, one value per line ("TAG WIRETYPE VALUE"), nested messages
// indented between braces.
#include <inttypes.h>
#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

#include "mavel_base/core/pb_decoder.h"
#include "mavel_base/core/pb_text.h"
#include "tools/kora-probe/base/base_commands.h"
#include "tools/kora-probe/base/pb_text.h"

namespace kora_probe {

namespace {

using mavel::pb::FieldItem;
using mavel::pb::PbBase;
using mavel::pb::PbDecoder;

// Deeper length-delimited values are printed as bytes.
constexpr int kMaxDepth = 64;

size_t VarintSize(uint64_t v) {
  size_t size = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++size;
  }
  return size;
}

// The wire type a decoded item's numbers came in; -1 when the item's last
// value was a length-delimited one and the numbers' own type is lost.
int NumberWireType(const FieldItem& item) {
  switch (item.type()) {
    case mavel::pb::kTypeUInt64:
      return 0;
    case mavel::pb::kTypeFixed64:
      return 1;
    case mavel::pb::kTypeUInt32:
      return 5;
    default:
      return -1;
  }
}

// The decoder stops without complaint at a zero key or an end-group key, so
// text often "decodes"; a value counts as a message only when its fields,
// written back, would take exactly its bytes.
scoped_refptr<PbDecoder> AsMessage(std::string_view bytes) {
  if (bytes.empty())
    return nullptr;
  scoped_refptr<PbDecoder> message = mav_base::MakeRefCounted<PbDecoder>();
  if (!message->Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                       bytes.size())) {
    return nullptr;
  }
  size_t size = 0;
  for (int32_t tag : message->GetTags()) {
    const FieldItem& item = *message->GetFieldItem(tag);
    const size_t key = VarintSize(static_cast<uint64_t>(tag) << 3);
    const int wire_type = NumberWireType(item);
    if (item.varint_count() && wire_type < 0)
      return nullptr;
    for (size_t i = 0; i < item.varint_count(); ++i) {
      size += key + (wire_type == 0   ? VarintSize(item.varint(i))
                     : wire_type == 1 ? 8
                                      : 4);
    }
    for (size_t i = 0; i < item.string_count(); ++i)
      size += key + VarintSize(item.string(i).size()) + item.string(i).size();
  }
  return size == bytes.size() ? message : nullptr;
}

void Print(PbBase* message, int depth, std::string* out) {
  const std::string indent(2 * depth, ' ');
  char line[64];
  for (int32_t tag : message->GetTags()) {
    const FieldItem& item = *message->GetFieldItem(tag);
    const int wire_type = NumberWireType(item);
    for (size_t i = 0; i < item.varint_count(); ++i) {
      const uint64_t v = item.varint(i);
      if (wire_type == 1)
        snprintf(line, sizeof(line), "%d 1 0x%016" PRIx64, tag, v);
      else if (wire_type == 5)
        snprintf(line, sizeof(line), "%d 5 0x%08" PRIx64, tag, v);
      else if (wire_type == 0)
        snprintf(line, sizeof(line), "%d 0 %" PRIu64, tag, v);
      else
        snprintf(line, sizeof(line), "%d ? %" PRIu64, tag, v);
      *out += indent + line + "\n";
    }
    for (size_t i = 0; i < item.string_count(); ++i) {
      const std::string_view bytes = item.string(i);
      scoped_refptr<PbDecoder> nested;
      if (depth < kMaxDepth)
        nested = AsMessage(bytes);
      if (nested) {
        *out += indent + std::to_string(tag) + " 2 {\n";
        Print(nested.get(), depth + 1, out);
        *out += indent + "}\n";
      } else {
        *out += indent + std::to_string(tag) + " 2 " +
                mavel::pb::QuotedBytes(bytes) + "\n";
      }
    }
  }
}

}  // namespace

std::string PbDecodeText(const std::string& bytes) {
  std::string out;
  if (bytes.empty())
    return out;
  scoped_refptr<PbDecoder> message = mav_base::MakeRefCounted<PbDecoder>();
  message->Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                  bytes.size());
  Print(message.get(), 0, &out);
  return out;
}

int RunPbDecode(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("pb-decode");
  const std::string input = ReadStdin();
  // No bytes is the empty message.
  if (input.empty())
    return 0;
  scoped_refptr<PbDecoder> message = mav_base::MakeRefCounted<PbDecoder>();
  const bool ok = message->Decode(
      reinterpret_cast<const uint8_t*>(input.data()), input.size());
  std::string out;
  Print(message.get(), 0, &out);
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);
  if (!ok) {
    fprintf(stderr, "kora-probe: pb-decode: not a valid message\n");
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
