#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "os/io_error.h"

namespace os {

// How a child process ended: its exit code (a child killed by a signal counts as 128 + the
// signal's number, as shells report it).
struct ExitStatus {
  int code = 0;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Debug form of an exit status: ExitStatus(ExitStatus(N)).
[[nodiscard]] std::string debug(ExitStatus status);

// Starts `program` (a path, or a bare name looked up in PATH) with `args` as its argument vector
// after the program's own name, no shell involved, and waits for it to end. Standard input, output
// and error are the caller's. Fails only when the child could not be started or waited for.
[[nodiscard]] std::expected<ExitStatus, IoError> run_and_wait(const std::filesystem::path& program,
                                                              const std::vector<std::string>& args);

}  // namespace os
