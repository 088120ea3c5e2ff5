#include "updater/app/metadata_fetch.h"

#include <algorithm>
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

using Clock = std::chrono::steady_clock;

// The data directory's lock for one region of a fetch that must not interleave with another
// process's. `left` is what the call may still wait, in all, for other processes; the wait is
// taken from it. Nothing when the folder cannot be locked at all (a lock file this user cannot
// open, a file system that refuses locks): the fetch then goes on with this process's own
// serialisation.
std::expected<std::optional<os::FileLock>, os::IoError> folder_turn(
    const std::filesystem::path& dir, Clock::duration& left) {
  const auto start = Clock::now();
  auto lock = os::FileLock::acquire(dir / kFetchLockFileName, start + left);
  left -= std::min(left, Clock::now() - start);
  if (lock) return std::optional(std::move(*lock));
  if (lock.error().kind() == os::IoErrorKind::Unsupported) return std::nullopt;
  return std::unexpected(std::move(lock.error()));
}

AppError lock_failure(const os::IoError& error) {
  return AppError::with_message(AppErrorKind::FirmwareSaveError,
                                "failed to lock the data directory: " + error.text());
}

// The remote attempt; its first failure sends the caller to the local copy. Until the set is
// placed, nothing of the local copy has changed. The folder's lock is held only for the sweep and
// for the placing: the downloads of two windows may overlap, each keeping its own temporary
// files locked against the other's sweep.
std::expected<AppMetadata, AppError> fetch_remote(const std::filesystem::path& dir,
                                                  const FetchSettings& settings,
                                                  Clock::duration& left) {
  {
    const auto turn = folder_turn(dir, left);
    if (!turn) return std::unexpected(lock_failure(turn.error()));
    // A placing that a crash cut short is completed first: its temporaries are the folder's set.
    if (auto completed = complete_placing(dir); !completed) {
      return std::unexpected(std::move(completed.error()));
    }
    remove_stale_staged_files(dir);
  }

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

  {
    const auto turn = folder_turn(dir, left);
    if (!turn) return std::unexpected(lock_failure(turn.error()));
    // The set is checked again in this turn: another window may have placed a set of its own,
    // or the temporaries may have gone, since these were checked.
    if (auto placed = place_release_set(dir, std::move(images), *metadata); !placed) {
      return std::unexpected(std::move(placed.error()));
    }
  }
  os::print_line(debug(*metadata));
  return std::move(*metadata);
}

// One fetch and its answer. No call waits for other processes longer than
// `settings.folder_wait` in all: a folder still busy past that answers as the offline path does.
Answer answer_fetch(const webview::AppHandle& app, const FetchSettings& settings) {
  Clock::duration left = settings.folder_wait;
  const auto dir = metadata_dir(app);
  auto remote = dir ? fetch_remote(*dir, settings, left)
                    : std::expected<AppMetadata, AppError>(std::unexpect, dir.error());
  if (remote) return MetadataAnswer{std::move(*remote), AppDataSource::Remote};

  os::print_line("get_application_metadata error: " + debug(remote.error()));
  // Under the lock, another window's set is read whole, never half placed, and a placing that a
  // crash cut short is completed first. A folder busy past the wait is read without it: a
  // half-placed set then fails its hash checks, never answers.
  std::expected<std::optional<os::FileLock>, os::IoError> turn = std::nullopt;
  if (dir) turn = folder_turn(*dir, left);
  if (turn && *turn) static_cast<void>(complete_placing(*dir));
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
