// jb-op OP --rate HZ [--channels N] [--history FILE] [--in FILE] --out FILE
//       [--blocks N] [--expands N] [--old N] [--bgn on|fade|off]
// Runs one of the jitter-buffer core's signal operations on s16le
// interleaved PCM files, the way playout drives it:
//   expand      N blocks of concealment  -> "block=I samples=S lag=L mute=M"
//               per block, then "muted=0|1"
//   normal, merge   after --expands blocks -> "returned=N"
//   accelerate, fast, preemptive            -> "code=C change=N in=I out=O"
// The history fills the end of the sync buffer (its last overlap unplayed)
// in 10 ms steps, learning background noise after each. --out receives
// what playout would hear: 20 ms before the next index, the samples past it
// and the operation's output; for a time stretch, its output alone.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common_audio/neteq/accelerate.h"
#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/decision_logic.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/merge.h"
#include "common_audio/neteq/normal.h"
#include "common_audio/neteq/post_decode_vad.h"
#include "common_audio/neteq/preemptive_expand.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/sync_buffer.h"
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

namespace {

constexpr long long kMaxCount = 1000000;

bool ParseCount(const std::string& s, long long lo, long long hi,
                long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
    return false;
  *out = v;
  return true;
}

// Whole s16le samples of a file; false when it cannot be read or ends in
// half a sample.
bool ReadPcm(const std::string& path, std::vector<int16_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof(buf), f)) > 0)
    bytes.insert(bytes.end(), buf, buf + got);
  const bool ok = !ferror(f);
  fclose(f);
  if (!ok || bytes.size() % 2 != 0)
    return false;
  out->resize(bytes.size() / 2);
  for (size_t i = 0; i < out->size(); ++i) {
    (*out)[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return true;
}

bool WritePcm(const std::string& path, const std::vector<int16_t>& samples) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint16_t u = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

void AppendInterleaved(const mav_webrtc::AudioMultiVector& v,
                       size_t from,
                       std::vector<int16_t>* out) {
  for (size_t i = from; i < v.Size(); ++i) {
    for (size_t ch = 0; ch < v.Channels(); ++ch)
      out->push_back(v[ch][i]);
  }
}

int Fail(const char* what) {
  printf("error=%s\n", what);
  return 1;
}

}  // namespace

int RunJbOp(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("jb-op");
  const std::string op = args[0];
  if (op != "expand" && op != "normal" && op != "merge" &&
      op != "accelerate" && op != "fast" && op != "preemptive") {
    return UsageError("jb-op");
  }
  long long rate = 0, channels = 1, blocks = 1, expands = 0, old = 0;
  std::string history_path, in_path, out_path;
  int bgn_mode = mav_webrtc::BackgroundNoise::kBgnOn;
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size())
      return UsageError("jb-op");
    const std::string& key = args[i];
    const std::string& value = args[i + 1];
    bool ok = true;
    if (key == "--rate") {
      ok = ParseCount(value, 8000, 48000, &rate) &&
           (rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000);
    } else if (key == "--channels") {
      ok = ParseCount(value, 1, 8, &channels);
    } else if (key == "--history") {
      history_path = value;
    } else if (key == "--in") {
      in_path = value;
    } else if (key == "--out") {
      out_path = value;
    } else if (key == "--blocks") {
      ok = ParseCount(value, 0, kMaxCount, &blocks);
    } else if (key == "--expands") {
      ok = ParseCount(value, 0, kMaxCount, &expands);
    } else if (key == "--old") {
      ok = ParseCount(value, 0, kMaxCount, &old);
    } else if (key == "--bgn") {
      if (value == "on")
        bgn_mode = mav_webrtc::BackgroundNoise::kBgnOn;
      else if (value == "fade")
        bgn_mode = mav_webrtc::BackgroundNoise::kBgnFade;
      else if (value == "off")
        bgn_mode = mav_webrtc::BackgroundNoise::kBgnOff;
      else
        ok = false;
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("jb-op");
  }
  if (rate == 0 || out_path.empty() || (op != "expand" && in_path.empty()))
    return UsageError("jb-op");

  const int fs = static_cast<int>(rate);
  const size_t n_ch = static_cast<size_t>(channels);
  std::vector<int16_t> history, input;
  if (!history_path.empty() && !ReadPcm(history_path, &history))
    return Fail("history");
  if (!in_path.empty() && !ReadPcm(in_path, &input))
    return Fail("in");

  mav_webrtc::SyncBuffer sync(n_ch, 8640 * static_cast<size_t>(fs / 8000));
  mav_webrtc::BackgroundNoise bgn(n_ch);
  bgn.set_mode(bgn_mode);
  mav_webrtc::RandomVector random;
  mav_webrtc::PostDecodeVad vad;
  std::unique_ptr<mav_webrtc::Expand> expand(mav_webrtc::ExpandFactory().Create(
      &bgn, &sync, &random, fs, n_ch));

  // The history in 10 ms steps, learning noise after each as playout does
  // after normal blocks; a trailing part of a sample frame is dropped.
  const size_t step = static_cast<size_t>(fs / 100) * n_ch;
  const size_t usable = history.size() - history.size() % n_ch;
  for (size_t pos = 0; pos < usable; pos += step) {
    const size_t len = std::min(step, usable - pos);
    mav_webrtc::AudioMultiVector chunk(n_ch);
    chunk.PushBackInterleaved(&history[pos], len);
    sync.PushBack(chunk);
    bgn.Update(sync, vad);
  }
  sync.set_next_index(sync.Size() - expand->overlap_length());

  // What playout hears: 20 ms before the next index, then whatever it
  // plays; the overlap stays unplayed until the end, as playout keeps it.
  std::vector<int16_t> heard;
  {
    const size_t next = sync.next_index();
    const size_t before = std::min(next, static_cast<size_t>(fs / 50));
    for (size_t i = next - before; i < next; ++i) {
      for (size_t ch = 0; ch < n_ch; ++ch)
        heard.push_back(sync[ch][i]);
    }
  }
  auto play = [&](size_t keep) {
    while (sync.FutureLength() > keep) {
      const size_t i = sync.next_index();
      for (size_t ch = 0; ch < n_ch; ++ch)
        heard.push_back(sync[ch][i]);
      sync.set_next_index(i + 1);
    }
  };

  auto run_expands = [&](long long n, bool print) {
    for (long long b = 0; b < n; ++b) {
      mav_webrtc::AudioMultiVector block(n_ch);
      expand->Process(&block);
      sync.PushBack(block);
      play(expand->overlap_length());
      if (print) {
        printf("block=%lld samples=%zu lag=%zu mute=%d\n", b, block.Size(),
               expand->current_lag(), expand->MuteFactor(0));
      }
    }
  };

  if (op == "expand") {
    run_expands(blocks, true);
    printf("muted=%d\n", expand->Muted() ? 1 : 0);
    play(0);
    if (!WritePcm(out_path, heard))
      return Fail("out");
    return 0;
  }

  std::vector<int16_t> mute(n_ch, 16384);
  if (op == "normal" || op == "merge") {
    run_expands(expands, false);
    mav_webrtc::AudioMultiVector out(n_ch);
    size_t returned = 0;
    if (op == "normal") {
      mav_webrtc::Normal normal(fs, bgn, expand.get());
      returned = static_cast<size_t>(normal.Process(
          input.data(), input.size(),
          expands > 0 ? mav_webrtc::kModeExpand : mav_webrtc::kModeNormal,
          mute.data(), &out));
    } else {
      mav_webrtc::Merge merge(fs, n_ch, expand.get(), &sync);
      returned = merge.Process(input.data(), input.size(), mute.data(), &out);
    }
    printf("returned=%zu\n", returned);
    play(0);
    AppendInterleaved(out, 0, &heard);
    if (!WritePcm(out_path, heard))
      return Fail("out");
    return 0;
  }

  // Time stretch.
  mav_webrtc::AudioMultiVector out(n_ch);
  size_t change = 0;
  int code;
  if (op == "preemptive") {
    std::unique_ptr<mav_webrtc::PreemptiveExpand> pre(
        mav_webrtc::PreemptiveExpandFactory().Create(
            fs, n_ch, bgn, expand->overlap_length()));
    code = pre->Process(input.data(), input.size(), static_cast<size_t>(old),
                        &out, &change);
  } else {
    std::unique_ptr<mav_webrtc::Accelerate> acc(
        mav_webrtc::AccelerateFactory().Create(fs, n_ch, bgn));
    code = acc->Process(input.data(), input.size(), op == "fast", &out,
                        &change);
  }
  printf("code=%d change=%zu in=%zu out=%zu\n", code, change,
         input.size() / n_ch, out.Size());
  std::vector<int16_t> samples;
  AppendInterleaved(out, 0, &samples);
  if (!WritePcm(out_path, samples))
    return Fail("out");
  return 0;
}

}  // namespace kora_probe
