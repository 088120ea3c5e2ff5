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

// How a child process ended, with the end of what it wrote to its standard error.
struct Finished {
  ExitStatus status;
  std::string error_tail;
};

// Starts `program` (a path, or a bare name looked up in PATH) with `args` as its argument vector
// after the program's own name, no shell involved, and waits for it to end. Standard input and
// output are the caller's; standard error goes through a pipe: every byte is passed on to ours as
// it comes, and the last `keep` bytes are kept. Answers once the child has ended, even when a
// process it started still holds its standard error open. Fails only when the child could not be
// started or waited for.
[[nodiscard]] std::expected<Finished, IoError> run_and_wait_teeing_stderr(
    const std::filesystem::path& program, const std::vector<std::string>& args, std::size_t keep);

}  // namespace os
