/*
 * Builds readable texts from the publishing records. A record prints the records it holds by
 * calling their ToString, so a change to the coordinate text also shows in layouts, watermarks and
 * the whole mixing configuration. Strings are written without escaping, so the texts suit reading
 * rather than parsing back.
 */
#include "vexa/internal/publish_records.h"

#include <sstream>

namespace vexa {

// Takes a plain number, so a value outside the listed modes still gets a text.
std::string PublishModeToString(uint32_t mode) {
  switch (mode) {
    case kPublishBigStreamToCdn:
      return "PublishBigStreamToCdn";
    case kPublishSubStreamToCdn:
      return "PublishSubStreamToCdn";
    case kPublishMixStreamToCdn:
      return "PublishMixStreamToCdn";
    case kPublishMixStreamToRoom:
      return "PublishMixStreamToRoom";
    default:
      return "Unknown";
  }
}

std::string MixStreamSeiModeToString(uint32_t mode) {
  switch (mode) {
    case kMixStreamSeiModeNo:
      return "No";
    case kMixStreamSeiModeKeepOnlySelf:
      return "KeepOnlySelf";
    case kMixStreamSeiModeKeepAll:
      return "KeepAll";
    default:
      return "Unknown";
  }
}

std::string PublishCdnUrl::ToString() const {
  std::ostringstream out;
  out << "{url:" << url << " is_internal_line:" << (is_internal_line ? 1 : 0)
      << "}";
  return out.str();
}

std::string VexaUser::ToString() const {
  std::ostringstream out;
  out << "{userId:" << user_id << " intRoomId:" << int_room_id
      << " strRoomId:" << str_room_id << "}";
  return out.str();
}

std::string PublishTarget::ToString() const {
  std::ostringstream out;
  out << "{mode:" << PublishModeToString(mode) << " urls:";
  // No separator is written; the braces of each record mark where it ends, as in {url:a
  // is_internal_line:1}{url:b is_internal_line:0}.
  for (const PublishCdnUrl& url : cdn_urls)
    out << url.ToString();
  out << " identity:" << mix_stream_identity.ToString() << "}";
  return out.str();
}

std::string StreamEncoderParam::ToString() const {
  std::ostringstream out;
  // An output stream prints an 8-bit integer as a character, so a field narrowed to uint8_t would
  // need a cast here to stay a number.
  out << "{width:" << width << " height:" << height << " fps:" << fps
      << " gop:" << gop << " vKbps:" << video_kbps
      << " sampleRate:" << sample_rate << " channel:" << channels
      << " aKbps:" << audio_kbps << " aCodec:" << audio_codec << "}";
  return out.str();
}

std::string MixCoordinate::ToString() const {
  std::ostringstream out;
  out << "{x:" << x << " y:" << y << " width:" << width
      << " height:" << height << " layer:" << layer << "}";
  return out.str();
}

std::string VideoLayout::ToString() const {
  std::ostringstream out;
  // The render mode prints as its raw value, the stream type by name.
  out << "{coordinate:" << coordinate.ToString()
      << " renderMode:" << render_mode << " bgColor:" << background_color
      << " bgUrl:" << background_url << " userInfo:" << fixed_user.ToString()
      << " streamType:" << StreamTypeToString(fixed_stream_type) << "}";
  return out.str();
}

std::string WaterMark::ToString() const {
  std::ostringstream out;
  out << "{waterMarkUrl:" << url << " coordinate:" << coordinate.ToString()
      << "}";
  return out.str();
}

std::string StreamMixingConfig::ToString() const {
  std::ostringstream out;
  out << "{backgroundColor:" << background_color
      << " backgroundUrl:" << background_url << " vUserlist:";
  // Entries keep their list order, and an empty list leaves only its label: with all three empty
  // the text ends in "vUserlist: aUserlist: waterMarkList:}".
  for (const VideoLayout& layout : video_layouts)
    out << layout.ToString();
  out << " aUserlist:";
  for (const VexaUser& user : audio_users)
    out << user.ToString();
  out << " waterMarkList:";
  for (const WaterMark& mark : watermarks)
    out << mark.ToString();
  out << "}";
  return out.str();
}

}  // namespace vexa
