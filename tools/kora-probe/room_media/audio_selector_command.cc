// audio-selector < LINES
// Drives the room's audio channel selector on a virtual clock (T in ms).
// Channels are audio streams of the given tinyids. Lines:
//   T add ID   T remove ID   T energy ID LEVEL   T selected ID
//       -> energy and selected print "T ID selected=0|1"
//   T params COUNT [ID,ID...] [reset]   T server COUNT  -> "T changed=0|1"
// A bad line prints "error=line N" and ends with 1.
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "testing/simple_test_tick_clock.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/timed_script.h"
#include "vexa/audio/audio_channel_selector.h"

namespace kora_probe {

namespace {

bool ParseIds(const std::string& text, std::vector<uint64_t>* ids) {
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const unsigned long long v = strtoull(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0')
      return false;
    ids->push_back(v);
  }
  return true;
}

}  // namespace

int RunAudioSelector(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("audio-selector");
  mav_base::SimpleTestTickClock clock;
  auto selector =
      mav_base::MakeRefCounted<vexa::AudioChannelSelector>(nullptr, &clock);
  auto id = [](uint64_t tinyid) {
    return vexa::internal::InnerChannelId(tinyid, 1);
  };
  return RunTimedScript(&clock, [&](int64_t t, const std::string& op,
                                    std::istringstream& in) {
    const long long tt = static_cast<long long>(t);
    if (op == "add" || op == "remove" || op == "selected") {
      uint64_t tinyid = 0;
      if (!(in >> tinyid))
        return false;
      if (op == "add") {
        selector->AddChannel(id(tinyid));
      } else if (op == "remove") {
        selector->RemoveChannel(id(tinyid));
      } else {
        printf("%lld %llu selected=%d\n", tt,
               static_cast<unsigned long long>(tinyid),
               selector->IsChannelSelected(id(tinyid)) ? 1 : 0);
      }
    } else if (op == "energy") {
      uint64_t tinyid = 0;
      unsigned level = 0;
      if (!(in >> tinyid >> level) || level > 65535)
        return false;
      const bool selected =
          selector->SetEnergy(id(tinyid), static_cast<uint16_t>(level));
      printf("%lld %llu selected=%d\n", tt,
             static_cast<unsigned long long>(tinyid), selected ? 1 : 0);
    } else if (op == "params") {
      long long count = 0;
      if (!(in >> count) || count < 0 || count > 1000000)
        return false;
      vexa::AudioChannelSelector::Params p;
      p.max_count = static_cast<uint32_t>(count);
      bool reset = false;
      std::string word;
      while (in >> word) {
        if (word == "reset")
          reset = true;
        else if (!ParseIds(word, &p.default_selected))
          return false;
      }
      printf("%lld changed=%d\n", tt, selector->SetParams(p, reset) ? 1 : 0);
    } else if (op == "server") {
      int count = 0;
      if (!(in >> count))
        return false;
      printf("%lld changed=%d\n", tt, selector->SetServerConfig(count) ? 1 : 0);
    } else {
      return false;
    }
    return true;
  });
}

}  // namespace kora_probe
