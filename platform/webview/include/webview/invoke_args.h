#pragma once

// Decoding of a call's named arguments, with the texts the page receives when one is missing or
// malformed: "invalid args `{key}` for command `{name}`: " followed by the cause. How a value is
// read (and the cause when it is refused) belongs to the reader a command hands in.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "webview/ipc.h"

namespace webview {

// "command {name} missing required key {key}"
[[nodiscard]] inline std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// "command {name} expected a value for key {key} but the IPC call used a bytes payload"
[[nodiscard]] inline std::string bytes_payload_text(std::string_view command,
                                                    std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// "invalid args `{key}` for command `{command}`: {cause}"
[[nodiscard]] inline std::string invalid_args_text(std::string_view command, std::string_view key,
                                                   std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(cause);
}

// Reads the argument `key` of `command` from `body` with `read`, a callable taking the JSON
// value and answering std::expected<T, std::string> (the cause of a refusal). Absent keys and
// arguments that are not an object are missing; a bytes payload has no keys at all.
template <class Read>
[[nodiscard]] auto decode_arg(const InvokeBody& body, std::string_view command,
                              std::string_view key, Read&& read)
    -> decltype(read(std::declval<const nlohmann::json&>())) {
  using Result = decltype(read(std::declval<const nlohmann::json&>()));
  const auto* args = std::get_if<nlohmann::json>(&body);
  if (args == nullptr) {
    return Result(std::unexpect, invalid_args_text(command, key, bytes_payload_text(command, key)));
  }
  const auto found = args->is_object() ? args->find(key) : args->end();
  if (!args->is_object() || found == args->end()) {
    return Result(std::unexpect, invalid_args_text(command, key, missing_key_text(command, key)));
  }
  auto value = read(*found);
  if (!value) return Result(std::unexpect, invalid_args_text(command, key, value.error()));
  return value;
}

}  // namespace webview
