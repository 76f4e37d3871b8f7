#include "mavel_base/core/server_config.h"

namespace mavel {

ServerBaseConfig::ServerBaseConfig() = default;
ServerBaseConfig::ServerBaseConfig(const ServerBaseConfig& other) = default;
ServerBaseConfig& ServerBaseConfig::operator=(const ServerBaseConfig& other) =
    default;
ServerBaseConfig::~ServerBaseConfig() = default;

}  // namespace mavel
