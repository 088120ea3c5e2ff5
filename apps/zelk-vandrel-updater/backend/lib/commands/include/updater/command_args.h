#pragma once

// Decoding of a page call's named arguments, with the texts the page receives when an argument is
// missing or malformed. A failure is the whole text: "invalid args `{key}` for command `{name}`: "
// followed by its cause.

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "webview/ipc.h"
#include "zelk_serial/device_types.h"

namespace updater {

// "command {name} missing required key {key}"
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);

// "command {name} expected a value for key {key} but the IPC call used a bytes payload"
[[nodiscard]] std::string bytes_payload_text(std::string_view command, std::string_view key);

// "invalid type: integer `5`, expected a string": what `value` is, in the JSON reader's words.
[[nodiscard]] std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// "invalid args `{key}` for command `{command}`: {cause}"
[[nodiscard]] std::string invalid_args_text(std::string_view command, std::string_view key,
                                            std::string_view cause);

// Reads the value under `key` with `read`, which answers the value or the cause of its refusal.
template <class T>
using ArgReader = std::function<std::expected<T, std::string>(const nlohmann::json&)>;

template <class T>
[[nodiscard]] std::expected<T, std::string> decode_arg(const webview::InvokeBody& body,
                                                       std::string_view command,
                                                       std::string_view key,
                                                       const ArgReader<T>& read) {
  const auto* args = std::get_if<nlohmann::json>(&body);
  if (args == nullptr) {
    return std::unexpected(invalid_args_text(command, key, bytes_payload_text(command, key)));
  }
  if (!args->is_object() || !args->contains(key)) {
    return std::unexpected(invalid_args_text(command, key, missing_key_text(command, key)));
  }
  auto value = read(args->at(std::string(key)));
  if (!value) return std::unexpected(invalid_args_text(command, key, value.error()));
  return value;
}

// A JSON string.
[[nodiscard]] std::expected<std::string, std::string> read_string_arg(const nlohmann::json& value);

// A DevicePort in either of its JSON forms.
[[nodiscard]] std::expected<zelk::DevicePort, std::string> read_port_arg(
    const nlohmann::json& value);

}  // namespace updater
