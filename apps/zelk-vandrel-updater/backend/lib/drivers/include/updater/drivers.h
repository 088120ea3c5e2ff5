#pragma once

// The controller's USB driver package: whether it is installed, and running its installer.
// On Linux the "driver" is a udev rules file that opens the controller's serial ports and its boot
// loader's USB device to the user; the package folder holds that file and its installer script.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "os/child_process.h"
#include "os/io_error.h"

namespace updater {

// Where the driver layer looks and what it runs. The program uses `system_driver_setup()`; tests
// hand in their own folders and elevation program.
struct DriverSetup {
  // Folders whose files are the installed udev rules, in udev's order.
  std::vector<std::filesystem::path> rules_dirs;
  // The user's local data folder; none when it cannot be found.
  std::optional<std::filesystem::path> local_data_dir;
  // The program that runs the installer with administrator rights.
  std::filesystem::path elevation_program;
};

// The driver package's rules file, as installed.
inline constexpr std::string_view kDriverRulesFile = "60-plovy.rules";
// The driver package folder is the local data folder / product folder / "drivers".
inline constexpr std::string_view kDriverProductFolder = "ZELK VANDREL Updater";
inline constexpr std::string_view kDriverPackageFolder = "drivers";
// The package's installer, inside the driver package folder.
inline constexpr std::string_view kDriverInstaller = "install-drivers";

// udev's rules folders, the user's local data folder and "pkexec".
[[nodiscard]] DriverSetup system_driver_setup();

// True when one of the rules folders holds the package's rules file (names compared in lower
// case). Folders that do not exist are skipped; a folder that cannot be read is an error unless
// the file was found in another one.
[[nodiscard]] std::expected<bool, os::IoError> drivers_installed(const DriverSetup& setup);

// Finds the installer in the driver package folder, runs it elevated and waits for it without a
// time limit. Writes "install-drivers exited with success" (or the line for code 256) on success.
[[nodiscard]] std::expected<void, os::IoError> run_driver_installer(const DriverSetup& setup);

// What an installer's exit status means: 0 and 256 count as success (and write their line),
// any other code is the error "install-drivers exited with status code: ExitStatus(ExitStatus(N))".
[[nodiscard]] std::expected<void, os::IoError> driver_installer_outcome(os::ExitStatus status);

}  // namespace updater
