// Play URL and option parsing of the RTMP client.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/logging.h"
#include "sdk/live/common/net/rtmp/rtmp.h"

namespace mavel {
namespace live {

#define URL_LOG(severity) LOG(severity) << "[parseurl] "
#define RTMP_LOG(severity) LOG(severity) << "[rtmp] "

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

enum OptKind { kOptString, kOptInteger, kOptBoolean, kOptAMF };

struct Option {
  const char* name;
  OptKind kind;
  const char* description;
};

constexpr Option kOptions[] = {
    {"socks", kOptString, "Use the specified SOCKS proxy"},
    {"app", kOptString, "Name of target app on server"},
    {"tcUrl", kOptString, "URL to played stream"},
    {"pageUrl", kOptString, "URL of played media's web page"},
    {"swfUrl", kOptString, "URL to player SWF file"},
    {"flashver", kOptString, "Flash version string"},
    {"conn", kOptAMF, "Append arbitrary AMF data to Connect message"},
    {"playpath", kOptString, "Path to target media on server"},
    {"playlist", kOptBoolean, "Set playlist before play command"},
    {"live", kOptBoolean, "Stream is live, no seeking possible"},
    {"subscribe", kOptString, "Stream to subscribe to"},
    {"token", kOptString, "Key for SecureToken response"},
    {"swfVfy", kOptBoolean, "Perform SWF Verification"},
    {"swfAge", kOptInteger, "Number of days to use cached SWF hash"},
    {"start", kOptInteger, "Stream start position in milliseconds"},
    {"stop", kOptInteger, "Stream stop position in milliseconds"},
    {"buffer", kOptInteger, "Buffer time in milliseconds"},
    {"timeout", kOptInteger, "Session timeout in seconds"},
};

const char* const kKindNames[] = {"string", "integer", "boolean", "AMF"};

// The property a "conn" value describes, added to the innermost open
// object; -1 when it is malformed.
int ParseConnValue(RTMP* r, const std::string& value) {
  AMFObjectProperty prop = {};
  std::string text = value;
  std::string name;
  if (text.size() >= 2 && text[0] == 'N' && text[1] != ':') {
    text = text.substr(1);
    size_t colon = text.find(':', 2);
    if (colon == std::string::npos || text.size() < 3 || text[1] != ':')
      return -1;
    name = text.substr(2, colon - 2);
    text = text.substr(0, 1) + ":" + text.substr(colon + 1);
  }
  if (text.size() < 2 || text[1] != ':')
    return -1;
  // Names and strings stay alive with the session: kept in the link.
  static_assert(sizeof(char) == 1);
  auto keep = [](const std::string& s) {
    char* copy = static_cast<char*>(malloc(s.size() + 1));
    memcpy(copy, s.data(), s.size());
    copy[s.size()] = 0;
    return AVal{copy, static_cast<int32_t>(s.size())};
  };
  std::string arg = text.substr(2);
  switch (text[0]) {
    case 'B':
      prop.p_type = AMF_BOOLEAN;
      prop.p_vu.p_number = atoi(arg.c_str());
      break;
    case 'S':
      prop.p_type = AMF_STRING;
      prop.p_vu.p_aval = keep(arg);
      break;
    case 'N':
      prop.p_type = AMF_NUMBER;
      prop.p_vu.p_number = strtod(arg.c_str(), nullptr);
      break;
    case 'Z':
      prop.p_type = AMF_NULL;
      break;
    case 'O':
      if (arg == "0") {
        if (r->Link.edepth <= 0)
          return -1;
        r->Link.edepth--;
        return 0;
      }
      if (arg != "1")
        return -1;
      prop.p_type = AMF_OBJECT;
      break;
    default:
      return -1;
  }
  if (!name.empty())
    prop.p_name = keep(name);
  else if (r->Link.edepth > 0)
    return -1;
  AMFObject* target = &r->Link.extras;
  for (int depth = 0; depth < r->Link.edepth; ++depth)
    target = &target->o_props[target->o_num - 1].p_vu.p_object;
  ZyC_AMF_AddProp(target, &prop);
  if (prop.p_type == AMF_OBJECT)
    r->Link.edepth++;
  return 0;
}

bool ParseBool(const std::string& v) {
  return v == "1" || strcasecmp(v.c_str(), "yes") == 0 ||
         strcasecmp(v.c_str(), "true") == 0 || strcasecmp(v.c_str(), "on") == 0;
}

}  // namespace

void ZyC_RTMP_ParsePlaypath(const AVal* in, AVal* out) {
  out->av_val = nullptr;
  out->av_len = 0;
  if (!in || !in->av_val || in->av_len <= 0)
    return;
  std::string path(in->av_val, in->av_len);
  bool slist = false;
  if (path[0] == '?') {
    size_t at = path.find("slist=");
    if (at != std::string::npos) {
      slist = true;
      path = path.substr(at + 6);
      size_t amp = path.find('&');
      if (amp != std::string::npos)
        path = path.substr(0, amp);
    }
  }
  size_t q = path.find('?');
  std::string base = q == std::string::npos ? path : path.substr(0, q);
  std::string rest = q == std::string::npos ? "" : path.substr(q);
  auto ends = [&](const char* ext) {
    size_t n = strlen(ext);
    return base.size() >= n &&
           strcasecmp(base.c_str() + base.size() - n, ext) == 0;
  };
  std::string prefix;
  if (ends(".f4v") || ends(".mp4")) {
    base.resize(base.size() - 4);
    if (base.compare(0, 4, "mp4:") != 0)
      prefix = "mp4:";
  } else if (ends(".mp3")) {
    base.resize(base.size() - 4);
    if (base.compare(0, 4, "mp3:") != 0)
      prefix = "mp3:";
  } else if (!slist && ends(".flv")) {
    base.resize(base.size() - 4);
  }
  std::string joined = prefix + base + rest;
  std::string decoded;
  for (size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '%' && i + 2 < joined.size() + 0 &&
        HexValue(joined[i + 1]) >= 0 && HexValue(joined[i + 2]) >= 0) {
      int byte = HexValue(joined[i + 1]) * 16 + HexValue(joined[i + 2]);
      if (byte != 0) {
        decoded.push_back(static_cast<char>(byte));
        i += 2;
        continue;
      }
    }
    decoded.push_back(joined[i]);
  }
  char* copy = static_cast<char*>(malloc(decoded.size() + 1));
  memcpy(copy, decoded.data(), decoded.size());
  copy[decoded.size()] = 0;
  out->av_val = copy;
  out->av_len = static_cast<int32_t>(decoded.size());
}

int ZyC_RTMP_ParseURL(const char* url,
                      int* protocol,
                      AVal* host,
                      unsigned int* port,
                      AVal* playpath,
                      AVal* app) {
  *protocol = kZyCRTMPProtocolRtmp;
  *port = 0;
  playpath->av_len = 0;
  playpath->av_val = nullptr;
  app->av_len = 0;
  app->av_val = nullptr;
  host->av_len = 0;
  host->av_val = nullptr;
  URL_LOG(INFO) << "<1> Start RTMP_ParseURL";
  const char* p = strstr(url, "://");
  if (!p) {
    URL_LOG(ERROR) << "RTMP URL: No :// in url!";
    return 0;
  }
  size_t len = p - url;
  struct Scheme {
    const char* name;
    int protocol;
  };
  constexpr Scheme kSchemes[] = {
      {"rtmp", kZyCRTMPProtocolRtmp},   {"rtmpt", kZyCRTMPProtocolRtmpt},
      {"rtmpe", kZyCRTMPProtocolRtmpe}, {"rtmpte", kZyCRTMPProtocolRtmpte},
      {"rtmps", kZyCRTMPProtocolRtmps}, {"rtmpts", kZyCRTMPProtocolRtmpts},
      {"rtmfp", kZyCRTMPProtocolRtmfp},
  };
  for (const Scheme& s : kSchemes) {
    if (strlen(s.name) == len && strncasecmp(url, s.name, len) == 0) {
      *protocol = s.protocol;
      break;
    }
  }
  p += 3;
  if (*p == 0) {
    URL_LOG(WARNING) << "No hostname in URL!";
    return 0;
  }
  const char* end = p + strlen(p);
  const char* slash = strchr(p, '/');
  const char* colon = nullptr;
  const char* bracket = *p == '[' ? strchr(p, ']') : nullptr;
  if (bracket && bracket[1] != 0) {
    colon = strchr(bracket, ':');
  } else {
    colon = strchr(p, ':');
  }
  const char* hostend = end;
  if (colon && (!slash || colon < slash))
    hostend = colon;
  else if (slash)
    hostend = slash;
  if (hostend == p) {
    URL_LOG(WARNING) << "No hostname in URL!";
    return 0;
  }
  size_t hostlen = hostend - p;
  if (hostlen < 256) {
    host->av_val = p;
    host->av_len = static_cast<int32_t>(hostlen);
  } else {
    URL_LOG(WARNING) << "Hostname exceeds 255 characters!";
  }
  p = hostend;
  if (*p == ':') {
    unsigned long value = strtoul(p + 1, nullptr, 10);
    if (value >= 65536)
      URL_LOG(WARNING) << "Invalid port number!";
    else
      *port = static_cast<unsigned int>(value);
  }
  if (!slash || slash < hostend) {
    if (!slash) {
      URL_LOG(WARNING) << "No application or playpath in URL!";
      return 1;
    }
  }
  p = slash + 1;
  // The application.
  const char* slash2 = strchr(p, '/');
  const char* slash3 = slash2 ? strchr(slash2 + 1, '/') : nullptr;
  const char* question = strchr(p, '?');
  size_t applen = end - p;
  size_t appnamelen = applen;
  if (question && strstr(p, "slist=")) {
    appnamelen = question - p;
  } else if (strncmp(p, "ondemand/", 9) == 0) {
    applen = 8;
    appnamelen = 8;
  } else {
    if (slash3)
      appnamelen = slash3 - p;
    else if (slash2)
      appnamelen = slash2 - p;
    applen = appnamelen;
  }
  app->av_val = p;
  app->av_len = static_cast<int32_t>(applen);
  p += appnamelen;
  if (*p == '/')
    p++;
  if (end > p) {
    AVal av = {p, static_cast<int32_t>(end - p)};
    ZyC_RTMP_ParsePlaypath(&av, playpath);
  }
  return 1;
}

int ZyC_RTMP_SetOpt(RTMP* r, const AVal* name, AVal* value) {
  std::string key(name->av_val, name->av_len);
  std::string v(value->av_val, value->av_len);
  for (const Option& o : kOptions) {
    if (key != o.name)
      continue;
    RTMP_LNK& l = r->Link;
    if (key == "socks") {
      l.sockshost = v;
    } else if (key == "app") {
      l.app = v;
    } else if (key == "tcUrl") {
      l.tcUrl = v;
    } else if (key == "pageUrl") {
      l.pageUrl = v;
    } else if (key == "swfUrl") {
      l.swfUrl = v;
    } else if (key == "flashver") {
      l.flashVer = v;
    } else if (key == "conn") {
      if (ParseConnValue(r, v) < 0) {
        RTMP_LOG(ERROR) << "Invalid AMF parameter: " << v;
        return 0;
      }
    } else if (key == "playpath") {
      l.playpath = v;
    } else if (key == "playlist") {
      l.lFlags =
          ParseBool(v) ? l.lFlags | kZyCRTMPLfPlst : l.lFlags & ~kZyCRTMPLfPlst;
    } else if (key == "live") {
      l.lFlags =
          ParseBool(v) ? l.lFlags | kZyCRTMPLfLive : l.lFlags & ~kZyCRTMPLfLive;
    } else if (key == "subscribe") {
      l.subscribepath = v;
    } else if (key == "token") {
      l.token = v;
    } else if (key == "swfVfy") {
      l.lFlags =
          ParseBool(v) ? l.lFlags | kZyCRTMPLfSwfv : l.lFlags & ~kZyCRTMPLfSwfv;
    } else {
      int n = static_cast<int>(strtol(v.c_str(), nullptr, 0));
      if (key == "swfAge")
        l.swfAge = n;
      else if (key == "start")
        l.seekTime = n;
      else if (key == "stop")
        l.stopTime = n;
      else if (key == "buffer")
        r->m_nBufferMS = n;
      else if (key == "timeout")
        l.timeout = n;
    }
    return 1;
  }
  RTMP_LOG(ERROR) << "Unknown option " << key;
  RTMP_LOG(ERROR) << "Valid RTMP options are:";
  for (const Option& o : kOptions) {
    char line[160];
    snprintf(line, sizeof(line), "%10s %-7s  %s", o.name, kKindNames[o.kind],
             o.description);
    RTMP_LOG(ERROR) << line;
  }
  return 0;
}

int ZyC_RTMP_SetupURL(RTMP* r, const char* url, const char* domain_url) {
  if (!url)
    return 0;
  if (strlen(url) > static_cast<size_t>(kZyCRTMPMaxUrlLength)) {
    RTMP_LOG(ERROR) << "rtmp url size is too long over 2048";
    return 0;
  }
  std::string whole(url);
  size_t space = whole.find(' ');
  std::string proper = whole.substr(0, space);
  std::string options =
      space == std::string::npos ? "" : whole.substr(space + 1);

  std::string domain = domain_url && *domain_url ? domain_url : proper;
  int dprotocol = 0;
  AVal dhost, dplaypath, dapp;
  unsigned int dport = 0;
  if (!ZyC_RTMP_ParseURL(domain.c_str(), &dprotocol, &dhost, &dport, &dplaypath,
                         &dapp)) {
    RTMP_LOG(ERROR) << "domain_url parse fail";
    return 0;
  }
  free(const_cast<char*>(dplaypath.av_val));

  AVal host, playpath, app;
  unsigned int port = 0;
  int protocol = 0;
  if (!ZyC_RTMP_ParseURL(proper.c_str(), &protocol, &host, &port, &playpath,
                         &app)) {
    return 0;
  }
  RTMP_LNK& l = r->Link;
  l.protocol = (l.protocol & kZyCRTMPFeatureWrite) | protocol;
  l.hostname = host.av_val ? std::string(host.av_val, host.av_len) : "";
  l.port = port;
  l.app = app.av_val ? std::string(app.av_val, app.av_len) : "";
  l.playpath =
      playpath.av_val ? std::string(playpath.av_val, playpath.av_len) : "";
  free(const_cast<char*>(playpath.av_val));

  size_t pos = 0;
  while (pos < options.size()) {
    while (pos < options.size() && options[pos] == ' ')
      pos++;
    if (pos >= options.size())
      break;
    size_t stop = options.find(' ', pos);
    std::string item = options.substr(pos, stop - pos);
    pos = stop == std::string::npos ? options.size() : stop;
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      RTMP_LOG(ERROR) << "Invalid option " << item;
      return 0;
    }
    std::string value;
    for (size_t i = eq + 1; i < item.size(); ++i) {
      if (item[i] == '\\') {
        if (i + 2 >= item.size() || HexValue(item[i + 1]) < 0 ||
            HexValue(item[i + 2]) < 0) {
          return 0;
        }
        value.push_back(static_cast<char>(HexValue(item[i + 1]) * 16 +
                                          HexValue(item[i + 2])));
        i += 2;
      } else {
        value.push_back(item[i]);
      }
    }
    AVal n = {item.data(), static_cast<int32_t>(eq)};
    AVal v = {value.data(), static_cast<int32_t>(value.size())};
    if (!ZyC_RTMP_SetOpt(r, &n, &v))
      return 0;
  }

  if (l.tcUrl.empty()) {
    if (dapp.av_val && dapp.av_len > 0)
      l.tcUrl.assign(domain.c_str(),
                     dapp.av_val + dapp.av_len - domain.c_str());
    else
      l.tcUrl = domain;
  }
  if (l.port == 0) {
    if (l.protocol & kZyCRTMPFeatureSsl)
      l.port = 443;
    else if (l.protocol & kZyCRTMPFeatureHttp)
      l.port = 80;
    else
      l.port = 1935;
  }
  return 1;
}

}  // namespace live
}  // namespace mavel
