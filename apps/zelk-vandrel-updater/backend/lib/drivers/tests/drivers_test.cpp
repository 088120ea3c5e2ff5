/*
 * Tests the driver layer's functions directly: the rules file check, the installer run and the
 * exit-code mapping. The fixture builds three rules folders and an executable script as the
 * elevation program. The script writes its arguments to "elevated", then either exits with the
 * number stored in "refuse", first copying "message" to standard error, or execs its arguments.
 * The refusal cases are parameterized over pkexec's exit codes and messages, and the outcome cases
 * over installer exit codes. A last test pins the system setup's folders and program.
 */
#include "updater/drivers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "os/local_data_dir.h"
#include "testkit/files.h"
#include "testkit/temp_dir.h"
#include "updater/driver_commands.h"

namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_executable;
using testkit::write_file;

class Drivers : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    setup_.rules_dirs = {root_ / "etc-rules", root_ / "run-rules", root_ / "lib-rules"};
    setup_.local_data_dir = root_ / "data";
    setup_.elevation_program = root_ / "fake-pkexec";
    // Stands in for pkexec: notes what it was asked to run, then runs it or refuses with the
    // code in "refuse", writing the text in "message" to its standard error first.
    const std::string refuse = (root_ / "refuse").string();
    const std::string message = (root_ / "message").string();
    // exec "$@" replaces the script with the installer, so the installer's exit code becomes the
    // script's.
    write_executable(setup_.elevation_program,
                     "#!/bin/sh\n"
                     "echo \"$@\" > \"" +
                         (root_ / "elevated").string() +
                         "\"\n"
                         "if [ -f \"" +
                         refuse + "\" ]; then\n  if [ -f \"" + message + "\" ]; then cat \"" +
                         message + "\" >&2; fi\n  exit $(cat \"" + refuse +
                         "\")\nfi\n"
                         "exec \"$@\"\n");
  }

  fs::path package_folder() const { return root_ / "data" / "ZELK VANDREL Updater" / "drivers"; }
  // The installer does nothing but exit with `exit_code`.
  void write_installer(int exit_code) {
    write_executable(package_folder() / "install-drivers",
                     "#!/bin/sh\nexit " + std::to_string(exit_code) + "\n");
  }
  // The "elevated" file exists only if the elevation program was started.
  bool elevation_ran() const { return fs::exists(root_ / "elevated"); }

  testkit::TempDir temp_;
  fs::path root_;
  updater::DriverSetup setup_;
};

// An upper-case name in the last folder is still found, because both names are compared in lower
// case.
TEST_F(Drivers, RulesFileIsFoundWhateverItsCase) {
  write_file(setup_.rules_dirs[2] / "60-PLOVY.RULES", "");
  EXPECT_EQ(drivers_installed(setup_), true);
}

// The whole name must match. A different rules file, or the right name with a suffix, does not
// count.
TEST_F(Drivers, NoRulesFileMeansNotInstalled) {
  write_file(setup_.rules_dirs[0] / "50-other.rules", "");
  write_file(setup_.rules_dirs[1] / "60-plovy.rules.bak", "");
  EXPECT_EQ(drivers_installed(setup_), false);
}

TEST_F(Drivers, MissingRulesFoldersAreSkipped) {
  write_file(setup_.rules_dirs[1] / "60-plovy.rules", "");
  // The absent folder is listed first and skipped without error, so the later folder's file still
  // answers true.
  setup_.rules_dirs.insert(setup_.rules_dirs.begin(), root_ / "absent");
  EXPECT_EQ(drivers_installed(setup_), true);
}

TEST_F(Drivers, UnreadableRulesFolderIsAnError) {
  // A rules "folder" that is a file is not missing, yet it cannot be listed.
  write_file(root_ / "not-a-folder", "");
  setup_.rules_dirs = {root_ / "not-a-folder" / "sub"};
  EXPECT_EQ(drivers_installed(setup_), false);  // ENOTDIR below a file counts as missing
  // The self-referencing symlink is created after it is listed. No folder holds the file, so the
  // ELOOP error (code 40) is returned.
  setup_.rules_dirs = {root_ / "loop"};
  fs::create_symlink(root_ / "loop", root_ / "loop");
  const auto result = drivers_installed(setup_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      result.error().debug(),
      R"(Os { code: 40, kind: Uncategorized, message: "Too many levels of symbolic links" })");
}

TEST_F(Drivers, FileInAnotherFolderWinsOverAnUnreadableOne) {
  fs::create_symlink(root_ / "loop", root_ / "loop");
  write_file(setup_.rules_dirs[2] / "60-plovy.rules", "");
  // The unreadable folder comes first, but a later match returns true, because the kept error is
  // used only when nothing was found.
  setup_.rules_dirs.insert(setup_.rules_dirs.begin(), root_ / "loop");
  EXPECT_EQ(drivers_installed(setup_), true);
}

TEST_F(Drivers, NoLocalDataFolder) {
  // Without a local data folder the result is a NotFound error, before any folder or program is
  // touched.
  setup_.local_data_dir.reset();
  const auto result = run_driver_installer(setup_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().debug(),
            R"(Custom { kind: NotFound, error: "could not access local data directory" })");
}

TEST_F(Drivers, NoProductFolderStartsNothing) {
  const auto result = run_driver_installer(setup_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), os::IoErrorKind::NotFound);
  // text() gives the message with plain quotes around the path; the escaped quotes in the commands
  // test come from debug().
  EXPECT_EQ(result.error().text(),
            "drivers directory not found at path: \"" + package_folder().string() + "\"");
  EXPECT_FALSE(elevation_ran());
}

TEST_F(Drivers, NoInstallerStartsNothing) {
  fs::create_directories(package_folder());
  const auto result = run_driver_installer(setup_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), os::IoErrorKind::NotFound);
  EXPECT_EQ(result.error().text(), "drivers installation executable not found at path: \"" +
                                       (package_folder() / "install-drivers").string() + "\"");
  EXPECT_FALSE(elevation_ran());
}

// The installer's absolute path is the only argument handed to the elevation program.
TEST_F(Drivers, InstallerRunsElevatedByItsFullPath) {
  write_installer(0);
  testing::internal::CaptureStdout();
  const auto result = run_driver_installer(setup_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "install-drivers exited with success\n");
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(read_file(root_ / "elevated"), (package_folder() / "install-drivers").string() + "\n");
}

// A failing code prints no line; the code appears only in the error.
TEST_F(Drivers, InstallerFailureCodeIsAnError) {
  write_installer(1);
  testing::internal::CaptureStdout();
  const auto result = run_driver_installer(setup_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().debug(),
            R"(Custom { kind: Other, error: "install-drivers exited with status code: )"
            R"x(ExitStatus(ExitStatus(1))" })x");
}

// One way the elevation program refuses: the case name, its exit code, an optional message on
// standard error, and the expected text after the "failed to start" prefix.
struct Refusal {
  const char* name;
  int pkexec_code;
  const char* message;  // what the stand-in writes to its standard error; nullptr: nothing
  std::string text;     // the error's text after "failed to start install-drivers: "
};

// gtest prints the case name instead of the struct's bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class ElevationRefused : public Drivers, public ::testing::WithParamInterface<Refusal> {};

// pkexec answers 126 and 127 for several causes; its own message tells them apart, so the
// installation's line carries it, and the message still reaches our standard error.
TEST_P(ElevationRefused, IsAFailedStartNamingItsCause) {
  // The direct call checks the error's kind and text. The command call then checks that its stdout
  // line is the debug form of that same error, and that the message passes through to standard
  // error unchanged.
  const Refusal& r = GetParam();
  write_installer(0);
  write_file(root_ / "refuse", std::to_string(r.pkexec_code));
  if (r.message != nullptr) write_file(root_ / "message", r.message);

  const auto result = run_driver_installer(setup_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), os::IoErrorKind::Other);
  // Without a message, 126 reads as os error 125 and 127 as os error 13. With a message, the text
  // adds ": fake-pkexec said: " and the message minus its final newline; line breaks inside it are
  // kept.
  EXPECT_EQ(result.error().text(), "failed to start install-drivers: " + r.text);

  // Standard error is captured only around the second call, so the message the first call wrote
  // does not show up in `err`.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(updater::install_zelk_drivers_with(setup_));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "driver installation error: " +
          os::IoError::custom(os::IoErrorKind::Other, "failed to start install-drivers: " + r.text)
              .debug() +
          "\n");
  EXPECT_EQ(err, r.message != nullptr ? r.message : "");
}

// A multi-line message: the blank line inside it survives in the expected text, and only the
// trailing newline is dropped.
constexpr const char* kNotAuthorized =
    "Error executing command as another user: Not authorized\n\nThis incident has been "
    "reported.\n";
constexpr const char* kNoAuthority =
    "Error getting authority: Error initializing authority: Could not connect: No such file or "
    "directory\n";

INSTANTIATE_TEST_SUITE_P(
    Pkexec, ElevationRefused,
    ::testing::Values(
        Refusal{"Exit126", 126, nullptr, "Operation canceled (os error 125)"},
        Refusal{"Exit127", 127, nullptr, "Permission denied (os error 13)"},
        Refusal{"Exit126Dismissed", 126,
                "Error executing command as another user: Request dismissed\n",
                "Operation canceled (os error 125): fake-pkexec said: Error executing command "
                "as another user: Request dismissed"},
        Refusal{"Exit127NotAuthorized", 127, kNotAuthorized,
                "Permission denied (os error 13): fake-pkexec said: Error executing command as "
                "another user: Not authorized\n\nThis incident has been reported."},
        Refusal{"Exit127NoAuthority", 127, kNoAuthority,
                "Permission denied (os error 13): fake-pkexec said: Error getting authority: "
                "Error initializing authority: Could not connect: No such file or directory"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// An elevation program that does not exist fails to start with os error 2, after the installer
// itself was found.
TEST_F(Drivers, MissingElevationProgramIsAFailedStart) {
  write_installer(0);
  setup_.elevation_program = root_ / "no-such-pkexec";
  const auto result = run_driver_installer(setup_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(),
            "failed to start install-drivers: No such file or directory (os error 2)");
}

struct Outcome {
  int code;
  std::string line;
  std::string error;  // empty for success
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "exit " << o.code;
}

// Names the cases Code0, Code256, Code1 and Code255.
std::string outcome_name(const ::testing::TestParamInfo<Outcome>& p) {
  return "Code" + std::to_string(p.param.code);
}

class InstallerOutcome : public ::testing::TestWithParam<Outcome> {};

// Feeds a built ExitStatus straight to driver_installer_outcome, so no process runs.
TEST_P(InstallerOutcome, LineAndAnswer) {
  testing::internal::CaptureStdout();
  const auto result = updater::driver_installer_outcome(os::ExitStatus{GetParam().code});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().line);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(result.has_value());
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().debug(), GetParam().error);
  }
}

// 0 and 256 each print their line and succeed, while 1 and 255 print nothing and fail.
INSTANTIATE_TEST_SUITE_P(
    Codes, InstallerOutcome,
    ::testing::Values(
        Outcome{0, "install-drivers exited with success\n", ""},
        Outcome{256, "install-drivers exited with code 256 so driver installation is ok\n", ""},
        Outcome{1, "",
                R"(Custom { kind: Other, error: "install-drivers exited with status code: )"
                R"x(ExitStatus(ExitStatus(1))" })x"},
        Outcome{255, "",
                R"(Custom { kind: Other, error: "install-drivers exited with status code: )"
                R"x(ExitStatus(ExitStatus(255))" })x"}),
    outcome_name);

// The system setup lists four udev folders in this order, names pkexec without a path, and takes
// the local data folder from os::local_data_dir().
TEST(SystemDriverSetup, UsesUdevFoldersAndPkexec) {
  const auto setup = updater::system_driver_setup();
  EXPECT_EQ(setup.rules_dirs,
            (std::vector<fs::path>{"/etc/udev/rules.d", "/run/udev/rules.d",
                                   "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}));
  EXPECT_EQ(setup.elevation_program, fs::path("pkexec"));
  EXPECT_EQ(setup.local_data_dir, os::local_data_dir());
}

}  // namespace
