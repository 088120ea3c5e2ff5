#pragma once

// The command get_application_metadata: the current release from the network, with every image
// present and verified, or else the local copy. A fetch changes the local copy as one set: the
// new images and "metadata.json" are staged and verified first, then moved into place.

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "updater/app/http_client.h"
#include "updater/app/metadata.h"
#include "updater/app/metadata_json.h"
#include "updater/app_error.h"
#include "webview/ipc.h"

namespace updater {

// The one place the release metadata is published.
inline constexpr std::string_view kMetadataUrl =
    "https://updates.zelk-vandrel.example/vandrel/zelk-sarvo-vandrel.json";

// Block size in which a downloaded body is written to its file.
inline constexpr std::size_t kDownloadBlockSize = 8192;

// The most a server can make the updater hold for an image (the document's bound is
// kMetadataDocumentLimit): an image is flashed into the controller's 2 MiB, so nothing larger
// can be one.
inline constexpr std::size_t kImageBodyLimit = 2 * 1024 * 1024;

// The document is small: give up early and fall back to the local copy.
[[nodiscard]] inline HttpOptions document_http_options() {
  HttpOptions options;
  options.total_timeout = std::chrono::seconds(30);
  options.body_limit = kMetadataDocumentLimit;
  return options;
}

// Images may be large; a stalled transfer still ends by the stall time-out.
[[nodiscard]] inline HttpOptions image_http_options() {
  HttpOptions options;
  options.total_timeout = std::chrono::minutes(10);
  options.body_limit = kImageBodyLimit;
  return options;
}

// The longest a call waits, in all, for other processes to let go of the data directory. A
// healthy one holds it only to sweep, to place a set (the images checked before and after a few
// renames and flushes, at most about 8.4 MiB read) or to read the local copy (at most two images
// and the copy, about 4.4 MiB): milliseconds, a second on a slow stick or network home. Five
// seconds leaves room for that, and is still short on the splash screen when the other window is
// hung.
inline constexpr std::chrono::milliseconds kFolderWait{5000};

struct FetchSettings {
  std::string metadata_url{kMetadataUrl};
  HttpOptions document = document_http_options();
  HttpOptions image = image_http_options();
  std::chrono::milliseconds folder_wait = kFolderWait;
  friend bool operator==(const FetchSettings&, const FetchSettings&) = default;
};

using MetadataAnswer = std::pair<AppMetadata, AppDataSource>;

// Fetches run one at a time in a process. Across the processes that share the data directory
// they take turns on a lock file there only to sweep dead temporary files, to place a set and to
// read the local copy; their downloads may overlap. A call made while a fetch runs waits for it,
// then shares the next fetch with the calls that waited with it; each call is answered once.
//
// With the fixed address and the system's certificate authorities.
[[nodiscard]] asio::awaitable<std::expected<MetadataAnswer, AppError>> get_application_metadata(
    std::shared_ptr<webview::AppHandle> app);

[[nodiscard]] asio::awaitable<std::expected<MetadataAnswer, AppError>> get_application_metadata(
    std::shared_ptr<webview::AppHandle> app, FetchSettings settings);

// Downloads the image at `url` and places it at `path` only once its hash is `expected_hash`;
// on any failure the file at `path` is left as it was. Only a plain file or nothing is replaced:
// anything else at `path` fails with FirmwareSaveError naming the path, before the request.
[[nodiscard]] asio::awaitable<std::expected<void, AppError>> download_binary(
    std::string url, std::filesystem::path path, std::string expected_hash,
    HttpOptions options = image_http_options());

}  // namespace updater
