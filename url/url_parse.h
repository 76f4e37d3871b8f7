// URL splitting without copying: ParseStandardURL finds the eight
// components of a standard URL as ranges of the caller's text, and
// ExtractQueryKeyValue walks a query one pair at a time. Nothing is decoded,
// lower-cased or validated. Pure functions over the caller's buffer; any
// thread.
#ifndef URL_URL_PARSE_H_
#define URL_URL_PARSE_H_

#include <memory>

namespace mavel_url {

// A range of the input: `begin` is the offset of the first character, `len`
// its length; a length of -1 means the component is absent.
struct Component {
  Component() : begin(0), len(-1) {}
  Component(int b, int l) : begin(b), len(l) {}

  int end() const { return begin + len; }
  bool is_valid() const { return len != -1; }
  bool is_nonempty() const { return len > 0; }
  void reset() {
    begin = 0;
    len = -1;
  }
  bool operator==(const Component& other) const {
    return begin == other.begin && len == other.len;
  }

  int begin;
  int len;
};

// The component from `begin` up to (not including) `end`.
inline Component MakeRange(int begin, int end) {
  return Component(begin, end - begin);
}

// The components of a standard URL, each absent until parsed. A plain value
// (copies duplicate the inner URL, if any).
struct Parsed {
  Parsed();
  Parsed(const Parsed& other);
  Parsed& operator=(const Parsed& other);
  ~Parsed();

  Component scheme;
  Component username;
  Component password;
  Component host;
  Component port;
  Component path;
  Component query;
  Component ref;

  // Set by no parser here; copied with the rest.
  bool flagged = false;

  // Null: no parser here fills it.
  Parsed* inner_parsed() const { return inner_parsed_.get(); }

 private:
  std::unique_ptr<Parsed> inner_parsed_;
};

// Splits `url` (`url_len` characters) into `parsed`. Control characters
// and spaces at both ends are ignored.
void ParseStandardURL(const char* url, int url_len, Parsed* parsed);

// Takes the first pair off `query` (a range of `url`): `key` runs to the
// first "&" or "=", `value` from after an "=" to the next "&". False, with
// nothing changed, when `query` is absent or empty.
bool ExtractQueryKeyValue(const char* url,
                          Component* query,
                          Component* key,
                          Component* value);

}  // namespace mavel_url

#endif  // URL_URL_PARSE_H_
