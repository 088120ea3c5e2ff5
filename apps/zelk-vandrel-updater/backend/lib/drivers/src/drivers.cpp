/*
 * Runs the driver package's installer. run_driver_installer builds the package folder from the
 * local data folder and checks that the folder and then the installer exist before starting
 * anything. It runs the installer through the setup's elevation program and passes the exit status
 * to driver_installer_outcome. That function prints the success lines and turns every other code
 * into an IoError of kind Other.
 */
#include "updater/drivers.h"

#include <string>
#include <system_error>

#include "os/elevation.h"
#include "os/stdout_line.h"
#include "text/debug_format.h"

namespace updater {

namespace {

// Exit code by which the driver installer reports packages that were already present.
constexpr int kInstallerAlreadyPresent = 256;

// Paths in error texts are debug-quoted, which is why the tests expect them inside quote marks.
std::string quoted(const std::filesystem::path& path) {
  return text::debug_quoted(path.string());
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // Only whether the metadata can be read counts; a folder or a file both pass.
  [[maybe_unused]] const auto st = std::filesystem::status(path, ec);
  return !ec;
}

}  // namespace

// Only codes 0 and 256 print a line. Any other code, for example 1, prints nothing and gives
// "install-drivers exited with status code: ExitStatus(ExitStatus(1))".
std::expected<void, os::IoError> driver_installer_outcome(os::ExitStatus status) {
  const std::string name{kDriverInstaller};
  if (status.code == 0) {
    os::print_line(name + " exited with success");
    return {};
  }
  if (status.code == kInstallerAlreadyPresent) {
    os::print_line(name + " exited with code 256 so driver installation is ok");
    return {};
  }
  return std::unexpected(os::IoError::custom(
      os::IoErrorKind::Other, name + " exited with status code: " + os::debug(status)));
}

std::expected<void, os::IoError> run_driver_installer(const DriverSetup& setup) {
  // Without a local data folder the installer cannot be located, so this fails before touching the
  // disk.
  if (!setup.local_data_dir) {
    return std::unexpected(
        os::IoError::custom(os::IoErrorKind::NotFound, "could not access local data directory"));
  }
  // The elevation program needs an absolute path to the installer.
  const auto folder = std::filesystem::absolute(*setup.local_data_dir) / kDriverProductFolder /
                      kDriverPackageFolder;
  // The folder is checked before the installer, so the error names the first level that is absent,
  // and the elevation program is never started in either case.
  if (!path_exists(folder)) {
    return std::unexpected(os::IoError::custom(
        os::IoErrorKind::NotFound, "drivers directory not found at path: " + quoted(folder)));
  }
  const auto installer = folder / kDriverInstaller;
  if (!path_exists(installer)) {
    return std::unexpected(os::IoError::custom(
        os::IoErrorKind::NotFound,
        "drivers installation executable not found at path: " + quoted(installer)));
  }
  // A refused or failed start, as opposed to a nonzero exit, is reported as "failed to start
  // install-drivers: " followed by the runner's own error text.
  auto status = os::run_elevated(setup.elevation_program, installer);
  if (!status) {
    return std::unexpected(os::IoError::custom(
        os::IoErrorKind::Other,
        "failed to start " + std::string(kDriverInstaller) + ": " + status.error().text()));
  }
  return driver_installer_outcome(*status);
}

}  // namespace updater
