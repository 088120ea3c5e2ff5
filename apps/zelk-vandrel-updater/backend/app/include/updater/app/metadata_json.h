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

// The largest metadata document the fetch takes. It lists one release in a few kilobytes.
inline constexpr std::size_t kMetadataDocumentLimit = 64 * 1024;

// The largest "metadata.json" the offline read takes. It must hold whatever a fetch saved, and a
// fetch saves its own pretty writing of a document of at most kMetadataDocumentLimit bytes. That
// writing grows in two ways only: the texts, each byte of which came from at least one byte of
// the document and is written as at most six (a control character as \u00XX); and the members,
// at most fourteen in all (the records' fields), each on a line of its own with its indent, its
// key, null when it was absent, and punctuation: under 32 bytes each beside its text. Members the
// records do not know are dropped, which only shrinks it. So the bound holds by construction.
inline constexpr std::size_t kLocalCopyLimit = 6 * kMetadataDocumentLimit + 1024;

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
