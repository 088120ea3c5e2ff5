#include "updater/app/metadata_fetch.h"

#include <mutex>
#include <vector>

#include "file_kind.h"
#include "os/stdout_line.h"
#include "staged_file.h"
#include "staged_local_metadata.h"
#include "updater/app/data_dir.h"
#include "updater/app/file_hash.h"
#include "updater/app/local_store.h"
#include "updater/app/metadata_json.h"

namespace updater {

namespace {

// Downloads and verifies an image into a temporary file beside `path`; `path` is not touched.
asio::awaitable<std::expected<StagedFile, AppError>> stage_download(std::string url,
                                                                    std::filesystem::path path,
                                                                    std::string expected_hash,
                                                                    HttpOptions options) {
  if (auto replaceable = plain_file_or_absent(path); !replaceable) {
    co_return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, replaceable.error()));
  }
  auto response = co_await http_get(url, std::move(options));
  if (!response) {
    co_return std::unexpected(
        AppError::with_message(AppErrorKind::HttpRequestError, response.error().text()));
  }
  auto staged = StagedFile::create(path);
  if (!staged) {
    co_return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, staged.error().text()));
  }
  if (auto written = staged->write(response->body, kDownloadBlockSize); !written) {
    co_return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, written.error().text()));
  }
  if (auto verified = verify_file_hash(staged->path(), expected_hash); !verified) {
    co_return std::unexpected(std::move(verified.error()));
  }
  if (auto flushed = staged->finish(); !flushed) {
    co_return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, flushed.error().text()));
  }
  co_return std::move(*staged);
}

// Moves the staged set into place: the images first, "metadata.json" last, so that the copy
// never lists an image before it is there. Only renames in one folder are left to fail here. One
// that fails stops the rest: the images moved before it are new while "metadata.json" is still
// the old copy, so the fallback reports their hash mismatch; the next fetch finds them verified
// and completes the set.
std::expected<void, AppError> place_set(std::vector<StagedFile>& images, StagedFile& metadata) {
  // Two fetches of this process never interleave their sets.
  static std::mutex placing;
  const std::lock_guard lock(placing);
  for (auto& image : images) {
    if (auto placed = image.commit(); !placed) {
      return std::unexpected(
          AppError::with_message(AppErrorKind::FirmwareSaveError, placed.error().text()));
    }
  }
  if (auto placed = metadata.commit(); !placed) {
    return std::unexpected(metadata_save_failure(placed.error()));
  }
  return {};
}

// The remote attempt; its first failure sends the caller to the local copy. Until the set is
// placed, nothing of the local copy has changed.
asio::awaitable<std::expected<AppMetadata, AppError>> fetch_remote(const webview::AppHandle& app,
                                                                   const FetchSettings& settings) {
  auto dir = metadata_dir(app);
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  remove_stale_staged_files(*dir);

  auto response = co_await http_get(settings.metadata_url, settings.document);
  if (!response) {
    const HttpErrorKind kind = response.error().kind();
    co_return std::unexpected(
        AppError::with_message(kind == HttpErrorKind::Request || kind == HttpErrorKind::TooLarge
                                   ? AppErrorKind::HttpRequestError
                                   : AppErrorKind::ParsingError,
                               response.error().debug()));
  }
  auto metadata = parse_app_metadata(response->body);
  if (!metadata) {
    const HttpError decode(HttpErrorKind::Decode, settings.metadata_url, metadata.error().text(),
                           metadata.error().debug());
    co_return std::unexpected(AppError::with_message(AppErrorKind::ParsingError, decode.debug()));
  }

  // Setup first, then the runtime image; never in parallel.
  std::vector<StagedFile> images;
  for (const BinaryMetadata* image :
       {metadata->setup ? &*metadata->setup : nullptr, &metadata->firmware}) {
    if (!image) continue;
    if (!is_bare_file_name(image->name)) {
      co_return std::unexpected(check_binary_exists(*dir, *image).error());
    }
    const auto path = *dir / image->name;
    if (check_binary_exists(*dir, *image)) {
      const auto verified = verify_file_hash(path, image->hash);
      if (verified) continue;
      os::print_line(debug(verified.error()));
    }
    auto staged = co_await stage_download(image->url, path, image->hash, settings.image);
    if (!staged) co_return std::unexpected(std::move(staged.error()));
    images.push_back(std::move(*staged));
  }

  auto copy = stage_local_metadata(*dir, *metadata);
  if (!copy) co_return std::unexpected(std::move(copy.error()));
  if (auto placed = place_set(images, *copy); !placed) {
    co_return std::unexpected(std::move(placed.error()));
  }
  os::print_line(debug(*metadata));
  co_return std::move(*metadata);
}

}  // namespace

asio::awaitable<std::expected<MetadataAnswer, AppError>> get_application_metadata(
    std::shared_ptr<webview::AppHandle> app) {
  co_return co_await get_application_metadata(std::move(app), FetchSettings{});
}

asio::awaitable<std::expected<MetadataAnswer, AppError>> get_application_metadata(
    std::shared_ptr<webview::AppHandle> app, FetchSettings settings) {
  auto remote = co_await fetch_remote(*app, settings);
  if (remote) co_return MetadataAnswer{std::move(*remote), AppDataSource::Remote};

  os::print_line("get_application_metadata error: " + debug(remote.error()));
  auto local = load_local_metadata(*app);
  if (!local) co_return std::unexpected(std::move(local.error()));
  co_return MetadataAnswer{std::move(*local), AppDataSource::Local};
}

asio::awaitable<std::expected<void, AppError>> download_binary(std::string url,
                                                               std::filesystem::path path,
                                                               std::string expected_hash,
                                                               HttpOptions options) {
  auto staged =
      co_await stage_download(std::move(url), path, std::move(expected_hash), std::move(options));
  if (!staged) co_return std::unexpected(std::move(staged.error()));
  if (auto placed = staged->commit(); !placed) {
    co_return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, placed.error().text()));
  }
  co_return std::expected<void, AppError>{};
}

}  // namespace updater
