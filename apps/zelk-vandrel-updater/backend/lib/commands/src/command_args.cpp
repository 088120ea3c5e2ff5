/*
 * Turns one JSON argument value into its typed value or a message. The string reader writes its
 * own type message; the port reader leaves decoding and wording to zelk's DevicePort JSON reader.
 */
#include "updater/command_args.h"

#include "json/value_source.h"
#include "zelk_serial/device_port_json.h"

namespace updater {

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + records::describe_value(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> read_string_arg(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

std::expected<zelk::DevicePort, std::string> read_port_arg(const nlohmann::json& value) {
  return zelk::device_port_from_json(value);
}

}  // namespace updater
