#include "release_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/io_error.h"
#include "os/unique_fd.h"
#include "staged_local_metadata.h"
#include "updater/app/local_store.h"

namespace updater {

namespace {

// A journal names at most three temporaries of at most 255 bytes each.
constexpr std::size_t kJournalLimit = 4096;

AppError save_failure(std::string_view target, const os::IoError& error) {
  if (target == kMetadataFileName) return metadata_save_failure(error);
  return AppError::with_message(AppErrorKind::FirmwareSaveError, error.text());
}

// Makes the folder's entries durable: the renames in it survive a power cut.
std::expected<void, os::IoError> flush_folder(const std::filesystem::path& dir) {
  const os::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return std::unexpected(os::IoError::last_os_error());
  return {};
}

// Renames each temporary that is still there over its target, in the journal's order, makes that
// durable and removes the journal. A temporary that is gone was renamed before a crash.
std::expected<void, AppError> roll_forward(const std::filesystem::path& dir,
                                           const std::vector<std::string>& temps) {
  for (const auto& temp : temps) {
    const std::string target(*staged_target(temp));
    if (::rename((dir / temp).c_str(), (dir / target).c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(save_failure(target, os::IoError::last_os_error()));
    }
  }
  if (auto flushed = flush_folder(dir); !flushed) {
    return std::unexpected(metadata_save_failure(flushed.error()));
  }
  // The set is placed. Should a power cut undo this removal, the journal names no temporary any
  // more and the next start removes it again.
  ::unlink((dir / kPlacingJournalFileName).c_str());
  return {};
}

// The journal's text, or nothing when no plain file has its name. Opened without following a
// link or blocking, as everything read from the folder.
std::expected<std::optional<std::string>, os::IoError> read_journal(
    const std::filesystem::path& path) {
  const os::UniqueFd in(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!in.valid()) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    return std::unexpected(os::IoError::last_os_error());
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(os::IoError::last_os_error());
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  std::byte block[kJournalLimit + 1];
  while (text.size() <= kJournalLimit) {
    auto n = os::read_some(in.get(), block);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(block), *n);
  }
  return text;
}

// The temporaries a journal lists, each name followed by a NUL (names can hold any other byte);
// nothing when the text is not such a list.
std::optional<std::vector<std::string>> journal_entries(std::string_view text) {
  if (text.size() > kJournalLimit) return std::nullopt;
  std::vector<std::string> temps;
  while (!text.empty()) {
    const auto end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view temp = text.substr(0, end);
    const auto target = staged_target(temp);
    if (!target || !is_bare_file_name(*target)) return std::nullopt;
    temps.emplace_back(temp);
    text.remove_prefix(end + 1);
  }
  return temps;
}

}  // namespace

std::expected<void, AppError> place_release_set(const std::filesystem::path& dir,
                                                std::vector<StagedFile> images,
                                                const AppMetadata& metadata) {
  std::vector<StagedFile> set = std::move(images);
  if (!holds_local_metadata(dir, metadata)) {
    auto copy = stage_local_metadata(dir, metadata);
    if (!copy) return std::unexpected(std::move(copy.error()));
    set.push_back(std::move(*copy));
  }
  if (set.empty()) return {};

  std::vector<std::string> temps;
  std::string text;
  for (const auto& file : set) {
    temps.push_back(file.path().filename().string());
    text.append(temps.back()).push_back('\0');
  }
  auto journal = StagedFile::create(dir / kPlacingJournalFileName);
  if (!journal) return std::unexpected(metadata_save_failure(journal.error()));
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto written = journal->write(bytes, bytes.size());
  if (written) written = journal->finish();
  if (!written) return std::unexpected(metadata_save_failure(written.error()));
  if (auto placed = journal->commit(); !placed) {
    return std::unexpected(metadata_save_failure(placed.error()));
  }
  // From here the new set is the folder's: its temporaries stay until they are placed, by this
  // call or by complete_placing. Their objects live on until then.
  for (auto& file : set) file.release();
  if (auto flushed = flush_folder(dir); !flushed) {
    return std::unexpected(metadata_save_failure(flushed.error()));
  }
  return roll_forward(dir, temps);
}

std::expected<void, AppError> complete_placing(const std::filesystem::path& dir) {
  const auto path = dir / kPlacingJournalFileName;
  auto text = read_journal(path);
  if (!text) return std::unexpected(metadata_save_failure(text.error()));
  if (!*text) return {};
  auto temps = journal_entries(**text);
  if (!temps) {
    ::unlink(path.c_str());
    return {};
  }
  return roll_forward(dir, *temps);
}

}  // namespace updater
