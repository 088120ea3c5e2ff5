#include "os/stdout_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/unique_fd.h"

namespace {

// Standard output goes into a pipe for the object's life; a thread collects what arrives.
class StdoutPipe {
 public:
  StdoutPipe() {
    std::fflush(stdout);
    saved_ = os::UniqueFd(::dup(STDOUT_FILENO));
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    os::UniqueFd read_end(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    reader_ = std::thread([this, fd = std::move(read_end)] {
      if (auto all = os::read_to_end(fd.get())) text_ = std::move(*all);
    });
  }

  // Puts standard output back and answers everything written to it meanwhile.
  std::string finish() {
    std::fflush(stdout);
    ::dup2(saved_.get(), STDOUT_FILENO);
    reader_.join();
    return text_;
  }

 private:
  os::UniqueFd saved_;
  std::thread reader_;
  std::string text_;
};

TEST(StdoutLine, LinesOfThreadsWritingAtOnceArriveWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  // Long enough to take several stdio calls were it written piecemeal.
  auto line = [](int thread, int n) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(n) + " " +
           std::string(200 + thread * 37, static_cast<char>('a' + thread));
  };

  StdoutPipe pipe;
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int n = 0; n < kLines; ++n) os::print_line(line(t, n));
      });
    }
  }
  std::printf("after\n");  // stdio output buffered before a line comes out before it
  os::print_line("last");
  const std::string out = pipe.finish();

  std::map<int, int> next;  // each thread's lines come in its own order
  std::istringstream lines(out);
  std::string got;
  int count = 0;
  while (std::getline(lines, got) && count < kThreads * kLines) {
    ++count;
    const int t = got.size() > 7 ? got[7] - '0' : -1;
    ASSERT_TRUE(t >= 0 && t < kThreads) << "line " << count << ": " << got.substr(0, 80);
    ASSERT_EQ(got, line(t, next[t]++)) << "line " << count;
  }
  EXPECT_EQ(count, kThreads * kLines);
  EXPECT_EQ(out.substr(out.size() - 11), "after\nlast\n");
}

// Each case runs in a child of its own, with SIGPIPE at its default action (death) and an alarm
// that ends a child whose line waits for a reader: only a line that is lost and nothing else
// lets the child exit with 0.
enum class Stdout { Closed, ReaderGone, Full };

[[noreturn]] void write_lines_to(Stdout kind) {
  std::fflush(stdout);  // what the test runner printed goes to its own output first
  alarm(10);
  std::signal(SIGPIPE, SIG_DFL);
  int ends[2];
  if (::pipe(ends) != 0) _exit(2);
  switch (kind) {
    case Stdout::Closed:
      ::close(STDOUT_FILENO);
      break;
    case Stdout::ReaderGone:
      ::close(ends[0]);
      ::dup2(ends[1], STDOUT_FILENO);
      break;
    case Stdout::Full: {
      // Filled without waiting, then left blocking as a shell would hand it over.
      ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
      const std::string block(4096, 'f');
      while (::write(ends[1], block.data(), block.size()) > 0) {
      }
      ::fcntl(ends[1], F_SETFL, 0);
      ::dup2(ends[1], STDOUT_FILENO);
      break;
    }
  }
  for (int i = 0; i < 3; ++i) os::print_line(std::string(10000, 'x'));
  os::print_line("short");
  if (kind == Stdout::Full) {
    // Once the reader has caught up, the next line arrives whole, with nothing of the lost ones.
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    char buffer[8192];
    while (::read(ends[0], buffer, sizeof buffer) > 0) {
    }
    os::print_line("next");
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0) != "next\n") _exit(3);
  }
  _exit(0);
}

TEST(StdoutLineDeathTest, AClosedFullOrBrokenOutputLosesTheLineAndNothingElse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (Stdout kind : {Stdout::Closed, Stdout::ReaderGone, Stdout::Full}) {
    EXPECT_EXIT(write_lines_to(kind), testing::ExitedWithCode(0), "")
        << "case " << static_cast<int>(kind);
  }
}

[[noreturn]] void open_with_closed(std::initializer_list<int> closed) {
  for (int fd : closed) ::close(fd);
  os::open_closed_standard_descriptors();
  struct stat null;
  if (::stat("/dev/null", &null) != 0) _exit(2);
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat got;
    if (::fstat(fd, &got) != 0) _exit(10 + fd);
    const bool closed_before = std::find(closed.begin(), closed.end(), fd) != closed.end();
    if (closed_before && (!S_ISCHR(got.st_mode) || got.st_rdev != null.st_rdev)) _exit(20 + fd);
  }
  // The next descriptor opened is a new number, not a standard one.
  if (::open("/dev/null", O_RDONLY | O_CLOEXEC) <= STDERR_FILENO) _exit(30);
  _exit(0);
}

TEST(StandardDescriptorsDeathTest, ClosedOnesAreOpenedOnDevNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (auto closed : {std::initializer_list<int>{1}, {0, 2}, {0, 1, 2}}) {
    EXPECT_EXIT(open_with_closed(closed), testing::ExitedWithCode(0), "")
        << "closed " << closed.size();
  }
}

}  // namespace
