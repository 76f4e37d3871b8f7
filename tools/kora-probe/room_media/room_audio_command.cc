// kora-probe room-audio --env JSON --root DIR --user U --room N [--app ID]
//     [--fixed-protocol udp|tcp] [--tone HZ] [--seconds S] [--record FILE]
//     [--mute-at MS:MODE[:auto]] [--unmute-at MS]
//     [--recv-mode manual|auto|audio|video]
// One engine joins room N as U, receiving remote streams as --recv-mode
// says (default auto: what the room's users publish), and prints "channel
// added user=U type=N" and "channel removed user=U type=N reason=R" as the
// engine announces and removes remote channels. It sends through its local
// audio channel
// 20-ms 48 kHz mono PCM frames from a timer of its own: a sine of HZ at
// -6 dBFS, or silence without --tone, frame timestamps 20 ms apart. A
// playout thread pulls a 10-ms frame every 10 ms from each remote audio
// channel the engine announced, mixes them and, with --record, writes the mix as 48 kHz
// mono 16-bit WAV. --mute-at mutes the local audio channel MS after the
// join (end-of-stream packets with MODE 1; "auto": the channel makes the
// muted frames), --unmute-at unmutes it. After S seconds (default 5) it leaves
// and prints "joined tinyid=T room_index=N", "sent media=N fec=N resent=N
// redundancy=N bytes=N" (the local channel's last statistics record: media and
// FEC bitrate in bps, resend count, redundancy percent, all-sent bitrate in
// bps) and "recv channels=N frames=N expected=N lost=N fec_recovered=N
// arq_recovered=N" (frames: 10-ms frames the playout got; the rest the
// raw-sequence counts of the whole stream, each packet once, summed over
// every remote audio channel seen, read at the end), then
// "media_state expect=0x.. server=0x.." (the local channel manager's
// expected media state and the one the server last confirmed).
#include <math.h>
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
#include "base/strings/string_split.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/time/time.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/room_probe_util.h"
#include "tools/kora-probe/room_signal/engine_probe_util.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/engine/engine.h"
#include "vexa/engine/engine_impl.h"
#include "vexa/internal/media_records.h"
#include "vexa/signal_manager.h"

namespace kora_probe {

namespace {

constexpr int kRate = 48000;
constexpr int kSendFrameSamples = kRate / 50;   // 20 ms
constexpr int kPlayFrameSamples = kRate / 100;  // 10 ms

void PutLE(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::string head = "RIFF";
  PutLE(&head, 36 + data_bytes, 4);
  head += "WAVEfmt ";
  PutLE(&head, 16, 4);
  PutLE(&head, 1, 2);  // PCM
  PutLE(&head, 1, 2);  // mono
  PutLE(&head, kRate, 4);
  PutLE(&head, kRate * 2, 4);
  PutLE(&head, 2, 2);
  PutLE(&head, 16, 2);
  head += "data";
  PutLE(&head, data_bytes, 4);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(head.data(), 1, head.size(), f) == head.size();
  for (int16_t s : samples) {
    const uint16_t u = static_cast<uint16_t>(s);
    const unsigned char b[2] = {static_cast<unsigned char>(u & 0xff),
                                static_cast<unsigned char>(u >> 8)};
    ok = ok && fwrite(b, 1, 2, f) == 2;
  }
  return fclose(f) == 0 && ok;
}

// Mixes one 10-ms frame of every channel into `mix`; the count of channels
// that gave a frame.
int MixOnce(const std::vector<scoped_refptr<vexa::RemoteChannel>>& channels,
            std::vector<int16_t>* mix) {
  std::vector<int32_t> sum(kPlayFrameSamples, 0);
  int got = 0;
  for (const auto& channel : channels) {
    mavel::audio::AudioPacket frame;
    frame.metadata.frame_length_ms = 10;
    frame.metadata.sample_rate = kRate;
    frame.metadata.channels = 1;
    const int bytes = channel->GetAudioFrame(&frame);
    if (bytes <= 0)
      continue;
    ++got;
    const int rate =
        frame.metadata.sample_rate > 0 ? frame.metadata.sample_rate : kRate;
    const int step = std::max(frame.metadata.channels, 1);
    const size_t count =
        std::min<size_t>(frame.payload.size(), static_cast<size_t>(bytes)) / 2 /
        static_cast<size_t>(step);
    const uint8_t* p = frame.payload.data();
    for (int i = 0; i < kPlayFrameSamples; ++i) {
      // Channel 0, at 48 kHz (nearest sample when the rate differs).
      const size_t at = static_cast<size_t>(int64_t{i} * rate / kRate);
      if (at >= count)
        break;
      const size_t byte = at * static_cast<size_t>(step) * 2;
      sum[static_cast<size_t>(i)] += static_cast<int16_t>(
          static_cast<uint16_t>(p[byte] | (p[byte + 1] << 8)));
    }
  }
  for (int32_t s : sum)
    mix->push_back(static_cast<int16_t>(std::clamp(s, -32768, 32767)));
  return got;
}

struct RecvTotals {
  size_t channels = 0;
  uint64_t expected = 0;
  uint64_t lost = 0;
  uint64_t fec_recovered = 0;
  uint64_t arq_recovered = 0;
};

// Network thread: the whole-stream counts of every audio channel seen.
RecvTotals SumRemote(
    const std::vector<scoped_refptr<vexa::RemoteChannelBase>>& channels) {
  RecvTotals t;
  for (const auto& channel : channels) {
    if (channel->GetType() != vexa::kStreamTypeAudio)
      continue;
    ++t.channels;
    const vexa::PacketReceiveStatistics s = channel->GetRecvTotals();
    t.expected += s.expected;
    t.lost += s.lost;
    t.fec_recovered += s.fec_recovered;
    t.arq_recovered += s.arq_recovered;
  }
  return t;
}

}  // namespace

int RunRoomAudio(const std::vector<std::string>& args) {
  std::string env, root, user, fixed, record;
  uint32_t app = 1400000001, room = 0, tone = 0, seconds = 5;
  uint32_t recv_mode = vexa::kStreamRecvModeAuto;
  int64_t mute_at = -1, unmute_at = -1;
  vexa::AudioMuteSettings mute_settings;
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
    } else if (a == "--record" && has_value) {
      record = args[++i];
    } else if (a == "--fixed-protocol" && has_value &&
               (args[i + 1] == "udp" || args[i + 1] == "tcp")) {
      fixed = args[++i];
    } else if (a == "--mute-at" && has_value) {
      const std::vector<std::string> parts = mav_base::SplitString(
          args[++i], ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
      unsigned ms = 0, mode = 0;
      if ((parts.size() != 2 && parts.size() != 3) ||
          !mav_base::StringToUint(parts[0], &ms) ||
          !mav_base::StringToUint(parts[1], &mode) ||
          (parts.size() == 3 && parts[2] != "auto")) {
        return UsageError("room-audio");
      }
      mute_at = ms;
      mute_settings.mode = static_cast<int>(mode);
      mute_settings.auto_produce_muted_pcm = parts.size() == 3;
    } else if (a == "--recv-mode" && has_value) {
      const std::string& mode = args[++i];
      if (mode == "manual")
        recv_mode = vexa::kStreamRecvModeManual;
      else if (mode == "auto")
        recv_mode = vexa::kStreamRecvModeAuto;
      else if (mode == "audio")
        recv_mode = vexa::kStreamRecvModeAudioOnly;
      else if (mode == "video")
        recv_mode = vexa::kStreamRecvModeVideoOnly;
      else
        return UsageError("room-audio");
    } else if (a == "--unmute-at" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      unmute_at = n;
    } else if (a == "--app" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      app = n;
    } else if (a == "--room" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      room = n;
    } else if (a == "--tone" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n < kRate / 2) {
      tone = n;
    } else if (a == "--seconds" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0 && n <= 600) {
      seconds = n;
    } else {
      return UsageError("room-audio");
    }
  }
  if (env.empty() || root.empty() || user.empty() || room == 0)
    return UsageError("room-audio");

  Board board;
  // The remote audio channels the engine announced, which the playout
  // pulls from.
  ChannelSet remote(IsAudioType);
  mav_base::Lock local_lock;
  scoped_refptr<vexa::LocalChannel> local;
  AnnouncingClient client(&board, "e", &remote);
  client.print_events = false;
  client.on_local_added = [&](scoped_refptr<vexa::LocalChannel> c) {
    if (c && c->GetType() == vexa::kStreamTypeAudio) {
      mav_base::AutoLock hold(local_lock);
      local = std::move(c);
    }
  };

  RoomProbeEngine room_engine(&board, &client);
  std::function<void(vexa::SignalManager*)> on_signal;
  if (!fixed.empty()) {
    const vexa::TransportProtocol protocol = fixed == "tcp"
                                                 ? vexa::kTransportProtocolTcp
                                                 : vexa::kTransportProtocolUdp;
    on_signal = [protocol](vexa::SignalManager* m) {
      m->SetFixedTransportProtocol(protocol);
    };
  }
  if (!room_engine.Create(root, app, env, nullptr, std::move(on_signal)))
    return 2;
  vexa::EngineImpl* engine = room_engine.engine();
  auto on_network = [&room_engine](std::function<void()> task) {
    room_engine.OnNetwork(std::move(task));
  };
  auto end_engine = [&room_engine](int code) { room_engine.End(code); };
  room_engine.Join(app, user, room, recv_mode);
  const mav_base::TimeTicks joined_at = mav_base::TimeTicks::Now();

  OnMainQueue([&] { engine->CreateAudioChannel(nullptr); });
  if (!board.WaitFor("e", "OnLocalChannelAdded", 3000)) {
    board.Line("timeout local audio channel");
    end_engine(1);
  }
  scoped_refptr<vexa::LocalChannel> channel;
  {
    mav_base::AutoLock hold(local_lock);
    channel = local;
  }

  std::atomic<bool> running{true};
  // The sender: a frame every 20 ms on an absolute schedule.
  std::thread sender([&] {
    const double amplitude = 32767.0 / 2.0;  // -6 dBFS
    std::vector<int16_t> pcm(kSendFrameSamples);
    uint64_t sample = 0;
    uint32_t timestamp = 0;
    auto next = std::chrono::steady_clock::now();
    while (running.load()) {
      for (int16_t& s : pcm) {
        s = tone == 0
                ? 0
                : static_cast<int16_t>(lround(
                      amplitude * sin(2.0 * M_PI * tone *
                                      static_cast<double>(sample) / kRate)));
        ++sample;
      }
      auto packet = std::make_unique<mavel::audio::AudioPacket>();
      packet->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
      packet->metadata.frame_length_ms = 20;
      packet->metadata.sample_rate = kRate;
      packet->metadata.channels = 1;
      packet->payload.SetData(reinterpret_cast<const uint8_t*>(pcm.data()),
                              pcm.size() * 2);
      packet->timestamp = timestamp;
      timestamp += 20;
      channel->SendFrame(std::move(packet));
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
  });
  // The playout: every 10 ms from each remote audio channel.
  std::vector<int16_t> mix;
  std::atomic<uint64_t> frames{0};
  std::thread playout([&] {
    auto next = std::chrono::steady_clock::now();
    while (running.load()) {
      frames += static_cast<uint64_t>(MixOnce(remote.Get(), &mix));
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });

  vexa::LocalChannelStats sent;
  auto read_sent = [&] {
    OnMainQueue([&] {
      for (const vexa::LocalChannelStats& s :
           engine->local_channel_manager()->GetStats()) {
        if (s.stream_type == vexa::kStreamTypeAudio)
          sent = s;
      }
    });
  };
  const mav_base::TimeTicks end =
      mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromSeconds(seconds);
  mav_base::WaitableEvent never;
  while (mav_base::TimeTicks::Now() < end) {
    never.TimedWait(mav_base::TimeDelta::FromMilliseconds(100));
    const int64_t since_join =
        (mav_base::TimeTicks::Now() - joined_at).InMilliseconds();
    if (mute_at >= 0 && since_join >= mute_at) {
      mute_at = -1;
      channel->MuteAudio(true, mute_settings);
    }
    if (unmute_at >= 0 && since_join >= unmute_at) {
      unmute_at = -1;
      channel->MuteAudio(false, mav_base::nullopt);
    }
  }
  read_sent();
  // Every remote audio channel the engine announced, kept (and so readable)
  // after the manager dropped it.
  std::vector<scoped_refptr<vexa::RemoteChannelBase>> seen = remote.GetBases();
  RecvTotals recv;
  on_network([&] { recv = SumRemote(seen); });
  running = false;
  sender.join();
  playout.join();
  remote.Clear();
  on_network([&] { seen.clear(); });

  const vexa::LocalAudioNetStats& net = sent.audio_net;
  board.Line("sent media=" + std::to_string(net.media_bitrate) +
             " fec=" + std::to_string(net.fec_bitrate) +
             " resent=" + std::to_string(net.resend_count) +
             " redundancy=" + std::to_string(net.redundancy_rate) +
             " bytes=" + std::to_string(net.all_sent_bitrate));
  board.Line("recv channels=" + std::to_string(recv.channels) +
             " frames=" + std::to_string(frames.load()) +
             " expected=" + std::to_string(recv.expected) +
             " lost=" + std::to_string(recv.lost) +
             " fec_recovered=" + std::to_string(recv.fec_recovered) +
             " arq_recovered=" + std::to_string(recv.arq_recovered));
  // What the channels really send against what the server last confirmed.
  uint32_t expect_state = 0, server_state = 0;
  OnMainQueue([&] {
    expect_state = engine->local_channel_manager()->GetExpectMediaState();
    server_state = engine->local_channel_manager()->media_state_for_testing();
  });
  char states[64];
  snprintf(states, sizeof(states), "media_state expect=0x%02x server=0x%02x",
           expect_state, server_state);
  board.Line(states);
  int code = 0;
  if (!record.empty() && !WriteWav(record, mix)) {
    fprintf(stderr, "cannot write %s\n", record.c_str());
    code = 1;
  }
  channel = nullptr;
  {
    mav_base::AutoLock hold(local_lock);
    local = nullptr;
  }
  room_engine.Leave();
  end_engine(code);
  return code;
}

}  // namespace kora_probe
