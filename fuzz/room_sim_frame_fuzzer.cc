// The room-server simulator's readers of what a client sends: frames on
// every server (signal, configuration, an access server, no server), sealed
// with a live session's room key or as they come, and the TCP delimiter and
// TREE text on the same bytes. Bad input is counted, never a crash, and
// every packet the simulator queues is a whole signal frame.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "testing/room_sim/room_sim_core.h"

namespace {

using room_sim::Endpoint;
using room_sim::Proto;
using room_sim::RoomSimCore;
using room_sim::Tree;

constexpr uint32_t kSimIp = 0x7F000009;
const Endpoint kPeer{0x7F000001, 5000};

struct World {
  std::unique_ptr<RoomSimCore> core;
  std::string enter;  // replayed when a fuzzed quit ended the session
  uint64_t tinyid = 0;
  std::string room_key;
  int tag_len = 16;
};

bool Frame(const room_sim::OutPacket& p, room_sim::Frame* f) {
  std::string why;
  return room_sim::ParseFrame(p.bytes, f, &why);
}

// One user in the room, made once: the fuzzed frames can then reach the
// access server's handlers past decryption.
World& GetWorld() {
  static World* world = [] {
    auto* w = new World;
    room_sim::SimOptions o;
    o.ip = kSimIp;
    o.access_ports = {20001};
    w->core = std::make_unique<RoomSimCore>(o, [] { return int64_t{1000}; });
    std::unique_ptr<room_sim::EcdhKey> mine = room_sim::EcdhKey::Generate();
    std::string point, key;
    room_sim::HexDecode(w->core->PublicKeyHex(), &point);
    mine->SharedKey(point, &key);
    Tree head, body;
    head.AddVarint(1, 1).AddVarint(2, 0x3001).AddBytes(7, mine->PublicPoint());
    body.AddVarint(1, 1).AddVarint(2, 1234).AddBytes(11, "fuzz");
    std::string frame = room_sim::BuildFrame(head.Encode(), body.Encode());
    room_sim::SealFrame(&frame, key, 8);
    w->core->Receive(Endpoint{kSimIp, 8000}, kPeer, Proto::kUdp, frame);
    room_sim::Frame f;
    Tree a, ah;
    for (const room_sim::OutPacket& p : w->core->TakeDue(1000)) {
      if (Frame(p, &f) && Tree::Decode(f.head, &ah) &&
          room_sim::OpenFrame(&f, key, 8) && Tree::Decode(f.body, &a)) {
        w->tinyid = ah.Uint(4);
        room_sim::HexDecode(a.Bytes(6), &w->room_key);
        w->tag_len = static_cast<int>(a.Uint(7));
        Tree header;
        header.AddVarint(1, 2).AddVarint(2, 0x2001).AddVarint(3, w->tinyid);
        header.AddBytes(7, a.Bytes(1)).AddBytes(8, a.Bytes(8));
        std::string enter = room_sim::BuildFrame(
            Tree().AddInt(1, 1).AddTree(2, header).Encode(),
            Tree().AddInt(1, 1).AddTree(2, Tree()).Encode());
        room_sim::SealFrame(&enter, w->room_key, w->tag_len);
        w->enter = enter;
        w->core->Receive(Endpoint{kSimIp, 20001}, kPeer, Proto::kUdp, enter);
      }
    }
    w->core->TakeDue(1000);
    return w;
  }();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  World& w = GetWorld();
  const uint8_t mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static const uint16_t kPorts[] = {8000, 9000, 20001, 4444};
  const Endpoint local{kSimIp, kPorts[mode & 3]};
  const Proto proto = mode & 4 ? Proto::kTcp : Proto::kUdp;
  std::string packet = bytes;
  if (mode & 8) {
    // The rest as head length, head and body, sealed with the room key.
    const size_t head_len = static_cast<uint8_t>(bytes[0]);
    const std::string rest = bytes.substr(1);
    const size_t h = head_len < rest.size() ? head_len : rest.size();
    packet = room_sim::BuildFrame(rest.substr(0, h), rest.substr(h));
    room_sim::SealFrame(&packet, w.room_key, w.tag_len);
  }
  w.core->Receive(local, kPeer, proto, packet);
  for (const room_sim::OutPacket& p : w.core->TakeDue(INT64_MAX)) {
    room_sim::Frame f;
    if (!Frame(p, &f))
      abort();
  }
  if (w.core->SessionCount() == 0) {
    w.core->Receive(Endpoint{kSimIp, 20001}, kPeer, Proto::kUdp, w.enter);
    w.core->TakeDue(INT64_MAX);
  }
  const long len = room_sim::DelimitTcp(bytes);
  if (len > static_cast<long>(bytes.size()))
    abort();
  Tree tree;
  std::string error;
  if (room_sim::TreeFromJson(bytes, &tree, &error)) {
    Tree back;
    if (!Tree::Decode(tree.Encode(), &back))
      abort();
  }
  (void)room_sim::TreeToJson(tree);
  return 0;
}
