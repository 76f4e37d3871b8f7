// The reference client: the simulator's own wire code driving one user
// through the access query (key exchange, or a token kept in a file), the
// configuration query, entering the room, heartbeats, answering pushes and
// quitting, over UDP or TCP. It shows what a correct peer of the simulator
// does, so a test can tell a fault of the engine from one of the
// simulator. Runs on the calling thread and blocks; one line of progress
// for each step goes to `out`.
#ifndef TESTING_ROOM_SIM_ROOM_SIM_CLIENT_H_
#define TESTING_ROOM_SIM_ROOM_SIM_CLIENT_H_

#include <stdint.h>

#include <functional>
#include <string>

namespace room_sim {

struct ClientOptions {
  std::string sim_ip;
  std::string public_key_hex;
  bool tcp = false;
  std::string user = "user1";
  uint32_t room = 1234;
  uint32_t app_id = 1400000001;
  // Read for the token path when it holds a token; written after a good
  // access answer. Empty: always the key exchange, nothing kept.
  std::string token_file;
  int heartbeats = 1;
  int stay_ms = 0;
  uint32_t media_state = 0;
  int timeout_ms = 3000;
  uint16_t signal_port = 8000;
};

// 0 when every step passed; 1 after printing "error step=S reason=R".
int RunReferenceClient(const ClientOptions& options,
                       const std::function<void(const std::string&)>& out);

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_ROOM_SIM_CLIENT_H_
