#pragma once

// "metadata.json" written as a staged file, so that a fetch can place it last, after the images
// it lists, and read back from one.

#include <expected>
#include <filesystem>
#include <optional>

#include "os/io_error.h"
#include "staged_file.h"
#include "updater/app/metadata.h"
#include "updater/app_error.h"

namespace updater {

// The new copy, written whole and flushed beside the old one, which is untouched. Fails as
// save_local_metadata does: ParsingError "json serialization error: ...", FirmwareSaveError
// "failed to create file at path: ..." or "failed to save metadata to file: ...".
[[nodiscard]] std::expected<StagedFile, AppError> stage_local_metadata(
    const std::filesystem::path& dir, const AppMetadata& metadata);

// Whether "metadata.json" in `dir` is already, byte for byte, the copy of `metadata`, so that it
// needs no writing. A copy that cannot be read counts as another.
[[nodiscard]] bool holds_local_metadata(const std::filesystem::path& dir,
                                        const AppMetadata& metadata);

// A staged copy read back as load_local_metadata reads "metadata.json", but never through a link:
// nothing when no plain file is at `file` or it does not read as a metadata document.
[[nodiscard]] std::optional<AppMetadata> read_staged_metadata(const std::filesystem::path& file);

// FirmwareSaveError "failed to save metadata to file: {the error's debug form}".
[[nodiscard]] AppError metadata_save_failure(const os::IoError& error);

}  // namespace updater
