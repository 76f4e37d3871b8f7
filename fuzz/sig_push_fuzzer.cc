// The signal manager's handling of what an access server sends into a
// joined room, encryption off: every push, answer and custom-message
// command (sub-packets included) with a fuzzed body, and whole fuzzed
// frames. Nothing may crash; posted work (heartbeat, reconnects, message
// wake-ups) runs on a virtual clock.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "testing/mock_time_task_runner.h"
#include "testing/room_sim/frame.h"
#include "testing/room_sim/wire.h"
#include "vexa/signal_manager.h"

namespace {

constexpr uint32_t kRoomIndex = 300;
constexpr uint64_t kTinyid = 1000;

const uint32_t kCommands[] = {
    // Pushes.
    0x2039, 0x2100, 0x2102, 0x2104, 0x2106, 0x2108, 0x210A, 0x210E, 0x2112,
    0x2300,
    // Answers.
    0x2002, 0x2004, 0x2006, 0x200E, 0x2010, 0x2012, 0x2018, 0x201A, 0x201E,
    0x2022, 0x2024, 0x2026, 0x2028, 0x202A, 0x202C, 0x2034, 0x2036, 0x2038,
    0x203E, 0x210D,
    // The custom-message channel.
    0x2402, 0x2403};

struct World {
  World() {
    manager = std::make_unique<vexa::SignalManager>(
        &client, nullptr, nullptr, nullptr,
        mavel::PersistStorageFactory::GetStorage(
            mavel::PersistStorageFactory::kGlobalDomain),
        nullptr, nullptr);
    manager->SetClocksForTesting(runner->clock(), [] { return int64_t{0}; });
    manager->SetSystemStateForTesting([] { return 1u; }, [] { return 0; });
    Enter();
  }
  void Enter() { manager->EnterRoomForTesting(server, kRoomIndex, kTinyid); }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle{runner};
  vexa::SignalManager::Client client;
  mav_net::IPEndPoint server{mav_net::IPAddress(127, 0, 0, 10), 20001};
  std::unique_ptr<vexa::SignalManager> manager;
};

World& GetWorld() {
  static World* world = new World;
  return *world;
}

constexpr size_t kPushCount = 10;

std::string Head(size_t at, uint32_t seq, uint32_t room_index) {
  const uint32_t cmd = kCommands[at];
  room_sim::Tree head;
  if (cmd >= 0x2402) {
    room_sim::Tree channel;
    channel.AddVarint(1, 1).AddVarint(2, seq).AddVarint(3, cmd);
    channel.AddVarint(4, 42).AddVarint(6, room_index).AddVarint(11, seq);
    head.AddInt(1, 5).AddTree(6, channel);
  } else if (at < kPushCount) {
    room_sim::Tree req;
    req.AddVarint(1, seq).AddVarint(2, cmd).AddVarint(3, kTinyid);
    req.AddVarint(4, 1234).AddVarint(5, room_index);
    head.AddInt(1, 3).AddTree(4, req);
  } else {
    room_sim::Tree res;
    res.AddVarint(1, seq).AddVarint(2, cmd).AddVarint(3, kTinyid);
    head.AddInt(1, 2).AddTree(3, res);
  }
  return head.Encode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = GetWorld();
  if (size < 3)
    return 0;
  const uint8_t pick = data[0];
  const uint32_t seq = data[1];
  std::string bytes;
  const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  if (pick == 0xFF) {
    bytes = rest;  // a whole frame as it came
  } else {
    const size_t at = pick % (sizeof(kCommands) / sizeof(kCommands[0]));
    const uint32_t index = (data[2] & 0x80) ? kRoomIndex + 1 : kRoomIndex;
    bytes = room_sim::BuildFrame(Head(at, seq, index), rest);
  }
  w.manager->DeliverPacket(
      mavel::CopyOnWriteBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                               bytes.size()),
      w.server, w.runner->NowTicks());
  w.runner->FastForwardBy(
      mav_base::TimeDelta::FromMilliseconds((data[2] & 0x7F) * 50));
  // A redirect, a kick-out or a quit answer may have left the room.
  if (w.manager->GetRoomState() != vexa::internal::kRoomStateJoinedRoom) {
    w.manager->Reset(false, false);
    w.Enter();
  }
  return 0;
}
