#pragma once

// The release metadata: which runtime release is current and which image files make it up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// One text per language.
struct LocalizedDescription {
  std::optional<std::string> en;
  std::optional<std::string> it;
  friend bool operator==(const LocalizedDescription&, const LocalizedDescription&) = default;
};

// One image file.
struct BinaryMetadata {
  std::string url;   // downloaded with an HTTP GET
  std::string name;  // file name directly inside the data directory
  std::string hash;  // SHA-256 of the file as 64 lower-case hexadecimal digits
  std::optional<std::string> description;  // carried and written back, never interpreted
  friend bool operator==(const BinaryMetadata&, const BinaryMetadata&) = default;
};

// One release.
struct AppMetadata {
  std::string version;
  std::optional<LocalizedDescription> description;
  std::optional<BinaryMetadata> setup;  // absent when the release has no setup step
  BinaryMetadata firmware;
  friend bool operator==(const AppMetadata&, const AppMetadata&) = default;
};

// Where the metadata came from.
enum class AppDataSource : std::uint8_t {
  Remote = 0,  // fetched during this call
  Local = 1,   // the local copy, read after the fetch failed
};

[[nodiscard]] std::string_view app_data_source_name(AppDataSource source);

// Debug texts, as the diagnostic lines print them, e.g.
// BinaryMetadata { url: "https://...", name: "fw.bin", hash: "...", description: None }
[[nodiscard]] std::string debug(const LocalizedDescription& value);
[[nodiscard]] std::string debug(const BinaryMetadata& value);
[[nodiscard]] std::string debug(const AppMetadata& value);

}  // namespace updater
