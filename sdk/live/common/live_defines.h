// The small definitions every live class shares: the stream decryption
// parameters, the module version, the kinds of live event report, the
// Loggable base that gives each live object its stream id and log prefix,
// the dashboard line and the live event reporter.
#ifndef SDK_LIVE_COMMON_LIVE_DEFINES_H_
#define SDK_LIVE_COMMON_LIVE_DEFINES_H_

#include <stdint.h>

#include <string>

namespace mavel {
class IIriselConfigService;

namespace live {

// Stream decryption parameters taken from the play URL. Which parts of the
// FLV payload each mode encrypts is FLVAESCodec's affair. A plain value.
struct AESCodecParams {
  // 0 none; 1, 2, 3, 5, 6, 7 valid modes; 4 and above 7 invalid.
  int32_t mode = 0;
  // The play URL without the encryption token.
  std::string url;
  // Hexadecimal text: 32, 48 or 64 digits.
  std::string key;
  // Hexadecimal text: 32 digits.
  std::string iv;

  // A valid mode with a key and IV text of usable lengths; logs why not.
  // The digits themselves are checked by the decryptor.
  bool IsValid() const;
};

// The generation of the live API that made a player.
enum ModuleVersion : int32_t {
  kModuleVersion1 = 0,
  kModuleVersion2 = 1,
};
// "1.0" for the first generation, "2.0" for any other value.
std::string ModuleVerionToString(ModuleVersion version);

using LiveReportEvent = int;
// The audio decoder controller fell back to the software decoder.
constexpr LiveReportEvent kLiveReportEventAudioSoftwareFallback = 3;

// Base of the live classes: a stream id derived from the play URL and the
// log prefix "(" + id + ")". Not locked: each object sets its id on its
// own sequence.
class Loggable {
 public:
  Loggable();
  Loggable(const Loggable&) = delete;
  Loggable& operator=(const Loggable&) = delete;
  virtual ~Loggable();

  // The stream id of a play URL; the object is not changed.
  virtual std::string GetStreamId(const std::string& url);
  // Derived classes pass the id on to their children.
  virtual void SetStreamId(const std::string& stream_id);
  virtual std::string ToString() const;

  const std::string& stream_id() const { return stream_id_; }

 private:
  std::string stream_id_ = "Unknown";
};

// Appends "[HH:MM:SS.mmm]" + message to the debug dashboard of the stream;
// nothing for an empty stream id.
void AppendDashboardMsg(const std::string& stream_id,
                        const std::string& message);

class LiveEventReporter {
 public:
  LiveEventReporter() = delete;
  // One event report to the service unless the remote configuration turns
  // reports off. Any thread.
  static void Send(LiveReportEvent event, int code);
  // The same with the configuration to consult.
  static void Send(LiveReportEvent event,
                   int code,
                   IIriselConfigService* config);
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_LIVE_DEFINES_H_
