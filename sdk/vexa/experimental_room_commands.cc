#include "sdk/vexa/experimental_api_invoker.h"

#include <stdint.h>

#include <string>

#include "base/json/json_writer.h"
#include "base/logging.h"
#include "sdk/vexa/experimental_command_target.h"
#include "sdk/vexa/pipeline_conversions.h"

namespace mavel {
namespace vexa {

using mav_base::Value;

namespace {

constexpr uint32_t kCustomMonitorEventId = 100000;

}  // namespace

void ExperimentalApiInvoker::SetExitRoomWhenTerminate(Value params) {
  mav_base::Optional<int> enable = params.FindIntKey("enable");
  if (!enable) {
    LOG(ERROR)
        << "SetExitRoomWhenTerminate[lack parameter or illegal type]: enable.";
    return;
  }
  target_->SetLeaveRoomOnTerminateEnable(*enable != 0);
}

void ExperimentalApiInvoker::SendJsonCMD(Value params) {
  const Value* json = params.FindDictKey("jsonParam");
  if (!json) {
    LOG(ERROR) << "SendJsonCMD[lack parameter or illegal type]: jsonParam";
    return;
  }
  std::string text;
  mav_base::JSONWriter::WriteWithOptions(
      *json, mav_base::JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &text);
  target_->SendJsonCmd(text);
}

void ExperimentalApiInvoker::SetPreferLocalIPStack(Value params) {
  mav_base::Optional<int> mode = params.FindIntKey("mode");
  if (!mode) {
    LOG(ERROR) << "SetPreferLocalIPStack: get mode failed.";
    return;
  }
  target_->SetPreferLocalIPStack(*mode);
}

void ExperimentalApiInvoker::SetNetEnv(Value params) {
  mav_base::Optional<int> env = params.FindIntKey("env");
  if (!env) {
    LOG(ERROR) << "setNetEnv[lack parameter or illegal type]: env.";
    return;
  }
  target_->SetEnv(
      static_cast<uint32_t>(params.FindIntKey("sdkappid").value_or(0)), *env);
}

void ExperimentalApiInvoker::SetLogUploadMode(Value params) {
  mav_base::Optional<int> mode = params.FindIntKey("mode");
  if (!mode) {
    LOG(ERROR) << "setLogUploadMode[lack parameter or illegal type]: mode.";
    return;
  }
  target_->SetLogUploadMode(*mode);
}

void ExperimentalApiInvoker::SetCheckDuplicateEnterRoom(Value params) {
  target_->SetCheckDuplicateEnterRoom(params.FindIntKey("check").value_or(0) ==
                                      1);
}

void ExperimentalApiInvoker::ReportOnlineLog(Value params) {
  mav_base::Optional<int> level = params.FindIntKey("level");
  if (!level) {
    LOG(ERROR) << "ReportOnlineLog[lack parameter or illegal type]: level.";
    return;
  }
  const std::string* msg = params.FindStringKey("msg");
  if (!msg) {
    LOG(ERROR) << "ReportOnlineLog[lack parameter or illegal type]: msg.";
    return;
  }
  const std::string* more = params.FindStringKey("more_msg");
  if (!more) {
    LOG(ERROR) << "ReportOnlineLog[lack parameter or illegal type]: more_msg.";
    return;
  }
  target_->ReportOnlineLog(*level, *msg, *more);
}

void ExperimentalApiInvoker::AddCustomMonitorEvent(Value params) {
  mav_base::Optional<int> id = params.FindIntKey("eventId");
  if (!id || static_cast<uint32_t>(*id) != kCustomMonitorEventId) {
    LOG(ERROR) << "addCustomMonitorEvent[lack parameter or illegal "
                  "type/value]: eventId";
    return;
  }
  const std::string* json = params.FindStringKey("jsonParam");
  if (!json) {
    LOG(ERROR) << "addCustomMonitorEvent[lack parameter or illegal type]: "
                  "jsonParam";
    return;
  }
  ::vexa::EventReport report =
      CreateEventReport(kCustomMonitorEventId, std::string(), mav_base::nullopt,
                        mav_base::nullopt, static_cast<::vexa::StreamType>(0));
  report.extra = *json;
  target_->AddMonitorEvent(report);
}

void ExperimentalApiInvoker::SetSeiPayloadType(Value params) {
  mav_base::Optional<int> type = params.FindIntKey("payloadType");
  if (!type) {
    LOG(ERROR) << "SetSeiPayloadType : get payloadType failed.";
    return;
  }
  if (*type != 5 && *type != 242 && *type != 243) {
    LOG(ERROR) << "SetSeiPayloadType[invalid param]: payloadType[" << *type
               << "]";
    return;
  }
  target_->SetSeiPayloadType(*type);
}

void ExperimentalApiInvoker::SetFramework(Value params) {
  mav_base::Optional<int> framework = params.FindIntKey("framework");
  mav_base::Optional<int> component = params.FindIntKey("component");
  if (!framework && !component) {
    LOG(ERROR) << "SetFramework[lack parameter or illegal type]: framework or "
                  "component";
    return;
  }
  mav_base::Optional<uint32_t> framework_type;
  mav_base::Optional<uint32_t> component_type;
  if (framework)
    framework_type = static_cast<uint32_t>(*framework);
  if (component)
    component_type = static_cast<uint32_t>(*component);
  target_->SetFramework(framework_type, component_type);
}

void ExperimentalApiInvoker::SetRoomType(Value params) {
  mav_base::Optional<int> type = params.FindIntKey("type");
  if (!type) {
    LOG(ERROR) << "SetRoomType : get room_type failed.";
    return;
  }
  if (*type != 0 && *type != 1) {
    LOG(ERROR) << "SetRoomType[invalid param]: room_type[" << *type << "]";
    return;
  }
  target_->SetRoomType(*type);
}

void ExperimentalApiInvoker::SetQosAppScene(Value params) {
  mav_base::Optional<int> scene = params.FindIntKey("scene");
  if (!scene) {
    LOG(ERROR) << "SetQosAppScene : get scene failed.";
    return;
  }
  ::vexa::QosConfigParams qos;
  qos.app_scene = static_cast<uint32_t>(*scene);
  target_->SetQosConfigParams(qos);
}

void ExperimentalApiInvoker::DisconnectOtherRoom(Value params) {
  ::vexa::CrossRoomLinkMicParams link;
  if (!params.DictEmpty()) {
    if (const std::string* sign = params.FindStringKey("sign"))
      link.sign = *sign;
    link.link_type = ::vexa::kCrossRoomLinkRoom;
    mav_base::Optional<int> connect = params.FindIntKey("connectRoomId");
    mav_base::Optional<int> connected = params.FindIntKey("connectedRoomId");
    const std::string* connect_str = params.FindStringKey("connectStrRoomId");
    const std::string* connected_str =
        params.FindStringKey("connectedStrRoomId");
    if (connect && connected) {
      link.numeric_room_id = true;
      link.origin_room_id = std::to_string(*connect);
      link.destination_room_id = std::to_string(*connected);
    } else if (connect_str && connected_str) {
      link.numeric_room_id = false;
      link.origin_room_id = *connect_str;
      link.destination_room_id = *connected_str;
    }
  }
  target_->LeaveOtherRoom(link);
}

void ExperimentalApiInvoker::UpdatePrivateMapKey(Value params) {
  const std::string* key = params.FindStringKey("privateMapKey");
  if (!key) {
    LOG(ERROR)
        << "UpdatePrivateMapKey[lack parameter or illegal type]: privateMapKey";
    return;
  }
  target_->UpdatePrivateMapKey(*key);
}

void ExperimentalApiInvoker::KeepCapturingAfterExiting(Value params) {
  const Value* keep = params.FindKey("keepVideoCapturing");
  if (!keep || !(keep->is_int() || keep->is_uint32() || keep->is_int64() ||
                 keep->is_uint64())) {
    LOG(ERROR) << "KeepCapturingAfterExiting[lack parameter or illegal "
                  "type]: keepVideoCapturing.";
    return;
  }
  target_->KeepCapturingAfterExiting(false, keep->GetInt64() == 1);
}

void ExperimentalApiInvoker::SetMixStreamSeiMode(Value params) {
  mav_base::Optional<int> mode = params.FindIntKey("mode");
  if (!mode) {
    LOG(ERROR) << "SetMixStreamSeiMode : get mode failed.";
    return;
  }
  target_->SetMixStreamSeiMode(*mode);
}

void ExperimentalApiInvoker::SetFixedTransportProtocol(Value params) {
  const int protocol = params.FindIntKey("protocol").value_or(1);
  int chosen = 1;  // UDP
  if (protocol == 2) {
    chosen = 2;  // TCP
  } else if (protocol != 1) {
    LOG(ERROR) << "SetFixedTransportProtocol: illegal value, set to udp.";
  }
  target_->SetFixedTransportProtocol(chosen);
}

void ExperimentalApiInvoker::PrintWendixLog(Value params) {
  mav_base::Optional<int> level = params.FindIntKey("level");
  mav_base::Optional<int> line = params.FindIntKey("line");
  const std::string* file = params.FindStringKey("file");
  const std::string* message = params.FindStringKey("message");
  const char* missing = !level     ? "level"
                        : !line    ? "line"
                        : !file    ? "file"
                        : !message ? "message"
                                   : nullptr;
  if (missing) {
    LOG(ERROR) << "WendixLog[lack parameter or illegal type]: " << missing;
    return;
  }
  mav_logging::LogSeverity severity;
  switch (*level) {
    case 0:
      severity = mav_logging::LOG_INFO;
      break;
    case 1:
      severity = mav_logging::LOG_WARNING;
      break;
    case 2:
    // The highest severity would end the process: an app's line must not.
    case 3:
      severity = mav_logging::LOG_ERROR;
      break;
    case 5:
      if (VLOG_IS_ON(1)) {
        mav_logging::LogMessage(__FILE__, __LINE__, "PrintWendixLog", -1)
                .stream()
            << "Wendix: " << *message;
      }
      return;
    default:
      return;
  }
  if (!mav_logging::ShouldCreateLogMessage(severity))
    return;
  mav_logging::LogMessage(file->c_str(), *line, "", severity).stream()
      << "Wendix: " << *message;
}

}  // namespace vexa
}  // namespace mavel
