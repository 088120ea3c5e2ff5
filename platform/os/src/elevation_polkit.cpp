#include <cerrno>

#include "os/elevation.h"

namespace os {

namespace {
// pkexec's own exit codes: the authentication dialog was dismissed, or no authorisation.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
}  // namespace

std::expected<ExitStatus, IoError> run_elevated(const std::filesystem::path& elevation_program,
                                                const std::filesystem::path& program) {
  auto status = run_and_wait(elevation_program, {program.string()});
  if (!status) return status;
  if (status->code == kPkexecDismissed) return std::unexpected(IoError::from_os(ECANCELED));
  if (status->code == kPkexecNotAuthorized) return std::unexpected(IoError::from_os(EACCES));
  return status;
}

}  // namespace os
