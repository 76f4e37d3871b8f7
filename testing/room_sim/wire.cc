#include "testing/room_sim/wire.h"

#include <stdio.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>

namespace room_sim {

namespace {

constexpr uint32_t kMaxField = (1u << 29) - 1;

}  // namespace

Tree& Tree::AddVarint(uint32_t field, uint64_t value) {
  FieldValue v;
  v.kind = FieldValue::Kind::kVarint;
  v.number = value;
  fields_[field].push_back(std::move(v));
  return *this;
}

Tree& Tree::AddInt(uint32_t field, int64_t value) {
  return AddVarint(field, static_cast<uint64_t>(value));
}

Tree& Tree::AddBytes(uint32_t field, std::string_view value) {
  FieldValue v;
  v.kind = FieldValue::Kind::kBytes;
  v.bytes.assign(value.data(), value.size());
  fields_[field].push_back(std::move(v));
  return *this;
}

Tree& Tree::AddTree(uint32_t field, const Tree& value) {
  return AddBytes(field, value.Encode());
}

bool Tree::Has(uint32_t field) const {
  auto it = fields_.find(field);
  return it != fields_.end() && !it->second.empty();
}

uint64_t Tree::Uint(uint32_t field, uint64_t fallback) const {
  auto it = fields_.find(field);
  if (it == fields_.end())
    return fallback;
  for (auto v = it->second.rbegin(); v != it->second.rend(); ++v) {
    if (v->kind != FieldValue::Kind::kBytes)
      return v->number;
  }
  return fallback;
}

int32_t Tree::Int32(uint32_t field, int32_t fallback) const {
  if (!Has(field))
    return fallback;
  return static_cast<int32_t>(static_cast<uint32_t>(Uint(field)));
}

std::string Tree::Bytes(uint32_t field) const {
  auto it = fields_.find(field);
  if (it == fields_.end())
    return std::string();
  for (auto v = it->second.rbegin(); v != it->second.rend(); ++v) {
    if (v->kind == FieldValue::Kind::kBytes)
      return v->bytes;
  }
  return std::string();
}

bool Tree::Sub(uint32_t field, Tree* out) const {
  auto it = fields_.find(field);
  if (it == fields_.end())
    return false;
  for (auto v = it->second.rbegin(); v != it->second.rend(); ++v) {
    if (v->kind == FieldValue::Kind::kBytes)
      return Decode(v->bytes, out);
  }
  return false;
}

std::vector<Tree> Tree::Subs(uint32_t field) const {
  std::vector<Tree> result;
  auto it = fields_.find(field);
  if (it == fields_.end())
    return result;
  for (const FieldValue& v : it->second) {
    Tree t;
    if (v.kind == FieldValue::Kind::kBytes && Decode(v.bytes, &t))
      result.push_back(std::move(t));
  }
  return result;
}

std::vector<uint64_t> Tree::Uints(uint32_t field) const {
  std::vector<uint64_t> result;
  auto it = fields_.find(field);
  if (it == fields_.end())
    return result;
  for (const FieldValue& v : it->second) {
    if (v.kind != FieldValue::Kind::kBytes)
      result.push_back(v.number);
  }
  return result;
}

std::string Tree::Encode() const {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    for (const auto& [field, values] : fields_) {
      for (const FieldValue& v : values) {
        switch (v.kind) {
          case FieldValue::Kind::kVarint:
            coded.WriteTag(field << 3 | 0);
            coded.WriteVarint64(v.number);
            break;
          case FieldValue::Kind::kFixed64:
            coded.WriteTag(field << 3 | 1);
            coded.WriteLittleEndian64(v.number);
            break;
          case FieldValue::Kind::kBytes:
            coded.WriteTag(field << 3 | 2);
            coded.WriteVarint32(static_cast<uint32_t>(v.bytes.size()));
            coded.WriteRaw(v.bytes.data(), static_cast<int>(v.bytes.size()));
            break;
          case FieldValue::Kind::kFixed32:
            coded.WriteTag(field << 3 | 5);
            coded.WriteLittleEndian32(static_cast<uint32_t>(v.number));
            break;
        }
      }
    }
  }
  return out;
}

bool Tree::Decode(std::string_view bytes, Tree* out) {
  google::protobuf::UnknownFieldSet set;
  if (bytes.size() > (1u << 30) ||
      !set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return false;
  }
  Tree tree;
  for (int i = 0; i < set.field_count(); ++i) {
    const google::protobuf::UnknownField& f = set.field(i);
    const uint32_t number = static_cast<uint32_t>(f.number());
    if (number == 0 || number > kMaxField)
      return false;
    FieldValue v;
    switch (f.type()) {
      case google::protobuf::UnknownField::TYPE_VARINT:
        v.kind = FieldValue::Kind::kVarint;
        v.number = f.varint();
        break;
      case google::protobuf::UnknownField::TYPE_FIXED32:
        v.kind = FieldValue::Kind::kFixed32;
        v.number = f.fixed32();
        break;
      case google::protobuf::UnknownField::TYPE_FIXED64:
        v.kind = FieldValue::Kind::kFixed64;
        v.number = f.fixed64();
        break;
      case google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED:
        v.kind = FieldValue::Kind::kBytes;
        v.bytes = f.length_delimited();
        break;
      default:
        return false;  // groups are no part of this wire
    }
    tree.fields_[number].push_back(std::move(v));
  }
  *out = std::move(tree);
  return true;
}

// --- TREE text ---------------------------------------------------------

namespace {

// A small JSON reader for TREE text only: objects, arrays, integers,
// strings (with the common escapes) and true/false.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool ReadTree(Tree* out, int depth) {
    if (depth > 64)
      return Fail("nested too deep");
    SkipSpace();
    if (!Eat('{'))
      return Fail("object expected");
    SkipSpace();
    if (Eat('}'))
      return true;
    for (;;) {
      SkipSpace();
      std::string key;
      if (!ReadString(&key))
        return Fail("field number expected");
      uint32_t field = 0;
      if (key.empty() || key.size() > 9)
        return Fail("bad field number");
      for (char c : key) {
        if (c < '0' || c > '9')
          return Fail("bad field number");
        field = field * 10 + static_cast<uint32_t>(c - '0');
      }
      if (field == 0 || field > kMaxField)
        return Fail("bad field number");
      SkipSpace();
      if (!Eat(':'))
        return Fail("':' expected");
      SkipSpace();
      if (Peek() == '[') {
        ++pos_;
        SkipSpace();
        if (!Eat(']')) {
          for (;;) {
            if (!ReadValue(field, out, depth))
              return false;
            SkipSpace();
            if (Eat(']'))
              break;
            if (!Eat(','))
              return Fail("',' expected");
            SkipSpace();
          }
        }
      } else if (!ReadValue(field, out, depth)) {
        return false;
      }
      SkipSpace();
      if (Eat('}'))
        return true;
      if (!Eat(','))
        return Fail("',' expected");
    }
  }

  bool AtEnd() {
    SkipSpace();
    return pos_ == text_.size();
  }
  const std::string& error() const { return error_; }
  bool Fail(const char* why) {
    if (error_.empty())
      error_ = std::string(why) + " at " + std::to_string(pos_);
    return false;
  }

 private:
  bool ReadValue(uint32_t field, Tree* out, int depth) {
    const char c = Peek();
    if (c == '"') {
      std::string s;
      if (!ReadString(&s))
        return Fail("bad string");
      out->AddBytes(field, s);
      return true;
    }
    if (c == '{') {
      // {"hex": "..."} is bytes; any other object is a nested message.
      const size_t start = pos_;
      ++pos_;
      SkipSpace();
      std::string key;
      if (Peek() == '"' && ReadString(&key) && key == "hex") {
        SkipSpace();
        std::string hex, bytes;
        if (!Eat(':'))
          return Fail("':' expected");
        SkipSpace();
        if (!ReadString(&hex) || !HexDecode(hex, &bytes))
          return Fail("bad hex");
        SkipSpace();
        if (!Eat('}'))
          return Fail("'}' expected");
        out->AddBytes(field, bytes);
        return true;
      }
      pos_ = start;
      Tree sub;
      if (!ReadTree(&sub, depth + 1))
        return false;
      out->AddTree(field, sub);
      return true;
    }
    if (text_.substr(pos_, 4) == "true") {
      pos_ += 4;
      out->AddVarint(field, 1);
      return true;
    }
    if (text_.substr(pos_, 5) == "false") {
      pos_ += 5;
      out->AddVarint(field, 0);
      return true;
    }
    bool negative = false;
    if (Eat('-'))
      negative = true;
    if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9')
      return Fail("value expected");
    uint64_t n = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(text_[pos_] - '0');
      if (n > (UINT64_MAX - digit) / 10)
        return Fail("number too large");
      n = n * 10 + digit;
      ++pos_;
    }
    if (negative) {
      if (n > static_cast<uint64_t>(INT64_MAX) + 1)
        return Fail("number too small");
      out->AddVarint(field, ~n + 1);
    } else {
      out->AddVarint(field, n);
    }
    return true;
  }

  bool ReadString(std::string* out) {
    if (!Eat('"'))
      return false;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"')
        return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= text_.size())
        return false;
      c = text_[pos_++];
      switch (c) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'u': {
          if (pos_ + 4 > text_.size())
            return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
          }
          if (code < 0x80) {
            out->push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          } else {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          }
          break;
        }
        default: out->push_back(c); break;
      }
    }
    return false;
  }

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool Eat(char c) {
    if (Peek() != c)
      return false;
    ++pos_;
    return true;
  }
  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
            text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

bool IsPrintableText(const std::string& s) {
  if (s.empty())
    return true;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c >= 0x80)
      return false;
  }
  return true;
}

void AppendJson(const Tree& tree, SecretPredicate secret,
                std::vector<uint32_t>* path, std::string* out, int depth) {
  out->push_back('{');
  bool first = true;
  for (const auto& [field, values] : tree.fields()) {
    if (!first)
      out->push_back(',');
    first = false;
    *out += "\"" + std::to_string(field) + "\":";
    path->push_back(field);
    const bool repeated = values.size() > 1;
    if (repeated)
      out->push_back('[');
    for (size_t i = 0; i < values.size(); ++i) {
      const FieldValue& v = values[i];
      if (i)
        out->push_back(',');
      if (secret && secret(*path)) {
        const size_t len = v.kind == FieldValue::Kind::kBytes
                               ? v.bytes.size()
                               : sizeof(uint64_t);
        *out += "{\"len\":" + std::to_string(len) + "}";
        continue;
      }
      if (v.kind != FieldValue::Kind::kBytes) {
        *out += std::to_string(v.number);
        continue;
      }
      Tree sub;
      if (!v.bytes.empty() && IsPrintableText(v.bytes)) {
        *out += JsonQuote(v.bytes);
      } else if (depth < 32 && !v.bytes.empty() && Tree::Decode(v.bytes, &sub)) {
        AppendJson(sub, secret, path, out, depth + 1);
      } else if (v.bytes.empty()) {
        *out += "\"\"";
      } else {
        *out += "{\"hex\":\"" + HexEncode(v.bytes) + "\"}";
      }
    }
    if (repeated)
      out->push_back(']');
    path->pop_back();
  }
  out->push_back('}');
}

}  // namespace

bool TreeFromJson(std::string_view json, Tree* out, std::string* error) {
  JsonReader reader(json);
  Tree tree;
  if (!reader.ReadTree(&tree, 0) || !reader.AtEnd()) {
    if (error)
      *error = reader.error().empty() ? "trailing text" : reader.error();
    return false;
  }
  *out = std::move(tree);
  return true;
}

std::string TreeToJson(const Tree& tree, SecretPredicate secret) {
  std::string out;
  std::vector<uint32_t> path;
  AppendJson(tree, secret, &path, &out, 0);
  return out;
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string HexEncode(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

bool HexDecode(std::string_view hex, std::string* out) {
  if (hex.size() % 2)
    return false;
  std::string result;
  result.reserve(hex.size() / 2);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    result.push_back(static_cast<char>(hi << 4 | lo));
  }
  *out = std::move(result);
  return true;
}

}  // namespace room_sim
