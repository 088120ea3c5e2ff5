// The whole update road through the real window: the road variant of the program, driven by
// WebDriver under Xvfb, fetches its metadata and images from a local HTTPS server, finds its
// driver rules in a folder of the build, and updates a simulated controller from the driver check
// to the completed screen. This process holds the simulated devices (under umockdev) and the
// server; the window part runs in a child script whose processes inherit the preload.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devsim/serial_controller.h"
#include "devsim/testbed.h"
#include "devsim/update_controller.h"
#include "devsim/version_controller.h"
#include "testkit/files.h"
#include "testkit/https_test_server.h"
#include "testkit/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testkit::read_file;
using testkit::sha256_hex;

constexpr std::uint32_t kRuntimeAddress = 0x08040000;
constexpr const char* kMetadataPath = "/vandrel/zelk-sarvo-vandrel.json";
constexpr const char* kDataFolder = "org.zelkvandrel.updater";
// The window part's bound; the whole road takes a fraction of it.
constexpr auto kWindowLimit = 100s;

std::vector<std::uint8_t> image_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> image(size);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  return image;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

devsim::ScriptStep progress(std::uint8_t status) {
  return devsim::frame({.tag = 9, .arg = status});
}

// Runs `args` in a process group of its own and waits at most `limit` for it. Whatever the
// outcome, every process left in that group (the driver, the program, the X server) is ended.
// Answers the exit code, or -1 when the bound was reached or the start failed.
int run_bounded(const std::vector<std::string>& args, std::chrono::seconds limit) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return -1;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  int code = -1;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGTERM);
      std::this_thread::sleep_for(2s);
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(-pid, SIGKILL);  // stragglers of the group; none when the script cleaned up
  return code;
}

// Consecutive repeats dropped: the page logs its state again on every change of its context.
std::vector<std::string> distinct_runs(const json& states) {
  std::vector<std::string> runs;
  for (const auto& state : states) {
    if (runs.empty() || runs.back() != state.get<std::string>()) runs.push_back(state);
  }
  return runs;
}

TEST(FullRoad, FromTheDriverCheckToCompleted) {
  const fs::path files = ZELK_ROAD_FILES;
  const fs::path rules = files / "rules.d";
  const fs::path shots = files / "screenshots";
  fs::remove_all(rules);
  fs::remove_all(shots);
  fs::create_directories(rules);
  fs::create_directories(shots);
  testkit::write_file(rules / "60-plovy.rules",
                      "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"35d1\", MODE=\"0666\"\n");
  testkit::TempDir data_home;
  const fs::path result_file = data_home.path() / "result.json";

  const auto setup_image = image_bytes(6000, 11);
  const auto runtime_image = image_bytes(20000, 12);
  testkit::HttpsTestServer server(files, ZELK_ROAD_PORT);
  const json document = {{"version", "2.1.0"},
                         {"description", {{"en", "Road runtime"}, {"it", nullptr}}},
                         {"setup",
                          {{"url", server.url("/images/setup-2.1.0.bin")},
                           {"name", "setup-2.1.0.bin"},
                           {"hash", sha256_hex(as_text(setup_image))},
                           {"description", nullptr}}},
                         {"firmware",
                          {{"url", server.url("/images/vandrel-2.1.0.bin")},
                           {"name", "vandrel-2.1.0.bin"},
                           {"hash", sha256_hex(as_text(runtime_image))},
                           {"description", "The runtime"}}}};
  server.route(kMetadataPath, {200, document.dump()});
  server.route("/images/setup-2.1.0.bin", {200, as_text(setup_image), "application/octet-stream"});
  server.route("/images/vandrel-2.1.0.bin",
               {200, as_text(runtime_image), "application/octet-stream"});

  devsim::Testbed bed;
  devsim::UpdateController controller(
      bed, {.vandrel_on_open = {devsim::send(devsim::version_reply(2, 0, 3, 1))},
            .after_downloads = {devsim::SetupProgram{
                {devsim::await_open(), progress(16), devsim::noise(20), progress(17),
                 devsim::noise(7, 2), progress(32), devsim::noise(12, 3), progress(33)}}}});

  const auto started = std::chrono::steady_clock::now();
  const int code = run_bounded({ZELK_ROAD_PYTHON, ZELK_ROAD_SCRIPT, ZELK_ROAD_PROGRAM,
                                data_home.path().string(), shots.string(), result_file.string()},
                               kWindowLimit);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::cout << "window part took " << took.count() << " ms" << std::endl;

  // No result file when the window part failed early: its exit code tells.
  const std::string result_text = fs::exists(result_file) ? read_file(result_file) : "";
  ASSERT_EQ(code, 0) << "window part: " << result_text
                     << "\ncontroller: " << testing::PrintToString(controller.history());
  const json result = json::parse(result_text);
  std::cout << "road steps (name, seconds): " << result.at("steps").dump() << std::endl;
  SCOPED_TRACE(result.dump());

  // The page: the road's states in order, the numbers of both installations in order, the
  // completed screen with nothing left to press, and the window closed with exit code 0.
  auto runs = distinct_runs(result.at("states"));
  const auto splash = std::find(runs.begin(), runs.end(), "splash");
  ASSERT_NE(splash, runs.end());
  EXPECT_EQ(std::vector<std::string>(splash, runs.end()),
            (std::vector<std::string>{"splash", "zelk-connect-usb", "zelk-reset", "zelk-connected",
                                      "zelk-enter-boot-mode", "zelk-setup",
                                      "vandrel-runtime-installation", "completed"}));
  EXPECT_EQ(result.at("statuses"), json({32, 16, 17, 32, 33, 48, 49}));
  EXPECT_EQ(result.at("page_errors"), json::array());
  EXPECT_TRUE(result.at("runtime_band_spinner"));
  EXPECT_EQ(result.at("completed_title"), "ZELK VANDREL configuration complete");
  EXPECT_EQ(result.at("band_buttons"), 0);
  EXPECT_EQ(result.at("device_card"), json({"VANDREL", "2.0.3.1"}));
  EXPECT_NE(result.at("runtime_card").get<std::string>().find("2.1.0"), std::string::npos);
  EXPECT_EQ(result.at("exit_code"), 0);

  // The controller: the setup written and run, then the runtime written at its address.
  EXPECT_EQ(controller.history(),
            (std::vector<std::string>{"vandrel", "touch", "boot-loader", "download", "setup",
                                      "touch", "boot-loader", "download", "runtime vandrel"}));
  ASSERT_EQ(controller.flashed().size(), 2u);
  EXPECT_EQ(controller.flash_after(0, kRuntimeAddress, setup_image.size()), setup_image);
  EXPECT_EQ(controller.flash_after(1, kRuntimeAddress, runtime_image.size()), runtime_image);

  // The network: the document, then both images, each once.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{kMetadataPath, "/images/setup-2.1.0.bin",
                                                         "/images/vandrel-2.1.0.bin"}));

  // The data folder: the metadata kept and both images, each with its published hash.
  const fs::path data = data_home.path() / kDataFolder;
  EXPECT_EQ(json::parse(read_file(data / "metadata.json")), document);
  EXPECT_EQ(sha256_hex(read_file(data / "setup-2.1.0.bin")), sha256_hex(as_text(setup_image)));
  EXPECT_EQ(sha256_hex(read_file(data / "vandrel-2.1.0.bin")), sha256_hex(as_text(runtime_image)));
}

}  // namespace
