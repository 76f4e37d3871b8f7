// h264enc-mvp: reads lines "left=X,Y,R top=X,Y,R topright=X,Y,R
// topleft=X,Y,R ref=R part=P" ("-" for a missing neighbour; P one of 16x16,
// 16x8:0, 16x8:1, 8x16:0, 8x16:1, skip) and prints "mvp=X,Y" per line.
// The second partition of 16x8 and 8x16 sees the first one carrying its own
// prediction on `ref`.
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <sstream>
#include <string>

#include "codec/h264_encoder/mv_pred.h"
#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

using namespace Qv264Enc;

bool ParseNeighbour(const std::string& text, SMVUnitXY* mv, int8_t* ref) {
  if (text == "-") {
    *mv = SMVUnitXY{0, 0};
    *ref = kRefNotAvailable;
    return true;
  }
  int x, y, r;
  if (sscanf(text.c_str(), "%d,%d,%d", &x, &y, &r) != 3)
    return false;
  *mv = SMVUnitXY{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  *ref = static_cast<int8_t>(r);
  return true;
}

bool Predict(const std::string& line, SMVUnitXY* out) {
  TagMVComponentUnit u;
  memset(&u, 0, sizeof(u));
  memset(u.iRefIndexCache, kRefNotAvailable, sizeof(u.iRefIndexCache));
  std::istringstream words(line);
  std::string word, part = "16x16";
  int ref = 0;
  auto put = [&](const std::string& value, std::initializer_list<int> cells) {
    SMVUnitXY mv;
    int8_t r;
    if (!ParseNeighbour(value, &mv, &r))
      return false;
    for (int c : cells) {
      u.sMotionVectorCache[c] = mv;
      u.iRefIndexCache[c] = r;
    }
    return true;
  };
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos)
      return false;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    bool ok = true;
    if (key == "left")
      ok = put(value, {6, 12, 18, 24});
    else if (key == "top")
      ok = put(value, {1, 2, 3, 4});
    else if (key == "topright")
      ok = put(value, {5});
    else if (key == "topleft")
      ok = put(value, {0});
    else if (key == "ref")
      ok = sscanf(value.c_str(), "%d", &ref) == 1;
    else if (key == "part")
      part = value;
    else
      ok = false;
    if (!ok)
      return false;
  }
  const int8_t r = static_cast<int8_t>(ref);
  TagMbCache cache;
  memset(&cache, 0, sizeof(cache));
  cache.sMvComponents = u;
  if (part == "16x16") {
    PredMv(&cache.sMvComponents, 0, 4, r, out);
  } else if (part == "16x8:0" || part == "16x8:1") {
    PredInter16x8Mv(&cache.sMvComponents, 0, r, out);
    if (part == "16x8:1") {
      UpdateP16x8Motion2Cache(&cache, 0, r, out);
      PredInter16x8Mv(&cache.sMvComponents, 8, r, out);
    }
  } else if (part == "8x16:0" || part == "8x16:1") {
    PredInter8x16Mv(&cache.sMvComponents, 0, r, out);
    if (part == "8x16:1") {
      UpdateP8x16Motion2Cache(&cache, 0, r, out);
      PredInter8x16Mv(&cache.sMvComponents, 4, r, out);
    }
  } else if (part == "skip") {
    PredSkipMv(&cache.sMvComponents, out);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunH264EncMvp(const std::vector<std::string>& args) {
  char buffer[1024];
  while (fgets(buffer, sizeof(buffer), stdin)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (line.empty())
      continue;
    SMVUnitXY mv;
    if (!Predict(line, &mv)) {
      fprintf(stderr, "h264enc-mvp: cannot read \"%s\"\n", line.c_str());
      return 1;
    }
    printf("mvp=%d,%d\n", mv.iMvX, mv.iMvY);
  }
  return 0;
}

}  // namespace kora_probe
