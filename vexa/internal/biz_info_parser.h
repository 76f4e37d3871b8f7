// BizInfoParser: checks and rewrites the business information (JSON text) of
// the room-join parameters: takes a string room id from it, writes the
// user-defined stream and record ids and the pure-audio mark into its
// "Str_uc_params" object, reads the stream ids and the server audio mixing
// switch back, and refuses ids that are not URL-safe. Owned by the signal
// manager and used on its sequence.
#ifndef VEXA_INTERNAL_BIZ_INFO_PARSER_H_
#define VEXA_INTERNAL_BIZ_INFO_PARSER_H_

#include <string>

#include "base/optional.h"
#include "vexa/internal/vexa_init_params.h"

namespace vexa {

class BizInfoParser {
 public:
  struct Result {
    // 0 accepted, -3301 refused.
    int code = 0;
    std::string message;
    bool server_audio_mix = false;
    mav_base::Optional<std::string> main_stream_id;
    mav_base::Optional<std::string> aux_stream_id;
  };

  explicit BizInfoParser(std::string tag);
  BizInfoParser(const BizInfoParser&) = delete;
  BizInfoParser& operator=(const BizInfoParser&) = delete;
  ~BizInfoParser();

  const std::string& ToString() const { return tag_; }

  Result CheckAndUpdateBussInfo(VexaInitParams* params) const;

  void SetOrUpdateMainStreamId(VexaInitParams* params,
                               const std::string& id) const;
  void SetOrUpdateAuxStreamId(VexaInitParams* params,
                              const std::string& id) const;
  // Sets one string key inside the "Str_uc_params" object; nothing changes
  // when the business information holds no such object.
  void SetOrUpdateBussinfo(VexaInitParams* params,
                           const std::string& key,
                           const std::string& value) const;
  void RemoveAllStreamId(VexaInitParams* params) const;

 private:
  void CheckStreamId(const VexaInitParams& params, Result* result) const;

  const std::string tag_;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_BIZ_INFO_PARSER_H_
