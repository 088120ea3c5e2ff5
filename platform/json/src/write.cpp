/*
 * Serialises a JSON value with the library's dump and turns any exception it throws, such as on
 * text that is not UTF-8, into an Error.
 */
#include "json/write.h"

namespace records::detail {

Result<std::string> dump(const nlohmann::ordered_json& value, int indent) {
  try {
    return value.dump(indent);
  } catch (const nlohmann::ordered_json::exception& e) {
    // The library prefixes its messages with "[json.exception.<kind>.<id>] ".
    std::string message = e.what();
    // A message without that prefix is kept whole.
    if (const auto end = message.find("] ");
        message.starts_with("[json.exception.") && end != std::string::npos) {
      message.erase(0, end + 2);
    }
    return std::unexpected(Error{std::move(message)});
  }
}

}  // namespace records::detail
