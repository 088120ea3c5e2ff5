/*
 * Keeps the data directory's local copy: checks a release's image names, writes "metadata.json"
 * through a staged file that is committed only when written whole, and reads it back offline.
 * load_local_metadata resolves the directory, reads the copy as a bounded plain file, checks it is
 * UTF-8 and parses it. It then checks the setup image before the runtime image, each for presence
 * and then hash. stage_local_metadata returns its staged copy uncommitted, and
 * holds_local_metadata compares the copy on disk byte for byte with the pretty text the metadata
 * would write.
 */
#include "updater/app/local_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "file_kind.h"
#include "os/io_error.h"
#include "os/stdout_line.h"
#include "os/unique_fd.h"
#include "staged_local_metadata.h"
#include "text/debug_format.h"
#include "text/utf8.h"
#include "updater/app/data_dir.h"
#include "updater/app/file_hash.h"
#include "updater/app/metadata_json.h"
#include "webview/path_resolver.h"

namespace updater {

namespace {

// Reads the local copy whole. Only a plain file is read, opened without blocking, and no more
// of it than a document can be: a pipe would keep the open waiting for a writer, a device (or a
// link to one) the read going without end. A folder fails as reading one does. The descriptor
// is closed in every case. `open_flags` go beside the ones it always opens with.
std::expected<std::string, os::IoError> read_document(const std::filesystem::path& file,
                                                      int open_flags = 0) {
  const os::UniqueFd in(
      ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | open_flags));
  if (!in.valid()) return std::unexpected(os::IoError::last_os_error());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(os::IoError::last_os_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(os::IoError::from_os(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(os::IoError::custom(os::IoErrorKind::InvalidInput,
                                               not_regular_file_text(file, st.st_mode)));
  }
  std::string out;
  std::byte block[8192];
  while (true) {
    auto n = os::read_some(in.get(), block);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(block), *n);
    // Checked after each append, so it holds at most one block more than the limit before failing;
    // a copy of exactly kLocalCopyLimit bytes is accepted, and one byte more fails.
    if (out.size() > kLocalCopyLimit) {
      return std::unexpected(os::IoError::custom(
          os::IoErrorKind::InvalidData, "file too large (over " + std::to_string(kLocalCopyLimit) +
                                            " bytes): " + text::debug_quoted(file.string())));
    }
  }
}

// What the web engine kept directly in the data directory before it had a folder of its own
// there. An installation keeps them as they were, so a release must not name them either.
constexpr std::array<std::string_view, 16> kFormerWebEngineNames = {
    "hsts-storage.sqlite",
    "hsts-storage.sqlite-journal",
    "hsts-storage.sqlite-shm",
    "hsts-storage.sqlite-wal",
    "WebKitCache",
    "CacheStorage",
    "mediakeys",
    "storage",
    "localstorage",
    "databases",
    "indexeddb",
    "serviceworkers",
    "applications",
    "itp",
    "resourceloadstatistics",
    "deviceidhashsalts",
};

// Why a bare `name` cannot be an image's, if it cannot.
std::optional<std::string_view> kept_name_reason(std::string_view name) {
  // Each test is an exact, case-sensitive match of the whole name, except is_staged_name, which
  // tests a form.
  if (name == kMetadataFileName) return "the local metadata copy has that name";
  if (name == kFetchLockFileName) return "the fetch lock has that name";
  if (name == kPlacingJournalFileName) return "the journal of a set being placed has that name";
  if (is_staged_name(name)) return "the name has the form of a temporary download file";
  if (name == webview::kWebEngineDataFolder) return "the web view keeps its data under that name";
  if (std::ranges::find(kFormerWebEngineNames, name) != kFormerWebEngineNames.end()) {
    return "the web view kept its data under that name";
  }
  return std::nullopt;
}

AppError refused(std::string_view name, std::string_view why) {
  return AppError::with_message(AppErrorKind::FirmwareLoadError,
                                "binary " + std::string(name) + " refused: " + std::string(why));
}

}  // namespace

std::expected<void, AppError> check_release_names(const AppMetadata& metadata) {
  // Setup first, then the runtime image, as they are handled.
  for (const BinaryMetadata* image :
       {metadata.setup ? &*metadata.setup : nullptr, &metadata.firmware}) {
    if (!image) continue;
    // The text, double blank included, is the one check_binary_exists gives, so a bad name fails
    // the same way before a download and in the offline read.
    if (!is_bare_file_name(image->name)) {
      return std::unexpected(AppError::with_message(AppErrorKind::FirmwareLoadError,
                                                    "binary " + image->name + "  does not exist"));
    }
    if (auto why = kept_name_reason(image->name)) {
      return std::unexpected(refused(image->name, *why));
    }
  }
  // Checked only after both names passed on their own, so a kept or malformed name is reported as
  // such even when the two names also match.
  if (metadata.setup && metadata.setup->name == metadata.firmware.name) {
    return std::unexpected(
        refused(metadata.firmware.name, "the setup and runtime images have the same name"));
  }
  return {};
}

bool is_bare_file_name(std::string_view name) {
  // Absolute paths and "a/../b" contain a slash and fail, while "..x" and ".hidden" pass.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos;
}

std::expected<void, AppError> check_binary_exists(const std::filesystem::path& dir,
                                                  const BinaryMetadata& image) {
  // stat follows links, so a dangling link counts as absent and a link to anything present counts
  // as present; a stat failing for any reason reads as absent.
  if (is_bare_file_name(image.name)) {
    struct stat st {};
    if (::stat((dir / image.name).c_str(), &st) == 0) return {};
  }
  return std::unexpected(AppError::with_message(AppErrorKind::FirmwareLoadError,
                                                "binary " + image.name + "  does not exist"));
}

std::expected<void, AppError> check_image(const std::filesystem::path& dir,
                                          const BinaryMetadata& image) {
  if (auto present = check_binary_exists(dir, image); !present) return present;
  // verify_file_hash opens without O_NOFOLLOW, so a link here is hashed through to its target.
  return verify_file_hash(dir / image.name, image.hash);
}

std::expected<StagedFile, AppError> stage_local_metadata(const std::filesystem::path& dir,
                                                         const AppMetadata& metadata) {
  // Serialized before the staged file is created, so a serialization failure leaves nothing behind
  // in the directory.
  const auto text = write_metadata_pretty(metadata);
  if (!text) {
    return std::unexpected(AppError::with_message(
        AppErrorKind::ParsingError, "json serialization error: " + text.error().debug()));
  }
  auto staged = StagedFile::create(dir / kMetadataFileName);
  if (!staged) {
    return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError,
                               "failed to create file at path: " + staged.error().debug()));
  }
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  auto written = staged->write(bytes, bytes.size() == 0 ? 1 : bytes.size());
  // finish runs only when the write succeeded; the staged file is returned uncommitted, leaving
  // the replacement of the copy to the caller.
  if (written) written = staged->finish();
  if (!written) return std::unexpected(metadata_save_failure(written.error()));
  return std::move(*staged);
}

std::optional<AppMetadata> read_staged_metadata(const std::filesystem::path& file) {
  // Does not follow a link, and folds every failure (unreadable, not UTF-8, not parsable) into
  // nullopt.
  const auto content = read_document(file, O_NOFOLLOW);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  auto metadata = read_app_metadata(*content);
  if (!metadata) return std::nullopt;
  return std::move(*metadata);
}

bool holds_local_metadata(const std::filesystem::path& dir, const AppMetadata& metadata) {
  const auto text = write_metadata_pretty(metadata);
  if (!text) return false;
  // This read follows a link, unlike read_staged_metadata. A failure to serialize or to read
  // answers false, so true means only a byte-equal copy.
  const auto held = read_document(dir / kMetadataFileName);
  return held && *held == *text;
}

AppError metadata_save_failure(const os::IoError& error) {
  return AppError::with_message(AppErrorKind::FirmwareSaveError,
                                "failed to save metadata to file: " + error.debug());
}

std::expected<void, AppError> save_local_metadata(const std::filesystem::path& dir,
                                                  const AppMetadata& metadata) {
  auto staged = stage_local_metadata(dir, metadata);
  if (!staged) return std::unexpected(std::move(staged.error()));
  // commit is reached only with a staged file that was fully written and finished.
  if (auto placed = staged->commit(); !placed) {
    return std::unexpected(metadata_save_failure(placed.error()));
  }
  return {};
}

std::expected<AppMetadata, AppError> load_local_metadata(const webview::AppHandle& app) {
  auto dir = metadata_dir(app);
  if (!dir) return std::unexpected(std::move(dir.error()));
  // The quoted debug form of the path is printed before any read, whether or not the read then
  // succeeds.
  os::print_line(text::debug_quoted(dir->string()));

  auto content = read_document(*dir / kMetadataFileName);
  // Invalid UTF-8 becomes an IoError so it fails through the same branch, as a file that cannot be
  // read, and not as a parsing error.
  if (content && !text::is_valid_utf8(*content)) {
    content = std::unexpected(
        os::IoError::custom(os::IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  if (!content) {
    return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareLoadError,
                               "failed to open file at path: " + content.error().debug()));
  }
  auto metadata = read_app_metadata(*content);
  if (!metadata) {
    return std::unexpected(AppError::with_message(
        AppErrorKind::ParsingError, "json deserialization error: " + metadata.error().debug()));
  }
  // Setup is checked before the runtime image; the first missing or mismatching image fails the
  // whole read.
  if (metadata->setup) {
    if (auto ok = check_image(*dir, *metadata->setup); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = check_image(*dir, metadata->firmware); !ok) return std::unexpected(ok.error());
  return std::move(*metadata);
}

}  // namespace updater
