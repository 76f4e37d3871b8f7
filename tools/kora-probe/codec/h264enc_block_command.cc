// h264enc-block OP [--qp Q] [--intra 0|1] [--avail BITS]: runs one pixel
// kernel of the encoder on whitespace-separated integers read from
// standard input and prints "out=V,V,...".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

using namespace Qv264Enc;

std::vector<int> ReadInts() {
  std::vector<int> values;
  int v;
  while (scanf("%d", &v) == 1)
    values.push_back(v);
  return values;
}

template <typename T>
void Print(const T* values, int count) {
  printf("out=");
  for (int i = 0; i < count; ++i)
    printf(i ? ",%d" : "%d", static_cast<int>(values[i]));
  printf("\n");
}

std::vector<uint8_t> Bytes(const std::vector<int>& in,
                           size_t from,
                           size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(in[from + i]);
  return out;
}

bool ParseSize(const std::string& text, int* w, int* h) {
  return sscanf(text.c_str(), "%dx%d", w, h) == 2;
}

PSampleSadSatdCostFunc CostFor(bool satd, int w, int h) {
  TagQvsFuncPointerList table = {};
  QvsInitSampleSadFunc(&table, 0);
  const struct {
    int w, h, index;
  } kSizes[] = {{16, 16, BLOCK_16x16}, {16, 8, BLOCK_16x8}, {8, 16, BLOCK_8x16},
                {8, 8, BLOCK_8x8},     {4, 4, BLOCK_4x4},   {8, 4, BLOCK_8x4},
                {4, 8, BLOCK_4x8}};
  for (const auto& s : kSizes)
    if (s.w == w && s.h == h)
      return satd ? table.pfSatd[s.index] : table.pfSad[s.index];
  return nullptr;
}

// Neighbours (top-left, `top` samples, `left` samples) around an n x n
// block at (1, 1) of a 40-wide picture.
const uint8_t* PlaceNeighbours(const std::vector<int>& in,
                               int top,
                               int left,
                               uint8_t* picture) {
  const int stride = 40;
  uint8_t* block = picture + stride + 1;
  block[-stride - 1] = static_cast<uint8_t>(in[0]);
  for (int x = 0; x < top; ++x)
    block[-stride + x] = static_cast<uint8_t>(in[1 + x]);
  for (int y = 0; y < left; ++y)
    block[y * stride - 1] = static_cast<uint8_t>(in[1 + top + y]);
  return block;
}

}  // namespace

int RunH264EncBlock(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("h264enc-block");
  const std::string op = args[0];
  std::vector<std::string> positional;
  int qp = 26, intra = 1, avail = 15;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--qp" && i + 1 < args.size())
      qp = atoi(args[++i].c_str());
    else if (args[i] == "--intra" && i + 1 < args.size())
      intra = atoi(args[++i].c_str());
    else if (args[i] == "--avail" && i + 1 < args.size())
      avail = atoi(args[++i].c_str());
    else
      positional.push_back(args[i]);
  }
  if (qp < 0 || qp > 51)
    return UsageError("h264enc-block");
  const std::vector<int> in = ReadInts();
  auto need = [&](size_t n) {
    if (in.size() >= n)
      return true;
    fprintf(stderr, "h264enc-block %s: %zu integers needed, %zu read\n",
            op.c_str(), n, in.size());
    return false;
  };

  if (op == "idct4" || op == "idct8") {
    const int n = op == "idct4" ? 16 : 64;
    if (!need(2 * n))
      return 1;
    int16_t c[64];
    for (int i = 0; i < n; ++i)
      c[i] = static_cast<int16_t>(in[i]);
    const std::vector<uint8_t> pred = Bytes(in, n, n);
    uint8_t out[64];
    if (n == 16) {
      QvsDequant4x4_c(c, g_kuiDequantCoeff[qp]);
      Qv264IDctT4Rec_c(out, 4, pred.data(), 4, c);
    } else {
      QvsDequant8x8_c(c, g_kuiDequantCoeff8x8[qp % 6], qp);
      Qv264IDctT8Rec_c(out, 8, pred.data(), 8, c);
    }
    Print(out, n);
  } else if (op == "dc16") {
    if (!need(16))
      return 1;
    int16_t dc[16];
    for (int i = 0; i < 16; ++i)
      dc[i] = static_cast<int16_t>(in[i]);
    if (qp >= 12) {
      QvsDequantIHadamard4x4_c(
          dc, static_cast<uint16_t>(g_kuiDequantCoeff[qp][0] >> 2));
    } else {
      QvsIHadamard4x4Dc(dc);
      QvsDequantLumaDc4x4(dc, qp);
    }
    Print(dc, 16);
  } else if (op == "dct4" || op == "dct8") {
    const int n = op == "dct4" ? 4 : 8;
    if (!need(2 * n * n))
      return 1;
    const std::vector<uint8_t> src = Bytes(in, 0, n * n);
    const std::vector<uint8_t> pred = Bytes(in, n * n, n * n);
    int16_t c[64];
    (n == 4 ? Qv264DctT4_c : Qv264DctT8_c)(c, src.data(), n, pred.data(), n);
    Print(c, n * n);
  } else if (op == "quant4") {
    if (!need(16))
      return 1;
    int16_t c[16];
    for (int i = 0; i < 16; ++i)
      c[i] = static_cast<int16_t>(in[i]);
    Qv264Quant4x4_c(c, intra ? g_kiQuantIntraFF[qp] : g_kiQuantInterFF[qp],
                    g_kiQuantMF[qp]);
    Print(c, 16);
  } else if (op == "satd" || op == "sad" || op == "sa8d") {
    int w = 8, h = 8;
    if (op != "sa8d" &&
        (positional.empty() || !ParseSize(positional[0], &w, &h)))
      return UsageError("h264enc-block");
    PSampleSadSatdCostFunc cost =
        op == "sa8d" ? Qv264SampleSa8d8x8_c : CostFor(op == "satd", w, h);
    if (!cost)
      return UsageError("h264enc-block");
    if (!need(2 * w * h))
      return 1;
    const std::vector<uint8_t> a = Bytes(in, 0, w * h);
    const std::vector<uint8_t> b = Bytes(in, w * h, w * h);
    printf("out=%d\n", cost(a.data(), w, b.data(), w));
  } else if (op == "mc-luma" || op == "mc-chroma") {
    const bool luma = op == "mc-luma";
    if (positional.size() < 2)
      return UsageError("h264enc-block");
    const int dx = atoi(positional[0].c_str()),
              dy = atoi(positional[1].c_str());
    const int limit = luma ? 3 : 7;
    if (dx < 0 || dx > limit || dy < 0 || dy > limit)
      return UsageError("h264enc-block");
    const int side = luma ? 21 : 9;
    if (!need(side * side))
      return 1;
    const std::vector<uint8_t> patch = Bytes(in, 0, side * side);
    uint8_t out[256];
    if (luma)
      Qv264McLuma_c(patch.data() + 2 * side + 2, side, out, 16,
                    static_cast<int16_t>(dx), static_cast<int16_t>(dy), 16, 16);
    else
      Qv264McChroma_c(patch.data(), side, out, 8, static_cast<int16_t>(dx),
                      static_cast<int16_t>(dy), 8, 8);
    Print(out, luma ? 256 : 64);
  } else if (op == "pred4x4" || op == "pred8x8" || op == "pred16x16" ||
             op == "predchroma") {
    if (positional.empty())
      return UsageError("h264enc-block");
    const int mode = atoi(positional[0].c_str());
    int n, top, modes;
    if (op == "pred4x4") {
      n = 4, top = 8, modes = 14;
    } else if (op == "pred8x8") {
      n = 8, top = 16, modes = 12;
    } else if (op == "pred16x16") {
      n = 16, top = 16, modes = 7;
    } else {
      n = 8, top = 8, modes = 7;
    }
    if (mode < 0 || mode >= modes)
      return UsageError("h264enc-block");
    if (!need(1 + top + n))
      return 1;
    uint8_t picture[40 * 40] = {};
    const uint8_t* block = PlaceNeighbours(in, top, n, picture);
    uint8_t out[256];
    if (op == "pred8x8") {
      uint8_t edge[33];
      QvsPredict8x8Filter_c(block, edge, avail, 40);
      g_kpfI8x8Pred[mode](out, edge, 0);
    } else if (op == "pred4x4") {
      g_kpfI4x4Pred[mode](out, block, 40);
    } else if (op == "pred16x16") {
      g_kpfI16x16Pred[mode](out, block, 40);
    } else {
      g_kpfChromaPred[mode](out, block, 40);
    }
    Print(out, n * n);
  } else {
    return UsageError("h264enc-block");
  }
  return 0;
}

}  // namespace kora_probe
