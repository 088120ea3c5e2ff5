/*
 * Gives the metadata types their text forms: a name for each data source, and debug texts built
 * from the record descriptions in metadata_records.h.
 */
#include "updater/app/metadata.h"

#include "json/record_debug.h"
#include "metadata_records.h"

namespace updater {

std::string_view app_data_source_name(AppDataSource source) {
  switch (source) {
    case AppDataSource::Remote:
      return "Remote";
    case AppDataSource::Local:
      return "Local";
  }
  // Reached only with a value outside both enumerators, which then reads as "Remote".
  return "Remote";
}

std::string debug(const LocalizedDescription& value) {
  return records::debug_text(value);
}
std::string debug(const BinaryMetadata& value) {
  return records::debug_text(value);
}
std::string debug(const AppMetadata& value) {
  return records::debug_text(value);
}

}  // namespace updater
