#include "sdk/vexa/pipeline_api_line.h"

#include <inttypes.h>
#include <stdio.h>

namespace mavel {
namespace vexa {

::vexa::KeyPathPoint ApiCallKeyPathPoint(PipelineApiId id, std::string text) {
  return ::vexa::KeyPathPoint(kApiCallKeyPathEvent, id, std::move(text));
}

PipelineApiLine::PipelineApiLine(std::string_view name) : name_(name) {}

PipelineApiLine& PipelineApiLine::Add(std::string_view key,
                                      std::string_view value) {
  if (has_fields_)
    fields_ += '|';
  has_fields_ = true;
  fields_.append(key);
  fields_ += ':';
  fields_.append(value);
  return *this;
}

PipelineApiLine& PipelineApiLine::AddInt(std::string_view key, int64_t value) {
  return Add(key, std::to_string(value));
}

PipelineApiLine& PipelineApiLine::AddBool(std::string_view key, bool value) {
  return Add(key, value ? "True" : "False");
}

PipelineApiLine& PipelineApiLine::AddStreamType(
    std::string_view key,
    internal::VexaVideoStreamType type) {
  switch (type) {
    case internal::kVexaVideoStreamTypeBig:
      return Add(key, "BigStream");
    case internal::kVexaVideoStreamTypeSmall:
      return Add(key, "SmallStream");
    case internal::kVexaVideoStreamTypeSub:
      return Add(key, "SubStream");
    case internal::kVexaVideoStreamTypeCustom:
      break;
  }
  return AddInt(key, type);
}

PipelineApiLine& PipelineApiLine::AddRole(std::string_view key,
                                          internal::VexaRoleType role) {
  std::string name = internal::RoleTypeToString(role);
  if (name.empty())
    return AddInt(key, role);
  return Add(key, name);
}

PipelineApiLine& PipelineApiLine::AddAddress(std::string_view key,
                                             const void* address) {
  char text[32];
  snprintf(text, sizeof(text), "0x%08" PRIxPTR,
           reinterpret_cast<uintptr_t>(address));
  return Add(key, text);
}

std::string PipelineApiLine::FieldsText() const {
  return "[" + fields_ + "]";
}

std::string PipelineApiLine::ToString() const {
  std::string line = "vexa_api: " + name_ + " ";
  if (has_fields_)
    line += "[" + fields_ + "]";
  return line;
}

bool IsValidVideoStreamType(internal::VexaVideoStreamType type) {
  return type >= internal::kVexaVideoStreamTypeBig &&
         type <= internal::kVexaVideoStreamTypeSub;
}

std::string IllegalStreamTypeText(std::string_view owner,
                                  internal::VexaVideoStreamType type) {
  std::string text(owner);
  text += " stream_type = ";
  text += std::to_string(static_cast<int32_t>(type));
  text += " is illegal value ";
  return text;
}

void RunOrPostToRunner(mav_base::SequencedTaskRunner& runner,
                       const mav_base::Location& from_here,
                       mav_base::OnceClosure work) {
  if (runner.RunsTasksInCurrentSequence()) {
    std::move(work).Run();
    return;
  }
  runner.PostTask(from_here, std::move(work));
}

}  // namespace vexa
}  // namespace mavel
