#pragma once

// The JSON forms of the release metadata: the downloaded document, "metadata.json" and the
// command's answer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/error.h"
#include "updater/app/metadata.h"

namespace updater {

// The largest metadata document the updater reads, downloaded or from "metadata.json". It lists
// one release in a few kilobytes.
inline constexpr std::size_t kMetadataDocumentLimit = 64 * 1024;

// Reads a downloaded document as its bytes came. Strings that are not UTF-8 are refused.
[[nodiscard]] records::Result<AppMetadata> parse_app_metadata(std::span<const std::uint8_t> bytes);

// Reads the text of "metadata.json" (already checked to be UTF-8).
[[nodiscard]] records::Result<AppMetadata> read_app_metadata(std::string_view text);

// The command's answer: the compact pair [metadata, "Remote" | "Local"].
[[nodiscard]] std::string serialize_metadata_response(const AppMetadata& metadata,
                                                      AppDataSource source);

// The pretty form of "metadata.json": one member per line, two blanks per level, no final
// line feed.
[[nodiscard]] records::Result<std::string> write_metadata_pretty(const AppMetadata& metadata);

}  // namespace updater
