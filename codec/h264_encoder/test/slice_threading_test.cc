#include "codec/h264_encoder/slice_threading.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/h264_encoder/common/cpu_info.h"
#include "codec/h264_encoder/common/qvs_thread_pool.h"
#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "codec/h264_encoder/task_manage.h"
#include "codec/h264_encoder/test/bit_reader.h"
#include "codec/h264_encoder/test/ffmpeg_decode.h"
#include "codec/h264_encoder/test/thread_count.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

using testing_decode::ReadFileBytes;

// A sanitizer starts a helper thread of its own with the first thread a
// process makes; one is made before any test counts the process's threads.
[[maybe_unused]] const bool g_first_thread_made = [] {
  std::thread([] {}).join();
  return true;
}();

struct EncodeSetup {
  int threads = 1;
  int slices = 4;
  int deblocking = 2;
  bool load_balancing = false;
  int rc_mode = RC_MODE_OFF;
  int complexity = LOW_COMPLEXITY;
  int width = 320;
  int height = 192;
  int frames = 8;
  const char* dump = nullptr;
  // Size-limited slices of this many bytes instead of fixed ones.
  int size_limit = 0;
  int qp = 30;
  bool cabac = false;
  // Fills picture n; FillPicture when null.
  void (*fill)(std::vector<uint8_t>* planes, int w, int h, int n) = nullptr;
  // The trace level; debug also records which thread started each slice.
  int trace_level = Qv264Common::kQv264LogWarning;
  // When set, the intra period of each picture (set before it is given),
  // instead of 4.
  std::vector<int> intra_periods;
};

// A slice task's start: its slice and the thread it ran on.
struct SliceStart {
  int slice;
  std::thread::id thread;
};

// One slice NAL unit: its size (start code included) and first macroblock.
struct SliceNal {
  int bytes;
  int first_mb;
};

struct Result {
  int init = -1;
  std::vector<uint8_t> stream;
  std::vector<int> slices_per_frame;
  std::vector<std::vector<SliceNal>> slice_nals;
  std::vector<std::string> warnings;
  std::vector<SliceStart> slice_starts;
};

// A moving picture with texture, so that slices differ in cost and P
// pictures search.
void FillPicture(std::vector<uint8_t>* planes, int w, int h, int n) {
  uint8_t* y = planes->data();
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const int x = c + 3 * n, yy = r + n;
      y[r * w + c] = static_cast<uint8_t>(((x * 7) ^ (yy * 5)) +
                                          ((x / 16 + yy / 16) % 2) * 60 +
                                          (r > h / 2 ? (x * yy) % 31 : 0));
    }
  }
  uint8_t* u = y + w * h;
  for (int i = 0; i < w * h / 2; ++i)
    u[i] = static_cast<uint8_t>(128 + ((i + n * 5) % 40) - 20);
}

// Slice tasks log from their threads at once.
void OnWarning(void* context, int level, const char* text) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  auto* result = static_cast<Result*>(context);
  if (level <= Qv264Common::kQv264LogWarning)
    result->warnings.push_back(text);
  int slice = 0;
  if (const char* start = strstr(text, "InitTask for m_iSliceIdx "))
    if (sscanf(start, "InitTask for m_iSliceIdx %d", &slice) == 1)
      result->slice_starts.push_back({slice, std::this_thread::get_id()});
}

// Runs one encoder over `s.frames` pictures; the whole stream.
Result Encode(const EncodeSetup& s) {
  Result result;
  CQv264SVCEncoder* encoder = nullptr;
  Qv264CreateSVCEncoder(&encoder);
  int level = s.trace_level;
  Qv264Common::Qv264TraceCallback callback = &OnWarning;
  void* context = &result;
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK, &callback);
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT, &context);
  TagEncParamExt param;
  encoder->GetDefaultParams(&param);
  param.iPicWidth = s.width;
  param.iPicHeight = s.height;
  param.fMaxFrameRate = 30;
  param.iTargetBitrate = 600000;
  param.iRCMode = static_cast<RC_MODES>(s.rc_mode);
  param.iComplexityMode = static_cast<EComplexityMode>(s.complexity);
  param.iEntropyCodingModeFlag = s.cabac ? 1 : 0;
  param.uiIntraPeriod = s.intra_periods.empty() ? 4 : s.intra_periods[0];
  param.bEnableSceneChangeDetect = false;
  param.iMultipleThreadIdc = static_cast<uint16_t>(s.threads);
  param.bSliceLoadBalancing = s.load_balancing;
  param.iLoopFilterDisableIdc = s.deblocking;
  param.bEnableDumpRec = s.dump != nullptr;
  SSpatialLayerConfig& layer = param.sSpatialLayers[0];
  layer.iVideoWidth = s.width;
  layer.iVideoHeight = s.height;
  layer.fFrameRate = 30;
  layer.iSpatialBitrate = param.iTargetBitrate;
  layer.iDLayerQp = s.qp;
  layer.sSliceArgument.uiSliceMode =
      s.slices > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
  layer.sSliceArgument.uiSliceNum = static_cast<uint32_t>(s.slices);
  if (s.size_limit > 0) {
    layer.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
    layer.sSliceArgument.uiSliceSizeConstraint =
        static_cast<uint32_t>(s.size_limit);
  }
  result.init = encoder->InitializeExt(&param);
  if (result.init != 0) {
    Qv264DestroySVCEncoder(encoder);
    return result;
  }
  if (s.dump) {
    SLayerDumpFile dump = {0, s.dump};
    encoder->SetOption(ENCODER_OPTION_DUMP_LAYER_FILE, &dump);
  }
  std::vector<uint8_t> planes(s.width * s.height * 3 / 2);
  for (int n = 0; n < s.frames; ++n) {
    if (n < static_cast<int>(s.intra_periods.size())) {
      int period = s.intra_periods[n];
      encoder->SetOption(ENCODER_OPTION_IDR_INTERVAL, &period);
    }
    (s.fill ? s.fill : FillPicture)(&planes, s.width, s.height, n);
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = s.width;
    pic.iPicHeight = s.height;
    pic.iStride[0] = s.width;
    pic.iStride[1] = pic.iStride[2] = s.width / 2;
    pic.pData[0] = planes.data();
    pic.pData[1] = pic.pData[0] + s.width * s.height;
    pic.pData[2] = pic.pData[1] + s.width * s.height / 4;
    pic.uiTimeStamp = 33 * n;
    SFrameBSInfo info;
    memset(&info, 0, sizeof(info));
    if (encoder->EncodeFrame(&pic, &info) != 0) {
      result.init = -2;
      break;
    }
    int slices = 0;
    std::vector<SliceNal> nals;
    for (int i = 0; i < info.iLayerNum; ++i) {
      const SLayerBSInfo& l = info.sLayerInfo[i];
      int bytes = 0;
      for (int k = 0; k < l.iNalCount; ++k) {
        bytes += l.pNalLengthInByte[k];
        const uint8_t* nal = l.pBsBuf + bytes - l.pNalLengthInByte[k];
        const uint8_t type = nal[4] & 31;
        if (type != 1 && type != 5)
          continue;
        ++slices;
        // first_mb_in_slice leads the header; its first bytes hold no
        // emulation prevention.
        const std::vector<uint8_t> head(
            nal + 5, nal + std::max(5, std::min(l.pNalLengthInByte[k], 12)));
        TestBitReader reader(head);
        nals.push_back({l.pNalLengthInByte[k], static_cast<int>(reader.Ue())});
      }
      result.stream.insert(result.stream.end(), l.pBsBuf, l.pBsBuf + bytes);
    }
    result.slices_per_frame.push_back(slices);
    result.slice_nals.push_back(nals);
  }
  encoder->Uninitialize();
  Qv264DestroySVCEncoder(encoder);
  return result;
}

// The rows the analysis bands start at: each slice's first macroblock
// row, a slice starting inside a row at the nearest row start, at most as
// many as asked.
TEST(SliceThreadingTest, SliceFirstRowsAreTheNearestRowStarts) {
  struct Case {
    std::vector<int32_t> first_mbs;
    int32_t max;
    std::vector<int32_t> rows;
  };
  const Case kCases[] = {
      {{0, 800, 2240, 2880}, 8, {0, 10, 28, 36}},
      {{0, 39, 40, 121}, 8, {0, 0, 1, 2}},
      {{5, 800}, 8, {0, 10}},
      {{0, 800, 2240, 2880}, 2, {0, 10}},
      {{0}, 8, {0}},
  };
  for (const Case& c : kCases) {
    TagDqLayer layer = {};
    std::vector<int32_t> first = c.first_mbs;
    layer.iMbWidth = 80;
    layer.pFirstMbIdxOfSlice = first.data();
    layer.iMaxSliceNum = static_cast<int32_t>(first.size());
    layer.sSliceEncCtx.iSliceNumInFrame = layer.iMaxSliceNum;
    std::vector<int32_t> rows(c.max, -1);
    rows.resize(SliceFirstMbRows(&layer, rows.data(), c.max));
    EXPECT_EQ(rows, c.rows) << c.first_mbs.size() << " slices, " << c.max;
  }
}

TEST(SliceThreadingTest, FixedSlicesGiveTheSameBytesOnOneToFourThreads) {
  struct Case {
    int deblocking;
    int rc_mode;
    int complexity;
  } const kCases[] = {
      {2, RC_MODE_OFF, LOW_COMPLEXITY},
      {1, RC_MODE_OFF, LOW_COMPLEXITY},
      {2, RC_MODE_BITRATE, LOW_COMPLEXITY},
      {2, RC_MODE_OFF, MEDIUM_COMPLEXITY},
  };
  for (const auto& c : kCases) {
    EncodeSetup s;
    s.deblocking = c.deblocking;
    s.rc_mode = c.rc_mode;
    s.complexity = c.complexity;
    const Result one = Encode(s);
    ASSERT_EQ(one.init, 0);
    EXPECT_EQ(one.slices_per_frame, std::vector<int>(s.frames, 4));
    for (int threads : {2, 3, 4}) {
      s.threads = threads;
      const Result many = Encode(s);
      ASSERT_EQ(many.init, 0) << threads;
      EXPECT_TRUE(many.stream == one.stream)
          << "threads " << threads << " deblocking " << c.deblocking << " rc "
          << c.rc_mode << " complexity " << c.complexity;
    }
  }
}

// The padding the slice tasks and the frame thread write between them is
// the whole-picture expansion's, whether the slices cut rows in the
// middle (as balanced slices do) or hold them whole, in whatever order
// the tasks end.
TEST(SliceThreadingTest, PaddingSharedWithTheTasksIsThePictureExpansion) {
  constexpr int kMbW = 5, kMbH = 4, kMbs = kMbW * kMbH;
  struct Case {
    const char* name;
    int firsts[4];  // first macroblock of each of the four slices
    int order[4];   // the order the tasks end in
  } const kCases[] = {
      {"whole rows", {0, 5, 10, 15}, {0, 1, 2, 3}},
      {"cut rows", {0, 7, 8, 13}, {3, 1, 0, 2}},
      {"first and last rows cut", {0, 3, 11, 18}, {2, 3, 1, 0}},
  };
  for (const Case& c : kCases) {
    std::vector<uint16_t> map(kMbs);
    for (int s = 0; s < 4; ++s) {
      const int end = s < 3 ? c.firsts[s + 1] : kMbs;
      for (int i = c.firsts[s]; i < end; ++i)
        map[i] = static_cast<uint16_t>(s);
    }
    TagDqLayer layer = {};
    layer.iMbWidth = kMbW;
    layer.iMbHeight = kMbH;
    layer.sSliceEncCtx.iMbNumInFrame = kMbs;
    layer.sSliceEncCtx.pOverallMbMap = map.data();
    TagDqLayer* layers[1] = {&layer};
    // Two pictures with the same samples and junk in the padding: one
    // padded by the tasks and the frame thread, one by the expansion.
    struct Planes {
      std::vector<uint8_t> data[3];
      TagPicture pic = {};
    } shared, whole;
    for (Planes* planes : {&shared, &whole}) {
      for (int p = 0; p < 3; ++p) {
        const int pad = p ? kPaddingChroma : kPaddingLuma;
        const int w = (kMbW * 16) >> (p ? 1 : 0), h = (kMbH * 16) >> (p ? 1 : 0);
        const int stride = w + 2 * pad;
        planes->data[p].assign(stride * (h + 2 * pad), 0);
        for (size_t i = 0; i < planes->data[p].size(); ++i) {
          planes->data[p][i] =
              static_cast<uint8_t>(planes == &shared ? i * 13 : i * 7 + 1);
        }
        planes->pic.pData[p] = planes->data[p].data() + pad * stride + pad;
        planes->pic.iLineSize[p] = stride;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            planes->pic.pData[p][y * stride + x] =
                static_cast<uint8_t>((x * 5 + y * 11 + p * 3) ^ (x * y));
          }
        }
      }
      planes->pic.iMbWidth = kMbW;
      planes->pic.iMbHeight = kMbH;
    }
    TagQvsFuncPointerList table = {};
    table.pfExpandLumaPicture = ExpandPictureLuma_c;
    table.pfExpandChromaPicture[0] = table.pfExpandChromaPicture[1] =
        ExpandPictureChroma_c;
    TagQvsEncCtx ctx;
    memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
    ctx.ppDqLayerList = layers;
    ctx.pFuncList = &table;
    SSliceThreading smt;
    smt.sFrame.pRec = &shared.pic;
    smt.bExpandInTasks = true;
    ctx.pSliceThreading = &smt;
    for (int s : c.order)
      ExpandSliceRowsInTask(&ctx, s);
    ExpandRecAfterTasks(&ctx, &shared.pic);
    EXPECT_FALSE(smt.bExpandInTasks) << c.name;
    // Without the tasks' padding the frame thread expands it all.
    ExpandRecAfterTasks(&ctx, &whole.pic);
    for (int p = 0; p < 3; ++p)
      EXPECT_TRUE(shared.data[p] == whole.data[p]) << c.name << " plane " << p;
  }
}

TEST(SliceThreadingTest, FiveSlicesOnFourThreadsAllComplete) {
  EncodeSetup s;
  s.slices = 5;
  const Result one = Encode(s);
  s.threads = 4;
  const Result four = Encode(s);
  ASSERT_EQ(four.init, 0);
  EXPECT_EQ(four.slices_per_frame, std::vector<int>(s.frames, 5));
  EXPECT_TRUE(four.stream == one.stream);
}

// Slices that fit the threads: the encoder's calling thread codes the
// first itself instead of waiting for a worker to wake up for it; more
// slices than threads: it codes none, so that no more threads work at
// once than the encoder was given. The bytes are the same either way.
TEST(SliceThreadingTest, TheCallingThreadCodesTheFirstSliceWhenTheSlicesFit) {
  struct Case {
    int threads;
    int slices;
    bool caller_codes_first;
  };
  static constexpr Case kCases[] = {
      {4, 4, true}, {4, 2, true}, {2, 2, true}, {2, 4, false}, {4, 5, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.slices
                                    << " slices");
    EncodeSetup s;
    s.slices = c.slices;
    s.frames = 4;
    const Result one = Encode(s);
    s.threads = c.threads;
    s.trace_level = Qv264Common::kQv264LogDebug;
    const Result many = Encode(s);
    ASSERT_EQ(many.init, 0);
    EXPECT_TRUE(many.stream == one.stream);
    // Every slice of every picture started once; the first only here.
    ASSERT_EQ(many.slice_starts.size(),
              static_cast<size_t>(c.slices * s.frames));
    std::vector<int> starts(c.slices, 0);
    for (const SliceStart& start : many.slice_starts) {
      ASSERT_GE(start.slice, 0);
      ASSERT_LT(start.slice, c.slices);
      ++starts[start.slice];
      const bool here = start.thread == std::this_thread::get_id();
      EXPECT_EQ(here, c.caller_codes_first && start.slice == 0)
          << "slice " << start.slice;
    }
    EXPECT_EQ(starts, std::vector<int>(c.slices, s.frames));
  }
}

TEST(SliceThreadingTest, EncodersAtOnceShareThePoolAndKeepTheirOutput) {
  const int before = Qv264Common::ThreadCountOfProcess();
  EncodeSetup s;
  s.threads = 4;
  const Result solo = Encode(s);
  ASSERT_EQ(solo.init, 0);
  std::vector<Result> results(3);
  std::vector<std::thread> runs;
  for (auto& r : results)
    runs.emplace_back([&r, s] { r = Encode(s); });
  for (auto& run : runs)
    run.join();
  for (const auto& r : results) {
    ASSERT_EQ(r.init, 0);
    EXPECT_TRUE(r.stream == solo.stream);
  }
  // No worker outlives the encoders.
  EXPECT_EQ(Qv264Common::ThreadCountOfProcess(), before);
  EXPECT_EQ(Qv264Common::CQvsThreadPool::ReferenceCountForTesting(), 0);
}

TEST(SliceThreadingTest, ASecondEncoderWithAnotherThreadNumberSharesThePool) {
  const int before = Qv264Common::ThreadCountOfProcess();
  CQv264SVCEncoder* first = nullptr;
  Qv264CreateSVCEncoder(&first);
  TagEncParamExt param;
  first->GetDefaultParams(&param);
  param.iPicWidth = 320;
  param.iPicHeight = 192;
  param.iMultipleThreadIdc = 2;
  param.fMaxFrameRate = 30;
  param.iTargetBitrate = 600000;
  param.sSpatialLayers[0].fFrameRate = 30;
  param.sSpatialLayers[0].iSpatialBitrate = 600000;
  param.sSpatialLayers[0].iVideoWidth = 320;
  param.sSpatialLayers[0].iVideoHeight = 192;
  param.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  param.sSpatialLayers[0].sSliceArgument.uiSliceNum = 4;
  ASSERT_EQ(first->InitializeExt(&param), 0);
  // Two workers and the pool's thread.
  EXPECT_EQ(Qv264Common::ThreadCountOfProcess(), before + 3);
  EncodeSetup s;
  s.threads = 4;
  const Result second = Encode(s);
  ASSERT_EQ(second.init, 0);
  bool warned = false;
  for (const auto& w : second.warnings) {
    warned = warned || w.find(
                           "Set Thread Num to 4 did not succeed, current "
                           "thread num in use: 2") != std::string::npos;
  }
  EXPECT_TRUE(warned);
  s.threads = 1;
  EXPECT_TRUE(Encode(s).stream == second.stream);
  EXPECT_EQ(Qv264Common::ThreadCountOfProcess(), before + 3);
  first->Uninitialize();
  Qv264DestroySVCEncoder(first);
  EXPECT_EQ(Qv264Common::ThreadCountOfProcess(), before);
}

TEST(SliceThreadingTest, ThreadCountsOutsideOneToFourAreClamped) {
  const int before = Qv264Common::ThreadCountOfProcess();
  struct Case {
    int requested;
    int cores;
    int threads;
  } const kCases[] = {{8, 16, 4}, {0, 2, 2}, {0, 1, 1}, {0, 12, 4}};
  for (const auto& c : kCases) {
    Qv264Common::Qv264SetLogicalProcessCountForTesting(c.cores);
    CQv264SVCEncoder* encoder = nullptr;
    Qv264CreateSVCEncoder(&encoder);
    TagEncParamExt param;
    encoder->GetDefaultParams(&param);
    param.iPicWidth = 320;
    param.iPicHeight = 192;
    param.fMaxFrameRate = 30;
    param.iTargetBitrate = 600000;
    param.iMultipleThreadIdc = static_cast<uint16_t>(c.requested);
    SSpatialLayerConfig& layer = param.sSpatialLayers[0];
    layer.iVideoWidth = 320;
    layer.iVideoHeight = 192;
    layer.fFrameRate = 30;
    layer.iSpatialBitrate = 600000;
    layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    layer.sSliceArgument.uiSliceNum = 4;
    ASSERT_EQ(encoder->InitializeExt(&param), 0) << c.requested;
    EXPECT_EQ(encoder->encoder_context()->pSvcParam->iMultipleThreadIdc,
              c.threads)
        << c.requested << " " << c.cores;
    // The workers and the pool's own thread, none with one thread.
    EXPECT_EQ(Qv264Common::ThreadCountOfProcess(),
              before + (c.threads > 1 ? c.threads + 1 : 0))
        << c.requested << " " << c.cores;
    Qv264DestroySVCEncoder(encoder);
  }
  Qv264Common::Qv264SetLogicalProcessCountForTesting(0);
  EXPECT_EQ(Qv264Common::ThreadCountOfProcess(), before);
}

TEST(SliceThreadingTest, AWorkerThatCannotStartFailsInitialisation) {
  const int before = Qv264Common::ThreadCountOfProcess();
  EncodeSetup s;
  s.threads = 4;
  Qv264Common::Qv264FailThreadCreateAfterForTesting(2);
  const Result failed = Encode(s);
  Qv264Common::Qv264FailThreadCreateAfterForTesting(-1);
  EXPECT_NE(failed.init, 0);
  EXPECT_EQ(Qv264Common::ThreadCountOfProcess(), before);
  EXPECT_EQ(Qv264Common::CQvsThreadPool::ReferenceCountForTesting(), 0);
  // The next encoder starts its pool as usual.
  EXPECT_EQ(Encode(s).init, 0);
}

// Writes the stream into `dir` and checks ffmpeg's decode of it against
// the reconstruction dump `s.dump`; both files are removed afterwards.
void ExpectDecodeIsTheDump(const std::string& dir,
                           const EncodeSetup& s,
                           const Result& r,
                           const char* what) {
  const std::string stream = dir + "/out.264";
  FILE* f = fopen(stream.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(r.stream.data(), 1, r.stream.size(), f);
  fclose(f);
  const auto dumped = ReadFileBytes(s.dump);
  EXPECT_EQ(dumped.size(),
            static_cast<size_t>(s.frames * s.width * s.height * 3 / 2))
      << what;
  EXPECT_TRUE(testing_decode::DecodesToDump(stream, dumped)) << what;
  unlink(s.dump);
  unlink(stream.c_str());
}

TEST(SliceThreadingTest, FfmpegDecodesFourThreadSlicesToTheReconstruction) {
  if (access("/usr/bin/ffmpeg", X_OK) != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  char dir[] = "/tmp/slice_threading_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string rec = std::string(dir) + "/rec.yuv";
  struct Case {
    const char* what;
    bool balancing;
    int size_limit;
    int qp;
    bool cabac;
    int deblocking;
  } const kCases[] = {
      // Deblocking 0 is filtered within each slice on four threads.
      {"fixed slices", false, 0, 30, false, 0},
      {"load balancing", true, 0, 30, false, 0},
      {"size-limited", false, 1200, 12, false, 0},
      {"size-limited, CABAC", false, 1200, 12, true, 0},
      {"size-limited below one macroblock", false, 401, 0, false, 0},
  };
  for (const auto& c : kCases) {
    EncodeSetup s;
    s.threads = 4;
    s.deblocking = c.deblocking;
    s.load_balancing = c.balancing;
    s.size_limit = c.size_limit;
    s.qp = c.qp;
    s.cabac = c.cabac;
    s.dump = rec.c_str();
    const Result r = Encode(s);
    ASSERT_EQ(r.init, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectDecodeIsTheDump(dir, s, r, c.what));
  }
  rmdir(dir);
}

// Full-range noise that differs from picture to picture.
void FillNoise(std::vector<uint8_t>* planes, int n, size_t from) {
  uint32_t state = 0x9e3779b9u * static_cast<uint32_t>(n + 1);
  for (size_t i = from; i < planes->size(); ++i) {
    state = state * 1664525u + 1013904223u;
    (*planes)[i] = static_cast<uint8_t>(state >> 24);
  }
}

// Flat pictures with noise in the bottom rows of luma, so that balancing
// hands the flat, fast slices most of the picture; then noise everywhere.
void FillFlatThenNoise(std::vector<uint8_t>* planes, int w, int h, int n) {
  if (n >= 4) {
    FillNoise(planes, n, 0);
    return;
  }
  std::fill(planes->begin(), planes->end(), static_cast<uint8_t>(128));
  std::vector<uint8_t> noise(static_cast<size_t>(w * h / 8));
  FillNoise(&noise, n, 0);
  std::copy(noise.begin(), noise.end(),
            planes->begin() + static_cast<ptrdiff_t>(w * (h - h / 8)));
}

// Noise in the bottom half of luma: at QP 0 a macroblock there takes far
// more than a size-limited slice's budget.
void FillHalfNoise(std::vector<uint8_t>* planes, int w, int h, int n) {
  std::fill(planes->begin(), planes->end(), static_cast<uint8_t>(128));
  std::vector<uint8_t> noise(static_cast<size_t>(w * h / 2));
  FillNoise(&noise, n, 0);
  std::copy(noise.begin(), noise.end(),
            planes->begin() + static_cast<ptrdiff_t>(w * h / 2));
}

TEST(SliceThreadingTest, IncompressiblePicturesOnFourThreadsAreDecodable) {
  if (access("/usr/bin/ffmpeg", X_OK) != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  char dir[] = "/tmp/slice_threading_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string rec = std::string(dir) + "/rec.yuv";
  struct Case {
    const char* what;
    bool balancing;
    int rc_mode;
    int size_limit;
    int qp;
    bool cabac;
    void (*fill)(std::vector<uint8_t>*, int, int, int);
  } const kCases[] = {
      // Balancing gives a flat region a large slice; the next picture is
      // noise there.
      {"balancing, fixed QP", true, RC_MODE_OFF, 0, 20, false,
       FillFlatThenNoise},
      {"balancing, fixed QP, CABAC", true, RC_MODE_OFF, 0, 20, true,
       FillFlatThenNoise},
      {"balancing, quality RC", true, RC_MODE_QUALITY, 0, 0, false,
       FillFlatThenNoise},
      {"balancing, quality RC, CABAC", true, RC_MODE_QUALITY, 0, 0, true,
       FillFlatThenNoise},
      {"size-limited 401", false, RC_MODE_OFF, 401, 0, false, FillHalfNoise},
      {"size-limited 401, CABAC", false, RC_MODE_OFF, 401, 0, true,
       FillHalfNoise},
      {"size-limited 1200", false, RC_MODE_OFF, 1200, 0, false, FillHalfNoise},
      {"size-limited 1200, CABAC", false, RC_MODE_OFF, 1200, 0, true,
       FillHalfNoise},
  };
  for (const auto& c : kCases) {
    EncodeSetup s;
    s.threads = 4;
    s.deblocking = 1;
    s.load_balancing = c.balancing;
    s.rc_mode = c.rc_mode;
    s.size_limit = c.size_limit;
    s.qp = c.qp;
    s.cabac = c.cabac;
    s.fill = c.fill;
    s.frames = 7;
    s.dump = rec.c_str();
    const Result r = Encode(s);
    ASSERT_EQ(r.init, 0) << c.what << ": picture " << r.slices_per_frame.size()
                         << " failed";
    ASSERT_NO_FATAL_FAILURE(ExpectDecodeIsTheDump(dir, s, r, c.what));
  }
  rmdir(dir);
}

// Slices per partition of each picture: a partition is a quarter of the
// picture's macroblocks, and a slice belongs to the one it starts in.
std::vector<std::vector<int>> SlicesPerPartition(const Result& r,
                                                 int total_mbs) {
  std::vector<std::vector<int>> counts;
  for (const auto& nals : r.slice_nals) {
    std::vector<int> per(4, 0);
    for (const SliceNal& nal : nals)
      ++per[std::min(3, nal.first_mb / (total_mbs / 4))];
    counts.push_back(per);
  }
  return counts;
}

TEST(SliceThreadingTest, SizeLimitedSlicesAreCutByEachOfFourThreads) {
  struct Case {
    const char* what;
    int threads;
    int size_limit;
    int qp;
    bool cabac;
  } const kCases[] = {
      {"1,200 bytes", 4, 1200, 12, false},
      {"1,200 bytes, CABAC", 4, 1200, 12, true},
      // Validation's smallest budget at QP 0: most macroblocks are larger.
      {"below one macroblock", 4, 401, 0, false},
      {"below one macroblock, one thread", 1, 401, 0, false},
  };
  for (const auto& c : kCases) {
    EncodeSetup s;
    s.threads = c.threads;
    s.frames = 3;
    s.size_limit = c.size_limit;
    s.qp = c.qp;
    s.cabac = c.cabac;
    const Result r = Encode(s);
    ASSERT_EQ(r.init, 0) << c.what;
    const int total = (s.width / 16) * (s.height / 16);
    ASSERT_EQ(r.slice_nals.size(), static_cast<size_t>(s.frames));
    for (size_t n = 0; n < r.slice_nals.size(); ++n) {
      const auto& nals = r.slice_nals[n];
      ASSERT_FALSE(nals.empty());
      EXPECT_EQ(nals[0].first_mb, 0) << c.what << " picture " << n;
      for (size_t k = 0; k < nals.size(); ++k) {
        const int end = k + 1 < nals.size() ? nals[k + 1].first_mb : total;
        // Raster order of first macroblocks, every macroblock in a slice.
        ASSERT_GT(end, nals[k].first_mb) << c.what << " " << n << " " << k;
        if (end - nals[k].first_mb > 1) {
          EXPECT_LE(nals[k].bytes, c.size_limit)
              << c.what << " picture " << n << " slice " << k;
        }
      }
      // No slice runs from one thread's quarter into the next.
      for (int p = 1; p < c.threads; ++p) {
        EXPECT_TRUE(std::any_of(
            nals.begin(), nals.end(),
            [&](const SliceNal& nal) { return nal.first_mb == p * total / 4; }))
            << c.what << " picture " << n << " partition " << p;
      }
    }
    // Each thread cut more slices than the nine slots it starts with.
    const auto per_partition = SlicesPerPartition(r, total);
    for (int count : per_partition[0]) {
      if (c.threads == 4) {
        EXPECT_GT(count, 9) << c.what;
      }
    }
    const Result again = Encode(s);
    EXPECT_TRUE(again.stream == r.stream) << c.what;
  }
}

TEST(SliceThreadingTest, APictureTooSmallToShareIsCodedByOneOfFourThreads) {
  // Six macroblocks: fewer than two per thread, so one partition.
  EncodeSetup s;
  s.threads = 4;
  s.frames = 3;
  s.width = 48;
  s.height = 32;
  s.size_limit = 401;
  s.qp = 0;
  const Result r = Encode(s);
  ASSERT_EQ(r.init, 0);
  for (const auto& nals : r.slice_nals) {
    ASSERT_FALSE(nals.empty());
    EXPECT_EQ(nals[0].first_mb, 0);
    for (size_t k = 1; k < nals.size(); ++k)
      EXPECT_GT(nals[k].first_mb, nals[k - 1].first_mb);
    EXPECT_LT(nals.back().first_mb, 6);
  }
}

// Four threads write the dump while their slices are coded; it is the one
// thread's dump (same bytes, same reconstruction), cropped pictures too.
TEST(SliceThreadingTest, FourThreadDumpIsTheOneThreadDump) {
  char dir[] = "/tmp/slice_threading_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string one = std::string(dir) + "/one.yuv";
  const std::string four = std::string(dir) + "/four.yuv";
  const struct {
    int slices, deblocking, height;
  } kCases[] = {
      {4, 2, 192},
      // 184 rows are coded as 192 and cropped back.
      {4, 2, 184},
      {3, 1, 184},
  };
  for (const auto& c : kCases) {
    EncodeSetup s;
    s.slices = c.slices;
    s.deblocking = c.deblocking;
    s.height = c.height;
    s.dump = one.c_str();
    ASSERT_EQ(Encode(s).init, 0);
    s.threads = 4;
    s.dump = four.c_str();
    ASSERT_EQ(Encode(s).init, 0);
    const auto a = ReadFileBytes(one), b = ReadFileBytes(four);
    EXPECT_EQ(b.size(),
              static_cast<size_t>(s.frames * s.width * s.height * 3 / 2))
        << c.height;
    EXPECT_TRUE(a == b) << c.slices << " slices, height " << c.height;
    unlink(one.c_str());
    unlink(four.c_str());
  }
  rmdir(dir);
}

// While every picture is an IDR, a reconstruction's loop filter and
// padding wait until a picture may predict from it. Whatever the intra
// period does, the stream is the one coded with the dump on (which filters
// every reference at once), and ffmpeg decodes it to that dump.
TEST(AllIntraStreamTest, AReferenceIsFilteredOnceAPictureMayPredictFromIt) {
  char dir[] = "/tmp/all_intra_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string rec = std::string(dir) + "/rec.yuv";
  const std::string out = std::string(dir) + "/out.264";
  struct Case {
    const char* name;
    std::vector<int> periods;
    int threads;
    bool cabac;
  };
  const Case kCases[] = {
      {"all intra, then P pictures", {1, 1, 1, 30, 30, 30}, 1, false},
      {"back and forth", {1, 30, 1, 1, 30, 30, 1, 30}, 1, false},
      {"four threads and slices", {1, 1, 30, 30, 1, 30}, 4, false},
      {"CABAC", {1, 1, 30, 30}, 1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EncodeSetup s;
    s.threads = c.threads;
    s.slices = c.threads > 1 ? 4 : 1;
    s.deblocking = 0;
    s.cabac = c.cabac;
    s.frames = static_cast<int>(c.periods.size());
    s.intra_periods = c.periods;
    const Result waiting = Encode(s);
    ASSERT_EQ(waiting.init, 0);
    s.dump = rec.c_str();
    const Result dumped = Encode(s);
    ASSERT_EQ(dumped.init, 0);
    EXPECT_TRUE(waiting.stream == dumped.stream);
    if (access("/usr/bin/ffmpeg", X_OK) == 0) {
      FILE* f = fopen(out.c_str(), "wb");
      ASSERT_TRUE(f);
      fwrite(waiting.stream.data(), 1, waiting.stream.size(), f);
      fclose(f);
      EXPECT_TRUE(testing_decode::DecodesToDump(out, ReadFileBytes(rec)));
    }
    unlink(rec.c_str());
    unlink(out.c_str());
  }
  rmdir(dir);
}

}  // namespace
}  // namespace Qv264Enc
