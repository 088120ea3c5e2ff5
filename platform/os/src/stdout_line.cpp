#include "os/stdout_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>

#include "os/unique_fd.h"

namespace os {
namespace {

// SIGPIPE is held back on the writing thread while a line goes out, and one that the write
// raised is taken off again before it is let through. This is the form a library uses when it
// must not depend on, nor change, what the process does with SIGPIPE: ignoring the signal
// process-wide would also pass "ignore" through exec to every child the program starts.
class SigpipeHeld {
 public:
  SigpipeHeld() noexcept {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    sigset_t pending;
    pending_before_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  // A write failed with EPIPE, so this thread has a SIGPIPE of ours pending.
  void raised() noexcept { raised_ = true; }

  ~SigpipeHeld() {
    // One pending from before is someone else's: it stays.
    if (raised_ && !pending_before_) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t saved_;
  bool pending_before_ = false;
  bool raised_ = false;
};

// How long a line waits for room in a full pipe or terminal. A reader that keeps up (a terminal,
// tee, the journal) frees room within milliseconds; one that has stopped costs the first line this
// long and later lines nothing, until a line goes through again.
constexpr int kRoomWaitMs = 500;

enum class Write {
  NonBlocking,  // a write on a description of our own, opened non-blocking
  Send,         // a send with MSG_DONTWAIT on a socket
  WhatFits,     // a blocking description: only pieces that poll says fit
};

using Clock = std::chrono::steady_clock;

// Waits until `fd` has room or `deadline` passes; false also when the reader has gone.
bool wait_for_room(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd out{fd, POLLOUT, 0};
    const int ready = ::poll(&out, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (out.revents & POLLOUT) != 0 && (out.revents & (POLLERR | POLLHUP)) == 0;
  }
}

// Writes all of `bytes` or gives up: at `deadline`, or when the reader has gone. True when the
// whole line went out.
bool write_within(int fd, std::span<const std::byte> bytes, Write how, Clock::time_point deadline,
                  SigpipeHeld& sigpipe) {
  while (!bytes.empty()) {
    if (how == Write::WhatFits && !wait_for_room(fd, deadline)) return false;
    // A pipe with a free page takes PIPE_BUF bytes without blocking.
    const std::size_t piece =
        how == Write::WhatFits ? std::min<std::size_t>(bytes.size(), PIPE_BUF) : bytes.size();
    const ssize_t put = how == Write::Send
                            ? ::send(fd, bytes.data(), piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                            : ::write(fd, bytes.data(), piece);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && how != Write::WhatFits) {
      if (!wait_for_room(fd, deadline)) return false;
      continue;
    }
    if (put <= 0) {
      if (put < 0 && errno == EPIPE) sigpipe.raised();
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return true;
}

bool put_line(std::span<const std::byte> line, int wait_ms, SigpipeHeld& sigpipe) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  struct stat out;
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;  // closed: the line is lost
  if (S_ISSOCK(out.st_mode))
    return write_within(STDOUT_FILENO, line, Write::Send, deadline, sigpipe);
  if (S_ISFIFO(out.st_mode) || S_ISCHR(out.st_mode)) {
    // A pipe or a terminal fills up when its reader stops reading. The line goes through a
    // description of our own, opened non-blocking: the shared one, which other processes write
    // through too, keeps its flags.
    UniqueFd own(::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (own.valid()) return write_within(own.get(), line, Write::NonBlocking, deadline, sigpipe);
    if (errno == ENXIO) return false;  // a pipe whose reader has gone
    return write_within(STDOUT_FILENO, line, Write::WhatFits, deadline, sigpipe);
  }
  // A file takes the line without waiting for anyone.
  return write_all(STDOUT_FILENO, line).has_value();
}

// Whether the last line was lost; read and written under standard output's stdio lock.
bool last_line_lost = false;

}  // namespace

void print_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  const int saved_errno = errno;
  {
    SigpipeHeld sigpipe;
    flockfile(stdout);
    std::fflush(stdout);
    // After a lost line nothing waits for room: a reader that stopped holds up no one for long.
    last_line_lost =
        !put_line(std::as_bytes(std::span(line)), last_line_lost ? 0 : kRoomWaitMs, sigpipe);
    funlockfile(stdout);
  }
  errno = saved_errno;
}

void open_closed_standard_descriptors() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Inherited by children like any standard descriptor, so no O_CLOEXEC. Without /dev/null the
    // root folder holds the number: it takes no writes and gives no reads.
    int got = ::open("/dev/null", O_RDWR);
    if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

}  // namespace os
