#include <cerrno>
#include <string_view>

#include "os/elevation.h"

namespace os {

namespace {
// pkexec's own exit codes: the authentication dialog was dismissed, or no authorisation. pkexec
// gives 127 also when it cannot reach the polkit authority; only its message tells them apart.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
// Enough for pkexec's few lines; a longer text is cut from the front.
constexpr std::size_t kMessageKept = 4096;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

IoError refusal(int code, const std::filesystem::path& elevation_program,
                std::string_view error_output) {
  const IoError os_error = IoError::from_os(code);
  const std::string_view message = trimmed(error_output);
  if (message.empty()) return os_error;
  return IoError::custom(os_error.kind(), os_error.text() + ": " +
                                              elevation_program.filename().string() +
                                              " said: " + std::string(message));
}

}  // namespace

std::expected<ExitStatus, IoError> run_elevated(const std::filesystem::path& elevation_program,
                                                const std::filesystem::path& program) {
  auto finished = run_and_wait_teeing_stderr(elevation_program, {program.string()}, kMessageKept);
  if (!finished) return std::unexpected(finished.error());
  const int code = finished->status.code;
  if (code == kPkexecDismissed) {
    return std::unexpected(refusal(ECANCELED, elevation_program, finished->error_tail));
  }
  if (code == kPkexecNotAuthorized) {
    return std::unexpected(refusal(EACCES, elevation_program, finished->error_tail));
  }
  return finished->status;
}

}  // namespace os
