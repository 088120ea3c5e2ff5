// Throughput of verify_file_hash against sha256sum on the same large file, both reading from the
// page cache. Usage: bench_verify_file_hash [MiB] (default 512).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "updater/app/file_hash.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps the first 64 characters of the tool's output, the hexadecimal digest; gives an empty
// string when the pipe cannot be opened.
std::string sha256sum(const std::filesystem::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char buf[256] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, pipe);
  ::pclose(pipe);
  return std::string(buf, n).substr(0, 64);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that strtoul cannot read gives 0, an empty file.
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  // The process id in the name keeps runs at the same time from sharing one file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("bench-verify-file-hash-" + std::to_string(::getpid()) + ".bin");
  {
    // A fixed seed means every run hashes the same bytes.
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < mib; ++i) {
      for (auto& word : block) word = rng();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof block[0]));
    }
  }
  // Rates are in decimal megabytes: 512 MiB gives 536.9 MB.
  const double megabytes = static_cast<double>(mib) * 1024 * 1024 / 1e6;

  std::string hash = sha256sum(file);  // also warms the page cache
  auto start = std::chrono::steady_clock::now();
  // Only the second run is timed, so both measurements read a warm cache.
  hash = sha256sum(file);
  const double tool_time = seconds_since(start);

  start = std::chrono::steady_clock::now();
  // The tool's digest is the expected hash, so a failure means the two disagree.
  const auto verified = updater::verify_file_hash(file, hash);
  const double our_time = seconds_since(start);
  // Removed before the result is checked, so an early return leaves no file behind.
  std::filesystem::remove(file);

  if (!verified) {
    std::printf("verify_file_hash failed: %s\n", updater::debug(verified.error()).c_str());
    return 1;
  }
  std::printf("file: %zu MiB (%.1f MB)\n", mib, megabytes);
  std::printf("verify_file_hash: %.1f MB/s (%.3f s)\n", megabytes / our_time, our_time);
  std::printf("sha256sum: %.1f MB/s (%.3f s)\n", megabytes / tool_time, tool_time);
  return 0;
}
