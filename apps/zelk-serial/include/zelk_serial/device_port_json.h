#pragma once

// Reading a DevicePort back from the page (the boot-mode command's "port" argument).

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "zelk_serial/device_types.h"

namespace zelk {

// Accepts {"portName": string, "isDfu": boolean} (other keys ignored) or [name, flag]. A
// refusal gives the record reader's message, e.g. "missing field `portName`".
[[nodiscard]] std::expected<DevicePort, std::string> device_port_from_json(
    const nlohmann::json& value);

}  // namespace zelk
