#include "release_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/io_error.h"
#include "os/unique_fd.h"
#include "plain_file_hash.h"
#include "staged_local_metadata.h"
#include "updater/app/local_store.h"

namespace updater {

namespace {

// A journal names at most three temporaries of at most 255 bytes each.
constexpr std::size_t kJournalLimit = 4096;

// One file of a set: the temporary it waits in and the name it is placed under, both in the
// data directory.
struct Move {
  std::string temp;
  std::string target;
};

// What a journal lists, in its order: the images, then the copy of "metadata.json" when the
// placing changed it.
struct JournalSet {
  std::vector<Move> images;
  std::optional<Move> copy;
};

Move move_of(const StagedFile& file) {
  return Move{file.path().filename().string(), file.target().filename().string()};
}

AppError save_failure(std::string_view target, const os::IoError& error) {
  if (target == kMetadataFileName) return metadata_save_failure(error);
  return AppError::with_message(AppErrorKind::FirmwareSaveError, error.text());
}

// Whether anything has the name `path`; a link counts, and is not followed.
std::expected<bool, AppError> present(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(
      AppError::with_message(AppErrorKind::FirmwareSaveError, os::IoError::last_os_error().text()));
}

// The release's images, setup first.
std::vector<const BinaryMetadata*> images_of(const AppMetadata& release) {
  std::vector<const BinaryMetadata*> images;
  if (release.setup) images.push_back(&*release.setup);
  images.push_back(&release.firmware);
  return images;
}

// Checks, before anything is renamed, that every image `release` lists will be whole once the
// `moves` are made: an image whose temporary is there is checked in it, as a plain file never
// reached through a link; any other where it is, as the offline read checks it. A temporary that
// is gone was renamed before a crash when `gone_is_placed`; else it fails the check as its rename
// would. Answers the moves still to make, in the release's order.
std::expected<std::vector<Move>, AppError> check_set(const std::filesystem::path& dir,
                                                     const std::vector<Move>& moves,
                                                     const AppMetadata& release,
                                                     bool gone_is_placed) {
  std::vector<Move> pending;
  for (const BinaryMetadata* image : images_of(release)) {
    const auto move = std::ranges::find(moves, image->name, &Move::target);
    if (move != moves.end()) {
      auto there = present(dir / move->temp);
      if (!there) return std::unexpected(std::move(there.error()));
      if (*there) {
        if (auto whole = verify_plain_file_hash(dir / move->temp, image->hash); !whole) {
          return std::unexpected(std::move(whole.error()));
        }
        pending.push_back(*move);
        continue;
      }
      if (!gone_is_placed) {
        return std::unexpected(save_failure(image->name, os::IoError::from_os(ENOENT)));
      }
    }
    if (auto whole = check_image(dir, *image); !whole) return std::unexpected(whole.error());
  }
  return pending;
}

// Makes the folder's entries durable: the renames in it survive a power cut.
std::expected<void, os::IoError> flush_folder(const std::filesystem::path& dir) {
  const os::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return std::unexpected(os::IoError::last_os_error());
  return {};
}

// Renames the `images` still to place over their targets, in order; then checks every image
// `release` lists where it now is, so that "metadata.json" never lists an image the folder does
// not hold whole; then renames the `copy` of "metadata.json" over it, makes that durable and
// removes the journal. Any failure keeps the journal for the next start.
std::expected<void, AppError> roll_forward(const std::filesystem::path& dir,
                                           const std::vector<Move>& images,
                                           const std::optional<Move>& copy,
                                           const AppMetadata& release) {
  for (const auto& move : images) {
    if (::rename((dir / move.temp).c_str(), (dir / move.target).c_str()) != 0) {
      return std::unexpected(save_failure(move.target, os::IoError::last_os_error()));
    }
  }
  for (const BinaryMetadata* image : images_of(release)) {
    if (auto whole = check_image(dir, *image); !whole) return std::unexpected(whole.error());
  }
  if (copy && ::rename((dir / copy->temp).c_str(), (dir / copy->target).c_str()) != 0) {
    return std::unexpected(save_failure(copy->target, os::IoError::last_os_error()));
  }
  if (auto flushed = flush_folder(dir); !flushed) {
    return std::unexpected(metadata_save_failure(flushed.error()));
  }
  // The set is placed. Should a power cut undo this removal, the next start finds the set whole
  // with its temporaries gone and removes the journal again.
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

// Removes whatever has the journal's name. A folder there is none of ours either, but unlink
// cannot remove it: it is moved aside under a temporary's name, which no sweep takes since it is
// no plain file, so that it keeps no journal from being placed and nothing it holds is lost.
void drop_journal(const std::filesystem::path& dir) {
  const auto path = dir / kPlacingJournalFileName;
  if (::unlink(path.c_str()) == 0 || errno != EISDIR) return;
  std::string aside = staged_pattern(path);
  if (::mkdtemp(aside.data()) == nullptr) return;
  // A folder replaces an empty one.
  if (::rename(path.c_str(), aside.c_str()) != 0) ::rmdir(aside.c_str());
}

// The files a journal lists, each temporary's name followed by a NUL (names can hold any other
// byte), the copy of "metadata.json" last and no target twice; nothing when the text is not such
// a list.
std::optional<JournalSet> journal_set(std::string_view text) {
  if (text.size() > kJournalLimit) return std::nullopt;
  JournalSet set;
  while (!text.empty()) {
    const auto end = text.find('\0');
    if (end == std::string_view::npos || set.copy) return std::nullopt;
    const std::string_view temp = text.substr(0, end);
    const auto target = staged_target(temp);
    if (!target || std::ranges::find(set.images, *target, &Move::target) != set.images.end()) {
      return std::nullopt;
    }
    Move move{std::string(temp), std::string(*target)};
    if (*target == kMetadataFileName) {
      set.copy = std::move(move);
    } else {
      set.images.push_back(std::move(move));
    }
    text.remove_prefix(end + 1);
  }
  return set;
}

// The moves a journal still asks for, and the release they place.
struct Placing {
  std::vector<Move> images;
  std::optional<Move> copy;
  AppMetadata release;
};

// What is left to do of the placing that `text` lists, checked as place_release_set checks its
// own: nothing when the text is no journal of that shape or the set would not be whole. The
// release is its copy of "metadata.json" while that is still staged, else the one in place; it
// must read as a metadata document whose image names are fit for the folder, and the journal may
// name only those images. Temporaries that are gone were placed before a crash, or removed by
// someone else: their images must then be whole where they are.
std::optional<Placing> journal_placing(const std::filesystem::path& dir, std::string_view text) {
  const auto set = journal_set(text);
  if (!set) return std::nullopt;
  Placing placing;
  if (set->copy) {
    const auto there = present(dir / set->copy->temp);
    if (!there) return std::nullopt;
    if (*there) placing.copy = set->copy;
  }
  auto release = read_staged_metadata(
      dir / (placing.copy ? placing.copy->temp : std::string(kMetadataFileName)));
  if (!release || !check_release_names(*release)) return std::nullopt;
  placing.release = std::move(*release);
  const auto images = images_of(placing.release);
  for (const auto& move : set->images) {
    if (std::ranges::none_of(
            images, [&](const BinaryMetadata* image) { return image->name == move.target; })) {
      return std::nullopt;
    }
  }
  auto pending = check_set(dir, set->images, placing.release, true);
  if (!pending) return std::nullopt;
  placing.images = std::move(*pending);
  return placing;
}

}  // namespace

std::expected<void, AppError> place_release_set(const std::filesystem::path& dir,
                                                std::vector<StagedFile> images,
                                                const AppMetadata& metadata) {
  std::vector<Move> moves;
  for (const auto& file : images) moves.push_back(move_of(file));
  // In this turn on the folder, before the old set is touched: a temporary removed or changed
  // while this call waited, or an image in place replaced meanwhile by another window's, fails
  // the attempt here.
  auto pending = check_set(dir, moves, metadata, false);
  if (!pending) return std::unexpected(std::move(pending.error()));

  std::vector<StagedFile> set = std::move(images);
  std::optional<Move> copy;
  if (!holds_local_metadata(dir, metadata)) {
    auto staged = stage_local_metadata(dir, metadata);
    if (!staged) return std::unexpected(std::move(staged.error()));
    copy = move_of(*staged);
    set.push_back(std::move(*staged));
  }
  if (set.empty()) return {};

  std::string text;
  for (const auto& file : set) text.append(file.path().filename().string()).push_back('\0');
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
  return roll_forward(dir, *pending, copy, metadata);
}

std::expected<void, AppError> complete_placing(const std::filesystem::path& dir) {
  const auto text = read_journal(dir / kPlacingJournalFileName);
  if (!text) return std::unexpected(metadata_save_failure(text.error()));
  const auto placing = *text ? journal_placing(dir, **text) : std::nullopt;
  if (!placing) {
    drop_journal(dir);
    return {};
  }
  return roll_forward(dir, placing->images, placing->copy, placing->release);
}

}  // namespace updater
