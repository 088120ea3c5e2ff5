#include "updater/app/metadata_fetch.h"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "completion.h"
#include "file_kind.h"
#include "os/file_lock.h"
#include "os/stdout_line.h"
#include "release_set.h"
#include "staged_file.h"
#include "updater/app/data_dir.h"
#include "updater/app/file_hash.h"
#include "updater/app/local_store.h"
#include "updater/app/metadata_json.h"

namespace updater {

namespace {

using Answer = std::expected<MetadataAnswer, AppError>;

// Only a plain file or nothing is replaced: anything else at `path` is named and left alone.
std::expected<void, AppError> replaceable(const std::filesystem::path& path) {
  if (auto plain = plain_file_or_absent(path); !plain) {
    return std::unexpected(AppError::with_message(AppErrorKind::FirmwareSaveError, plain.error()));
  }
  return {};
}

// Writes a downloaded body into a temporary file beside `path` and verifies it there; `path` is
// not touched.
std::expected<StagedFile, AppError> stage_body(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> body,
                                               const std::string& expected_hash) {
  auto staged = StagedFile::create(path);
  if (!staged) {
    return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, staged.error().text()));
  }
  if (auto written = staged->write(body, kDownloadBlockSize); !written) {
    return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, written.error().text()));
  }
  if (auto verified = verify_file_hash(staged->path(), expected_hash); !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  if (auto flushed = staged->finish(); !flushed) {
    return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, flushed.error().text()));
  }
  return std::move(*staged);
}

std::expected<StagedFile, AppError> stage_download(const BinaryMetadata& image,
                                                   const std::filesystem::path& path,
                                                   const HttpOptions& options) {
  if (auto ok = replaceable(path); !ok) return std::unexpected(std::move(ok.error()));
  auto response = http_get_blocking(image.url, options);
  if (!response) {
    return std::unexpected(
        AppError::with_message(AppErrorKind::HttpRequestError, response.error().text()));
  }
  return stage_body(path, response->body, image.hash);
}

// The remote attempt in a data directory whose lock is held; its first failure sends the caller
// to the local copy. Until the set is placed, nothing of the local copy has changed.
std::expected<AppMetadata, AppError> fetch_remote(const std::filesystem::path& dir,
                                                  const FetchSettings& settings) {
  // A placing that a crash cut short is completed first: its temporaries are the folder's set.
  if (auto completed = complete_placing(dir); !completed) {
    return std::unexpected(std::move(completed.error()));
  }
  // No other fetch runs on this folder now, so every temporary file in it is a dead one's.
  remove_stale_staged_files(dir);

  auto response = http_get_blocking(settings.metadata_url, settings.document);
  if (!response) {
    const HttpErrorKind kind = response.error().kind();
    return std::unexpected(AppError::with_message(kind == HttpErrorKind::Request ||
                                                          kind == HttpErrorKind::Redirect ||
                                                          kind == HttpErrorKind::TooLarge
                                                      ? AppErrorKind::HttpRequestError
                                                      : AppErrorKind::ParsingError,
                                                  response.error().debug()));
  }
  auto metadata = parse_app_metadata(response->body);
  if (!metadata) {
    const HttpError decode(HttpErrorKind::Decode, settings.metadata_url, metadata.error().text(),
                           metadata.error().debug());
    return std::unexpected(AppError::with_message(AppErrorKind::ParsingError, decode.debug()));
  }
  // Before anything is downloaded: names that would land on another file are refused.
  if (auto names = check_release_names(*metadata); !names) {
    return std::unexpected(std::move(names.error()));
  }

  // Setup first, then the runtime image; never in parallel.
  std::vector<StagedFile> images;
  for (const BinaryMetadata* image :
       {metadata->setup ? &*metadata->setup : nullptr, &metadata->firmware}) {
    if (!image) continue;
    const auto path = dir / image->name;
    if (check_binary_exists(dir, *image)) {
      const auto verified = verify_file_hash(path, image->hash);
      if (verified) continue;
      os::print_line(debug(verified.error()));
    }
    auto staged = stage_download(*image, path, settings.image);
    if (!staged) return std::unexpected(std::move(staged.error()));
    images.push_back(std::move(*staged));
  }

  if (auto placed = place_release_set(dir, std::move(images), *metadata); !placed) {
    return std::unexpected(std::move(placed.error()));
  }
  os::print_line(debug(*metadata));
  return std::move(*metadata);
}

// The longest a fetch of another process can keep the lock: every request to its time-out, and a
// minute for the files.
std::chrono::steady_clock::duration longest_fetch(const FetchSettings& settings) {
  return settings.document.total_timeout + 2 * settings.image.total_timeout +
         std::chrono::minutes(1);
}

// One fetch and its answer. The data directory's lock is held from the sweep until the answer is
// known, the fallback's read included, so a fetch of another process on the same folder neither
// takes this one's temporary files nor is seen half placed.
Answer answer_fetch(const webview::AppHandle& app, const FetchSettings& settings) {
  std::optional<os::FileLock> lock;
  auto remote = [&]() -> std::expected<AppMetadata, AppError> {
    auto dir = metadata_dir(app);
    if (!dir) return std::unexpected(std::move(dir.error()));
    auto held = os::FileLock::acquire(*dir / kFetchLockFileName,
                                      std::chrono::steady_clock::now() + longest_fetch(settings));
    if (!held) {
      return std::unexpected(
          AppError::with_message(AppErrorKind::FirmwareSaveError,
                                 "failed to lock the data directory: " + held.error().text()));
    }
    lock.emplace(std::move(*held));
    return fetch_remote(*dir, settings);
  }();
  if (remote) return MetadataAnswer{std::move(*remote), AppDataSource::Remote};

  os::print_line("get_application_metadata error: " + debug(remote.error()));
  // Under the lock, a placing that a crash cut short is completed before the copy is read.
  if (lock) {
    if (auto dir = metadata_dir(app)) static_cast<void>(complete_placing(*dir));
  }
  auto local = load_local_metadata(app);
  if (!local) return std::unexpected(std::move(local.error()));
  return MetadataAnswer{std::move(*local), AppDataSource::Local};
}

// A call waiting for its answer. Calls ask the same when they name the same data directory (each
// call has a handle of its own) with the same settings.
struct Waiter {
  std::shared_ptr<webview::AppHandle> app;
  FetchSettings settings;
  std::function<void(const Answer&)> deliver;
  std::expected<std::filesystem::path, std::string> dir = app->app_local_data_dir();

  [[nodiscard]] bool asks_as(const Waiter& other) const {
    return dir == other.dir && settings == other.settings;
  }
};

// Runs the fetches of this process one at a time on one thread of their own. Calls that come
// while a fetch runs wait for it to end, and then all those asking the same share one new fetch:
// every call gets one answer, from a fetch that began after it was made, and a burst of calls
// costs two fetches, one thread and one connection at a time.
class FetchLine {
 public:
  void submit(Waiter waiter) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(waiter));
    if (!draining_) {
      draining_ = true;
      asio::post(thread_, [this] { drain(); });
    }
  }

 private:
  void drain() {
    for (;;) {
      std::vector<Waiter> batch;
      {
        const std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          draining_ = false;
          return;
        }
        std::deque<Waiter> others;
        batch.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
        for (auto& waiter : waiting_) {
          if (waiter.asks_as(batch.front())) {
            batch.push_back(std::move(waiter));
          } else {
            others.push_back(std::move(waiter));
          }
        }
        waiting_ = std::move(others);
      }
      const Answer answer = answer_fetch(*batch.front().app, batch.front().settings);
      for (const auto& waiter : batch) waiter.deliver(answer);
    }
  }

  std::mutex mutex_;
  std::deque<Waiter> waiting_;
  bool draining_ = false;
  asio::thread_pool thread_{1};
};

// Never destroyed: a fetch may still run while the process ends.
FetchLine& fetch_line() {
  static auto* line = new FetchLine;
  return *line;
}

}  // namespace

asio::awaitable<std::expected<MetadataAnswer, AppError>> get_application_metadata(
    std::shared_ptr<webview::AppHandle> app) {
  co_return co_await get_application_metadata(std::move(app), FetchSettings{});
}

asio::awaitable<std::expected<MetadataAnswer, AppError>> get_application_metadata(
    std::shared_ptr<webview::AppHandle> app, FetchSettings settings) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Answer)>(
      [](auto handler, std::shared_ptr<webview::AppHandle> a, FetchSettings s) {
        auto done = detail::make_completion(std::move(handler));
        fetch_line().submit(Waiter{std::move(a), std::move(s),
                                   [done](const Answer& answer) { done->finish(answer); }});
      },
      asio::use_awaitable, std::move(app), std::move(settings));
}

asio::awaitable<std::expected<void, AppError>> download_binary(std::string url,
                                                               std::filesystem::path path,
                                                               std::string expected_hash,
                                                               HttpOptions options) {
  if (auto ok = replaceable(path); !ok) co_return std::unexpected(std::move(ok.error()));
  auto response = co_await http_get(url, std::move(options));
  if (!response) {
    co_return std::unexpected(
        AppError::with_message(AppErrorKind::HttpRequestError, response.error().text()));
  }
  auto staged = stage_body(path, response->body, expected_hash);
  if (!staged) co_return std::unexpected(std::move(staged.error()));
  if (auto placed = staged->commit(); !placed) {
    co_return std::unexpected(
        AppError::with_message(AppErrorKind::FirmwareSaveError, placed.error().text()));
  }
  co_return std::expected<void, AppError>{};
}

}  // namespace updater
