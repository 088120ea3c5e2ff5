#pragma once

// The few values in which a build of the program may differ from the shipped one: where the
// release metadata is read, which certificate authorities it trusts, and where the driver check
// looks. Each program's main fixes them at compile time; the program reads no setting.

#include <span>
#include <string_view>

namespace updater {

struct ProgramSettings {
  // The release metadata's address; empty: the published one.
  std::string_view metadata_url{};
  // A PEM file of the only authorities trusted for the metadata and the images; empty: the
  // system's.
  std::string_view ca_file{};
  // The folders of installed udev rules the driver check reads; empty: udev's own.
  std::span<const std::string_view> rules_dirs{};
};

// The shipped program's: every value its fixed default.
inline constexpr ProgramSettings kShippedSettings{};

}  // namespace updater
