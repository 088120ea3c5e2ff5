// Flashes 256 KiB and 1 MiB images into the simulated boot loader, with wTransferSize 4096 and
// 65535 (more than libusb carries in one control transfer), once with upload_firmware and once
// with dfu-util run against the same simulator, and prints wall time, control transfers,
// GETSTATUS polls, the floor the device imposes (the sum of the waits it asked for) and the
// time bound the engine would hold the download to; then how often each tool polls a boot loader
// that asks for no wait while busy, and the bound of a 2 MiB image on a slow part against its
// ceiling.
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
#include "dfu/download_plan.h"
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
devsim::DfuseConfig realistic(std::uint16_t transfer_size) {
  devsim::DfuseConfig config;
  config.transfer_size = transfer_size;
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

Figures flash_once(devsim::Testbed& bed, const devsim::DfuseConfig& config, bool with_dfu_util,
                   const std::vector<std::uint8_t>& image, const std::filesystem::path& image_path,
                   const std::filesystem::path& log) {
  devsim::UsbfsHandler usb(bed, std::make_shared<devsim::DfuseDevice>(config));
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
      "simulated boot loader: 16 x 128 KiB sectors from 0x08000000, erase 800 ms/sector, "
      "program 8 ms/block, manifestation 50 ms\n");
  std::printf("%-6s %-8s %-9s %8s %10s %10s %6s %8s %10s %6s\n", "wTS", "image", "tool", "wall s",
              "transfers", "GETSTATUS", "early", "floor s", "wall-floor", "flash");
  const auto layout = dfu::parse_memory_layout("@Internal Flash  /0x08000000/16*128Kg");
  if (!layout) return 1;
  int failures = 0;
  for (const std::uint16_t transfer_size : {std::uint16_t{4096}, std::uint16_t{65535}}) {
    for (const std::size_t size : {std::size_t{256 * 1024}, std::size_t{1024 * 1024}}) {
      const char* const size_name = size == 256 * 1024 ? "256 KiB" : "1 MiB";
      std::mt19937 random(static_cast<unsigned>(size));
      std::vector<std::uint8_t> image(size);
      for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
      const auto image_path = dir / ("image-" + std::to_string(size) + ".bin");
      std::ofstream(image_path, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));

      Figures ours{}, theirs{};
      for (const bool with_dfu_util : {false, true}) {
        const auto log = dir / ("dfu-util-" + std::to_string(size) + ".log");
        const Figures f =
            flash_once(bed, realistic(transfer_size), with_dfu_util, image, image_path, log);
        (with_dfu_util ? theirs : ours) = f;
        const double floor_s = std::chrono::duration<double>(f.counters.asked_wait).count();
        std::printf("%-6u %-8s %-9s %8.3f %10d %10d %6d %8.3f %10.3f %6s\n", transfer_size,
                    size_name, with_dfu_util ? "dfu-util" : "zelk", f.wall_s,
                    f.counters.control_transfers, f.counters.status_polls, f.counters.early_polls,
                    floor_s, f.wall_s - floor_s, f.ok && f.flash_ok ? "ok" : "FAILED");
        if (!f.ok || !f.flash_ok) ++failures;
        if (with_dfu_util && (!f.ok || !f.flash_ok || transfer_size > dfu::kMaxControlData)) {
          std::ifstream in(log);
          std::string line;
          while (std::getline(in, line)) {
            if (!f.ok || !f.flash_ok || line.find("transfer size") != std::string::npos)
              std::printf("  dfu-util: %s\n", line.c_str());
          }
        }
      }
      // The bound the engine holds this download to, against the time it took.
      const auto plan = dfu::plan_download(*layout, kAddress, size, transfer_size);
      const double bound_s =
          plan ? std::chrono::duration<double>(dfu::time_bound(*layout, *plan).limit).count() : 0;
      std::printf("%-6u %-8s time bound %.1f s, %.1f times zelk's wall time\n", transfer_size,
                  size_name, bound_s, bound_s / std::max(1e-9, ours.wall_s));
      std::printf(
          "%-6u %-8s transfers zelk/dfu-util: %.3f, zelk wall/floor: %.3f\n", transfer_size,
          size_name,
          static_cast<double>(ours.counters.control_transfers) /
              std::max(1, theirs.counters.control_transfers),
          ours.wall_s /
              std::max(1e-9, std::chrono::duration<double>(ours.counters.asked_wait).count()));
    }
  }
  // The same flash behind a boot loader that asks to be polled again at once while busy
  // (bwPollTimeout 0): how often each tool polls it.
  {
    auto config = realistic(4096);
    config.reported_poll_limit = 0ms;
    const auto image_path = dir / "image-zero-wait.bin";
    std::mt19937 random(256 * 1024);
    std::vector<std::uint8_t> image(256 * 1024);
    for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
    std::ofstream(image_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    for (const bool with_dfu_util : {false, true}) {
      const Figures f =
          flash_once(bed, config, with_dfu_util, image, image_path, dir / "dfu-util-zero-wait.log");
      std::printf("bwPollTimeout 0, 256 KiB, %-8s: wall %.3f s, %d GETSTATUS, %.0f a second, %s\n",
                  with_dfu_util ? "dfu-util" : "zelk", f.wall_s, f.counters.status_polls,
                  f.counters.status_polls / std::max(1e-9, f.wall_s),
                  f.ok && f.flash_ok ? "ok" : "FAILED");
      // Only ours has to cope: the figure for dfu-util is how it fares.
      if (!with_dfu_util && (!f.ok || !f.flash_ok)) ++failures;
      if (with_dfu_util && !f.ok) {
        std::ifstream in(dir / "dfu-util-zero-wait.log");
        std::string line, last;
        while (std::getline(in, line)) last = line;
        std::printf("  dfu-util's last line: %s\n", last.c_str());
      }
    }
  }
  // A 2 MiB image from the flash's start, on a slow part's 2048-byte blocks and beyond what the
  // host carries: the bound the sum gives, under the ceiling that no descriptor can raise.
  for (const std::uint16_t transfer_size : {std::uint16_t{2048}, std::uint16_t{65535}}) {
    const auto plan = dfu::plan_download(*layout, 0x08000000, 2 * 1024 * 1024, transfer_size);
    if (!plan) return 1;
    const auto bound = dfu::time_bound(*layout, *plan);
    std::printf("2 MiB, wTransferSize %u: %s, bound %.1f s, ceiling %.0f s\n", transfer_size,
                bound.what.c_str(), std::chrono::duration<double>(bound.limit).count(),
                std::chrono::duration<double>(dfu::kMaxDownloadTime).count());
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
