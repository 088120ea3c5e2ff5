// Flashes 256 KiB and 1 MiB images into the simulated boot loader, once with upload_firmware and
// once with dfu-util run against the same simulator, and prints wall time, control transfers,
// GETSTATUS polls, the floor the device imposes (the sum of the waits it asked for) and the
// time bound the engine would hold the download to.
//
// Run it directly; it re-runs itself under umockdev-wrapper. Needs dfu-util on the PATH.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "devsim/dfuse_device.h"
#include "devsim/testbed.h"
#include "devsim/umockdev_preload.h"
#include "devsim/usbfs_handler.h"
#include "dfu/downloader.h"
#include "dfu/memory_layout.h"
#include "runtime/runtime.h"
#include "zelk_serial/upload.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kAddress = 0x08040000;

// Erase and program times of the kind the controller's flash shows: about a second per 128 KiB
// sector, a few milliseconds per 4 KiB block.
devsim::DfuseConfig realistic() {
  devsim::DfuseConfig config;
  config.erase_time = 800ms;
  config.program_time = 8ms;
  config.manifest_time = 50ms;
  return config;
}

struct Figures {
  double wall_s = 0;
  devsim::DfuseCounters counters;
  bool flash_ok = false;
  bool ok = false;
};

bool flash_holds(const devsim::DfuseDevice& device, const std::vector<std::uint8_t>& image) {
  const auto flash = device.flash();
  const std::size_t at = kAddress - device.config().flash_base;
  return std::equal(image.begin(), image.end(), flash.begin() + std::ptrdiff_t(at));
}

int run_dfu_util(const std::filesystem::path& image, const std::filesystem::path& log) {
  const std::string log_path = log.string();
  const std::string image_path = image.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = {"dfu-util",         "-a", "0",       "-s",
                                   "0x08040000:leave", "-D", image_path};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "dfu-util", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Figures flash_once(devsim::Testbed& bed, bool with_dfu_util, const std::vector<std::uint8_t>& image,
                   const std::filesystem::path& image_path, const std::filesystem::path& log) {
  devsim::UsbfsHandler usb(bed, std::make_shared<devsim::DfuseDevice>(realistic()));
  Figures figures;
  const auto started = std::chrono::steady_clock::now();
  if (with_dfu_util) {
    figures.ok = run_dfu_util(image_path, log) == 0;
  } else {
    auto result = runtime::block_on(zelk::upload_firmware(image_path, kAddress, 0x2341, 0x0364));
    figures.ok = result.has_value();
    if (!result) std::printf("upload_firmware failed: %s\n", zelk::debug(result.error()).c_str());
  }
  figures.wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  figures.counters = usb.device().counters();
  figures.flash_ok = flash_holds(usb.device(), image);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (!devsim::ensure_umockdev_preload(argc, argv)) return 127;

  const auto dir =
      std::filesystem::temp_directory_path() / ("zelk-upload-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  devsim::Testbed bed;

  std::printf(
      "simulated boot loader: 16 x 128 KiB sectors from 0x08000000, wTransferSize 4096, "
      "erase 800 ms/sector, program 8 ms/block, manifestation 50 ms\n");
  std::printf("%-8s %-9s %8s %10s %10s %6s %8s %10s %6s\n", "image", "tool", "wall s", "transfers",
              "GETSTATUS", "early", "floor s", "wall-floor", "flash");
  int failures = 0;
  for (const std::size_t size : {std::size_t{256 * 1024}, std::size_t{1024 * 1024}}) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<std::uint8_t> image(size);
    for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
    const auto image_path = dir / ("image-" + std::to_string(size) + ".bin");
    std::ofstream(image_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));

    Figures ours{}, theirs{};
    for (const bool with_dfu_util : {false, true}) {
      const auto log = dir / ("dfu-util-" + std::to_string(size) + ".log");
      const Figures f = flash_once(bed, with_dfu_util, image, image_path, log);
      (with_dfu_util ? theirs : ours) = f;
      const double floor_s = std::chrono::duration<double>(f.counters.asked_wait).count();
      std::printf("%-8s %-9s %8.3f %10d %10d %6d %8.3f %10.3f %6s\n",
                  size == 256 * 1024 ? "256 KiB" : "1 MiB", with_dfu_util ? "dfu-util" : "zelk",
                  f.wall_s, f.counters.control_transfers, f.counters.status_polls,
                  f.counters.early_polls, floor_s, f.wall_s - floor_s,
                  f.ok && f.flash_ok ? "ok" : "FAILED");
      if (!f.ok || !f.flash_ok) {
        ++failures;
        if (with_dfu_util) {
          std::ifstream in(log);
          std::string line;
          while (std::getline(in, line)) std::printf("  dfu-util: %s\n", line.c_str());
        }
      }
    }
    // The bound the engine holds this download to, against the time it took.
    const auto layout = dfu::parse_memory_layout("@Internal Flash  /0x08000000/16*128Kg");
    const auto plan = layout ? dfu::plan_download(*layout, kAddress, size, 4096)
                             : std::unexpected(layout.error());
    const double bound_s =
        plan ? std::chrono::duration<double>(dfu::time_bound(*layout, *plan).limit).count() : 0;
    std::printf("%-8s time bound %.1f s, %.1f times zelk's wall time\n",
                size == 256 * 1024 ? "256 KiB" : "1 MiB", bound_s,
                bound_s / std::max(1e-9, ours.wall_s));
    std::printf(
        "%-8s transfers zelk/dfu-util: %.3f, zelk wall/floor: %.3f\n",
        size == 256 * 1024 ? "256 KiB" : "1 MiB",
        static_cast<double>(ours.counters.control_transfers) /
            std::max(1, theirs.counters.control_transfers),
        ours.wall_s /
            std::max(1e-9, std::chrono::duration<double>(ours.counters.asked_wait).count()));
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
