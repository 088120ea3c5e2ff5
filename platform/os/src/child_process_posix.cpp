#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "os/child_process.h"
#include "os/unique_fd.h"

extern char** environ;

namespace os {

namespace {

// The bytes of the child's standard error read after it has ended, at most: a process it left
// behind may go on writing.
constexpr std::size_t kDrainLimit = 64 * 1024;

std::expected<pid_t, IoError> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const posix_spawn_file_actions_t* actions) {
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
  const int spawned = posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ);
  if (spawned != 0) return std::unexpected(IoError::from_os(spawned));
  return pid;
}

std::expected<ExitStatus, IoError> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status)};
  return ExitStatus{status};
}

// Writes with SIGPIPE held back on this thread: a reader that went away costs the copy, not the
// process. A SIGPIPE this write raised is taken before the old mask comes back.
void write_all_holding_sigpipe(int fd, std::span<const std::byte> bytes) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  const auto written = write_all(fd, bytes);
  const bool broken = !written && written.error().is_os() && written.error().os_code() == EPIPE;
  if (broken && !was_pending) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

// Reads what is there; false at the end of the stream or on an error.
bool pass_on(int fd, std::string& tail, std::size_t keep, std::size_t* total = nullptr) {
  std::byte buffer[4096];
  const auto got = read_some(fd, buffer);
  if (!got || *got == 0) return false;
  const auto bytes = std::span(buffer).first(*got);
  write_all_holding_sigpipe(STDERR_FILENO, bytes);
  tail.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (tail.size() > keep) tail.erase(0, tail.size() - keep);
  if (total != nullptr) *total += bytes.size();
  return true;
}

}  // namespace

std::string debug(ExitStatus status) {
  return "ExitStatus(ExitStatus(" + std::to_string(status.code) + "))";
}

std::expected<Finished, IoError> run_and_wait_teeing_stderr(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args,
                                                            std::size_t keep) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(IoError::last_os_error());
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);

  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return std::unexpected(IoError::from_os(rc));
  }
  // dup2 clears close-on-exec on the child's descriptor 2 only.
  int rc = posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
  std::expected<pid_t, IoError> pid = std::unexpected(IoError::from_os(rc));
  if (rc == 0) pid = spawn(program, args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (!pid) return std::unexpected(pid.error());
  write_end.close();

  // The child's end, not the pipe's, decides when to stop: a process the child started may hold
  // the pipe open for ever. Without pidfd (kernels before 5.3) the end of the pipe has to do.
  // (Called directly: glibc 2.36 declares pidfd_open without C linkage for C++.)
  UniqueFd child(static_cast<int>(syscall(SYS_pidfd_open, *pid, 0)));
  Finished finished;
  bool pipe_open = true;
  while (pipe_open || child.get() >= 0) {
    pollfd fds[2] = {{pipe_open ? read_end.get() : -1, POLLIN, 0}, {child.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;  // nothing more to read; the wait below still reaps the child
    }
    if (fds[0].revents != 0) pipe_open = pass_on(read_end.get(), finished.error_tail, keep);
    if (fds[1].revents != 0) {
      // Ended: take what it wrote before that, without waiting for anyone else.
      if (pipe_open && fcntl(read_end.get(), F_SETFL, O_NONBLOCK) == 0) {
        std::size_t drained = 0;
        while (drained < kDrainLimit &&
               pass_on(read_end.get(), finished.error_tail, keep, &drained)) {
        }
      }
      break;
    }
  }

  // Nobody reads any more: a writer left behind gets EPIPE instead of blocking.
  read_end.close();
  auto status = wait_for(*pid);
  if (!status) return std::unexpected(status.error());
  finished.status = *status;
  return finished;
}

}  // namespace os
