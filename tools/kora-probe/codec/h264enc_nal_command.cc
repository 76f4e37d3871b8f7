// h264enc-nal TYPE REF_IDC [--ext IDR,DID,TID,DISCARDABLE]: reads a payload
// as hex on stdin and prints "hex=" the packed Annex B unit.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "codec/h264_encoder/nal_unit.h"
#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

using namespace Qv264Enc;

bool ParseInt(const std::string& s, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < lo || v > hi)
    return false;
  *out = static_cast<int>(v);
  return true;
}

int HexValue(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

int RunH264EncNal(const std::vector<std::string>& args) {
  int type = 0, ref_idc = 0;
  if (args.size() < 2 || !ParseInt(args[0], 0, 31, &type) ||
      !ParseInt(args[1], 0, 3, &ref_idc)) {
    fprintf(stderr, "h264enc-nal: TYPE (0-31) REF_IDC (0-3) expected\n");
    return 2;
  }
  TagNalUnitHeaderExt ext = {};
  for (size_t i = 2; i < args.size(); i += 2) {
    int idr, did, tid, disc;
    char tail;
    if (args[i] != "--ext" || i + 1 >= args.size() ||
        sscanf(args[i + 1].c_str(), "%d,%d,%d,%d%c", &idr, &did, &tid, &disc,
               &tail) != 4 ||
        idr < 0 || idr > 1 || did < 0 || did > 7 || tid < 0 || tid > 7 ||
        disc < 0 || disc > 1) {
      fprintf(stderr, "h264enc-nal: --ext IDR,DID,TID,DISCARDABLE expected\n");
      return 2;
    }
    ext.bIdrFlag = idr;
    ext.uiDependencyId = static_cast<uint8_t>(did);
    ext.uiTemporalId = static_cast<uint8_t>(tid);
    ext.bDiscardableFlag = disc;
  }
  std::vector<uint8_t> payload;
  int high = -1, c;
  while ((c = getchar()) != EOF) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
      continue;
    const int v = HexValue(c);
    if (v < 0) {
      fprintf(stderr, "h264enc-nal: payload is not hex\n");
      return 1;
    }
    if (high < 0) {
      high = v;
    } else {
      payload.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) {
    fprintf(stderr, "h264enc-nal: odd number of hex digits\n");
    return 1;
  }
  TagQvsNalRaw nal = {};
  nal.pRawData = payload.data();
  nal.iPayloadSize = static_cast<int32_t>(payload.size());
  nal.sNalExt.eNalUnitType = static_cast<EQvsNalUnitType>(type);
  nal.sNalExt.uiNalRefIdc = static_cast<uint8_t>(ref_idc);
  std::vector<uint8_t> out(payload.size() * 2 + 16);
  int32_t len = 0;
  const int32_t result = QvsEncodeNal(
      &nal, &ext, static_cast<int32_t>(out.size()), out.data(), &len);
  if (result != kNalEncodeOk) {
    fprintf(stderr, "h264enc-nal: packing failed (%d)\n", result);
    return 1;
  }
  std::string hex;
  char byte[3];
  for (int32_t i = 0; i < len; ++i) {
    snprintf(byte, sizeof(byte), "%02x", out[i]);
    hex += byte;
  }
  printf("hex=%s\n", hex.c_str());
  return 0;
}

}  // namespace kora_probe
