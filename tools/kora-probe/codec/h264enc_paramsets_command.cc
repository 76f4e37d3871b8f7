// h264enc-paramsets --out FILE [--writes N] [--reinit-at K:NAME=VALUE,...]
// [NAME=VALUE ...]: initialises an encoder, asks it for its parameter sets
// N times (applying new parameters through option 3 before write K),
// appends each output to FILE and prints per write
// "write=K nals=T,... sps_id=S,... pps_id=P,... bytes=B" with the
// identifiers as the bitstream carries them.
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "codec/h264_encoder/svc_encoder.h"
#include "tools/kora-probe/codec/codec_commands.h"
#include "tools/kora-probe/codec/h264enc_probe_util.h"

namespace kora_probe {

namespace {

using namespace Qv264Enc;

// The RBSP of one Annex B unit (start code and header dropped).
std::vector<uint8_t> Rbsp(const uint8_t* unit, int32_t len) {
  std::vector<uint8_t> rbsp;
  int zeros = 0;
  for (int32_t i = 5; i < len; ++i) {
    if (zeros == 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(unit[i]);
  }
  return rbsp;
}

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& d) : d_(d) {}
  uint32_t U(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      const size_t byte = pos_ / 8;
      v = v << 1 | (byte < d_.size() ? (d_[byte] >> (7 - pos_ % 8)) & 1 : 0);
    }
    return v;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (U(1) == 0 && zeros < 32)
      ++zeros;
    return (1u << zeros) - 1 + U(zeros);
  }

 private:
  const std::vector<uint8_t>& d_;
  size_t pos_ = 0;
};

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i)
    s += (i ? "," : "") + std::to_string(v[i]);
  return s.empty() ? "-" : s;
}

}  // namespace

int RunH264EncParamsets(const std::vector<std::string>& args) {
  std::string out_path;
  int writes = 1;
  std::map<int, std::vector<std::string>> reinit;
  std::vector<std::string> fields;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--out" || a == "--writes" || a == "--reinit-at") &&
        i + 1 >= args.size()) {
      fprintf(stderr, "h264enc-paramsets: %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--out") {
      out_path = args[++i];
    } else if (a == "--writes") {
      writes = atoi(args[++i].c_str());
      if (writes < 1 || writes > 10000) {
        fprintf(stderr, "h264enc-paramsets: bad --writes\n");
        return 2;
      }
    } else if (a == "--reinit-at") {
      const std::string& v = args[++i];
      const size_t colon = v.find(':');
      const int k = atoi(v.c_str());
      if (colon == std::string::npos || k < 1) {
        fprintf(stderr, "h264enc-paramsets: --reinit-at K:NAME=VALUE,...\n");
        return 2;
      }
      size_t start = colon + 1;
      while (start <= v.size()) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos)
          comma = v.size();
        reinit[k].push_back(v.substr(start, comma - start));
        start = comma + 1;
      }
    } else {
      fields.push_back(a);
    }
  }
  if (out_path.empty()) {
    fprintf(stderr, "h264enc-paramsets: --out FILE expected\n");
    return 2;
  }
  CQv264SVCEncoder* encoder = nullptr;
  if (Qv264CreateSVCEncoder(&encoder) != 0)
    return 1;
  TagEncParamExt param;
  encoder->GetDefaultParams(&param);
  int result = 1;
  FILE* out = nullptr;
  if (!ApplyEncParamArgs(fields, 0, &param)) {
    result = 2;
  } else if (encoder->InitializeExt(&param) != 0) {
    fprintf(stderr, "h264enc-paramsets: initialisation refused\n");
  } else if (!(out = fopen(out_path.c_str(), "ab"))) {
    fprintf(stderr, "h264enc-paramsets: cannot write %s\n", out_path.c_str());
  } else {
    result = 0;
    for (int k = 1; k <= writes && result == 0; ++k) {
      auto change = reinit.find(k);
      if (change != reinit.end()) {
        if (!ApplyEncParamArgs(change->second, 0, &param)) {
          result = 2;
          break;
        }
        if (encoder->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param) !=
            0) {
          fprintf(stderr, "h264enc-paramsets: option 3 refused\n");
          result = 1;
          break;
        }
      }
      SFrameBSInfo info = {};
      if (encoder->EncodeParameterSets(&info) != 0) {
        fprintf(stderr, "h264enc-paramsets: write %d failed\n", k);
        result = 1;
        break;
      }
      std::vector<int> types, sps_ids, pps_ids;
      int bytes = 0;
      for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        const uint8_t* p = layer.pBsBuf;
        for (int n = 0; n < layer.iNalCount; ++n) {
          const int32_t len = layer.pNalLengthInByte[n];
          fwrite(p, 1, len, out);
          const int type = p[4] & 0x1f;
          types.push_back(type);
          const std::vector<uint8_t> rbsp = Rbsp(p, len);
          Reader r(rbsp);
          if (type == 7 || type == 15) {
            r.U(24);
            sps_ids.push_back(static_cast<int>(r.Ue()));
          } else if (type == 8) {
            pps_ids.push_back(static_cast<int>(r.Ue()));
          }
          bytes += len;
          p += len;
        }
      }
      printf("write=%d nals=%s sps_id=%s pps_id=%s bytes=%d\n", k,
             Join(types).c_str(), Join(sps_ids).c_str(), Join(pps_ids).c_str(),
             bytes);
    }
    fclose(out);
  }
  Qv264DestroySVCEncoder(encoder);
  return result;
}

}  // namespace kora_probe
