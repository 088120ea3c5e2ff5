#pragma once

// Placing a release's staged files in the data directory as one set, so that a crash at any
// instant leaves a set that the next start can use whole: the old one or the new one.
//
// The staged files are written and flushed first. A journal, ".placing", then lists their
// temporary names; from the moment it is in place the new set is the folder's set. Its files are
// renamed over their targets, the folder is flushed and the journal goes. A placing that ends
// before the journal is in place leaves the old set whole, and its temporaries are swept; one
// that ends after it is completed by complete_placing at the next fetch.

#include <expected>
#include <filesystem>
#include <vector>

#include "staged_file.h"
#include "updater/app/metadata.h"
#include "updater/app_error.h"

namespace updater {

// Places the verified `images` (setup first) and the copy of `metadata` as one set. A
// "metadata.json" that already holds that copy byte for byte is not written again, so a set the
// folder already holds needs no writing at all. Call with the data directory's lock held.
// A failure before the journal is in place leaves the old set, the temporaries being removed;
// after it, the journal and the remaining temporaries stay for complete_placing. Failures are
// FirmwareSaveError: those of "metadata.json" and of the journal as save_local_metadata's,
// "failed to save metadata to file: {debug form}", those of an image with the system error's text.
[[nodiscard]] std::expected<void, AppError> place_release_set(const std::filesystem::path& dir,
                                                              std::vector<StagedFile> images,
                                                              const AppMetadata& metadata);

// Completes the placing that a crash interrupted, if its journal is in `dir`, and removes the
// journal. A plain file of that name that is not such a journal is removed and nothing else is
// touched; anything else of that name is left alone.
// Call with the data directory's lock held (no placing runs then) and before the temporaries are
// swept, since the journal's are the new set. Fails as place_release_set, the journal kept.
[[nodiscard]] std::expected<void, AppError> complete_placing(const std::filesystem::path& dir);

}  // namespace updater
