#include "os/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Running or sleeping, not ended: an ended process whose parent is gone may stay a zombie here.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
         line[end_of_name + 2] != 'Z' && line[end_of_name + 2] != 'X';
}

TEST(TeeingStderr, PassesEverythingOnAndKeepsTheTail) {
  testing::internal::CaptureStderr();
  const auto finished =
      os::run_and_wait_teeing_stderr("sh", {"-c", "printf 'abc\\ndef' >&2; exit 3"}, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc\ndef");
  ASSERT_TRUE(finished.has_value()) << finished.error().text();
  EXPECT_EQ(finished->status, os::ExitStatus{3});
  EXPECT_EQ(finished->error_tail, "\ndef");
}

TEST(TeeingStderr, MissingProgramFailsToStart) {
  const auto finished = os::run_and_wait_teeing_stderr("/nonexistent/program", {}, 16);
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().text(), "No such file or directory (os error 2)");
}

// Our standard error may be a pipe nobody reads (the program's output piped into a pager that
// was quit): passing the child's text on must not end us with SIGPIPE.
TEST(TeeingStderrDeathTest, ClosedStandardErrorDoesNotEndUs) {
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(2);
        close(ends[0]);
        dup2(ends[1], STDERR_FILENO);
        const auto finished =
            os::run_and_wait_teeing_stderr("sh", {"-c", "echo lost >&2; exit 4"}, 16);
        std::_Exit(finished && finished->status == os::ExitStatus{4} &&
                           finished->error_tail == "lost\n"
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An installer may leave a process behind that inherited its standard error: the answer comes
// when the child ends, not when that process lets go of the pipe.
TEST(TeeingStderr, AnswersWhenTheChildEndsThoughItsHeirHoldsThePipe) {
  const testkit::TempDir dir;
  const fs::path pid_file = dir.path() / "heir";
  const auto finished = os::run_and_wait_teeing_stderr(
      "sh", {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; echo bye >&2; exit 5"}, 64);
  pid_t heir = 0;
  std::ifstream(pid_file) >> heir;
  ASSERT_GT(heir, 0);
  const bool heir_alive = running(heir);
  kill(heir, SIGKILL);

  ASSERT_TRUE(finished.has_value()) << finished.error().text();
  EXPECT_EQ(finished->status, os::ExitStatus{5});
  EXPECT_EQ(finished->error_tail, "bye\n");
  EXPECT_TRUE(heir_alive) << "the wait lasted as long as the heir";
}

}  // namespace
