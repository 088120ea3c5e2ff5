#pragma once

// The local copy in the data directory: "metadata.json" and the image files it lists.

#include <expected>
#include <filesystem>
#include <string_view>

#include "updater/app/metadata.h"
#include "updater/app_error.h"
#include "webview/ipc.h"

namespace updater {

inline constexpr std::string_view kMetadataFileName = "metadata.json";

// The file whose lock the fetches of every process on the data directory take in turn.
inline constexpr std::string_view kFetchLockFileName = ".fetch.lock";

// The journal that lists a set's staged files while they are moved into place.
inline constexpr std::string_view kPlacingJournalFileName = ".placing";

// Not empty, not "." or "..", and without backslash, slash or colon: a name that can only
// mean a file directly inside the data directory.
[[nodiscard]] bool is_bare_file_name(std::string_view name);

// A release's image names, before anything is downloaded: each must be a bare file name
// (else the presence check's failure, "binary {name}  does not exist"), and none may take a name
// the data directory keeps for itself or that the other image takes; such a release is refused
// with FirmwareLoadError "binary {name} refused: {why}". The names kept: "metadata.json", the
// fetch lock, the placing journal, the shape of the temporary files (".<name>.XXXXXX"), the web
// engine's folder and the files the web engine kept beside the images before it had that folder.
[[nodiscard]] std::expected<void, AppError> check_release_names(const AppMetadata& metadata);

// The image counts as present when its path has any file-system entry. A name that is not a
// bare file name never becomes a path and fails the same way:
// FirmwareLoadError "binary {name}  does not exist".
[[nodiscard]] std::expected<void, AppError> check_binary_exists(const std::filesystem::path& dir,
                                                                const BinaryMetadata& image);

// The offline read's check of one image it lists: check_binary_exists, then verify_file_hash.
[[nodiscard]] std::expected<void, AppError> check_image(const std::filesystem::path& dir,
                                                        const BinaryMetadata& image);

// Writes "metadata.json" in the pretty form. The new text goes to a temporary file first and
// replaces the old copy only when written whole.
[[nodiscard]] std::expected<void, AppError> save_local_metadata(const std::filesystem::path& dir,
                                                                const AppMetadata& metadata);

// Reads "metadata.json" and checks every image it lists (setup first, presence before hash).
// Writes the data directory's path to standard output first. Never downloads, never writes.
// Only a plain file of at most kLocalCopyLimit bytes is read; anything else fails at
// once as a file that cannot be read (FirmwareLoadError), with a text naming the path.
[[nodiscard]] std::expected<AppMetadata, AppError> load_local_metadata(
    const webview::AppHandle& app);

}  // namespace updater
