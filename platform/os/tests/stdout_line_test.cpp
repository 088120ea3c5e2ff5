#include "os/stdout_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
