#include "updater/app/metadata_fetch.h"

#include "staged_file.h"
#include "stdout_line.h"
#include "updater/app/data_dir.h"
#include "updater/app/file_hash.h"
#include "updater/app/local_store.h"
#include "updater/app/metadata_json.h"

namespace updater {

namespace {

AppError failure(AppErrorKind kind, std::string message) {
  return AppError::with_message(kind, std::move(message));
}

// The remote attempt; its first failure sends the caller to the local copy.
asio::awaitable<std::expected<AppMetadata, AppError>> fetch_remote(const webview::AppHandle& app,
                                                                   const FetchSettings& settings) {
  auto dir = metadata_dir(app);
  if (!dir) co_return std::unexpected(std::move(dir.error()));

  auto response = co_await http_get(settings.metadata_url, settings.document);
  if (!response) {
    const auto kind = response.error().kind() == HttpErrorKind::Request
                          ? AppErrorKind::HttpRequestError
                          : AppErrorKind::ParsingError;
    co_return std::unexpected(failure(kind, response.error().debug()));
  }
  auto metadata = parse_app_metadata(response->body);
  if (!metadata) {
    const HttpError decode(HttpErrorKind::Decode, settings.metadata_url, metadata.error().text(),
                           metadata.error().debug());
    co_return std::unexpected(failure(AppErrorKind::ParsingError, decode.debug()));
  }

  // Setup first, then the runtime image; never in parallel.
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
      print_line(debug(verified.error()));
    }
    auto downloaded = co_await download_binary(image->url, path, image->hash, settings.image);
    if (!downloaded) co_return std::unexpected(std::move(downloaded.error()));
  }

  if (auto saved = save_local_metadata(*dir, *metadata); !saved) {
    co_return std::unexpected(std::move(saved.error()));
  }
  print_line(debug(*metadata));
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

  print_line("get_application_metadata error: " + debug(remote.error()));
  auto local = load_local_metadata(*app);
  if (!local) co_return std::unexpected(std::move(local.error()));
  co_return MetadataAnswer{std::move(*local), AppDataSource::Local};
}

asio::awaitable<std::expected<void, AppError>> download_binary(std::string url,
                                                               std::filesystem::path path,
                                                               std::string expected_hash,
                                                               HttpOptions options) {
  auto response = co_await http_get(url, std::move(options));
  if (!response) {
    co_return std::unexpected(failure(AppErrorKind::HttpRequestError, response.error().text()));
  }
  // Nothing on disk has changed yet. The body goes to a file beside the image and replaces it
  // only once verified, so a bad download leaves the good image in place.
  auto staged = StagedFile::create(path);
  if (!staged) {
    co_return std::unexpected(failure(AppErrorKind::FirmwareSaveError, staged.error().text()));
  }
  if (auto written = staged->write(response->body, kDownloadBlockSize); !written) {
    co_return std::unexpected(failure(AppErrorKind::FirmwareSaveError, written.error().text()));
  }
  if (auto verified = verify_file_hash(staged->path(), expected_hash); !verified) {
    co_return std::unexpected(std::move(verified.error()));
  }
  if (auto placed = staged->commit(); !placed) {
    co_return std::unexpected(failure(AppErrorKind::FirmwareSaveError, placed.error().text()));
  }
  co_return std::expected<void, AppError>{};
}

}  // namespace updater
