#include "updater/app/metadata_json.h"

#include "json/read.h"
#include "json/write.h"
#include "metadata_records.h"

namespace updater {

records::Result<AppMetadata> parse_app_metadata(std::span<const std::uint8_t> bytes) {
  return records::read_bytes<AppMetadata>(bytes);
}

records::Result<AppMetadata> read_app_metadata(std::string_view text) {
  return records::read_text<AppMetadata>(text);
}

std::string serialize_metadata_response(const AppMetadata& metadata, AppDataSource source) {
  auto pair = nlohmann::ordered_json::array();
  pair.push_back(records::to_value(metadata));
  pair.push_back(app_data_source_name(source));
  // Records read from JSON hold only UTF-8; a stray byte from elsewhere must not lose the answer.
  return pair.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

records::Result<std::string> write_metadata_pretty(const AppMetadata& metadata) {
  return records::write_pretty(records::to_value(metadata));
}

}  // namespace updater
