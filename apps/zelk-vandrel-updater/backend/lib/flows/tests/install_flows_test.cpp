#include "updater/install_flows.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "devsim/testbed.h"
#include "devsim/thread_cpu.h"
#include "devsim/update_controller.h"
#include "devsim/version_controller.h"
#include "runtime/runtime.h"
#include "testkit/app_error.h"
#include "testkit/files.h"
#include "testkit/https_test_server.h"
#include "testkit/page_call.h"
#include "testkit/recording_app.h"
#include "testkit/temp_dir.h"
#include "updater/answered_release.h"
#include "updater/app/metadata_fetch.h"
#include "updater/command_surface.h"
#include "updater/device_commands.h"
#include "updater/firmware.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using devsim::AfterDownload;
using devsim::RuntimeStart;
using devsim::SetupProgram;
using devsim::UpdateScript;
using testkit::RecordingApp;
using updater::AppError;
using updater::AppErrorKind;

using Result = std::expected<void, AppError>;

// Short waits where the flows' own would only slow the tests down.
constexpr updater::FlowTimes kTestTimes{
    .after_flash = 1s,
    .progress_limit = 10s,
    .progress_read_timeout_ms = 500,
    .frame_deadline_ms = 250,
};

devsim::ScriptStep progress(std::uint8_t status) {
  return devsim::frame({.tag = 9, .arg = status});
}

std::vector<std::uint8_t> image_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> image(size);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  return image;
}

std::string answer_text(const Result& result) {
  return result ? "null" : updater::to_json(result.error()).dump();
}

class InstallFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_shared<RecordingApp>(data_dir_);
    write_image("setup.bin", setup_image_);
    write_image("runtime.bin", runtime_image_);
  }

  void write_image(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    testkit::write_file(data_dir_ / name, bytes);
  }

  Result setup(updater::FlowTimes times = kTestTimes, std::string bin = "setup.bin") {
    auto result = runtime::block_on(updater::install_setup_with(app_, std::move(bin), times));
    app_->answered(answer_text(result));
    return result;
  }
  Result install_runtime(std::string bin = "runtime.bin") {
    auto result =
        runtime::block_on(updater::install_runtime_with(app_, std::move(bin), kTestTimes));
    app_->answered(answer_text(result));
    return result;
  }

  std::vector<std::uint8_t> flashed(const devsim::UpdateController& controller, std::size_t index,
                                    std::size_t size) const {
    return controller.flash_after(index, updater::kFlashAddress, size);
  }

  // A running board that took the setup program and then the runtime, each through a touch and
  // a download, and came back as Vandrel: both images whole in its flash.
  void expect_setup_then_runtime(const devsim::UpdateController& controller) const {
    EXPECT_EQ(controller.history(),
              (std::vector<std::string>{"vandrel", "touch", "boot-loader", "download", "setup",
                                        "touch", "boot-loader", "download", "runtime vandrel"}));
    EXPECT_EQ(flashed(controller, 0, setup_image_.size()), setup_image_);
    EXPECT_EQ(flashed(controller, 1, runtime_image_.size()), runtime_image_);
  }

  devsim::Testbed bed_;
  testkit::TempDir data_;
  fs::path data_dir_ = data_.path();
  std::shared_ptr<RecordingApp> app_;
  std::vector<std::uint8_t> setup_image_ = image_bytes(5000, 1);
  std::vector<std::uint8_t> runtime_image_ = image_bytes(9000, 2);
};

TEST(FlowTimes, TheProgramsOwnWaits) {
  EXPECT_EQ(updater::kFlowTimes.after_flash, 3s);
  EXPECT_EQ(updater::kFlowTimes.progress_limit, 180s);
  EXPECT_EQ(updater::kFlowTimes.progress_read_timeout_ms, 3000u);
  EXPECT_EQ(updater::kFlowTimes.frame_deadline_ms, 250u);
  EXPECT_EQ(updater::kFlashAddress, 0x08040000u);
}

TEST(FlowTimes, CommandsFitTheCommandTable) {
  updater::CommandTable table;
  table.install_setup = updater::install_setup;
  table.install_runtime = updater::install_runtime;
  EXPECT_TRUE(table.install_setup && table.install_runtime);
}

TEST_F(InstallFlows, SetupFollowsProgressUntil33) {
  devsim::UpdateController controller(
      bed_,
      {.after_downloads = {SetupProgram{
           {devsim::await_open(), devsim::noise(40), progress(17),
            devsim::frame({.tag = 5, .arg = 1, .payload = {1, 2}}),
            devsim::bad_crc_frame({.tag = 9, .arg = 99}), devsim::noise(10, 3), progress(32),
            devsim::cut_frame({.tag = 9, .arg = 98}, 6), devsim::silence(700ms), progress(33)}}}});
  const auto result = setup();
  EXPECT_TRUE(result.has_value()) << answer_text(result);
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 32", "install-status 17", "install-status 32",
                                      "install-status 33", "answer null"}));
  EXPECT_EQ(controller.history(),
            (std::vector<std::string>{"vandrel", "touch", "boot-loader", "download", "setup"}));
  EXPECT_EQ(flashed(controller, 0, setup_image_.size()), setup_image_);
}

TEST_F(InstallFlows, EveryProgressValueIsPassedOnUnchanged) {
  devsim::UpdateController controller(
      bed_, {.after_downloads = {
                 SetupProgram{{devsim::await_open(), progress(0), progress(255), progress(34),
                               progress(18), progress(50), progress(33), progress(16)}}}});
  const auto result = setup();
  EXPECT_TRUE(result.has_value()) << answer_text(result);
  // 33 ends the command: the 16 after it is never read.
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 32", "install-status 0", "install-status 255",
                                      "install-status 34", "install-status 18", "install-status 50",
                                      "install-status 33", "answer null"}));
}

TEST_F(InstallFlows, BootLoaderAlreadyThereIsNotTouched) {
  devsim::UpdateController controller(
      bed_, {.start = UpdateScript::Start::BootLoader,
             .after_downloads = {SetupProgram{{devsim::await_open(), progress(33)}}}});
  const auto result = setup();
  EXPECT_TRUE(result.has_value()) << answer_text(result);
  EXPECT_EQ(controller.history(), (std::vector<std::string>{"boot-loader", "download", "setup"}));
  EXPECT_EQ(flashed(controller, 0, setup_image_.size()), setup_image_);
}

TEST_F(InstallFlows, MissingImageAfterTheFirstEventAndTheTouch) {
  struct Case {
    bool setup;
    std::string first_event;
    std::string what;
  };
  for (const auto& c :
       {Case{true, "install-status 32", "setup"}, Case{false, "install-status 48", "runtime"}}) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    devsim::UpdateController controller(bed_, {});
    const auto result = c.setup ? setup(kTestTimes, "absent.bin") : install_runtime("absent.bin");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              AppError::with_message(
                  AppErrorKind::FirmwareBinaryNotFound,
                  c.what + " not found at path: \"" + (data_dir_ / "absent.bin").string() + "\""));
    EXPECT_EQ(app_->log(),
              (std::vector<std::string>{c.first_event, "answer " + answer_text(result)}));
    EXPECT_EQ(controller.history(), (std::vector<std::string>{"vandrel", "touch", "boot-loader"}));
  }
}

TEST_F(InstallFlows, NameReachingOutOfTheDataDirectoryIsNotFlashed) {
  // The file is there, but outside the data directory.
  const auto outside = data_dir_.filename().string() + "-outside.bin";
  write_image("../" + outside, setup_image_);
  for (const std::string& name : {"../" + outside, std::string(".."), std::string("")}) {
    SCOPED_TRACE(name);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    devsim::UpdateController controller(bed_, {});
    const auto result = setup(kTestTimes, name);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AppError::with_message(AppErrorKind::FirmwareBinaryNotFound,
                                                     "setup not found at path: \"" +
                                                         (data_dir_ / name).string() + "\""));
    EXPECT_EQ(controller.count("download"), 0);
  }
  fs::remove(data_dir_.parent_path() / outside);
}

// A named pipe where the image belongs passes the presence check, but the download refuses it at
// once with the file text, before anything is erased.
TEST_F(InstallFlows, NamedPipeAtTheImagePathFailsAtOnce) {
  const auto path = data_dir_ / "pipe.bin";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  devsim::UpdateController controller(bed_, {.start = UpdateScript::Start::BootLoader});
  const auto start = std::chrono::steady_clock::now();
  devsim::TaskThread<Result> task(updater::install_setup_with(app_, "pipe.bin", kTestTimes));
  auto result = task.wait_for(10s);
  if (!result) {
    // Let the blocked open go, so the test ends and reports. The writer is another program:
    // umockdev's preload holds its lock while an open blocks, so no open here can go.
    const std::string writer = "env -u LD_PRELOAD sh -c ': > \"" + path.string() + "\"'";
    EXPECT_EQ(std::system(writer.c_str()), 0);
    result = task.wait_for(30s);
    ADD_FAILURE() << "the install was still opening the pipe after 10 s";
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result.has_value());
  std::cout << "failed after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LT(took, 5s);  // a few ms here; generous for a loaded machine
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(answer_text(*result),
            answer_text(std::unexpected(AppError::from_serial(
                AppErrorKind::FirmwareFlashError,
                zelk::SerialError::make(zelk::SerialErrorKind::FirmwareBinaryNotFound,
                                        "File not found at path: " + path.string())))));
  EXPECT_EQ(controller.flash_use().erase_commands, 0);
  EXPECT_EQ(controller.flash_use().data_blocks, 0);
  EXPECT_EQ(controller.count("download"), 0);
}

TEST_F(InstallFlows, ProgressSilenceAfter34TimesOut) {
  devsim::UpdateController controller(
      bed_, {.after_downloads = {SetupProgram{{devsim::await_open(), progress(34)}}}});
  auto times = kTestTimes;
  times.progress_limit = 1500ms;
  const auto result = setup(times);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            AppError::with_message(AppErrorKind::Timeout, "setup progress timed out"));
  EXPECT_EQ(app_->log(), (std::vector<std::string>{"install-status 32", "install-status 34",
                                                   "answer " + answer_text(result)}));
  // The limit counts from the last progress frame.
  EXPECT_GT(app_->between(1, 2), times.progress_limit);
}

// After a sync and a length the setup program drips its payload, one byte just within each read
// timeout: the frame read is cut short, and the command still fails within one read timeout of
// its limit instead of waiting for the whole payload.
TEST_F(InstallFlows, DrippedPayloadEndsWithinOneReadTimeoutOfTheLimit) {
  const auto read_timeout = std::chrono::milliseconds(kTestTimes.progress_read_timeout_ms);
  devsim::Script output{devsim::await_open(), progress(16),
                        devsim::cut_frame({.tag = 9, .arg = 33, .declared_length = 32}, 12)};
  for (int i = 0; i < 32; ++i) {
    output.push_back(devsim::silence(read_timeout * 4 / 5));
    output.push_back(devsim::send({0x55}));
  }
  devsim::UpdateController controller(bed_, {.after_downloads = {SetupProgram{output}}});
  auto times = kTestTimes;
  times.progress_limit = 3s;
  const auto result = setup(times);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            AppError::with_message(AppErrorKind::Timeout, "setup progress timed out"));
  EXPECT_EQ(app_->log(), (std::vector<std::string>{"install-status 32", "install-status 16",
                                                   "answer " + answer_text(result)}));
  const auto after_last_progress = app_->between(1, 2);
  std::cout << "failed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(after_last_progress).count()
            << " ms after the last progress frame (limit 3000 ms, read timeout "
            << read_timeout.count() << " ms)\n";
  EXPECT_GT(after_last_progress, times.progress_limit);
  // One read timeout, and a generous second for a loaded machine.
  EXPECT_LT(after_last_progress, times.progress_limit + read_timeout + 1s);
}

TEST_F(InstallFlows, OtherTagsAndBadCrcsDoNotResetTheLimit) {
  // After one progress frame only unwanted ones follow, for far longer than the limit.
  devsim::Script output{devsim::await_open(), progress(16)};
  for (int i = 0; i < 60; ++i) {
    output.push_back(devsim::frame({.tag = static_cast<std::uint16_t>(i % 2 ? 8 : 10), .arg = 33}));
    output.push_back(devsim::bad_crc_frame({.tag = 9, .arg = 33}));
    output.push_back(devsim::noise(8, static_cast<unsigned>(i)));
    output.push_back(devsim::silence(100ms));
  }
  devsim::UpdateController controller(bed_, {.after_downloads = {SetupProgram{output}}});
  auto times = kTestTimes;
  times.progress_limit = 1500ms;
  const auto result = setup(times);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AppErrorKind::Timeout);
  EXPECT_EQ(app_->log(), (std::vector<std::string>{"install-status 32", "install-status 16",
                                                   "answer " + answer_text(result)}));
  EXPECT_GT(app_->between(1, 2), times.progress_limit);
  // The unwanted frames were still coming when the command gave up.
  ASSERT_NE(controller.running(), nullptr);
  EXPECT_FALSE(controller.running()->wait_played(0ms));
}

TEST_F(InstallFlows, EachProgressFrameRestartsTheLimit) {
  // Progress arrives more slowly than the limit would allow without restarts in total.
  devsim::Script output{devsim::await_open()};
  for (int i = 0; i < 4; ++i) {
    output.push_back(devsim::silence(700ms));
    output.push_back(progress(16));
  }
  output.push_back(progress(33));
  devsim::UpdateController controller(bed_, {.after_downloads = {SetupProgram{output}}});
  auto times = kTestTimes;
  times.progress_limit = 1500ms;
  const auto result = setup(times);
  EXPECT_TRUE(result.has_value()) << answer_text(result);
  EXPECT_EQ(app_->log().size(), 7u);
}

TEST_F(InstallFlows, RuntimeOutcomeIsAnEventAndTheCommandSucceeds) {
  struct Case {
    RuntimeStart start;
    std::string event;
    std::string line_contains;  // empty: no line
  };
  for (const auto& c : {Case{RuntimeStart::Vandrel, "install-status 49", ""},
                        Case{RuntimeStart::StayInBootLoader, "install-status 49", ""},
                        Case{RuntimeStart::PlainModel, "install-status 50",
                             "message: Some(\"zelk is not vandrel, pid is 100\")"},
                        Case{RuntimeStart::Nothing, "install-status 50", "kind: DeviceNotFound"}}) {
    SCOPED_TRACE(c.event + " " + c.line_contains);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    std::optional<devsim::UpdateController> controller;
    controller.emplace(bed_, UpdateScript{.after_downloads = {c.start}});
    testing::internal::CaptureStdout();
    const auto result = install_runtime();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.has_value()) << answer_text(result);
    EXPECT_EQ(app_->log(), (std::vector<std::string>{"install-status 48", c.event, "answer null"}));
    EXPECT_EQ(flashed(*controller, 0, runtime_image_.size()), runtime_image_);
    if (c.line_contains.empty()) {
      EXPECT_EQ(out, "");
    } else {
      // The line carries the second find's error as it stands.
      const auto again = runtime::block_on(updater::find_zelk());
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(out, "device not found after installation: " + debug(again.error()) + "\n");
      EXPECT_NE(out.find(c.line_contains), std::string::npos) << out;
    }
    controller.reset();
  }
}

TEST_F(InstallFlows, WholeUpdateSetupThenRuntime) {
  devsim::UpdateController controller(
      bed_, {.after_downloads = {SetupProgram{{devsim::await_open(), progress(16), progress(17),
                                               progress(32), progress(33)}},
                                 RuntimeStart::Vandrel}});
  ASSERT_TRUE(setup().has_value());
  ASSERT_TRUE(install_runtime().has_value());
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 32", "install-status 16", "install-status 17",
                                      "install-status 32", "install-status 33", "answer null",
                                      "install-status 48", "install-status 49", "answer null"}));
  expect_setup_then_runtime(controller);
}

TEST_F(InstallFlows, NoControllerFailsAfterTheFirstEvent) {
  const auto result = setup();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AppErrorKind::DeviceNotFound);
  ASSERT_TRUE(result.error().serial_error.has_value());
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 32", "answer " + answer_text(result)}));
}

TEST_F(InstallFlows, BootLoaderThatNeverAppears) {
  devsim::UpdateController controller(bed_, {.touch_enters_boot_loader = false});
  const auto result = install_runtime();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            AppError::from_serial(
                AppErrorKind::DeviceNotFound,
                zelk::SerialError::make(zelk::SerialErrorKind::BootModeFail,
                                        "Failed to enter boot mode after 30 attempts")));
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 48", "answer " + answer_text(result)}));
}

TEST_F(InstallFlows, NoDataDirectory) {
  app_ = std::make_shared<RecordingApp>(std::nullopt);
  devsim::UpdateController controller(bed_, {});
  const auto result = setup();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            AppError::with_message(AppErrorKind::FirmwareLoadError,
                                   "could not access data directory: unknown path"));
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 32", "answer " + answer_text(result)}));
}

TEST_F(InstallFlows, FailedDownloadIsAFlashError) {
  for (const bool is_setup : {true, false}) {
    SCOPED_TRACE(is_setup ? "setup" : "runtime");
    app_ = std::make_shared<RecordingApp>(data_dir_);
    devsim::UpdateController controller(
        bed_, {.dfu_faults = {devsim::DfuseFault{devsim::DfuseFaultKind::Stall, 2}}});
    const auto result = is_setup ? setup() : install_runtime();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, AppErrorKind::FirmwareFlashError);
    EXPECT_TRUE(result.error().serial_error.has_value());
    EXPECT_EQ(result.error().message, std::nullopt);
    EXPECT_EQ(app_->log(),
              (std::vector<std::string>{is_setup ? "install-status 32" : "install-status 48",
                                        "answer " + answer_text(result)}));
    EXPECT_EQ(controller.count("download"), 0);
  }
}

TEST_F(InstallFlows, SetupProgramWithoutAPort) {
  devsim::UpdateController controller(
      bed_, {.after_downloads = {SetupProgram{.output = {}, .has_port = false}}});
  const auto result = setup();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AppErrorKind::DeviceNotFound);
  EXPECT_EQ(result.error().message, "failed to open port to get setup progress");
  EXPECT_TRUE(result.error().serial_error.has_value());
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 32", "answer " + answer_text(result)}));
  EXPECT_EQ(flashed(controller, 0, setup_image_.size()), setup_image_);
}

// The setup program's port unplugged while the progress loop reads it: the loop waits at the
// pace of a silent line (its thread's CPU stays under 5% of the wait) and still ends with the
// limit, or with 33 from the port that comes back.
TEST_F(InstallFlows, PortGoneDuringTheProgressLoopIsWaitedForWithoutSpinning) {
  struct Case {
    const char* what;
    bool comes_back;
  };
  for (const auto& c : {Case{"gone for good", false}, Case{"back after a while", true}}) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    devsim::UpdateController controller(
        bed_, {.after_downloads = {SetupProgram{{devsim::await_open(), progress(16)}}}});
    auto times = kTestTimes;
    times.progress_limit = 3s;
    devsim::TaskThread<Result> task(updater::install_setup_with(app_, "setup.bin", times));
    ASSERT_TRUE(app_->wait_for_log(2, 30s));
    ASSERT_EQ(app_->log().size(), 2U);
    const auto cpu_before = task.cpu_time();
    const auto gone_at = std::chrono::steady_clock::now();
    ASSERT_NE(controller.running(), nullptr);
    controller.running()->unplug();

    std::optional<devsim::SerialController> back;
    if (c.comes_back) {
      std::this_thread::sleep_for(1500ms);
      // Back on the board's own USB port: a board on another port could be any board.
      back.emplace(
          bed_,
          bed_.add_usb_serial(devsim::kVandrelIdentity, bed_.replug(controller.usb_port_path())),
          devsim::ControllerScript{.on_start = {devsim::await_open(), progress(33)}});
    }
    const auto result = task.wait_for(30s);
    ASSERT_TRUE(result.has_value()) << "the command did not end";
    const auto waited = std::chrono::steady_clock::now() - gone_at;
    const auto cpu = task.cpu_time() - cpu_before;
    app_->answered(answer_text(*result));
    EXPECT_LT(cpu, waited / 20) << cpu.count() << " ns of CPU in " << waited.count() << " ns";
    if (c.comes_back) {
      EXPECT_TRUE(result->has_value()) << answer_text(*result);
      EXPECT_EQ(app_->log(), (std::vector<std::string>{"install-status 32", "install-status 16",
                                                       "install-status 33", "answer null"}));
    } else {
      ASSERT_FALSE(result->has_value());
      EXPECT_EQ(result->error(),
                AppError::with_message(AppErrorKind::Timeout, "setup progress timed out"));
      EXPECT_EQ(app_->log(), (std::vector<std::string>{"install-status 32", "install-status 16",
                                                       "answer " + answer_text(*result)}));
      EXPECT_GT(app_->between(1, 2), times.progress_limit);
    }
  }
}

// Two boards on the bench, one of them already in its boot loader. Whichever board the flow
// starts with is the one written, whose setup program it follows and whose return it confirms;
// the other board's flash is never erased or written. A touched board whose boot loader does not
// come up on its own port, nor as the one new boot loader, fails the command, though another
// boot loader is there.
TEST_F(InstallFlows, TheTouchedBoardIsTheWrittenBoard) {
  struct Case {
    const char* what;
    bool setup;
    UpdateScript first;   // listed first: the board the flow finds
    UpdateScript second;  // beside it
    std::vector<std::string> log;
    bool first_written;
  };
  const UpdateScript in_boot_loader{.start = UpdateScript::Start::BootLoader};
  const Case cases[] = {
      {"setup into the running board, a boot loader beside it",
       true,
       {.after_downloads = {SetupProgram{{devsim::await_open(), progress(17), progress(33)}}}},
       in_boot_loader,
       {"install-status 32", "install-status 17", "install-status 33", "answer null"},
       true},
      {"runtime into the running board, which does not come back",
       false,
       {.after_downloads = {RuntimeStart::Nothing}},
       in_boot_loader,
       {"install-status 48", "install-status 50", "answer null"},
       true},
      {"runtime into the first of two boot loaders",
       false,
       {.start = UpdateScript::Start::BootLoader, .after_downloads = {RuntimeStart::Vandrel}},
       in_boot_loader,
       {"install-status 48", "install-status 49", "answer null"},
       true},
      {"a running board whose boot loader never comes up, a boot loader beside it",
       false,
       {.touch_enters_boot_loader = false},
       in_boot_loader,
       {"install-status 48",
        "answer " + answer_text(std::unexpected(AppError::from_serial(
                        AppErrorKind::DeviceNotFound,
                        zelk::SerialError::make(zelk::SerialErrorKind::BootModeFail,
                                                "Failed to enter boot mode after 30 attempts"))))},
       false},
      // A board that comes up at a new port path each time: the boot loader beside it was there
      // before every step, so it is never taken for the board, nor counted as its return.
      {"runtime into a moving running board, which does not come back",
       false,
       {.new_port_path_each_enumeration = true, .after_downloads = {RuntimeStart::Nothing}},
       in_boot_loader,
       {"install-status 48", "install-status 50", "answer null"},
       true},
      {"runtime into the first of two boot loaders, moving",
       false,
       {.start = UpdateScript::Start::BootLoader,
        .new_port_path_each_enumeration = true,
        .after_downloads = {RuntimeStart::Vandrel}},
       in_boot_loader,
       {"install-status 48", "install-status 49", "answer null"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    std::optional<devsim::UpdateController> first;
    std::optional<devsim::UpdateController> second;
    first.emplace(bed_, c.first);
    second.emplace(bed_, c.second);
    testing::internal::CaptureStdout();
    if (c.setup) {
      (void)setup();
    } else {
      (void)install_runtime();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app_->log(), c.log);
    const auto& image = c.setup ? setup_image_ : runtime_image_;
    if (c.first_written) {
      EXPECT_EQ(flashed(*first, 0, image.size()), image);
    } else {
      EXPECT_EQ(first->flash_use().data_blocks, 0);
    }
    EXPECT_EQ(second->flash_use().erase_commands, 0);
    EXPECT_EQ(second->flash_use().data_blocks, 0);
    EXPECT_EQ(second->count("download"), 0);
    second.reset();
    first.reset();
  }
}

// A board that comes up at a new USB port path at every enumeration, as behind a virtual hub (USB
// passthrough into a virtual machine, USB/IP): the touch takes its boot loader at the end of the
// boot-mode wait, the one that came up at a new path; the setup's progress port and the
// runtime's return are the ones that came up at a new path after the download.
TEST_F(InstallFlows, ABoardAtANewPortPathEachTimeIsFollowed) {
  struct Case {
    const char* what;
    bool setup;
    UpdateScript::Start start;
    std::vector<std::string> log;
    std::vector<std::string> history;
  };
  const Case cases[] = {
      {"setup from the running board",
       true,
       UpdateScript::Start::Vandrel,
       {"install-status 32", "install-status 17", "install-status 33", "answer null"},
       {"vandrel", "touch", "boot-loader", "download", "setup"}},
      {"setup from the boot loader",
       true,
       UpdateScript::Start::BootLoader,
       {"install-status 32", "install-status 17", "install-status 33", "answer null"},
       {"boot-loader", "download", "setup"}},
      {"runtime from the running board",
       false,
       UpdateScript::Start::Vandrel,
       {"install-status 48", "install-status 49", "answer null"},
       {"vandrel", "touch", "boot-loader", "download", "runtime vandrel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    devsim::UpdateController controller(
        bed_,
        {.start = c.start,
         .new_port_path_each_enumeration = true,
         .after_downloads = {c.setup ? AfterDownload{SetupProgram{
                                           {devsim::await_open(), progress(17), progress(33)}}}
                                     : AfterDownload{RuntimeStart::Vandrel}}});
    const auto first_path = controller.usb_port_path();
    testing::internal::CaptureStdout();
    const auto result = c.setup ? setup() : install_runtime();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(result.has_value()) << answer_text(result);
    EXPECT_EQ(app_->log(), c.log);
    EXPECT_EQ(controller.history(), c.history);
    const auto& image = c.setup ? setup_image_ : runtime_image_;
    EXPECT_EQ(flashed(controller, 0, image.size()), image);
    EXPECT_NE(controller.usb_port_path(), first_path);
  }
}

// The setup program's port goes away and comes back at a new port path: the progress loop takes
// it there, one read timeout after the loss at the soonest.
TEST_F(InstallFlows, ProgressPortBackAtANewPortPathIsReadThere) {
  devsim::UpdateController controller(
      bed_, {.start = UpdateScript::Start::BootLoader,
             .new_port_path_each_enumeration = true,
             .after_downloads = {SetupProgram{{devsim::await_open(), progress(16)}}}});
  devsim::TaskThread<Result> task(updater::install_setup_with(app_, "setup.bin", kTestTimes));
  ASSERT_TRUE(app_->wait_for_log(2, 30s));
  ASSERT_NE(controller.running(), nullptr);
  const auto setup_path = controller.usb_port_path();
  controller.running()->unplug();
  std::this_thread::sleep_for(1500ms);
  const auto plug = bed_.new_bus_port();
  ASSERT_NE(plug.name, setup_path);
  devsim::SerialController back(
      bed_, bed_.add_usb_serial(devsim::kVandrelIdentity, plug),
      devsim::ControllerScript{.on_start = {devsim::await_open(), progress(33)}});
  const auto result = task.wait_for(30s);
  ASSERT_TRUE(result.has_value()) << "the command did not end";
  app_->answered(answer_text(*result));
  EXPECT_TRUE(result->has_value()) << answer_text(*result);
  EXPECT_EQ(app_->log(), (std::vector<std::string>{"install-status 32", "install-status 16",
                                                   "install-status 33", "answer null"}));
}

// A second board's boot loader is plugged in during the boot-mode wait, before the touched
// board's comes up. Where the touched board's comes up at its own port path, later, it is the one
// taken. Where it comes up at a new path too, two new boot loaders cannot be told apart: the
// command fails saying so, and neither is erased or written. Where the touched board ignores the
// touch (silent on its port, or answering there) and stays at its path, the new boot loader is
// not its own: the command fails, and the other board is never erased or written.
TEST_F(InstallFlows, ABootLoaderPluggedInDuringTheBootModeWait) {
  enum class Outcome { TouchedWritten, TwoNew, TouchedStayed };
  struct Case {
    const char* what;
    UpdateScript touched;
    Outcome outcome;
  };
  const Case cases[] = {
      {"the touched board's comes up later at its own path",
       {.boot_loader_delay = 1500ms,
        .after_downloads = {SetupProgram{{devsim::await_open(), progress(33)}}}},
       Outcome::TouchedWritten},
      {"the touched board's comes up at a new path",
       {.new_port_path_each_enumeration = true},
       Outcome::TwoNew},
      {"the touched board ignores the touch, silent",
       {.touch_enters_boot_loader = false},
       Outcome::TouchedStayed},
      {"the touched board ignores the touch, answering on its port",
       {.touch_enters_boot_loader = false,
        .vandrel_on_open = {devsim::send(devsim::version_reply(2, 0, 3, 1))}},
       Outcome::TouchedStayed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    std::optional<devsim::UpdateController> touched;
    std::optional<devsim::UpdateController> plugged;
    touched.emplace(bed_, c.touched);
    const auto touched_path = touched->usb_port_path();
    devsim::TaskThread<Result> task(updater::install_setup_with(app_, "setup.bin", kTestTimes));
    // The first event comes before the find, and the touch after it.
    ASSERT_TRUE(app_->wait_for_log(1, 10s));
    std::this_thread::sleep_for(300ms);
    plugged.emplace(bed_, UpdateScript{.start = UpdateScript::Start::BootLoader});
    const auto result = task.wait_for(60s);
    ASSERT_TRUE(result.has_value()) << "the command did not end";
    app_->answered(answer_text(*result));
    if (c.outcome == Outcome::TouchedWritten) {
      EXPECT_TRUE(result->has_value()) << answer_text(*result);
      EXPECT_EQ(app_->log(), (std::vector<std::string>{"install-status 32", "install-status 33",
                                                       "answer null"}));
      EXPECT_EQ(flashed(*touched, 0, setup_image_.size()), setup_image_);
    } else {
      std::string why;
      if (c.outcome == Outcome::TwoNew) {
        const std::set<std::string> new_paths{touched->usb_port_path(), plugged->usb_port_path()};
        ASSERT_EQ(new_paths.size(), 2U);
        ASSERT_FALSE(new_paths.contains(touched_path));
        why = "none at USB port " + touched_path + ", the board's, and 2 new boot loaders at " +
              *new_paths.begin() + " " + *new_paths.rbegin() +
              ": cannot tell which one is the "
              "board's";
      } else {
        EXPECT_EQ(touched->usb_port_path(), touched_path);
        why = "the board is still at USB port " + touched_path + ", so the new boot loader at " +
              plugged->usb_port_path() + " is not the board's";
      }
      EXPECT_EQ(
          answer_text(*result),
          answer_text(std::unexpected(AppError::from_serial(
              AppErrorKind::DeviceNotFound,
              zelk::SerialError::make(zelk::SerialErrorKind::BootModeFail,
                                      "Failed to enter boot mode after 30 attempts: " + why)))));
      EXPECT_EQ(app_->log(),
                (std::vector<std::string>{"install-status 32", "answer " + answer_text(*result)}));
      EXPECT_EQ(touched->flash_use().erase_commands, 0);
      EXPECT_EQ(touched->flash_use().data_blocks, 0);
      EXPECT_EQ(touched->count("download"), 0);
    }
    EXPECT_EQ(plugged->flash_use().erase_commands, 0);
    EXPECT_EQ(plugged->flash_use().data_blocks, 0);
    EXPECT_EQ(plugged->count("download"), 0);
    plugged.reset();
    touched.reset();
  }
}

// Through the command surface: the page's answer comes after every event of the command.
TEST_F(InstallFlows, EventsReachThePageBeforeTheAnswer) {
  devsim::UpdateController controller(
      bed_, {.after_downloads = {SetupProgram{{devsim::await_open(), progress(17), progress(33)}},
                                 RuntimeStart::Nothing}});
  updater::CommandTable table;
  table.install_setup = [](updater::AppHandlePtr h, std::string bin) {
    return updater::install_setup_with(std::move(h), std::move(bin), kTestTimes);
  };
  table.install_runtime = [](updater::AppHandlePtr h, std::string bin) {
    return updater::install_runtime_with(std::move(h), std::move(bin), kTestTimes);
  };
  for (const auto& [command, bin] :
       {std::pair{"install_setup", "setup.bin"}, std::pair{"install_runtime", "runtime.bin"}}) {
    auto call = testkit::make_call(command, nlohmann::json{{"binName", bin}}, app_);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(updater::dispatch_command(table, call.invoke));
    ASSERT_TRUE(call.resolver->wait(60s));
    ASSERT_TRUE(call.finished());
    testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 32", "install-status 17", "install-status 33",
                                      "answer resolve null", "install-status 48",
                                      "install-status 50", "answer resolve null"}));
}

// Boot loaders that start the written image as soon as they are asked to leave: the leave
// request, or the status request after it, fails as the board resets (gone, or a stall and then
// gone). Every block was confirmed written, so both flows go on as after any download: the
// setup's progress and the runtime's return decide, and both succeed.
TEST_F(InstallFlows, BoardThatStartsItsImageAtTheLeaveIsUpdated) {
  struct Case {
    const char* what;
    devsim::DfuseStart starts_image;
    devsim::DfuseAnswer cut_off;
    std::chrono::milliseconds cut_off_lasts{0};
  };
  for (const auto& c : {Case{"reset at the leave request", devsim::DfuseStart::AtLeaveRequest,
                             devsim::DfuseAnswer::NoDevice},
                        Case{"reset at the status request after it",
                             devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::NoDevice},
                        Case{"that status request stalled, then gone",
                             devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::Stall},
                        Case{"that status request stalled, gone a second later",
                             devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::Stall, 1s}}) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    UpdateScript script{
        .after_downloads = {SetupProgram{{devsim::await_open(), progress(17), progress(33)}},
                            RuntimeStart::Vandrel}};
    script.dfuse.starts_image = c.starts_image;
    script.dfuse.cut_off = c.cut_off;
    script.dfuse.cut_off_lasts = c.cut_off_lasts;
    devsim::UpdateController controller(bed_, script);
    const auto setup_result = setup();
    EXPECT_TRUE(setup_result.has_value()) << answer_text(setup_result);
    const auto runtime_result = install_runtime();
    EXPECT_TRUE(runtime_result.has_value()) << answer_text(runtime_result);
    EXPECT_EQ(app_->log(),
              (std::vector<std::string>{"install-status 32", "install-status 17",
                                        "install-status 33", "answer null", "install-status 48",
                                        "install-status 49", "answer null"}));
    expect_setup_then_runtime(controller);
  }
}

// A boot loader that refuses to leave once the image is written (it stalls the leave request as
// not done, or never answers it) stays in its boot loader: the download fails, and so does the
// flow; the runtime's success is never reported for a board that did not leave.
TEST_F(InstallFlows, BootLoaderThatRefusesToLeaveFailsTheInstallation) {
  struct Case {
    bool setup;
    devsim::DfuseLeave leave;
  };
  for (const auto& c :
       {Case{true, devsim::DfuseLeave::Stalls}, Case{false, devsim::DfuseLeave::Stalls},
        Case{false, devsim::DfuseLeave::Ignores}}) {
    SCOPED_TRACE(std::string(c.setup ? "setup, " : "runtime, ") +
                 (c.leave == devsim::DfuseLeave::Stalls ? "stalled" : "unanswered"));
    app_ = std::make_shared<RecordingApp>(data_dir_);
    UpdateScript script;
    script.dfuse.leave = c.leave;
    devsim::UpdateController controller(bed_, script);
    const auto result = c.setup ? setup() : install_runtime();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, AppErrorKind::FirmwareFlashError);
    ASSERT_TRUE(result.error().serial_error.has_value());
    EXPECT_EQ(result.error().serial_error->kind, zelk::SerialErrorKind::FirmwreUploadError);
    const auto text = result.error().serial_error->message.value_or("");
    EXPECT_TRUE(
        text.starts_with("the device refused the leave request: DNLOAD of the leave "
                         "request failed: "))
        << text;
    EXPECT_EQ(app_->log(),
              (std::vector<std::string>{c.setup ? "install-status 32" : "install-status 48",
                                        "answer " + answer_text(result)}));
    EXPECT_EQ(controller.count("download"), 0);
    EXPECT_EQ(controller.history(), (std::vector<std::string>{"vandrel", "touch", "boot-loader"}));
  }
}

// A board that resets before its last block is confirmed written has not taken the image: the
// download fails, and the flow with it.
TEST_F(InstallFlows, BoardThatResetsBeforeItsLastBlockIsConfirmedFails) {
  struct Case {
    bool setup;
    std::uint16_t last_block;  // data blocks count from 2, 4096 bytes each
  };
  for (const auto& c : {Case{true, 3}, Case{false, 4}}) {
    SCOPED_TRACE(c.setup ? "setup" : "runtime");
    app_ = std::make_shared<RecordingApp>(data_dir_);
    devsim::UpdateController controller(
        bed_, {.dfu_faults = {devsim::DfuseFault{devsim::DfuseFaultKind::LeaveBeforeConfirming,
                                                 c.last_block}}});
    const auto result = c.setup ? setup() : install_runtime();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, AppErrorKind::FirmwareFlashError);
    ASSERT_TRUE(result.error().serial_error.has_value());
    const auto text = result.error().serial_error->message.value_or("");
    EXPECT_TRUE(text.starts_with("GETSTATUS after block " + std::to_string(c.last_block))) << text;
    EXPECT_EQ(app_->log(),
              (std::vector<std::string>{c.setup ? "install-status 32" : "install-status 48",
                                        "answer " + answer_text(result)}));
    EXPECT_EQ(controller.count("download"), 0);
  }
}

// A boot loader that asks to be polled again at once (bwPollTimeout 0) through a 4 s sector
// erase: both images are written whole, at the pace of the erase.
TEST_F(InstallFlows, BootLoaderPolledAtOnceThroughALongEraseTakesBothImages) {
  UpdateScript script{.after_downloads = {SetupProgram{{devsim::await_open(), progress(33)}},
                                          RuntimeStart::Vandrel}};
  script.dfuse.erase_time = 4s;
  script.dfuse.reported_poll_limit = 0ms;
  devsim::UpdateController controller(bed_, script);
  const auto setup_result = setup();
  EXPECT_TRUE(setup_result.has_value()) << answer_text(setup_result);
  const auto runtime_result = install_runtime();
  EXPECT_TRUE(runtime_result.has_value()) << answer_text(runtime_result);
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 32", "install-status 33", "answer null",
                                      "install-status 48", "install-status 49", "answer null"}));
  expect_setup_then_runtime(controller);
}

// An answered release and its images in the data directory: the fixture's bytes under names of
// their own. No other test's image is ever listed, so the answer noted here, which stays for the
// rest of the process, leaves the other tests as they are.
class AnsweredRelease : public InstallFlows {
 protected:
  static constexpr const char* kSetupName = "setup-2.0.0.bin";
  static constexpr const char* kRuntimeName = "vandrel-2.0.0.bin";

  void SetUp() override {
    InstallFlows::SetUp();
    restore();
  }

  static std::string hash_of(const std::vector<std::uint8_t>& bytes) {
    return testkit::sha256_hex(std::string(bytes.begin(), bytes.end()));
  }

  // Both images whole in the folder, and the release that lists them answered.
  void restore() {
    for (const auto* name : {kSetupName, kRuntimeName}) fs::remove_all(data_dir_ / name);
    write_image(kSetupName, setup_image_);
    write_image(kRuntimeName, runtime_image_);
    answer(hash_of(setup_image_), hash_of(runtime_image_));
  }

  static void answer(std::string setup_hash, std::string runtime_hash) {
    updater::note_answered_release(
        updater::AppMetadata{"2.0.0", std::nullopt,
                             updater::BinaryMetadata{"https://example.invalid/s", kSetupName,
                                                     std::move(setup_hash), std::nullopt},
                             updater::BinaryMetadata{"https://example.invalid/r", kRuntimeName,
                                                     std::move(runtime_hash), std::nullopt}});
  }

  Result listed_setup(updater::FlowTimes times = kTestTimes) { return setup(times, kSetupName); }
  Result listed_runtime() { return install_runtime(kRuntimeName); }

  static void expect_untouched(const devsim::UpdateController& controller) {
    EXPECT_EQ(controller.history(), (std::vector<std::string>{"vandrel"}));
    EXPECT_EQ(controller.flash_use().erase_commands, 0);
    EXPECT_EQ(controller.flash_use().data_blocks, 0);
  }
};

// Images that are the ones listed are written whole by both flows, from a prompt board, from one
// already in its boot loader, and from a slow one: its boot loader up 5 s after the touch (of
// the 7.5 s the boot-mode wait allows), a second per page to erase.
TEST_F(AnsweredRelease, ListedImagesThatAreTheListedOnesAreWrittenWhole) {
  struct Case {
    const char* what;
    UpdateScript script;
    std::vector<std::string> history;
  };
  const std::vector<std::string> from_running{"vandrel",     "touch",    "boot-loader",
                                              "download",    "setup",    "touch",
                                              "boot-loader", "download", "runtime vandrel"};
  UpdateScript slow{.boot_loader_delay = 5s};
  slow.dfuse.erase_time = 1s;
  const Case cases[] = {
      {"a running board", {}, from_running},
      {"a board in its boot loader",
       {.start = UpdateScript::Start::BootLoader},
       {"boot-loader", "download", "setup", "touch", "boot-loader", "download", "runtime vandrel"}},
      {"a slow board", slow, from_running},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>(data_dir_);
    auto script = c.script;
    script.after_downloads = {SetupProgram{{devsim::await_open(), progress(33)}},
                              RuntimeStart::Vandrel};
    devsim::UpdateController controller(bed_, script);
    const auto setup_result = listed_setup();
    EXPECT_TRUE(setup_result.has_value()) << answer_text(setup_result);
    const auto runtime_result = listed_runtime();
    EXPECT_TRUE(runtime_result.has_value()) << answer_text(runtime_result);
    EXPECT_EQ(app_->log(),
              (std::vector<std::string>{"install-status 32", "install-status 33", "answer null",
                                        "install-status 48", "install-status 49", "answer null"}));
    EXPECT_EQ(controller.history(), c.history);
    EXPECT_EQ(flashed(controller, 0, setup_image_.size()), setup_image_);
    EXPECT_EQ(flashed(controller, 1, runtime_image_.size()), runtime_image_);
  }
}

// Under a listed name the folder holds something other than the listed image: the command fails
// after its first event, before the touch; the board is neither touched nor erased nor written.
TEST_F(AnsweredRelease, AnythingButTheListedImageFailsBeforeTheTouch) {
  const auto setup_path = data_dir_ / kSetupName;
  const auto runtime_path = data_dir_ / kRuntimeName;
  const auto outside = data_.path().parent_path() / (data_dir_.filename().string() + "-outside");
  const auto mismatch = AppError::with_message(AppErrorKind::InvalidHash,
                                               "computed hash does not match the expected one");
  const auto not_found = [](const std::string& what, const fs::path& path) {
    return AppError::with_message(AppErrorKind::FirmwareBinaryNotFound,
                                  what + " not found at path: \"" + path.string() + "\"");
  };
  struct Case {
    const char* what;
    bool setup;
    std::function<void()> change;
    AppError error;
  };
  const std::vector<Case> cases{
      {"runtime: other bytes of its size", false,
       [&] { testkit::write_file(runtime_path, image_bytes(runtime_image_.size(), 3)); }, mismatch},
      {"setup: one byte more", true,
       [&] {
         auto longer = setup_image_;
         longer.push_back(0);
         testkit::write_file(setup_path, longer);
       },
       mismatch},
      {"runtime: missing", false, [&] { fs::remove(runtime_path); },
       not_found("runtime", runtime_path)},
      {"setup: a folder", true,
       [&] {
         fs::remove(setup_path);
         fs::create_directory(setup_path);
       },
       not_found("setup", setup_path)},
      // The same bytes, but not in the folder: never read.
      {"runtime: a link to the listed bytes outside the folder", false,
       [&] {
         testkit::write_file(outside, runtime_image_);
         fs::remove(runtime_path);
         fs::create_symlink(outside, runtime_path);
       },
       not_found("runtime", runtime_path)},
      {"setup: a named pipe", true,
       [&] {
         fs::remove(setup_path);
         ASSERT_EQ(::mkfifo(setup_path.c_str(), 0600), 0);
       },
       not_found("setup", setup_path)},
      // Larger than any image, though listed with its own hash.
      {"runtime: longer than an image may be", false,
       [&] {
         const auto huge = image_bytes(updater::kImageBodyLimit + 1, 4);
         testkit::write_file(runtime_path, huge);
         answer(hash_of(setup_image_), hash_of(huge));
       },
       mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restore();
    c.change();
    app_ = std::make_shared<RecordingApp>(data_dir_);
    devsim::UpdateController controller(bed_, {});
    const auto result = c.setup ? listed_setup() : listed_runtime();
    EXPECT_EQ(answer_text(result), answer_text(std::unexpected(c.error)));
    EXPECT_EQ(app_->log(),
              (std::vector<std::string>{c.setup ? "install-status 32" : "install-status 48",
                                        "answer " + answer_text(result)}));
    expect_untouched(controller);
  }
  fs::remove(outside);
}

// The image replaced in the folder while the boot-mode wait runs, after the check (another window
// placing another release under the same names): the board takes the bytes that were checked.
TEST_F(AnsweredRelease, AnImageReplacedAfterItsCheckIsNotWhatIsWritten) {
  for (const bool is_setup : {true, false}) {
    SCOPED_TRACE(is_setup ? "setup" : "runtime");
    restore();
    app_ = std::make_shared<RecordingApp>(data_dir_);
    devsim::UpdateController controller(
        bed_, {.boot_loader_delay = 1500ms,
               .after_downloads = {
                   is_setup ? AfterDownload{SetupProgram{{devsim::await_open(), progress(33)}}}
                            : AfterDownload{RuntimeStart::Vandrel}}});
    const auto& checked = is_setup ? setup_image_ : runtime_image_;
    const auto path = data_dir_ / (is_setup ? kSetupName : kRuntimeName);
    devsim::TaskThread<Result> task(
        is_setup ? updater::install_setup_with(app_, kSetupName, kTestTimes)
                 : updater::install_runtime_with(app_, kRuntimeName, kTestTimes));
    ASSERT_TRUE(controller.wait_for("touch", 1, 10s));
    const auto other = image_bytes(checked.size(), 5);
    testkit::write_file(data_dir_ / "replacement", other);
    fs::rename(data_dir_ / "replacement", path);
    const auto result = task.wait_for(60s);
    ASSERT_TRUE(result.has_value()) << "the command did not end";
    EXPECT_TRUE(result->has_value()) << answer_text(*result);
    EXPECT_EQ(controller.history(),
              (std::vector<std::string>{"vandrel", "touch", "boot-loader", "download",
                                        is_setup ? "setup" : "runtime vandrel"}));
    ASSERT_EQ(testkit::read_file(path), std::string(other.begin(), other.end()));
    EXPECT_EQ(flashed(controller, 0, checked.size()), checked);
  }
}

// A name the answered release does not list is written from its file as found at the download,
// after the touch, and a missing one fails there.
TEST_F(AnsweredRelease, AnUnlistedNameIsWrittenFromItsFile) {
  devsim::UpdateController controller(
      bed_, {.after_downloads = {SetupProgram{{devsim::await_open(), progress(33)}}}});
  const auto written = setup();
  EXPECT_TRUE(written.has_value()) << answer_text(written);
  EXPECT_EQ(flashed(controller, 0, setup_image_.size()), setup_image_);
  const auto missing = install_runtime("absent.bin");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            AppError::with_message(
                AppErrorKind::FirmwareBinaryNotFound,
                "runtime not found at path: \"" + (data_dir_ / "absent.bin").string() + "\""));
  EXPECT_EQ(controller.history(),
            (std::vector<std::string>{"vandrel", "touch", "boot-loader", "download", "setup",
                                      "touch", "boot-loader"}));
}

// The whole road of the page: the release fetched over HTTPS and answered, then the runtime image
// in the folder overwritten with other bytes of its size. The runtime installation fails and
// writes nothing; the setup, untouched, is still written whole.
TEST_F(InstallFlows, AnImageChangedAfterTheMetadataAnswerIsNotWritten) {
  const testkit::TempDir certs;
  testkit::HttpsTestServer server(certs.path());
  const std::string doc_path = "/vandrel/zelk-sarvo-vandrel.json";
  const auto served = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    server.route("/" + name,
                 {200, std::string(bytes.begin(), bytes.end()), "application/octet-stream"});
    return nlohmann::json{{"url", server.url("/" + name)},
                          {"name", name},
                          {"hash", testkit::sha256_hex(std::string(bytes.begin(), bytes.end()))}};
  };
  server.route(doc_path,
               {200, nlohmann::json{{"version", "3.0.0"},
                                    {"setup", served("setup-3.0.0.bin", setup_image_)},
                                    {"firmware", served("vandrel-3.0.0.bin", runtime_image_)}}
                         .dump()});
  const std::string url = server.url(doc_path);
  const std::string ca = server.ca_file().string();
  const auto table =
      updater::make_command_table(updater::ProgramSettings{.metadata_url = url, .ca_file = ca});
  testing::internal::CaptureStdout();
  const auto answer = runtime::block_on(table.get_application_metadata(app_));
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.has_value()) << answer_text(std::unexpected(answer.error()));
  ASSERT_EQ(nlohmann::json::parse(*answer).at(1), "Remote");
  write_image("vandrel-3.0.0.bin", image_bytes(runtime_image_.size(), 6));

  devsim::UpdateController controller(
      bed_, {.after_downloads = {SetupProgram{{devsim::await_open(), progress(33)}}}});
  const auto runtime_result = install_runtime("vandrel-3.0.0.bin");
  EXPECT_EQ(answer_text(runtime_result),
            answer_text(std::unexpected(AppError::with_message(
                AppErrorKind::InvalidHash, "computed hash does not match the expected one"))));
  EXPECT_EQ(controller.history(), (std::vector<std::string>{"vandrel"}));
  EXPECT_EQ(controller.flash_use().erase_commands, 0);
  EXPECT_EQ(controller.flash_use().data_blocks, 0);

  const auto setup_result = setup(kTestTimes, "setup-3.0.0.bin");
  EXPECT_TRUE(setup_result.has_value()) << answer_text(setup_result);
  EXPECT_EQ(app_->log(),
            (std::vector<std::string>{"install-status 48", "answer " + answer_text(runtime_result),
                                      "install-status 32", "install-status 33", "answer null"}));
  EXPECT_EQ(controller.history(),
            (std::vector<std::string>{"vandrel", "touch", "boot-loader", "download", "setup"}));
  EXPECT_EQ(flashed(controller, 0, setup_image_.size()), setup_image_);
}

}  // namespace
