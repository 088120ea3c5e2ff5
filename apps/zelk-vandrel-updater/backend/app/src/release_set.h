#pragma once

// Placing a release's staged files in the data directory as one set, so that a crash at any
// instant leaves a set that the next start can use whole: the old one or the new one.
//
// The staged files are written and flushed first, and checked again in the folder's turn. A
// journal, ".placing", then lists their temporary names; from the moment it is in place the new
// set is the folder's set. Its images are renamed over their targets, every image the release
// lists is checked where it now is, and only then the copy of "metadata.json" goes in; the folder
// is flushed and the journal goes. A placing that ends before the journal is in place leaves the
// old set whole, and its temporaries are swept; one that ends after it is completed by
// complete_placing at the next fetch, which checks the set the same way first.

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
// Before anything is written, every image `metadata` lists is checked: in its temporary, which
// must still be a plain file at its name with the listed hash, or where it is for one that was
// not staged (as the offline read checks it). A failure there, or anywhere before the journal is
// in place, leaves the old set, the temporaries being removed; after it, the journal and the
// remaining temporaries stay for complete_placing. Failures: a temporary that is gone fails as
// its rename would, FirmwareSaveError with the system error's text; a changed one or an image
// that is not whole as the hash and presence checks do; those of "metadata.json" and of the
// journal are FirmwareSaveError as save_local_metadata's, "failed to save metadata to file:
// {debug form}", those of an image's rename FirmwareSaveError with the system error's text.
[[nodiscard]] std::expected<void, AppError> place_release_set(const std::filesystem::path& dir,
                                                              std::vector<StagedFile> images,
                                                              const AppMetadata& metadata);

// Completes the placing that a crash interrupted, if its journal is in `dir`, and removes the
// journal. Only a journal of the placing's own shape is completed, and only when the set it
// names would be whole: its copy of "metadata.json" (still staged, or placed already) must read
// as a metadata document whose image names pass check_release_names, the journal may name only
// those images and that copy, each temporary still there must be a plain file (a link is never
// followed) with the hash the copy lists, and each image whose temporary is gone must be whole
// where it is. Anything else at the journal's name is removed before any file it names is
// touched, and the old set stays; a folder there, which cannot be removed so, is moved aside
// under a temporary's name with what it holds.
// Call with the data directory's lock held (no placing runs then) and before the temporaries are
// swept, since the journal's are the new set. Fails as place_release_set, the journal kept.
[[nodiscard]] std::expected<void, AppError> complete_placing(const std::filesystem::path& dir);

}  // namespace updater
