#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "os/child_process.h"

extern char** environ;

namespace os {

std::string debug(ExitStatus status) {
  return "ExitStatus(ExitStatus(" + std::to_string(status.code) + "))";
}

std::expected<ExitStatus, IoError> run_and_wait(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program.string());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp searches PATH only for a name without a slash, like execvp.
  const int spawned = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) return std::unexpected(IoError::from_os(spawned));

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status)};
  return ExitStatus{status};
}

}  // namespace os
