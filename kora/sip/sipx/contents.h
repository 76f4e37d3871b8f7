// Contents: a SIP body as the layer hands it to handlers and takes it from
// them: a content type ("type/subtype", parameters left out) and the raw
// bytes, unchanged. VexaContents is the room body "application/vexa" whose
// text travels as it is; the stub it gives for a bodiless invite-session
// message in room mode is VexaContents::Stub(). Plain values; any thread.
#ifndef KORA_SIP_SIPX_CONTENTS_H_
#define KORA_SIP_SIPX_CONTENTS_H_

#include <memory>
#include <string>

namespace kora {
namespace sipx {

class Contents {
 public:
  Contents(std::string type, std::string subtype, std::string data);
  Contents(const Contents&);
  Contents& operator=(const Contents&);
  virtual ~Contents();

  virtual std::unique_ptr<Contents> clone() const;

  const std::string& type() const { return type_; }
  const std::string& subtype() const { return subtype_; }
  // "type/subtype".
  std::string contentType() const;
  const std::string& data() const { return data_; }
  // The body as it goes on the wire: the bytes unchanged.
  std::string encode() const { return data_; }

  // A body of `content_type` ("type/subtype[;params]", case ignored):
  // VexaContents for the room type, Contents otherwise. Null when the type
  // has no '/' or an empty half.
  static std::unique_ptr<Contents> Make(const std::string& content_type,
                                        std::string data);

 private:
  std::string type_;
  std::string subtype_;
  std::string data_;
};

class VexaContents : public Contents {
 public:
  static constexpr char kType[] = "application";
  static constexpr char kSubtype[] = "vexa";
  // The stub offer or answer of a bodiless message in room mode.
  static constexpr char kStubText[] = "v = 0\r\n ";

  VexaContents();
  explicit VexaContents(std::string data);
  std::unique_ptr<Contents> clone() const override;

  static std::unique_ptr<VexaContents> Stub();
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_CONTENTS_H_
