/*
 * Splits a URL by narrowing ranges: ParseStandardURL trims the ends, takes off the scheme, finds
 * where the authority stops, and passes the two remaining ranges to ParseAuthority and ParsePath.
 * ParseAuthority separates the user information and leaves host and port to ParseServerInfo. Every
 * branch of the helpers sets or resets its components, so a call overwrites all eight and a Parsed
 * can be reused. A separator with nothing after it gives an empty port, query or ref, not an
 * absent one.
 */
#include "url/url_parse.h"

namespace mavel_url {

namespace {

bool IsTrimmable(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
  // trimmed like spaces.
  return static_cast<unsigned char>(c) <= 0x20;
}

bool IsSlash(char c) {
  return c == '/' || c == '\\';
}

// Server information: host, then an optional ":" and port. A host that
// opens with "[" may hold colons up to its last "]".
void ParseServerInfo(const char* url,
                     const Component& server,
                     Component* host,
                     Component* port) {
  if (server.len == 0) {
    host->reset();
    port->reset();
    return;
  }
  // Without a "[" every colon is past the (absent) bracket.
  int closing_bracket = url[server.begin] == '[' ? server.end() : -1;
  int last_colon = -1;
  for (int i = server.begin; i < server.end(); ++i) {
    if (url[i] == ']')
      closing_bracket = i;
    else if (url[i] == ':')
      last_colon = i;
  }
  // In "[::1]:80" the bracket is at 4 and the last colon at 5, so the port is "80". For an
  // unclosed "[::1" the bracket stays at the end of the range, which no colon can pass, so there
  // is no port.
  if (last_colon > closing_bracket) {
    *host = MakeRange(server.begin, last_colon);
    // An empty host is reported as absent: ":80" has a port but no host.
    if (host->len == 0)
      host->reset();
    *port = MakeRange(last_colon + 1, server.end());
  } else {
    *host = server;
    port->reset();
  }
}

void ParseAuthority(const char* url, const Component& auth, Parsed* parsed) {
  if (auth.len == 0) {
    parsed->username.reset();
    parsed->password.reset();
    parsed->host.reset();
    parsed->port.reset();
    return;
  }
  // Searching backwards finds the last "@", so "a@b@c" has the username "a@b" and the host "c".
  int at = auth.end() - 1;
  while (at >= auth.begin && url[at] != '@')
    --at;
  if (at < auth.begin) {
    parsed->username.reset();
    parsed->password.reset();
    ParseServerInfo(url, auth, &parsed->host, &parsed->port);
    return;
  }
  // The first colon divides, so the password may hold more of them: ":pw:x" is an empty username
  // and the password "pw:x".
  int colon = auth.begin;
  while (colon < at && url[colon] != ':')
    ++colon;
  parsed->username = MakeRange(auth.begin, colon);
  if (colon < at)
    parsed->password = MakeRange(colon + 1, at);
  else
    parsed->password.reset();
  ParseServerInfo(url, MakeRange(at + 1, auth.end()), &parsed->host,
                  &parsed->port);
}

void ParsePath(const char* url, const Component& full_path, Parsed* parsed) {
  if (full_path.len == -1) {
    parsed->path.reset();
    parsed->query.reset();
    parsed->ref.reset();
    return;
  }
  int query_sep = -1;
  int ref_sep = -1;
  for (int i = full_path.begin; i < full_path.end(); ++i) {
    // The scan stops here because a "?" after the "#" belongs to the ref: "?q#f?g" has the query
    // "q" and the ref "f?g".
    if (url[i] == '#') {
      ref_sep = i;
      break;
    }
    if (url[i] == '?' && query_sep < 0)
      query_sep = i;
  }
  // Cut from the back: taking off the ref first moves path_end to the "#", which is where the
  // query must stop.
  int path_end = full_path.end();
  if (ref_sep >= 0) {
    parsed->ref = MakeRange(ref_sep + 1, full_path.end());
    path_end = ref_sep;
  } else {
    parsed->ref.reset();
  }
  if (query_sep >= 0) {
    parsed->query = MakeRange(query_sep + 1, path_end);
    path_end = query_sep;
  } else {
    parsed->query.reset();
  }
  if (path_end > full_path.begin)
    parsed->path = MakeRange(full_path.begin, path_end);
  else
    parsed->path.reset();
}

}  // namespace

Parsed::Parsed() = default;

// Written by hand because a unique_ptr can't be copied. The inner URL is duplicated through this
// same constructor, so nested ones are copied in turn. A new member must be added here and in
// operator=.
Parsed::Parsed(const Parsed& other)
    : scheme(other.scheme),
      username(other.username),
      password(other.password),
      host(other.host),
      port(other.port),
      path(other.path),
      query(other.query),
      ref(other.ref),
      flagged(other.flagged) {
  if (other.inner_parsed_)
    inner_parsed_ = std::make_unique<Parsed>(*other.inner_parsed_);
}

Parsed& Parsed::operator=(const Parsed& other) {
  if (this != &other) {
    // Copying first keeps this object unchanged if an allocation throws. It also permits assigning
    // from this object's own inner URL, which is released only by the move at the end.
    Parsed copy(other);
    scheme = copy.scheme;
    username = copy.username;
    password = copy.password;
    host = copy.host;
    port = copy.port;
    path = copy.path;
    query = copy.query;
    ref = copy.ref;
    flagged = copy.flagged;
    inner_parsed_ = std::move(copy.inner_parsed_);
  }
  return *this;
}

Parsed::~Parsed() = default;

void ParseStandardURL(const char* url, int url_len, Parsed* parsed) {
  int begin = 0;
  // A negative length counts as empty input, which leaves every component absent.
  int end = url_len < 0 ? 0 : url_len;
  while (begin < end && IsTrimmable(url[begin]))
    ++begin;
  while (end > begin && IsTrimmable(url[end - 1]))
    --end;

  // The scheme ends at the first colon, whatever comes before it.
  int after_scheme = begin;
  parsed->scheme.reset();
  for (int i = begin; i < end; ++i) {
    if (url[i] == ':') {
      parsed->scheme = MakeRange(begin, i);
      after_scheme = i + 1;
      break;
    }
  }

  int auth_begin = after_scheme;
  // No slash is required: "host:80/x" gets the host "80".
  while (auth_begin < end && IsSlash(url[auth_begin]))
    ++auth_begin;
  int auth_end = auth_begin;
  while (auth_end < end && !IsSlash(url[auth_end]) && url[auth_end] != '?' &&
         url[auth_end] != '#') {
    ++auth_end;
  }
  ParseAuthority(url, MakeRange(auth_begin, auth_end), parsed);
  // Absent tells ParsePath that nothing follows the authority; otherwise the range holds at least
  // the character that ended it.
  ParsePath(url, auth_end < end ? MakeRange(auth_end, end) : Component(),
            parsed);
}

bool ExtractQueryKeyValue(const char* url,
                          Component* query,
                          Component* key,
                          Component* value) {
  if (!query->is_nonempty())
    return false;
  const int end = query->end();
  int cur = query->begin;
  const int key_begin = cur;
  while (cur < end && url[cur] != '&' && url[cur] != '=')
    ++cur;
  *key = MakeRange(key_begin, cur);
  if (cur < end && url[cur] == '=')
    ++cur;
  // Without an "=" this is the end of the key, so the value is empty rather than absent. Any
  // further "=" is part of the value: "a=1=2" gives "1=2".
  const int value_begin = cur;
  while (cur < end && url[cur] != '&')
    ++cur;
  *value = MakeRange(value_begin, cur);
  // Dropping the "&" makes the rest start at the next key. After the last pair the rest has length
  // 0 and the next call returns false, so a trailing "&" adds no empty pair.
  if (cur < end && url[cur] == '&')
    ++cur;
  *query = MakeRange(cur, end);
  return true;
}

}  // namespace mavel_url
