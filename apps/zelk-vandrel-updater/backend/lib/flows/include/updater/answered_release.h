#pragma once

// The release this copy of the program last answered the page with (fetched or the local copy):
// the images the installations write are checked against the hashes it lists. One per process,
// as there is one window; each answer replaces it, a failed call leaves it as it was.

#include <optional>
#include <string>
#include <string_view>

#include "updater/app/metadata.h"

namespace updater {

// Called where get_application_metadata answers the page. Safe from any thread.
void note_answered_release(AppMetadata release);

// The hash the answered release lists for the image `name` (its setup's or its firmware's);
// nothing when no release was answered yet or it lists no image of that name.
[[nodiscard]] std::optional<std::string> answered_image_hash(std::string_view name);

}  // namespace updater
