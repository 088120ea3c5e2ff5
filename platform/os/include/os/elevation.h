#pragma once

#include <expected>
#include <filesystem>

#include "os/child_process.h"
#include "os/io_error.h"

namespace os {

// Runs `program` with administrator rights and waits for it to end. On Linux the elevation program
// (normally "pkexec") asks the user to authenticate and then runs it. A refused or cancelled
// authentication fails like a launch that did not happen: ECANCELED when the user dismissed the
// prompt, EACCES when authorisation could not be obtained. The elevation program's standard error
// still reaches ours; when it wrote a message before refusing, the error is that errno's text
// followed by ": <program> said: <message>", since the exit code alone does not tell a refusal
// from an unreachable authority.
[[nodiscard]] std::expected<ExitStatus, IoError> run_elevated(
    const std::filesystem::path& elevation_program, const std::filesystem::path& program);

}  // namespace os
