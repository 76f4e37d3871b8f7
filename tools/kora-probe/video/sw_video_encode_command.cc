// sw-video-encode --in SRC.yuv --size WxH --fps F [--bitrate KBPS] [--gop S]
// [--profile 0|1|2] [--complexity 0|1|2] [--threads N] [--rps] [--svc]
// [--unlimited-gop] [--roi X,Y,W,H,S]... [--annexb 0|1] [--out FILE]
// [--recon FILE]
// [--at N:bitrate=K|fps=F|idr|ack=BASE:BITMAP|nearest=N|rps-idr-fps=F]...:
// runs the engine's software encoder over an I420 file as the encode stage
// does and prints, per picture, frame n=.. code=.. type=.. pts=.. gop=..
// index=.. ref=.. size=.. (tid=.. under SVC), each RPS callback as
// rps_mode on=.. fps=.., and last frames=.. bytes=...
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "tools/kora-probe/video/video_commands.h"
#include "video/encoder/qv264_video_encoder.h"

namespace kora_probe {

namespace {

using mavel::video::Qv264VideoEncoder;
using mavel::video::RoiConfigInfo;
using mavel::video::VideoEncodeParams;
using mavel::video::YUVFrame;

// Handed to the encoder by address, so the object in RunSwVideoEncode has to outlive the encoder's
// use of it.
struct PrintingCallback : mavel::video::RPSFramerateCallback {
  void OnRPSFramerate(bool mode, uint32_t fps) override {
    printf("rps_mode on=%d fps=%u\n", mode ? 1 : 0, fps);
  }
};

// One --at step. a holds the number after the equals sign, b the bitmap of an ack, and "idr" uses
// neither.
struct Action {
  std::string what;
  long long a = 0, b = 0;
};

// "30:bitrate=500" gives n 30 and a 500; "12:ack=8:0x3" gives n 12, a 8 and b 3. On false, n and
// act may be partly filled, so the caller must discard them.
bool ParseAction(const std::string& s, int* n, Action* act) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos)
    return false;
  char* end = nullptr;
  *n = static_cast<int>(strtol(s.c_str(), &end, 10));
  // The number has to run right up to the colon, so "3x:idr" is refused.
  if (end != s.c_str() + colon || *n < 0)
    return false;
  const std::string rest = s.substr(colon + 1);
  if (rest == "idr") {
    act->what = "idr";
    return true;
  }
  const size_t eq = rest.find('=');
  if (eq == std::string::npos)
    return false;
  act->what = rest.substr(0, eq);
  const std::string value = rest.substr(eq + 1);
  char tail;
  if (act->what == "ack") {
    unsigned bitmap = 0;
    // The first colon of the whole text was already used for the picture number, so this one
    // separates base and bitmap. %i lets the bitmap be written in hex.
    if (sscanf(value.c_str(), "%lld:%i%c", &act->a, &bitmap, &tail) != 2)
      return false;
    act->b = bitmap;
    // The bitmap is later cast to uint16_t: 0xffff passes and 0x10000 is refused.
    return bitmap <= 0xffff;
  }
  if (act->what != "bitrate" && act->what != "fps" && act->what != "nearest" &&
      act->what != "rps-idr-fps") {
    return false;
  }
  // As elsewhere here, a converted tail means extra text: "500k" yields two conversions and fails.
  return sscanf(value.c_str(), "%lld%c", &act->a, &tail) == 1;
}

}  // namespace

int RunSwVideoEncode(const std::vector<std::string>& args) {
  VideoEncodeParams params;
  std::string in_path, out_path, recon_path;
  std::vector<RoiConfigInfo> rois;
  // Several actions may share a picture number. A multimap keeps equal keys in insertion order, so
  // they run in command-line order.
  std::multimap<int, Action> actions;
  // Marks the size as not given; the check after the loop relies on it.
  params.width = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--rps") {
      params.enables_rps = true;
      continue;
    }
    if (a == "--svc") {
      params.enables_svc = true;
      continue;
    }
    if (a == "--unlimited-gop") {
      params.unlimited_gop = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      fprintf(stderr, "sw-video-encode: %s needs a value\n", a.c_str());
      return 2;
    }
    const std::string& v = args[++i];
    char tail;
    bool ok = true;
    if (a == "--in") {
      in_path = v;
    } else if (a == "--out") {
      out_path = v;
    } else if (a == "--recon") {
      recon_path = v;
    } else if (a == "--size") {
      // The cap keeps the plane arithmetic below within int: 8192x8192 has 67108864 luma samples,
      // and both chroma planes together half as many.
      ok = sscanf(v.c_str(), "%dx%d%c", &params.width, &params.height, &tail) ==
               2 &&
           params.width > 0 && params.height > 0 && params.width <= 8192 &&
           params.height <= 8192;
    } else if (a == "--fps") {
      // Zero is refused because the picture timestamps are divided by this rate.
      ok = sscanf(v.c_str(), "%u%c", &params.fps, &tail) == 1 && params.fps;
    } else if (a == "--bitrate") {
      ok = sscanf(v.c_str(), "%u%c", &params.bitrate, &tail) == 1;
    } else if (a == "--gop") {
      ok = sscanf(v.c_str(), "%u%c", &params.gop, &tail) == 1;
    } else if (a == "--profile") {
      params.profile = atoi(v.c_str());
    } else if (a == "--complexity") {
      params.complexity = atoi(v.c_str());
    } else if (a == "--threads") {
      params.thread_number = static_cast<uint16_t>(atoi(v.c_str()));
      ok = params.thread_number > 0;
    } else if (a == "--annexb") {
      params.annexb = atoi(v.c_str()) != 0;
    } else if (a == "--roi") {
      RoiConfigInfo roi;
      // sscanf needs a full unsigned for %u, so the strength is read wide, checked against 255 and
      // then narrowed.
      unsigned strength = 0;
      ok = sscanf(v.c_str(), "%u,%u,%d,%d,%u%c", &roi.x, &roi.y, &roi.width,
                  &roi.height, &strength, &tail) == 5 &&
           strength <= 255;
      roi.strength = static_cast<uint8_t>(strength);
      rois.push_back(roi);
      params.enables_roi = true;
    } else if (a == "--at") {
      int n = 0;
      Action act;
      ok = ParseAction(v, &n, &act);
      if (ok)
        actions.insert({n, act});
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "sw-video-encode: bad %s %s\n", a.c_str(), v.c_str());
      return 2;
    }
  }
  if (in_path.empty() || !params.width) {
    fprintf(stderr, "sw-video-encode: --in SRC.yuv --size WxH --fps F\n");
    return 2;
  }
  FILE* in = fopen(in_path.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "sw-video-encode: cannot read %s\n", in_path.c_str());
    return 1;
  }
  FILE* out = nullptr;
  if (!out_path.empty() && !(out = fopen(out_path.c_str(), "wb"))) {
    fprintf(stderr, "sw-video-encode: cannot write %s\n", out_path.c_str());
    fclose(in);
    return 1;
  }
  Qv264VideoEncoder encoder;
  if (!recon_path.empty())
    encoder.SetReconstructionDumpForTesting(recon_path);
  PrintingCallback callback;
  int status = 0;
  // A refused start does not return here. The status keeps the loop from running, and the shared
  // ending still stops the encoder, prints zero totals and closes the files.
  if (encoder.Start(&params) != 0) {
    fprintf(stderr, "sw-video-encode: start refused\n");
    status = 1;
  }
  encoder.SetRpsFramerateCallback(&callback);
  const int w = params.width, h = params.height;
  // Chroma sizes round up for odd dimensions: 5x3 has 3x2 chroma planes, so a picture takes 15 + 2
  // * 6 = 27 bytes.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const size_t size = static_cast<size_t>(w) * h + 2 * cw * ch;
  std::vector<uint8_t> buffer(size);
  long long bytes = 0;
  int n = 0;
  uint32_t fps = params.fps;
  // A short read ends the loop, so an incomplete picture at the end of the file is not encoded.
  while (status == 0 && fread(buffer.data(), 1, size, in) == size) {
    // Actions run before their picture is encoded. Numbering starts at 0, and a number past the
    // last picture is never reached.
    auto range = actions.equal_range(n);
    for (auto it = range.first; it != range.second; ++it) {
      const Action& act = it->second;
      if (act.what == "idr")
        encoder.RestartIDR();
      else if (act.what == "bitrate")
        encoder.SetBitrate(static_cast<uint32_t>(act.a));
      else if (act.what == "fps")
        encoder.SetFps(fps = static_cast<uint32_t>(act.a));
      else if (act.what == "ack")
        encoder.SetRPSRefBitmap(static_cast<int>(act.a),
                                static_cast<uint16_t>(act.b));
      else if (act.what == "nearest")
        encoder.SetNearestRPS(static_cast<int>(act.a));
      else if (act.what == "rps-idr-fps")
        encoder.SetRpsIdrFps(static_cast<uint32_t>(act.a));
    }
    YUVFrame pic;
    pic.width = w;
    pic.height = h;
    pic.pixel_format = mavel::video::kPixelFormatI420;
    // The planes point into buffer, which the next read overwrites. The file has no row padding,
    // so the strides equal the plane widths.
    pic.planes[0] = buffer.data();
    pic.planes[1] = buffer.data() + w * h;
    pic.planes[2] = pic.planes[1] + cw * ch;
    pic.strides[0] = w;
    pic.strides[1] = pic.strides[2] = cw;
    // Uses the latest rate set by an fps action. At 30 fps, picture 1 gets 33 after truncation and
    // picture 45 gets 1500.
    pic.timestamp_ms = static_cast<int64_t>(1000.0 * n / fps);
    pic.roi_list.assign(rois.begin(), rois.end());
    auto [frame, code] = encoder.EncodeFrame(&pic);
    // A call that returns no frame still gets a line with its code, but adds nothing to the byte
    // total or the file.
    if (!frame) {
      printf("frame n=%d code=%d\n", n, code);
    } else {
      printf(
          "frame n=%d code=%d type=%d pts=%lld gop=%llu index=%llu ref=%llu "
          "size=%zu",
          n, code, frame->frame_type, static_cast<long long>(frame->pts),
          static_cast<unsigned long long>(frame->gop_index),
          static_cast<unsigned long long>(frame->frame_index),
          static_cast<unsigned long long>(frame->reference_frame_index),
          frame->data.size());
      // Tests whether an id is present, not its value, so layer 0 is printed too.
      if (frame->temporal_layer_id)
        printf(" tid=%d", *frame->temporal_layer_id);
      printf("\n");
      bytes += static_cast<long long>(frame->data.size());
      if (out)
        fwrite(frame->data.cdata(), 1, frame->data.size(), out);
    }
    // Counts pictures read, including those that gave no frame, and so keeps --at numbers tied to
    // positions in the source.
    ++n;
  }
  encoder.Stop();
  printf("frames=%d bytes=%lld\n", n, bytes);
  fclose(in);
  if (out)
    fclose(out);
  return status;
}

}  // namespace kora_probe
