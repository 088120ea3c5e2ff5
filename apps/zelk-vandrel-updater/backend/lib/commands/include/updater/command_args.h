#pragma once

// The readers of the commands' argument values. Each answers the value, or the JSON reader's
// message for what it found; webview::decode_arg wraps that into the page's argument text.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "zelk_serial/device_types.h"

namespace updater {

// "invalid type: integer `5`, expected a string": what `value` is, in the JSON reader's words.
[[nodiscard]] std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// "binName": a JSON string.
[[nodiscard]] std::expected<std::string, std::string> read_string_arg(const nlohmann::json& value);

// "port": a DevicePort in either of its JSON forms.
[[nodiscard]] std::expected<zelk::DevicePort, std::string> read_port_arg(
    const nlohmann::json& value);

}  // namespace updater
