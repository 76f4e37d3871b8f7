// kora-probe room-video --env JSON --root DIR --user U --room N [--app ID]
//     [--send 2|3|7] [--h264 FILE [--fps N] | --fake FPS:KBPS:GOP:WxH |
//     --camera WxH@FPS [--encode WxH:FPS:KBPS[:GOP]]]
//     [--fec PCT] [--arq-kbps N] [--seconds S] [--recv FILE] [--frames FILE]
//     [--decode-yuv FILE] [--counter] [--until-gone] [--mark N:FILE]
//     [--until-file FILE]
// One engine joins room N as U (as room-audio does). With --send it makes a
// local video channel of that stream type and feeds it, on an absolute
// schedule of its own, from one of two sources:
//  - --fake: numbered frames of KBPS at FPS, an IDR with an SPS of WxH
//    every GOP frames and on request;
//  - --h264: the access units of an Annex B H.264 file, looped, at --fps
//    (default 15); a key-frame request jumps to the next IDR.
//  - --camera: a video producer capturing the camera at that size and
//    rate, encoding the High stream at --encode (default: the camera's
//    size and rate at 600 kbps); the channel's key-frame requests and QoS
//    settings reach the producer's RequestKeyFrame and SetEncodeParams.
// With --decode-yuv every output frame is also decoded by a video consumer
// (software decoder first) and each picture written as I420, planes
// packed, in order; the recv line then ends in "decoded=N". With --counter
// every output frame is decoded so, and each picture prints "frame n=N
// counter=C" (C: the synthetic camera's frame counter read back from the
// picture, whatever turn the sender's producer gave it; 0 when none reads);
// at the end "glass frames=N p50_ms=A p95_ms=B" gives the pictures' age from
// the camera's capture (the stamp's time, same host) to their render here.
// With --fec it hands the channel one server control: the source's bitrate
// and rate, that FEC percent and --arq-kbps as the ARQ rate.
// It views every remote video the engine announces, printing "channel
// added user=U type=N" and "channel removed user=U type=N reason=R" as the
// engine announces and removes remote channels: each output frame's payload
// goes to --recv in order (Annex B) and a line "n=N type=T ts=MS size=N
// at=MS" (at: ms since the join) to --frames.
// After S seconds (default 10) it prints
// "sent frames=N packets=N fec=N resent=N keyframe_requests=N" (frames given
// to the channel, raw and FEC packets cut, resends, key-frame requests the
// source got) and "recv frames=N keyframe_requests=N fec_recovered=N
// arq_recovered=N final_lost=N decodable=D/E width=W height=H" (frames
// output, key-frame requests sent, the whole-stream receive counts of every
// remote video channel seen, the decodable totals and the picture size the
// channel read from the SPS), then leaves. With --until-gone a receiver
// ends sooner, once every remote video channel it saw was removed again
// (their senders left), so that tests need not wait out S. For tests that
// count frames on a loaded machine: --mark makes FILE once N frames have
// been output, and --until-file runs on past S, at most 60 s more, until
// FILE is there (another probe's mark).
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/room_probe_util.h"
#include "tools/kora-probe/room_media/room_video_sinks.h"
#include "tools/kora-probe/room_media/room_video_sources.h"
#include "tools/kora-probe/room_signal/engine_probe_util.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/channel/remote_video_channel.h"
#include "vexa/qos/control_options.h"
#include "vexa/signal_manager_interface.h"
#include "vexa/udt/udt_sequence_producer.h"

namespace kora_probe {

namespace {

using room_video::DecodingSink;
using room_video::FakeVideoSource;
using room_video::H264FileSource;
using room_video::ProbeVideoReceiver;
using room_video::ProbeVideoSource;
using room_video::ProducerVideoSource;

// --- sources ---------------------------------------------------------------

// Between the remote channel manager and the signal manager: counts the
// key-frame requests the channels send (network thread).
class CountingSignal : public vexa::SignalManagerInterface {
 public:
  void set_target(vexa::SignalManagerInterface* target) { target_ = target; }
  uint32_t key_frame_requests() const { return key_frame_requests_.load(); }

  void Subscribe(const std::set<vexa::UserInfo>& users) override {
    if (target_)
      target_->Subscribe(users);
  }
  void RequestKeyFrame(uint64_t tinyid, uint32_t stream_type) override {
    key_frame_requests_.fetch_add(1);
    if (target_)
      target_->RequestKeyFrame(tinyid, stream_type);
  }
  void SendRpsAck(const vexa::internal::RpsAck& ack) override {
    if (target_)
      target_->SendRpsAck(ack);
  }
  void SendArq(const vexa::internal::ArqRequestData& request) override {
    if (target_)
      target_->SendArq(request);
  }
  void OnVideoDecodeAbilityChanged(
      const vexa::VideoDecodeAbility& ability) override {
    if (target_)
      target_->OnVideoDecodeAbilityChanged(ability);
  }

 private:
  vexa::SignalManagerInterface* target_ = nullptr;
  std::atomic<uint32_t> key_frame_requests_{0};
};

struct RecvTotals {
  uint64_t fec_recovered = 0;
  uint64_t arq_recovered = 0;
  uint64_t final_lost = 0;
};

}  // namespace

int RunRoomVideo(const std::vector<std::string>& args) {
  std::string env, root, user, h264, fake, recv_path, frames_path;
  std::string camera, encode, decode_path;
  uint32_t app = 1400000001, room = 0, seconds = 10, send = 0, fps = 15;
  int fec = -1;
  uint32_t arq_kbps = 0;
  bool until_gone = false;
  bool counter = false;
  uint64_t mark_frames = 0;
  std::string mark_path, until_file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned n = 0;
    if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--user" && has_value) {
      user = args[++i];
    } else if (a == "--h264" && has_value) {
      h264 = args[++i];
    } else if (a == "--fake" && has_value) {
      fake = args[++i];
    } else if (a == "--recv" && has_value) {
      recv_path = args[++i];
    } else if (a == "--camera" && has_value) {
      camera = args[++i];
    } else if (a == "--encode" && has_value) {
      encode = args[++i];
    } else if (a == "--decode-yuv" && has_value) {
      decode_path = args[++i];
    } else if (a == "--frames" && has_value) {
      frames_path = args[++i];
    } else if (a == "--send" && has_value &&
               mav_base::StringToUint(args[++i], &n) &&
               (n == 2 || n == 3 || n == 7)) {
      send = n;
    } else if (a == "--fps" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0 && n <= 120) {
      fps = n;
    } else if (a == "--fec" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n <= 300) {
      fec = static_cast<int>(n);
    } else if (a == "--arq-kbps" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n <= 100000) {
      arq_kbps = n;
    } else if (a == "--app" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      app = n;
    } else if (a == "--room" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      room = n;
    } else if (a == "--seconds" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0 && n <= 600) {
      seconds = n;
    } else if (a == "--until-gone") {
      until_gone = true;
    } else if (a == "--mark" && has_value) {
      const std::string v = args[++i];
      const size_t colon = v.find(':');
      if (colon == std::string::npos || colon + 1 == v.size() ||
          !mav_base::StringToUint(v.substr(0, colon), &n) || n == 0) {
        return UsageError("room-video");
      }
      mark_frames = n;
      mark_path = v.substr(colon + 1);
    } else if (a == "--until-file" && has_value) {
      until_file = args[++i];
    } else if (a == "--counter") {
      counter = true;
    } else {
      return UsageError("room-video");
    }
  }
  const int sources = !h264.empty() + !fake.empty() + !camera.empty();
  if (env.empty() || root.empty() || user.empty() || room == 0 ||
      (send != 0 && sources != 1) || (send == 0 && sources != 0) ||
      (!encode.empty() && camera.empty())) {
    return UsageError("room-video");
  }
  int cam_w = 0, cam_h = 0, cam_fps = 0;
  int enc_w = 0, enc_h = 0, enc_fps = 0, enc_kbps = 600, enc_gop = 0;
  if (!camera.empty()) {
    if (sscanf(camera.c_str(), "%dx%d@%d", &cam_w, &cam_h, &cam_fps) != 3 ||
        cam_w < 16 || cam_h < 16 || cam_fps <= 0 || cam_fps > 120) {
      return UsageError("room-video");
    }
    enc_w = cam_w;
    enc_h = cam_h;
    enc_fps = cam_fps;
    if (!encode.empty()) {
      const int n = sscanf(encode.c_str(), "%dx%d:%d:%d:%d", &enc_w, &enc_h,
                           &enc_fps, &enc_kbps, &enc_gop);
      if ((n != 4 && n != 5) || enc_w < 16 || enc_h < 16 || enc_fps <= 0 ||
          enc_fps > 120 || enc_kbps <= 0) {
        return UsageError("room-video");
      }
    }
  }

  std::shared_ptr<ProbeVideoSource> source;
  std::shared_ptr<ProducerVideoSource> producer_source;
  if (!camera.empty()) {
    producer_source =
        std::make_shared<ProducerVideoSource>(enc_fps, enc_kbps, enc_w, enc_h);
    source = producer_source;
  } else if (!fake.empty()) {
    int f = 0, kbps = 0, gop = 0, w = 0, h = 0;
    if (!FakeVideoSource::ParseSpec(fake, &f, &kbps, &gop, &w, &h))
      return UsageError("room-video");
    source = std::make_shared<FakeVideoSource>(f, kbps, gop, w, h);
  } else if (!h264.empty()) {
    source = H264FileSource::Open(h264, static_cast<int>(fps));
    if (!source) {
      fprintf(stderr, "cannot read an H.264 stream from %s\n", h264.c_str());
      return 1;
    }
  }
  Board board;
  std::shared_ptr<DecodingSink> decoder;
  if (!decode_path.empty() || counter) {
    FILE* yuv = nullptr;
    if (!decode_path.empty() && !(yuv = fopen(decode_path.c_str(), "wb"))) {
      fprintf(stderr, "cannot write %s\n", decode_path.c_str());
      return 1;
    }
    DecodingSink::LineSink lines;
    if (counter)
      lines = [&board](const std::string& line) { board.Line(line); };
    decoder = std::make_shared<DecodingSink>(yuv, std::move(lines));
    decoder->Start(decoder);
  }
  FILE* recv_file = nullptr;
  FILE* frames_file = nullptr;
  if (!recv_path.empty() && !(recv_file = fopen(recv_path.c_str(), "wb"))) {
    fprintf(stderr, "cannot write %s\n", recv_path.c_str());
    return 1;
  }
  if (!frames_path.empty() &&
      !(frames_file = fopen(frames_path.c_str(), "w"))) {
    fprintf(stderr, "cannot write %s\n", frames_path.c_str());
    return 1;
  }

  // Every remote video channel the engine announced (the manager makes a
  // RemoteVideoChannel for every type but audio), kept (and so readable)
  // after the manager drops it.
  ChannelSet remote(IsVideoType);
  AnnouncingClient client(&board, "e", &remote);
  client.print_events = false;
  // Lives until the process ends, past the engine and its manager.
  static CountingSignal counting_signal;
  RoomProbeEngine room_engine(&board, &client);

  // Announced channels are viewed at once (attached to the receiver and
  // subscribed as viewed, so that automatic receive keeps them past their
  // hold window); those announced before the receiver is made are viewed
  // when it is.
  mav_base::Lock remote_lock;
  std::vector<scoped_refptr<vexa::RemoteChannel>> viewed;  // `remote_lock`.
  std::unique_ptr<ProbeVideoReceiver> receiver;            // `remote_lock`.
  auto view = [&](scoped_refptr<vexa::RemoteChannel> c) {
    if (!c || !IsVideoType(c->GetType()))
      return;
    mav_base::AutoLock hold(remote_lock);
    if (!receiver ||
        std::find(viewed.begin(), viewed.end(), c) != viewed.end()) {
      return;
    }
    c->SetVideoReceiver(receiver.get());
    viewed.push_back(c);
    if (vexa::EngineImpl* e = room_engine.engine()) {
      const std::string user = c->GetId().user_id;
      const StreamType type = c->GetType();
      core::GetMainQueueTaskRunner()->PostTask(
          FROM_HERE, mav_base::BindOnce(
                         [](vexa::EngineImpl* engine, std::string u,
                            StreamType t) { engine->Subscribe(u, t, true); },
                         e, user, type));
    }
  };
  client.on_remote_added = view;

  if (!room_engine.Create(root, app, env,
                          [](vexa::SignalManagerInterface* signal) {
                            counting_signal.set_target(signal);
                            return &counting_signal;
                          })) {
    return 2;
  }
  room_engine.Join(app, user, room);
  const mav_base::TimeTicks joined_at = mav_base::TimeTicks::Now();
  {
    mav_base::AutoLock hold(remote_lock);
    receiver = std::make_unique<ProbeVideoReceiver>(recv_file, frames_file,
                                                    joined_at, decoder.get());
  }
  for (const scoped_refptr<vexa::RemoteChannel>& c : remote.Get())
    view(c);
  vexa::EngineImpl* engine = room_engine.engine();

  const StreamType send_type = static_cast<StreamType>(send);
  scoped_refptr<vexa::LocalChannelBase> channel;
  if (source) {
    OnMainQueue([&] {
      channel = engine->CreateVideoChannel(source, send_type);
      if (channel)
        channel->EnableVideo(true);
    });
    if (!channel) {
      board.Line("cannot make the local video channel");
      room_engine.End(1);
    }
    if (fec >= 0) {
      // The stream's target as the media streams give it: the server's
      // control is measured against it.
      vexa::VideoAbilityOptions ability;
      vexa::internal::VideoSettings settings;
      settings.stream_type = send;
      settings.encode_bitrate = static_cast<uint32_t>(source->bitrate());
      settings.frame_rate = static_cast<uint32_t>(source->fps());
      ability.video_settings = settings;
      channel->SetAbilityOptions(ability);
      vexa::VideoQoSControl control;
      control.stream_type = send;
      control.encode_bitrate = static_cast<uint32_t>(source->bitrate());
      control.frame_rate = static_cast<uint32_t>(source->fps());
      control.fec_ratio = static_cast<uint32_t>(fec);
      control.max_arq_bitrate = arq_kbps * 1000;
      channel->OnVideoQosChanged(control);
    }
  }

  std::atomic<bool> running{true};
  std::atomic<uint64_t> sent_frames{0};
  std::thread sender;
  if (producer_source && channel) {
    // The producer's encoded frames go to the channel as they come.
    producer_source->SetChannel(channel);
    producer_source->Start(producer_source, cam_w, cam_h, cam_fps, enc_gop);
  } else if (source) {
    sender = std::thread([&] {
      const auto period = std::chrono::microseconds(1000000 / source->fps());
      const auto start = std::chrono::steady_clock::now();
      auto next = start;
      while (running.load()) {
        const int64_t pts =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - start)
                .count();
        channel->SendFrame(source->NextFrame(pts));
        sent_frames.fetch_add(1);
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
  }

  // What `remote` holds, read on the network thread.
  std::vector<scoped_refptr<vexa::RemoteChannelBase>> seen;
  uint64_t expected_frames = 0, decodable_frames = 0;
  uint32_t width = 0, height = 0;
  // The picture size the channels read from the SPS, as the last full
  // statistics record tells it.
  auto read_stats = [&] {
    room_engine.OnNetwork([&] {
      for (const auto& c : seen) {
        const vexa::RemoteChannelStats s = c->GetStats();
        if (s.video_sink.values[1] && *s.video_sink.values[1] != 0 &&
            s.video_sink.values[2]) {
          width = *s.video_sink.values[1];
          height = *s.video_sink.values[2];
        }
      }
    });
  };
  const mav_base::TimeTicks end =
      joined_at + mav_base::TimeDelta::FromSeconds(seconds);
  const mav_base::TimeTicks last_end =
      end + mav_base::TimeDelta::FromSeconds(60);
  bool marked = false;
  mav_base::WaitableEvent never;
  for (;;) {
    const mav_base::TimeTicks now = mav_base::TimeTicks::Now();
    if (now >= last_end ||
        (now >= end &&
         (until_file.empty() || access(until_file.c_str(), F_OK) == 0))) {
      break;
    }
    never.TimedWait(mav_base::TimeDelta::FromMilliseconds(100));
    seen = remote.GetBases();
    read_stats();
    if (!marked && mark_frames > 0 && receiver->frames() >= mark_frames) {
      marked = true;
      if (FILE* f = fopen(mark_path.c_str(), "w"))
        fclose(f);
    }
    if (until_gone && remote.AllRemoved())
      break;
  }
  running = false;
  if (producer_source) {
    producer_source->Stop();
    sent_frames.store(producer_source->sent());
    never.TimedWait(mav_base::TimeDelta::FromMilliseconds(1000));
  }
  if (sender.joinable()) {
    sender.join();
    // A sender stays a moment after its last frame, so that what the
    // receivers still hold in their jitter buffers plays out before its
    // leave takes its channels away.
    never.TimedWait(mav_base::TimeDelta::FromMilliseconds(1000));
  }
  seen = remote.GetBases();
  read_stats();
  RecvTotals recv;
  room_engine.OnNetwork([&] {
    for (const auto& c : seen) {
      const vexa::PacketReceiveStatistics s = c->GetRecvTotals();
      recv.fec_recovered += s.fec_recovered;
      recv.arq_recovered += s.arq_recovered;
      recv.final_lost += s.final_lost;
      const std::pair<uint64_t, uint64_t> d =
          static_cast<vexa::RemoteVideoChannel*>(c.get())->GetDecodableTotals();
      expected_frames += d.first;
      decodable_frames += d.second;
    }
  });

  // The channel's counters of what it cut: read after it stopped (the stop
  // moves them on by the advance step).
  uint32_t packets = 0, fec_packets = 0, resent = 0;
  if (channel) {
    OnMainQueue([&] {
      for (const vexa::LocalChannelStats& s :
           engine->local_channel_manager()->GetStats()) {
        if (s.stream_type == static_cast<int32_t>(send_type))
          resent = s.video_net.resend_count;
      }
      engine->DestroyChannel(send_type);
      vexa::LocalChannelManager* m = engine->local_channel_manager();
      const uint32_t step = vexa::UdtSequenceProducer::kAdvanceStep + 1;
      packets = m->NextRawSequence(send_type) - step;
      fec_packets = m->NextFecSequence(send_type) - step;
    });
    channel = nullptr;
  }
  {
    mav_base::AutoLock hold(remote_lock);
    for (auto& c : viewed)
      c->SetVideoReceiver(nullptr);
    viewed.clear();
  }
  remote.Clear();
  room_engine.OnNetwork([&] { seen.clear(); });

  // What the files hold is what the line counts.
  int code = 0;
  if (!receiver->Close()) {
    fprintf(stderr, "cannot write the received frames\n");
    code = 1;
  }
  const uint64_t recv_frames = receiver->frames();
  if (decoder && !decoder->Finish()) {
    fprintf(stderr, "cannot write the decoded pictures\n");
    code = 1;
  }
  board.Line("sent frames=" + std::to_string(sent_frames.load()) + " packets=" +
             std::to_string(packets) + " fec=" + std::to_string(fec_packets) +
             " resent=" + std::to_string(resent) + " keyframe_requests=" +
             std::to_string(source ? source->key_frame_requests() : 0));
  board.Line(
      "recv frames=" + std::to_string(recv_frames) + " keyframe_requests=" +
      std::to_string(counting_signal.key_frame_requests()) +
      " fec_recovered=" + std::to_string(recv.fec_recovered) +
      " arq_recovered=" + std::to_string(recv.arq_recovered) +
      " final_lost=" + std::to_string(recv.final_lost) + " decodable=" +
      std::to_string(decodable_frames) + "/" + std::to_string(expected_frames) +
      " width=" + std::to_string(width) + " height=" + std::to_string(height) +
      (decoder ? " decoded=" + std::to_string(decoder->decoded()) : ""));
  if (decoder && counter)
    board.Line(decoder->GlassLine());
  room_engine.Leave();
  room_engine.End(code);
}

}  // namespace kora_probe
