#include "staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace updater {

namespace {

constexpr std::size_t kRandomPart = 6;  // mkostemp's "XXXXXX"

// The temporary files that live StagedFiles hold, so that a clean-up never takes one from a
// fetch still running. Guarded by live_mutex.
std::mutex live_mutex;
std::set<std::string> live_files;

}  // namespace

bool is_staged_name(std::string_view name) {
  if (name.size() < 1 + 1 + 1 + kRandomPart || name.front() != '.') return false;
  const std::string_view random = name.substr(name.size() - kRandomPart);
  return name[name.size() - kRandomPart - 1] == '.' && std::ranges::all_of(random, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c));
         });
}

std::expected<StagedFile, os::IoError> StagedFile::create(std::filesystem::path target) {
  std::string leaf(".");
  leaf.append(target.filename().string());
  leaf.append(".XXXXXX");
  std::string pattern = (target.parent_path() / leaf).string();
  const std::lock_guard lock(live_mutex);
  os::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(os::IoError::last_os_error());
  // mkostemp makes the file private; give it the usual mode of a file the user creates.
  ::fchmod(fd.get(), 0644);
  live_files.insert(pattern);
  return StagedFile(std::move(fd), std::move(pattern), std::move(target));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile::~StagedFile() {
  fd_.close();
  if (committed_) return;
  const std::lock_guard lock(live_mutex);
  ::unlink(temp_.c_str());
  live_files.erase(temp_.string());
}

std::expected<void, os::IoError> StagedFile::write(std::span<const std::uint8_t> bytes,
                                                   std::size_t block) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(block, bytes.size());
    if (auto put = os::write_all(fd_.get(), std::as_bytes(bytes.first(n))); !put) return put;
    bytes = bytes.subspan(n);
  }
  return {};
}

std::expected<void, os::IoError> StagedFile::finish() {
  if (::fsync(fd_.get()) != 0) return std::unexpected(os::IoError::last_os_error());
  if (fd_.close() != 0) return std::unexpected(os::IoError::last_os_error());
  return {};
}

std::expected<void, os::IoError> StagedFile::commit() {
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return std::unexpected(os::IoError::last_os_error());
  }
  committed_ = true;
  const std::lock_guard lock(live_mutex);
  live_files.erase(temp_.string());
  return {};
}

void StagedFile::release() {
  committed_ = true;
}

void remove_stale_staged_files(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::lock_guard lock(live_mutex);
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    std::error_code type_ec;
    if (!is_staged_name(path.filename().string()) ||
        it->symlink_status(type_ec).type() != std::filesystem::file_type::regular ||
        live_files.contains(path.string())) {
      continue;
    }
    ::unlink(path.c_str());
  }
}

}  // namespace updater
