/*
 * Exercises the two page commands against a temporary folder tree. Each test gets two rules
 * folders, a data folder and an executable shell script as the elevation program. The script runs
 * the installer with the first rules folder as its argument, so installation writes only inside
 * the test's tree. The tests check both the boolean answer and the exact standard output lines.
 * The last two tests run the shipped install step and installer from the source tree, with a
 * recording udevadm placed first on PATH.
 */
#include "updater/driver_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_executable;
using testkit::write_file;

class DriverCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    // Rules files placed in the second folder show that the check looks past the first folder. The
    // installer writes into the first folder.
    setup_.rules_dirs = {root_ / "etc-rules", root_ / "lib-rules"};
    setup_.local_data_dir = root_ / "data";
    setup_.elevation_program = root_ / "fake-pkexec";
    // Stands in for pkexec: refuses when asked to, else runs the installer with the test's rules
    // folder so nothing reaches the machine's own udev folders.
    write_executable(setup_.elevation_program,
                     "#!/bin/sh\n"
                     "if [ -f \"" +
                         (root_ / "refuse").string() +
                         "\" ]; then exit 126; fi\n"
                         "exec \"$1\" \"" +
                         setup_.rules_dirs[0].string() + "\"\n");
  }

  // This must match how run_driver_installer joins the local data folder, the product folder and
  // "drivers".
  fs::path package_folder() const { return root_ / "data" / "ZELK VANDREL Updater" / "drivers"; }
  // An installer that installs the rules file (or not) and ends with `exit_code`.
  void write_installer(int exit_code, bool installs) {
    std::string body = "#!/bin/sh\n";
    // "$1" is the rules folder that the elevation script passes in.
    if (installs) body += "mkdir -p \"$1\" && touch \"$1/60-plovy.rules\"\n";
    body += "exit " + std::to_string(exit_code) + "\n";
    write_executable(package_folder() / "install-drivers", body);
  }

  testkit::TempDir temp_;
  fs::path root_;
  updater::DriverSetup setup_;
};

// The conversions compile only if both commands take no arguments and return bool; the runtime
// check only confirms that the std::function objects are non-empty.
TEST(DriverCommandNames, FitAnImmediateCommandBody) {
  std::function<bool()> check = updater::has_zelk_drivers;
  std::function<bool()> install = updater::install_zelk_drivers;
  EXPECT_TRUE(check && install);
}

// A mixed-case name in the second folder is found. A clean check prints nothing, whether it
// answers false or true.
TEST_F(DriverCommands, CheckAnswersWhatTheRulesFoldersHold) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updater::has_zelk_drivers_with(setup_));
  write_file(setup_.rules_dirs[1] / "60-Plovy.Rules", "");
  EXPECT_TRUE(updater::has_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(DriverCommands, CheckFailureIsALineAndFalse) {
  // A symlink to itself makes listing fail with ELOOP (code 40). That is not counted as missing,
  // so the check prints the error and answers false.
  fs::create_symlink(root_ / "loop", root_ / "loop");
  setup_.rules_dirs = {root_ / "loop"};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updater::has_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "drivers check error: Os { code: 40, kind: Uncategorized, message: \"Too many levels "
            "of symbolic links\" }\n");
}

// The data folder is never created, so the first existence check fails. The inner quotes appear
// escaped because the whole IoError is printed in debug form.
TEST_F(DriverCommands, NoProductFolder) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updater::install_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "driver installation error: Custom { kind: NotFound, error: \"drivers directory not "
            "found at path: \\\"" +
                package_folder().string() + "\\\"\" }\n");
}

TEST_F(DriverCommands, NoInstaller) {
  fs::create_directories(package_folder());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updater::install_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "driver installation error: Custom { kind: NotFound, error: \"drivers installation "
            "executable not found at path: \\\"" +
                (package_folder() / "install-drivers").string() + "\\\"\" }\n");
}

// The script refuses before exec, and the expected text shows exit 126 reported as a failed start.
// The absent rules file proves the installer never ran.
TEST_F(DriverCommands, ElevationRefused) {
  write_installer(0, true);
  write_file(root_ / "refuse", "");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updater::install_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "driver installation error: Custom { kind: Other, error: \"failed to start "
            "install-drivers: Operation canceled (os error 125)\" }\n");
  EXPECT_FALSE(fs::exists(setup_.rules_dirs[0] / "60-plovy.rules"));
}

// The installer writes the rules file into the first rules folder, so the second check answers
// true. Only the installer's success line is printed.
TEST_F(DriverCommands, SuccessfulInstallerThenCheckAgain) {
  write_installer(0, true);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(updater::install_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "install-drivers exited with success\n");
}

// The exit code 0 is accepted, but the second check finds nothing, so the answer is false with no
// error line, because the check itself did not fail.
TEST_F(DriverCommands, SuccessfulInstallerButNothingInstalled) {
  write_installer(0, false);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updater::install_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "install-drivers exited with success\n");
}

// The second check's failure line follows the installer's success line, in the order the two steps
// ran.
TEST_F(DriverCommands, SuccessfulInstallerThenFailingCheck) {
  write_installer(0, false);
  fs::create_symlink(root_ / "loop", root_ / "loop");
  setup_.rules_dirs = {root_ / "loop"};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updater::install_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "install-drivers exited with success\n"
            "drivers check error: Os { code: 40, kind: Uncategorized, message: \"Too many levels "
            "of symbolic links\" }\n");
}

TEST_F(DriverCommands, FailingInstallerSkipsTheSecondCheck) {
  // The rules are there already, yet a failing installer answers false.
  write_file(setup_.rules_dirs[1] / "60-plovy.rules", "");
  // Exit code 1 fails in driver_installer_outcome, so the second check is never reached.
  write_installer(1, true);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updater::install_zelk_drivers_with(setup_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "driver installation error: Custom { kind: Other, error: \"install-drivers exited "
            "with status code: ExitStatus(ExitStatus(1))\" }\n");
}

// The shipped package, placed by the install step and run through the command chain.
TEST_F(DriverCommands, ShippedPackageInstallsItsRules) {
  // ZELK_SOURCE_DIR is used as the root of the source tree, holding "scripts" and "apps".
  const fs::path source = ZELK_SOURCE_DIR;
  // udev is replaced by a recorder so the machine's devices are not touched.
  write_executable(root_ / "bin" / "udevadm",
                   "#!/bin/sh\necho \"$@\" >> \"" + (root_ / "udevadm-calls").string() + "\"\n");
  const std::string step = "env XDG_DATA_HOME='" + (root_ / "data").string() + "' '" +
                           (source / "scripts" / "install-driver-package").string() + "'";
  // ASSERT stops here, before PATH is changed, so a failed step leaves the environment untouched.
  ASSERT_EQ(std::system(step.c_str()), 0);
  EXPECT_TRUE(fs::exists(package_folder() / "60-plovy.rules"));

  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  // The test's bin folder goes first on PATH so the shipped installer's udevadm calls reach the
  // recorder. PATH is restored right after the call, before any expectation can fail.
  setenv("PATH", ((root_ / "bin").string() + ":" + saved_path).c_str(), 1);
  testing::internal::CaptureStdout();
  const bool installed = updater::install_zelk_drivers_with(setup_);
  const std::string out = testing::internal::GetCapturedStdout();
  setenv("PATH", saved_path.c_str(), 1);

  EXPECT_TRUE(installed);
  EXPECT_EQ(out, "install-drivers exited with success\n");
  // The installed rules must be byte-for-byte the shipped file, and udev must be told to reload
  // its rules, then to trigger the tty and usb subsystems, in that order.
  EXPECT_EQ(read_file(setup_.rules_dirs[0] / "60-plovy.rules"),
            read_file(source / "apps" / "zelk-vandrel-updater" / "drivers" / "60-plovy.rules"));
  EXPECT_EQ(read_file(root_ / "udevadm-calls"),
            "control --reload-rules\ntrigger --subsystem-match=tty --subsystem-match=usb\n");
}

// The shipped installer is run directly, outside elevation, with its target folder as the
// argument. A udevadm that exits 1 must not make the installer itself fail.
TEST_F(DriverCommands, ShippedInstallerToleratesAMissingUdev) {
  const fs::path source = ZELK_SOURCE_DIR;
  // A udevadm that cannot reach the daemon, as in a container.
  write_executable(root_ / "bin" / "udevadm", "#!/bin/sh\nexit 1\n");
  // env changes PATH for the child only. /usr/bin and /bin stay on it for the shell's own tools,
  // and the child's standard error is discarded.
  const std::string run =
      "env PATH='" + (root_ / "bin").string() + ":/usr/bin:/bin' '" +
      (source / "apps" / "zelk-vandrel-updater" / "drivers" / "install-drivers").string() + "' '" +
      (root_ / "staged").string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(run.c_str()), 0);
  EXPECT_TRUE(fs::exists(root_ / "staged" / "60-plovy.rules"));
}

}  // namespace
