#include "updater/app/metadata_fetch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include "runtime/runtime.h"
#include "testkit/app_error.h"
#include "testkit/file_size_limit.h"
#include "testkit/files.h"
#include "testkit/full_disk.h"
#include "testkit/https_test_server.h"
#include "testkit/immutable_file.h"
#include "testkit/peak_memory.h"
#include "testkit/recording_app.h"
#include "testkit/temp_dir.h"
#include "text/debug_format.h"
#include "updater/app/local_store.h"
#include "updater/app/metadata_json.h"

namespace {

namespace fs = std::filesystem;
using testkit::error;
using testkit::HttpsTestServer;
using testkit::read_file;
using testkit::sha256_hex;
using testkit::write_file;
using updater::AppDataSource;
using updater::AppError;
using updater::AppErrorKind;
using updater::AppMetadata;
using updater::BinaryMetadata;

constexpr const char* kDocPath = "/vandrel/zelk-sarvo-vandrel.json";
const std::string kMismatch = "computed hash does not match the expected one";

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// What inotify reports on one file, or on the files of one folder.
class Watch {
 public:
  Watch(const fs::path& path, std::uint32_t events) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), events) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Watch() {
    if (fd_ >= 0) ::close(fd_);
  }
  Watch(const Watch&) = delete;

  [[nodiscard]] bool watches() const { return fd_ >= 0; }

  // Whether an event comes within `timeout`: any when `prefix` is empty, else one of a file of
  // the watched folder whose name begins with `prefix`.
  bool wait_for(std::string_view prefix, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) != 1) return false;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (prefix.empty() ||
            (event->len != 0 && std::string_view(event->name).starts_with(prefix))) {
          return true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

class MetadataFetch : public testing::Test {
 protected:
  testkit::TempDir data;
  testkit::TempDir certs;
  HttpsTestServer server{certs.path()};
  std::shared_ptr<testkit::RecordingApp> app = std::make_shared<testkit::RecordingApp>(data.path());
  updater::FetchSettings settings;

  std::string setup_body = "setup program image";
  std::string firmware_body = std::string(20000, 'R') + "untime";

  void SetUp() override {
    settings.metadata_url = server.url(kDocPath);
    settings.document.ca_file = server.ca_file();
    settings.image.ca_file = server.ca_file();
  }

  BinaryMetadata image(const std::string& name, const std::string& body) const {
    return BinaryMetadata{server.url("/" + name), name, sha256_hex(body), std::nullopt};
  }
  AppMetadata release(bool with_setup = true) const {
    AppMetadata m{"4.2", updater::LocalizedDescription{"Now faster", "Ora più veloce"},
                  std::nullopt, image("fw.bin", firmware_body)};
    if (with_setup) m.setup = image("setup.bin", setup_body);
    return m;
  }
  void serve_document(const AppMetadata& m, std::string extra_member = "") {
    std::string body = updater::serialize_metadata_response(m, AppDataSource::Remote);
    // The record alone: strip the pair's brackets and source.
    body = body.substr(1, body.rfind(',') - 1);
    if (!extra_member.empty()) body.insert(1, extra_member + ",");
    server.route(kDocPath, {200, body});
  }
  void keep_local_copy(const AppMetadata& m) const {
    write_file(data.path() / "metadata.json", *updater::write_metadata_pretty(m));
  }

  struct Outcome {
    std::expected<updater::MetadataAnswer, AppError> answer = std::unexpected(AppError{});
    std::vector<std::string> out;
  };
  Outcome run() {
    testing::internal::CaptureStdout();
    auto answer = runtime::block_on(updater::get_application_metadata(app, settings));
    return {std::move(answer), lines(testing::internal::GetCapturedStdout())};
  }
  std::string dir_line() const { return text::debug_quoted(data.path().string()); }
  std::string fallback_line(const AppError& e) const {
    return "get_application_metadata error: " + updater::debug(e);
  }
};

TEST_F(MetadataFetch, RemoteWithBothImagesPresentDownloadsNothing) {
  const AppMetadata m = release();
  write_file(data.path() / "setup.bin", setup_body);
  write_file(data.path() / "fw.bin", firmware_body);
  serve_document(m, R"("notes":{"dropped":[1,2]})");

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->first, m);
  EXPECT_EQ(got.answer->second, AppDataSource::Remote);
  EXPECT_EQ(got.out, std::vector<std::string>{updater::debug(m)});
  EXPECT_EQ(server.requests(), std::vector<std::string>{kDocPath});
  EXPECT_EQ(read_file(data.path() / "metadata.json"), *updater::write_metadata_pretty(m));
  EXPECT_EQ(testkit::list_dir(data.path()), ".fetch.lock fw.bin metadata.json setup.bin");
}

TEST_F(MetadataFetch, MissingAndWrongImagesAreDownloadedAndVerified) {
  const AppMetadata m = release();
  write_file(data.path() / "fw.bin", "an older runtime");
  server.route("/setup.bin", {200, setup_body, "application/octet-stream"});
  server.route("/fw.bin", {200, firmware_body, "application/octet-stream"});
  serve_document(m);

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->second, AppDataSource::Remote);
  // A missing image is downloaded silently; a wrong one is reported first.
  EXPECT_EQ(got.out,
            (std::vector<std::string>{updater::debug(error(AppErrorKind::InvalidHash, kMismatch)),
                                      updater::debug(m)}));
  EXPECT_EQ(server.requests(), (std::vector<std::string>{kDocPath, "/setup.bin", "/fw.bin"}));
  EXPECT_EQ(read_file(data.path() / "setup.bin"), setup_body);
  EXPECT_EQ(read_file(data.path() / "fw.bin"), firmware_body);
  EXPECT_EQ(read_file(data.path() / "metadata.json"), *updater::write_metadata_pretty(m));
  EXPECT_EQ(testkit::list_dir(data.path()), ".fetch.lock fw.bin metadata.json setup.bin");
}

TEST_F(MetadataFetch, DocumentWithoutSetupHandlesOnlyTheRuntimeImage) {
  const AppMetadata m = release(false);
  server.route("/fw.bin", {200, firmware_body});
  serve_document(m);

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(updater::serialize_metadata_response(got.answer->first, got.answer->second),
            updater::serialize_metadata_response(m, AppDataSource::Remote));
  EXPECT_NE(updater::serialize_metadata_response(got.answer->first, got.answer->second)
                .find(R"("setup":null)"),
            std::string::npos);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{kDocPath, "/fw.bin"}));
}

TEST_F(MetadataFetch, ErrorPageForTheDocumentFallsBackToTheLocalCopy) {
  const AppMetadata local = release(false);
  write_file(data.path() / "fw.bin", firmware_body);
  keep_local_copy(local);
  server.route(kDocPath, {503, "<html><body>maintenance</body></html>", "text/html"});

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->first, local);
  EXPECT_EQ(got.answer->second, AppDataSource::Local);
  const AppError parsing =
      error(AppErrorKind::ParsingError,
            "HttpError { kind: Decode, url: " + text::debug_quoted(settings.metadata_url) +
                R"(, source: Error("expected value", line: 1, column: 1) })");
  EXPECT_EQ(got.out, (std::vector<std::string>{fallback_line(parsing), dir_line()}));
}

TEST_F(MetadataFetch, ErrorPageForAnImageKeepsTheOldImageAndCopy) {
  const AppMetadata old = release(false);
  write_file(data.path() / "fw.bin", firmware_body);
  keep_local_copy(old);
  const std::string old_copy = read_file(data.path() / "metadata.json");

  AppMetadata next = release(false);
  next.version = "5.0";
  next.firmware.hash = sha256_hex("the next runtime");
  server.route("/fw.bin", {500, "<html><body>oops</body></html>", "text/html"});
  serve_document(next);

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->first, old);
  EXPECT_EQ(got.answer->second, AppDataSource::Local);
  const AppError mismatch = error(AppErrorKind::InvalidHash, kMismatch);
  EXPECT_EQ(got.out, (std::vector<std::string>{updater::debug(mismatch), fallback_line(mismatch),
                                               dir_line()}));
  EXPECT_EQ(read_file(data.path() / "fw.bin"), firmware_body);
  EXPECT_EQ(read_file(data.path() / "metadata.json"), old_copy);
  EXPECT_EQ(testkit::list_dir(data.path()), ".fetch.lock fw.bin metadata.json");
}

TEST_F(MetadataFetch, FailedSaveKeepsTheWholeOldSet) {
  setup_body = "old setup";
  firmware_body = "old runtime";
  const AppMetadata old = release();
  write_file(data.path() / "setup.bin", setup_body);
  write_file(data.path() / "fw.bin", firmware_body);
  keep_local_copy(old);
  const std::string old_copy = read_file(data.path() / "metadata.json");

  setup_body = "new setup";
  firmware_body = "new runtime";
  AppMetadata next = release();
  next.description->en = std::string(4000, 'n');
  server.route("/setup.bin", {200, setup_body});
  server.route("/fw.bin", {200, firmware_body});
  serve_document(next);

  Outcome got;
  {
    // Room for the small images and the captured output, not for the new copy.
    testkit::FileSizeLimit limit(2048);
    got = run();
  }
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->first, old);
  EXPECT_EQ(got.answer->second, AppDataSource::Local);
  const AppError mismatch = error(AppErrorKind::InvalidHash, kMismatch);
  EXPECT_EQ(
      got.out,
      (std::vector<std::string>{
          updater::debug(mismatch), updater::debug(mismatch),
          fallback_line(error(
              AppErrorKind::FirmwareSaveError,
              R"(failed to save metadata to file: Os { code: 27, kind: Uncategorized, message: "File too large" })")),
          dir_line()}));
  EXPECT_EQ(read_file(data.path() / "setup.bin"), "old setup");
  EXPECT_EQ(read_file(data.path() / "fw.bin"), "old runtime");
  EXPECT_EQ(read_file(data.path() / "metadata.json"), old_copy);
  EXPECT_EQ(testkit::list_dir(data.path()), ".fetch.lock fw.bin metadata.json setup.bin");
}

TEST_F(MetadataFetch, FailedSetupDownloadLeavesTheRuntimeImageAlone) {
  serve_document(release());
  const auto got = run();
  ASSERT_FALSE(got.answer);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{kDocPath, "/setup.bin"}));
  ASSERT_EQ(got.out.size(), 2u);
  EXPECT_EQ(got.out[0], fallback_line(error(AppErrorKind::InvalidHash, kMismatch)));
  EXPECT_EQ(testkit::list_dir(data.path()), ".fetch.lock");
}

TEST_F(MetadataFetch, NameThatIsNotABareFileNameEndsTheAttempt) {
  AppMetadata m = release(false);
  m.firmware.name = "../fw.bin";
  serve_document(m);
  const auto got = run();
  EXPECT_EQ(server.requests(), std::vector<std::string>{kDocPath});
  ASSERT_FALSE(got.out.empty());
  EXPECT_EQ(got.out[0], fallback_line(error(AppErrorKind::FirmwareLoadError,
                                            "binary ../fw.bin  does not exist")));
  EXPECT_FALSE(fs::exists(data.path().parent_path() / "fw.bin"));
}

TEST_F(MetadataFetch, NoServerWithALocalCopyAnswersLocal) {
  const AppMetadata local = release(false);
  write_file(data.path() / "fw.bin", firmware_body);
  keep_local_copy(local);
  settings.metadata_url = "https://127.0.0.1:" + std::to_string(testkit::unused_port()) + kDocPath;

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->first, local);
  EXPECT_EQ(got.answer->second, AppDataSource::Local);
  ASSERT_EQ(got.out.size(), 2u);
  EXPECT_TRUE(got.out[0].starts_with(
      "get_application_metadata error: AppError { kind: HttpRequestError, sketch_error: None, "
      "serial_error: None, message: Some(\"HttpError { kind: Request, url: \\\"" +
      settings.metadata_url + "\\\", source: Curl { code: 7, message: "))
      << got.out[0];
  EXPECT_EQ(got.out[1], dir_line());
}

TEST_F(MetadataFetch, NoServerAndNoLocalCopyAnswersTheLocalFailure) {
  settings.metadata_url = "https://127.0.0.1:" + std::to_string(testkit::unused_port()) + kDocPath;
  const auto got = run();
  ASSERT_FALSE(got.answer);
  EXPECT_EQ(
      got.answer.error(),
      error(
          AppErrorKind::FirmwareLoadError,
          R"(failed to open file at path: Os { code: 2, kind: NotFound, message: "No such file or directory" })"));
  ASSERT_EQ(got.out.size(), 2u);
  EXPECT_TRUE(
      got.out[0].starts_with("get_application_metadata error: AppError { kind: HttpRequestError"));
  EXPECT_EQ(got.out[1], dir_line());
}

TEST_F(MetadataFetch, NoDataDirectoryFailsBothWays) {
  app = std::make_shared<testkit::RecordingApp>(std::nullopt);
  const AppError unknown =
      error(AppErrorKind::FirmwareLoadError, "could not access data directory: unknown path");
  const auto got = run();
  EXPECT_EQ(got.answer.error(), unknown);
  EXPECT_EQ(got.out, std::vector<std::string>{fallback_line(unknown)});
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MetadataFetch, SilentServerTimesOutAsARequestError) {
  write_file(data.path() / "fw.bin", firmware_body);
  keep_local_copy(release(false));
  HttpsTestServer::Reply silent;
  silent.hang = true;
  server.route(kDocPath, silent);
  settings.document.total_timeout = std::chrono::milliseconds(800);

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->second, AppDataSource::Local);
  ASSERT_EQ(got.out.size(), 2u);
  EXPECT_TRUE(got.out[0].starts_with(
      "get_application_metadata error: AppError { kind: HttpRequestError, sketch_error: None, "
      "serial_error: None, message: Some(\"HttpError { kind: Request, url: \\\"" +
      settings.metadata_url + "\\\", source: Curl { code: 28, message: "))
      << got.out[0];
}

TEST_F(MetadataFetch, BodyThatStallsTimesOutAsAParsingError) {
  write_file(data.path() / "fw.bin", firmware_body);
  keep_local_copy(release(false));
  HttpsTestServer::Reply stalled{200, "{\"version\":"};
  stalled.stall_body = true;
  server.route(kDocPath, stalled);
  settings.document.total_timeout = std::chrono::milliseconds(800);

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->second, AppDataSource::Local);
  ASSERT_EQ(got.out.size(), 2u);
  EXPECT_TRUE(got.out[0].starts_with(
      "get_application_metadata error: AppError { kind: ParsingError, sketch_error: None, "
      "serial_error: None, message: Some(\"HttpError { kind: Body, url: \\\"" +
      settings.metadata_url + "\\\", source: Curl { code: 28, message: "))
      << got.out[0];
}

TEST_F(MetadataFetch, UntrustedCertificateIsARequestError) {
  write_file(data.path() / "fw.bin", firmware_body);
  keep_local_copy(release(false));
  serve_document(release(false));
  settings.document.ca_file = certs.path() / "other-ca.pem";
  testkit::write_unrelated_ca(*settings.document.ca_file);

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->second, AppDataSource::Local);
  ASSERT_EQ(got.out.size(), 2u);
  EXPECT_TRUE(got.out[0].starts_with(
      "get_application_metadata error: AppError { kind: HttpRequestError, sketch_error: None, "
      "serial_error: None, message: Some(\"HttpError { kind: Request, url: \\\"" +
      settings.metadata_url + "\\\", source: Curl { code: 60, message: "))
      << got.out[0];
  EXPECT_TRUE(server.requests().empty());
}

// A data directory holding an old release whole, and a server offering the next one under the
// same file names.
class OldSet : public MetadataFetch {
 protected:
  const std::string old_setup = "old setup";
  const std::string old_runtime = "old runtime";
  const std::string new_setup = std::string(2000, 's');
  const std::string new_runtime = std::string(6000, 'r');
  AppMetadata old;
  std::map<std::string, std::string> old_set;

  void SetUp() override {
    MetadataFetch::SetUp();
    old = release();
    old.setup->hash = sha256_hex(old_setup);
    old.firmware.hash = sha256_hex(old_runtime);
    put_old_set();
    old_set = folder();
  }
  void put_old_set() {
    for (const auto& entry : fs::directory_iterator(data.path())) fs::remove_all(entry.path());
    write_file(data.path() / "setup.bin", old_setup);
    write_file(data.path() / "fw.bin", old_runtime);
    keep_local_copy(old);
  }
  // Larger than both images together, so a limit can fall between them and the copy.
  AppMetadata next() const {
    AppMetadata m = release();
    m.version = "5.0";
    m.description->en = std::string(10000, 'n');
    m.setup->hash = sha256_hex(new_setup);
    m.firmware.hash = sha256_hex(new_runtime);
    return m;
  }
  void serve_next() {
    server.route("/setup.bin", {200, new_setup});
    server.route("/fw.bin", {200, new_runtime});
    serve_document(next());
  }
  std::map<std::string, std::string> new_set() const {
    return {{"fw.bin", sha256_hex(new_runtime)},
            {"metadata.json", sha256_hex(*updater::write_metadata_pretty(next()))},
            {"setup.bin", sha256_hex(new_setup)}};
  }
  // Every entry of the data directory with the SHA-256 of its content, but the fetch lock. A
  // link is not followed.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(data.path())) {
      if (entry.path().filename() == updater::kFetchLockFileName) continue;
      out[entry.path().filename().string()] = entry.is_regular_file() && !entry.is_symlink()
                                                  ? sha256_hex(read_file(entry.path()))
                                                  : "not a file";
    }
    return out;
  }
  std::string closed_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(testkit::unused_port()) + path;
  }
  void expect_old_answer(const Outcome& got, const std::string& what) const {
    ASSERT_TRUE(got.answer) << what << ": " << updater::debug(got.answer.error());
    EXPECT_EQ(got.answer->first, old) << what;
    EXPECT_EQ(got.answer->second, AppDataSource::Local) << what;
    EXPECT_EQ(folder(), old_set) << what;
  }
  void expect_new_answer(const Outcome& got) const {
    ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
    EXPECT_EQ(got.answer->first, next());
    EXPECT_EQ(got.answer->second, AppDataSource::Remote);
    EXPECT_EQ(folder(), new_set());
  }
  // The next release on a folder with no room left: its images cannot be staged, the old set
  // answers from the local copy, and the folder stays as `before`.
  void expect_no_room_for_the_next_release(const std::map<std::string, std::string>& before) {
    serve_next();
    const auto newer = run();
    ASSERT_TRUE(newer.answer) << updater::debug(newer.answer.error());
    EXPECT_EQ(newer.answer->first, old);
    EXPECT_EQ(newer.answer->second, AppDataSource::Local);
    const AppError mismatch = error(AppErrorKind::InvalidHash, kMismatch);
    EXPECT_EQ(newer.out, (std::vector<std::string>{
                             updater::debug(mismatch),
                             fallback_line(error(AppErrorKind::FirmwareSaveError,
                                                 "No space left on device (os error 28)")),
                             dir_line()}));
    EXPECT_EQ(folder(), before);
  }
  // Which release answered, from where, or the failure: short enough to read in a report.
  static std::string gist(const Outcome& got) {
    if (!got.answer) return updater::debug(got.answer.error());
    return got.answer->first.version +
           (got.answer->second == AppDataSource::Remote ? " Remote" : " Local");
  }
  static bool has_fallback_of_kind(const Outcome& got, const std::string& kind) {
    const std::string prefix = "get_application_metadata error: AppError { kind: " + kind + ",";
    return std::ranges::any_of(got.out,
                               [&](const std::string& l) { return l.starts_with(prefix); });
  }
};

TEST_F(OldSet, EveryFailedFetchLeavesTheOldSetAndTheNextFetchPlacesTheNewOne) {
  const struct {
    const char* what;
    std::function<void(AppMetadata&)> spoil;
    rlim_t file_limit;  // 0: none
    const char* kind;
  } rows[] = {
      {"setup download fails", [this](AppMetadata& m) { m.setup->url = closed_url("/setup.bin"); },
       0, "HttpRequestError"},
      {"runtime download fails", [this](AppMetadata& m) { m.firmware.url = closed_url("/fw.bin"); },
       0, "HttpRequestError"},
      // The captured output fits under every limit below.
      {"disk full writing the setup image", [](AppMetadata&) {}, 1024, "FirmwareSaveError"},
      {"disk full writing the runtime image", [](AppMetadata&) {}, 4096, "FirmwareSaveError"},
      {"metadata save fails", [](AppMetadata&) {}, 8192, "FirmwareSaveError"},
      {"error page for the runtime image",
       [this](AppMetadata&) {
         server.route("/fw.bin", {500, "<html>oops</html>", "text/html"});
       },
       0, "InvalidHash"},
      {"truncated runtime body",
       [this](AppMetadata&) {
         HttpsTestServer::Reply cut{200, new_runtime.substr(0, 3000)};
         cut.cut_body = true;
         server.route("/fw.bin", cut);
       },
       0, "HttpRequestError"},
  };
  for (const auto& row : rows) {
    put_old_set();
    serve_next();
    AppMetadata spoiled = next();
    row.spoil(spoiled);
    serve_document(spoiled);
    Outcome got;
    if (row.file_limit != 0) {
      testkit::FileSizeLimit limit(row.file_limit);
      got = run();
    } else {
      got = run();
    }
    expect_old_answer(got, row.what);
    EXPECT_TRUE(has_fallback_of_kind(got, row.kind))
        << row.what << ": " << testing::PrintToString(got.out);

    serve_next();
    const auto again = run();
    ASSERT_TRUE(again.answer) << row.what << ": " << updater::debug(again.answer.error());
    EXPECT_EQ(again.answer->first, next()) << row.what;
    EXPECT_EQ(again.answer->second, AppDataSource::Remote) << row.what;
    EXPECT_EQ(folder(), new_set()) << row.what;
  }
}

// A rename of the placing fails: here metadata.json cannot be replaced after the images were. The
// journal keeps the staged copy, and the next fetch completes the set from it.
TEST_F(OldSet, AFailedFinalRenameIsReportedAndTheNextFetchCompletesTheSet) {
  fs::remove(data.path() / "metadata.json");
  fs::create_directory(data.path() / "metadata.json");
  serve_next();

  const auto got = run();
  EXPECT_NE(
      std::ranges::find(
          got.out,
          fallback_line(error(
              AppErrorKind::FirmwareSaveError,
              R"(failed to save metadata to file: Os { code: 21, kind: IsADirectory, message: "Is a directory" })"))),
      got.out.end())
      << testing::PrintToString(got.out);
  ASSERT_FALSE(got.answer);
  auto left = folder();
  EXPECT_EQ(left.extract("fw.bin").mapped(), sha256_hex(new_runtime));
  EXPECT_EQ(left.extract("setup.bin").mapped(), sha256_hex(new_setup));
  EXPECT_EQ(left.extract("metadata.json").mapped(), "not a file");
  EXPECT_TRUE(left.extract(".placing"));
  ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
  EXPECT_TRUE(left.begin()->first.starts_with(".metadata.json.")) << left.begin()->first;
  EXPECT_EQ(left.begin()->second, new_set().at("metadata.json"));

  fs::remove(data.path() / "metadata.json");
  const auto before = server.requests().size();
  const auto again = run();
  ASSERT_TRUE(again.answer) << updater::debug(again.answer.error());
  EXPECT_EQ(again.answer->second, AppDataSource::Remote);
  EXPECT_EQ(folder(), new_set());
  EXPECT_EQ(server.requests().size(), before + 1);  // the document only
}

TEST_F(OldSet, AnswersOverTheirLimitsAreCutOffAndNothingChanges) {
  const std::string doc_url = settings.metadata_url;
  const std::string fw_url = server.url("/fw.bin");
  // A valid document padded to one byte over its limit; an image one byte over, listed with
  // its true hash: only the limits refuse them.
  std::string document = updater::serialize_metadata_response(next(), AppDataSource::Remote);
  document = document.substr(1, document.rfind(',') - 1);
  const std::string big_runtime(2 * 1024 * 1024 + 1, 'R');
  AppMetadata big_image = next();
  big_image.firmware.hash = sha256_hex(big_runtime);
  const struct {
    const char* what;
    std::function<void()> serve;
    std::string fallback;
  } rows[] = {
      {"document",
       [&] {
         server.route(kDocPath, {200, document + std::string(65537 - document.size(), ' ')});
       },
       fallback_line(error(AppErrorKind::HttpRequestError,
                           "HttpError { kind: TooLarge, url: " + text::debug_quoted(doc_url) +
                               ", source: Limit { bytes: 65536 } }"))},
      {"image",
       [&] {
         serve_next();
         serve_document(big_image);
         server.route("/fw.bin", {200, big_runtime});
       },
       fallback_line(error(
           AppErrorKind::HttpRequestError,
           "response body too large for url (" + fw_url + "): over the limit of 2097152 bytes"))},
  };
  for (const auto& row : rows) {
    put_old_set();
    row.serve();
    const auto got = run();
    expect_old_answer(got, row.what);
    EXPECT_NE(std::ranges::find(got.out, row.fallback), got.out.end())
        << row.what << ": " << testing::PrintToString(got.out);
  }

  // One byte less passes.
  put_old_set();
  serve_next();
  server.route(kDocPath, {200, document + std::string(65536 - document.size(), ' ')});
  EXPECT_EQ(run().answer->second, AppDataSource::Remote);
  const std::string runtime_at_limit(2 * 1024 * 1024, 'R');
  AppMetadata at_limit = next();
  at_limit.firmware.hash = sha256_hex(runtime_at_limit);
  serve_document(at_limit);
  server.route("/fw.bin", {200, runtime_at_limit});
  EXPECT_EQ(run().answer->second, AppDataSource::Remote);
}

TEST_F(OldSet, MemoryStaysNearTheLimitWhateverTheServerSends) {
  const long mib = 1024 * 1024;
  HttpsTestServer::Reply huge{200, std::string(64 * 1024, ' ')};
  huge.repeat = 4096;  // 256 MiB
  const struct {
    const char* what;
    std::function<void()> serve;
    long limit;
  } rows[] = {
      {"document", [&] { server.route(kDocPath, huge); }, 64 * 1024},
      {"image",
       [&] {
         serve_next();
         server.route("/fw.bin", huge);
       },
       2 * mib},
  };
  for (const auto& row : rows) {
    put_old_set();
    row.serve();
    Outcome got;
    const long growth = testkit::peak_rss_growth([&] { got = run(); });
    std::printf("peak RSS growth for a 256 MiB %s answer: %.2f MiB (limit %.2f MiB)\n", row.what,
                static_cast<double>(growth) / mib, static_cast<double>(row.limit) / mib);
    expect_old_answer(got, row.what);
    EXPECT_TRUE(has_fallback_of_kind(got, "HttpRequestError")) << row.what;
    EXPECT_LT(growth, row.limit + 32 * mib) << row.what;
  }
}

TEST_F(OldSet, StaleTemporaryFilesGoAndOtherFilesStay) {
  for (const char* stale : {".fw.bin.Ab12Cd", ".metadata.json.XyZ789", ".setup.bin.000000"}) {
    write_file(data.path() / stale, "left by a killed run");
  }
  for (const char* other : {".fw.bin.keep", "fw.bin.Ab12Cd", ".fw.bin.Ab12C", ".fw.bin.Ab12Cd7",
                            "..Ab12Cd", "notes.txt"}) {
    write_file(data.path() / other, "the user's");
  }
  fs::create_directory(data.path() / ".fw.bin.Dir123");
  write_file(data.path() / ".fw.bin.Dir123" / "inside", "the user's");
  settings.metadata_url = closed_url(kDocPath);

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->first, old);
  EXPECT_EQ(testkit::list_dir(data.path()),
            "..Ab12Cd .fetch.lock .fw.bin.Ab12C .fw.bin.Ab12Cd7 .fw.bin.Dir123 .fw.bin.keep fw.bin "
            "fw.bin.Ab12Cd metadata.json notes.txt setup.bin");
  EXPECT_EQ(read_file(data.path() / ".fw.bin.Dir123" / "inside"), "the user's");
}

TEST_F(OldSet, AnImagePathThatIsNotAPlainFileIsNamedAndLeftAlone) {
  const fs::path fw = data.path() / "fw.bin";
  const fs::path outside = certs.path() / "elsewhere.bin";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string type;
  } rows[] = {
      {"directory",
       [&] {
         fs::create_directory(fw);
         write_file(fw / "inside", "kept");
       },
       "directory"},
      {"link",
       [&] {
         write_file(outside, "kept");
         fs::create_symlink(outside, fw);
       },
       "symbolic link"},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(fw.c_str(), 0600), 0); }, "named pipe"},
  };
  for (const auto& row : rows) {
    put_old_set();
    fs::remove(fw);
    row.make();
    const auto before = fs::symlink_status(fw).type();
    serve_next();
    const auto requests = server.requests().size();

    const auto got = run();
    const std::string named =
        "not a regular file (" + row.type + "): " + text::debug_quoted(fw.string());
    EXPECT_NE(
        std::ranges::find(got.out, fallback_line(error(AppErrorKind::FirmwareSaveError, named))),
        got.out.end())
        << row.what << ": " << testing::PrintToString(got.out);
    ASSERT_FALSE(got.answer) << row.what;
    EXPECT_EQ(got.answer.error().kind, AppErrorKind::InvalidHash) << row.what;
    const auto asked = server.requests();
    EXPECT_EQ(std::count(asked.begin() + static_cast<long>(requests), asked.end(), "/fw.bin"), 0)
        << row.what;
    EXPECT_EQ(fs::symlink_status(fw).type(), before) << row.what;
    if (row.type == "directory") {
      EXPECT_EQ(read_file(fw / "inside"), "kept");
    } else if (row.type == "symbolic link") {
      EXPECT_EQ(read_file(outside), "kept");
    }
    EXPECT_EQ(read_file(data.path() / "setup.bin"), old_setup) << row.what;
  }
}

// Whatever the fetch takes, it saves in a form the offline read takes back: a document of
// exactly the fetch's limit, whose saved copy is longer than that.
TEST_F(OldSet, ADocumentOfExactlyTheFetchLimitReadsBackOffline) {
  serve_next();
  AppMetadata big = next();
  big.description->en.reset();
  std::string document = updater::serialize_metadata_response(big, AppDataSource::Remote);
  document = document.substr(1, document.rfind(',') - 1);
  // The same document with its English text, null there, grown to fill the limit exactly.
  big.description->en = std::string(
      updater::kMetadataDocumentLimit - (document.size() - std::string("null").size()) - 2, 'n');
  document = updater::serialize_metadata_response(big, AppDataSource::Remote);
  document = document.substr(1, document.rfind(',') - 1);
  ASSERT_EQ(document.size(), updater::kMetadataDocumentLimit);
  server.route(kDocPath, {200, document});

  const auto got = run();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->first, big);
  EXPECT_EQ(got.answer->second, AppDataSource::Remote);
  const auto saved = fs::file_size(data.path() / "metadata.json");
  std::printf("a document of %zu bytes is saved as %ju bytes (offline limit %zu)\n",
              document.size(), static_cast<std::uintmax_t>(saved), updater::kLocalCopyLimit);
  EXPECT_GT(saved, updater::kMetadataDocumentLimit);

  settings.metadata_url = closed_url(kDocPath);
  const auto offline = run();
  ASSERT_TRUE(offline.answer) << updater::debug(offline.answer.error());
  EXPECT_EQ(offline.answer->first, big);
  EXPECT_EQ(offline.answer->second, AppDataSource::Local);
}

// Image names that would land on a file of the folder's own, or on each other, are refused
// before anything is downloaded; the old set stays and answers, and the next good release comes.
TEST_F(OldSet, CollidingImageNamesAreRefusedBeforeAnyDownload) {
  const struct {
    const char* what;
    std::function<void(AppMetadata&)> name;
    std::string refusal;
  } rows[] = {
      {"setup named as the local copy", [](AppMetadata& m) { m.setup->name = "metadata.json"; },
       "binary metadata.json refused: the local metadata copy has that name"},
      {"both images under one name",
       [](AppMetadata& m) { m.setup->name = m.firmware.name = "same.bin"; },
       "binary same.bin refused: the setup and runtime images have the same name"},
      {"the shape of a temporary file", [](AppMetadata& m) { m.setup->name = ".setup.bin.ABCDEF"; },
       "binary .setup.bin.ABCDEF refused: the name has the form of a temporary download file"},
      {"a file the web view kept beside the images",
       [](AppMetadata& m) { m.firmware.name = "hsts-storage.sqlite"; },
       "binary hsts-storage.sqlite refused: the web view kept its data under that name"},
      {"the web view's folder", [](AppMetadata& m) { m.firmware.name = "webview"; },
       "binary webview refused: the web view keeps its data under that name"},
      {"the fetch lock", [](AppMetadata& m) { m.setup->name = ".fetch.lock"; },
       "binary .fetch.lock refused: the fetch lock has that name"},
      {"the placing journal", [](AppMetadata& m) { m.firmware.name = ".placing"; },
       "binary .placing refused: the journal of a set being placed has that name"},
      {"the journal's temporary", [](AppMetadata& m) { m.firmware.name = "..placing.Q1w2E3"; },
       "binary ..placing.Q1w2E3 refused: the name has the form of a temporary download file"},
  };
  for (const auto& row : rows) {
    put_old_set();
    // The web view's own files, in its folder and, from before it had one, beside the images.
    write_file(data.path() / "webview" / "hsts-storage.sqlite", "the web view's database");
    write_file(data.path() / "hsts-storage.sqlite", "an older web view's database");
    const auto before = folder();
    AppMetadata named = next();
    row.name(named);
    for (const auto* image : {&*named.setup, &named.firmware}) {
      server.route("/" + image->name, {200, "what the server sends as " + image->name});
    }
    serve_document(named);
    const auto asked = server.requests().size();

    const auto got = run();
    ASSERT_TRUE(got.answer) << row.what << ": " << updater::debug(got.answer.error());
    EXPECT_EQ(got.answer->first, old) << row.what;
    EXPECT_EQ(got.answer->second, AppDataSource::Local) << row.what;
    EXPECT_EQ(got.out,
              (std::vector<std::string>{
                  fallback_line(error(AppErrorKind::FirmwareLoadError, row.refusal)), dir_line()}))
        << row.what;
    EXPECT_EQ(server.requests().size(), asked + 1) << row.what << ": only the document";
    EXPECT_EQ(folder(), before) << row.what;
    EXPECT_EQ(read_file(data.path() / "webview" / "hsts-storage.sqlite"),
              "the web view's database");

    serve_next();
    const auto again = run();
    ASSERT_TRUE(again.answer) << row.what << ": " << updater::debug(again.answer.error());
    EXPECT_EQ(again.answer->first, next()) << row.what;
    EXPECT_EQ(again.answer->second, AppDataSource::Remote) << row.what;
  }
}

TEST_F(OldSet, RedirectFailuresAreRequestErrors) {
  const std::string http_address =
      "http://127.0.0.1:" + std::to_string(testkit::unused_port()) + kDocPath;
  const struct {
    const char* what;
    std::string path;
    std::string location;
    std::string source;
  } rows[] = {
      {"redirect loop", "/loop", "/loop", "Curl { code: 47, "},
      {"redirect to http", kDocPath, http_address, "Curl { code: 1, "},
  };
  for (const auto& row : rows) {
    put_old_set();
    HttpsTestServer::Reply redirect{302, ""};
    redirect.location = row.location;
    server.route(row.path, redirect);
    settings.metadata_url = server.url(row.path);
    const auto got = run();
    expect_old_answer(got, row.what);
    ASSERT_EQ(got.out.size(), 2u) << row.what;
    const std::string head =
        "get_application_metadata error: AppError { kind: HttpRequestError, sketch_error: None, "
        "serial_error: None, message: Some(\"HttpError { kind: Redirect, url: \\\"" +
        settings.metadata_url + "\\\", source: " + row.source;
    EXPECT_TRUE(got.out[0].starts_with(head)) << row.what << ": " << got.out[0];
  }
}

// Many calls at once while the server holds the document, each with a handle of its own as the
// page's calls have: each is answered once, and the fetches they share run one at a time, on one
// thread and one connection.
TEST_F(OldSet, ManyCallsAtOnceAreEachAnsweredOnceWithBoundedThreadsAndConnections) {
  serve_next();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(runtime::block_on(updater::get_application_metadata(app, settings)));
  HttpsTestServer::Reply held{200, ""};
  {
    AppMetadata m = next();
    std::string body = updater::serialize_metadata_response(m, AppDataSource::Remote);
    held.body = body.substr(1, body.rfind(',') - 1);
  }
  held.delay = std::chrono::milliseconds(1500);
  server.route(kDocPath, held);
  const auto documents_before = std::ranges::count(server.requests(), kDocPath);

  constexpr std::size_t kCalls = 1000;
  std::mutex mutex;
  std::condition_variable all_done;
  std::vector<int> answers(kCalls, 0);
  std::size_t answered = 0;
  std::size_t remote = 0;
  const auto threads_now = [] { return testkit::status_bytes("Threads") / 1024; };
  std::ofstream("/proc/self/clear_refs") << "5";
  const long rss_before = testkit::status_bytes("VmRSS");
  const long threads_before = threads_now();
  long threads_peak = threads_before;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const long n = threads_now();
      {
        const std::lock_guard lock(mutex);
        threads_peak = std::max(threads_peak, n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (std::size_t i = 0; i < kCalls; ++i) {
    runtime::spawn([](std::shared_ptr<testkit::RecordingApp> a, updater::FetchSettings s,
                      std::size_t index, std::mutex& m, std::condition_variable& done,
                      std::vector<int>& seen, std::size_t& count,
                      std::size_t& from_remote) -> asio::awaitable<void> {
      auto answer = co_await updater::get_application_metadata(a, s);
      const std::lock_guard lock(m);
      ++seen[index];
      ++count;
      if (answer && answer->second == AppDataSource::Remote) ++from_remote;
      done.notify_all();
    }(std::make_shared<testkit::RecordingApp>(data.path()), settings, i, mutex, all_done, answers,
                                                answered, remote));
  }
  bool finished = false;
  {
    std::unique_lock lock(mutex);
    finished =
        all_done.wait_for(lock, std::chrono::seconds(120), [&] { return answered >= kCalls; });
  }
  sampling = false;
  sampler.join();
  testing::internal::GetCapturedStdout();
  const long documents = std::ranges::count(server.requests(), kDocPath) - documents_before;
  std::printf(
      "%zu calls: %zu answered, %ld document requests, peak %zu open connections, threads %ld -> "
      "%ld, peak resident memory %+.1f MiB\n",
      kCalls, answered, documents, server.peak_connections(), threads_before, threads_peak,
      static_cast<double>(testkit::status_bytes("VmHWM") - rss_before) / (1024 * 1024));
  ASSERT_TRUE(finished) << answered << " of " << kCalls << " calls answered";
  EXPECT_EQ(std::ranges::count(answers, 1), static_cast<long>(kCalls));
  EXPECT_EQ(remote, kCalls);
  EXPECT_LE(documents, 2);
  EXPECT_LE(server.peak_connections(), 3u);
  // The fetch thread and the server's own connection threads, with room to spare.
  EXPECT_LE(threads_peak - threads_before, 8);
  EXPECT_EQ(folder(), new_set());
}

// A process of its own fetching into `dir`: another window of the program. With `refuse_locks`
// every flock of it fails with ENOLCK, as on a network home without a lock service; with
// `kill_at`, it dies of SIGKILL at that point of its renames (one just before and one just after
// each); with `stop_at`, it stops there until it is let go (SIGCONT).
struct ProbeOptions {
  bool refuse_locks = false;
  std::optional<int> kill_at = std::nullopt;
  std::optional<int> stop_at = std::nullopt;
};

class FetchProcess {
 public:
  FetchProcess(const fs::path& dir, const std::string& url, const fs::path& ca, const fs::path& out,
               ProbeOptions options = {})
      : out_(out) {
    const std::string program = ZELK_FETCH_PROBE;
    std::vector<std::string> args = {program, dir.string(), url, ca.string()};
    if (options.kill_at) args.push_back("kill@" + std::to_string(*options.kill_at));
    if (options.stop_at) args.push_back("stop@" + std::to_string(*options.stop_at));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) return;
    sock_filter refuse_flock[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(refuse_flock)), refuse_flock};
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls in the child of a threaded process. It goes with the test, even when
      // stopped.
      (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::dup2(out_fd, 1) < 0) ::_exit(127);
      if (options.refuse_locks && (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                                   ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)) {
        ::_exit(127);
      }
      ::execve(program.c_str(), argv.data(), environ);
      ::_exit(127);
    }
    ::close(out_fd);
  }
  ~FetchProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // SIGSTOP or SIGCONT: a window suspended, and resumed.
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // Whether it stopped of itself within `timeout`; one that did not is killed.
  bool wait_stopped(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return false;
    auto stopped = std::async(std::launch::async, [pid = pid_] {
      int status = 0;
      return ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
    });
    if (stopped.wait_for(timeout) == std::future_status::ready) return stopped.get();
    ::kill(pid_, SIGKILL);
    pid_ = -1;
    return false;
  }
  // Its wait status once it has ended, within `timeout`; nothing when it did not.
  std::optional<int> end(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    auto ended = std::async(std::launch::async, [pid = pid_] {
      int status = 0;
      return ::waitpid(pid, &status, 0) == pid ? std::optional<int>(status) : std::nullopt;
    });
    const bool in_time = ended.wait_for(timeout) == std::future_status::ready;
    if (!in_time) ::kill(pid_, SIGKILL);
    pid_ = -1;
    const auto status = ended.get();
    return in_time ? status : std::nullopt;
  }
  // Its last line once it has ended, within `timeout`; empty when it did not.
  std::string last_line(std::chrono::milliseconds timeout) {
    const auto status = end(timeout);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return "";
    const auto all = lines(read_file(out_));
    return all.empty() ? "" : all.back();
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
};

// Two windows on one data directory, the second starting while the first still downloads its
// runtime image: both fetch, take turns to place, and end with the new set and nothing else in
// the folder.
TEST_F(OldSet, TwoProcessesOnOneFolderBothAnswerAndLeaveOneSet) {
  serve_next();
  HttpsTestServer::Reply slow{200, new_runtime};
  slow.delay = std::chrono::milliseconds(1500);
  server.route("/fw.bin", slow);

  FetchProcess first(data.path(), settings.metadata_url, server.ca_file(), certs.path() / "a.out");
  ASSERT_TRUE(server.wait_for_requests("/fw.bin", 1, std::chrono::milliseconds(30000)));
  FetchProcess second(data.path(), settings.metadata_url, server.ca_file(), certs.path() / "b.out");
  const std::string want =
      "answer " + updater::serialize_metadata_response(next(), AppDataSource::Remote);
  EXPECT_EQ(first.last_line(std::chrono::seconds(60)), want);
  EXPECT_EQ(second.last_line(std::chrono::seconds(60)), want);
  EXPECT_EQ(folder(), new_set());
  EXPECT_EQ(read_file(data.path() / updater::kFetchLockFileName), "");
}

// Two windows on one data directory, the first stopped (suspended) while its runtime image is
// on the way and its setup image waits, staged, for its turn: the second does not wait for it,
// and its sweep leaves the first's temporary file. Resumed, the first completes; the folder holds
// one set and no temporary file.
TEST_F(OldSet, AWindowStoppedMidDownloadHoldsNoOtherWindowUp) {
  serve_next();
  HttpsTestServer::Reply slow{200, new_runtime};
  slow.delay = std::chrono::milliseconds(1500);
  server.route("/fw.bin", slow);
  FetchProcess first(data.path(), settings.metadata_url, server.ca_file(), certs.path() / "a.out");
  ASSERT_TRUE(server.wait_for_requests("/fw.bin", 1, std::chrono::milliseconds(30000)));
  first.signal(SIGSTOP);
  server.route("/fw.bin", {200, new_runtime});
  std::string staged;
  for (const auto& entry : fs::directory_iterator(data.path())) {
    if (entry.path().filename().string().starts_with(".setup.bin.")) {
      staged = entry.path().filename().string();
    }
  }
  ASSERT_FALSE(staged.empty()) << testkit::list_dir(data.path());

  FetchProcess second(data.path(), settings.metadata_url, server.ca_file(), certs.path() / "b.out");
  const std::string want =
      "answer " + updater::serialize_metadata_response(next(), AppDataSource::Remote);
  EXPECT_EQ(second.last_line(updater::kFolderWait), want);
  auto meanwhile = folder();
  EXPECT_EQ(meanwhile.erase(staged), 1u) << "the second's sweep took the first's file";
  EXPECT_EQ(meanwhile, new_set());

  first.signal(SIGCONT);
  EXPECT_EQ(first.last_line(std::chrono::seconds(60)), want);
  EXPECT_EQ(folder(), new_set());
  EXPECT_EQ(testkit::list_dir(data.path()), ".fetch.lock fw.bin metadata.json setup.bin");
}

// Another process holding the data directory's lock: a window in its turn, slow or stopped.
class LockHolder {
 public:
  // Holds it from when the constructor returns, for `hold`, or until the holder goes when
  // `hold` is zero.
  LockHolder(const fs::path& path, std::chrono::milliseconds hold) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const timespec span{static_cast<std::time_t>(hold.count() / 1000),
                        static_cast<long>(hold.count() % 1000) * 1000000};
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls in the child of a threaded process. It goes with the test, even when
      // stopped: a test killed by its time-out leaves no holder behind.
      (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      if (hold.count() == 0) {
        for (;;) ::pause();
      }
      timespec left = span;
      while (::nanosleep(&left, &left) != 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    char got = 0;
    if (::read(ready[0], &got, 1) != 1) pid_ = -1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LockHolder(const LockHolder&) = delete;

  [[nodiscard]] bool holds() const { return pid_ > 0; }
  void signal(int number) const { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
};

// A window stopped (or hung) in its turn on the folder: a call waits for it no longer than the
// folder wait, then answers as the offline path does, and a half-placed set is never answered.
TEST_F(OldSet, AFolderBusyPastTheWaitIsReadAsOfflineAndAHalfPlacedSetNeverAnswers) {
  serve_next();
  settings.folder_wait = std::chrono::milliseconds(2000);  // short, for the test's time
  const auto timed_run = [this] {
    const auto start = std::chrono::steady_clock::now();
    auto got = run();
    return std::pair(std::move(got), std::chrono::steady_clock::now() - start);
  };
  {
    const LockHolder stopped(data.path() / updater::kFetchLockFileName,
                             std::chrono::milliseconds(0));
    ASSERT_TRUE(stopped.holds());
    stopped.signal(SIGSTOP);

    const auto [whole, whole_took] = timed_run();
    expect_old_answer(whole, "whole old set");
    EXPECT_LT(whole_took, settings.folder_wait + std::chrono::milliseconds(1000));
    EXPECT_EQ(whole.out.front(),
              fallback_line(error(
                  AppErrorKind::FirmwareSaveError,
                  "failed to lock the data directory: the lock on " +
                      text::debug_quoted((data.path() / updater::kFetchLockFileName).string()) +
                      " is still held elsewhere")));
    EXPECT_TRUE(server.requests().empty());

    // It had moved its runtime image in when it stopped.
    write_file(data.path() / "fw.bin", new_runtime);
    const auto half_set = folder();
    const auto [half, half_took] = timed_run();
    ASSERT_FALSE(half.answer);
    EXPECT_EQ(half.answer.error(), error(AppErrorKind::InvalidHash, kMismatch));
    EXPECT_LT(half_took, settings.folder_wait + std::chrono::milliseconds(1000));
    EXPECT_EQ(folder(), half_set);
  }
  const auto again = run();
  ASSERT_TRUE(again.answer) << updater::debug(again.answer.error());
  EXPECT_EQ(again.answer->second, AppDataSource::Remote);
  EXPECT_EQ(folder(), new_set());
}

// A window whose turn is slow but healthy (a slow disk), well within the folder wait: the call
// waits for it and fetches.
TEST_F(OldSet, AWindowsSlowTurnOnTheFolderIsWaitedFor) {
  serve_next();
  const LockHolder slow(data.path() / updater::kFetchLockFileName, std::chrono::milliseconds(2000));
  ASSERT_TRUE(slow.holds());
  expect_new_answer(run());
}

// A window that has staged both images of a release under the held one's names waits for its
// turn on the folder, and meanwhile its temporaries are removed (by a clean-up, a person) or
// changed. Let go, it never answers a set the folder does not hold: the old set answers, and is
// whole for the next start too. Left alone, it places its set.
TEST_F(OldSet, TemporariesRemovedOrChangedWhileAWindowWaitsNeverAnswer) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    bool new_one;
  } rows[] = {
      {"removed", [](const fs::path& temp) { fs::remove(temp); }, false},
      {"changed",
       [](const fs::path& temp) { write_file(temp, std::string(fs::file_size(temp), 'x')); },
       false},
      {"left alone", [](const fs::path&) {}, true},
  };
  const std::string online = settings.metadata_url;
  for (const auto& row : rows) {
    put_old_set();
    serve_next();
    HttpsTestServer::Reply slow{200, new_runtime};
    slow.delay = std::chrono::milliseconds(1500);
    server.route("/fw.bin", slow);
    Watch reads(data.path(), IN_CLOSE_NOWRITE);
    ASSERT_TRUE(reads.watches());
    const auto asked = static_cast<std::size_t>(std::ranges::count(server.requests(), "/fw.bin"));
    FetchProcess window(data.path(), online, server.ca_file(), certs.path() / "window.out");
    ASSERT_TRUE(server.wait_for_requests("/fw.bin", asked + 1, std::chrono::milliseconds(30000)));
    {
      const LockHolder turn(data.path() / updater::kFetchLockFileName,
                            std::chrono::milliseconds(0));
      ASSERT_TRUE(turn.holds());
      // The staging's hash check of the runtime image is its last use of the temporary's name
      // before the placing.
      ASSERT_TRUE(reads.wait_for(".fw.bin.", std::chrono::milliseconds(30000))) << row.what;
      int staged = 0;
      for (const auto& entry : fs::directory_iterator(data.path())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(".setup.bin.") || name.starts_with(".fw.bin.")) {
          row.spoil(entry.path());
          ++staged;
        }
      }
      ASSERT_EQ(staged, 2) << row.what;
    }
    const AppMetadata& want = row.new_one ? next() : old;
    EXPECT_EQ(window.last_line(std::chrono::seconds(60)),
              "answer " + updater::serialize_metadata_response(
                              want, row.new_one ? AppDataSource::Remote : AppDataSource::Local))
        << row.what;
    EXPECT_EQ(folder(), row.new_one ? new_set() : old_set) << row.what;

    settings.metadata_url = closed_url(kDocPath);
    const auto offline = run();
    settings.metadata_url = online;
    EXPECT_EQ(gist(offline), want.version + " Local") << row.what;
  }
}

// A window stopped (by another's hand, or the scheduler) while its renames run, its journal in
// place, just before its setup image goes in; meanwhile its runtime image's temporary is removed
// or changed. Let go, it never lets metadata.json in with an image the folder does not hold: it
// does not answer Remote, metadata.json stays the old copy (which the images no longer match, as
// after any failed fetch that replaced one), and the next fetch with the network places the set.
TEST_F(OldSet, ATemporarySpoiledAfterTheJournalNeverLetsMetadataJsonIn) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  } rows[] = {
      {"removed", [](const fs::path& temp) { fs::remove(temp); }},
      {"changed",
       [](const fs::path& temp) { write_file(temp, std::string(fs::file_size(temp), 'x')); }},
  };
  for (const auto& row : rows) {
    put_old_set();
    serve_next();
    const std::string old_copy = read_file(data.path() / "metadata.json");
    FetchProcess window(data.path(), settings.metadata_url, server.ca_file(),
                        certs.path() / "window.out", {.stop_at = 3});
    ASSERT_TRUE(window.wait_stopped(std::chrono::seconds(60))) << row.what;
    ASSERT_TRUE(fs::exists(data.path() / ".placing")) << row.what;
    int staged = 0;
    for (const auto& entry : fs::directory_iterator(data.path())) {
      if (entry.path().filename().string().starts_with(".fw.bin.")) {
        row.spoil(entry.path());
        ++staged;
      }
    }
    ASSERT_EQ(staged, 1) << row.what;
    window.signal(SIGCONT);

    EXPECT_EQ(window.last_line(std::chrono::seconds(60)),
              "error " + updater::debug(error(AppErrorKind::InvalidHash, kMismatch)))
        << row.what;
    EXPECT_EQ(read_file(data.path() / "metadata.json"), old_copy) << row.what;
    EXPECT_FALSE(fs::exists(data.path() / ".placing")) << row.what;
    const auto again = run();
    EXPECT_EQ(gist(again), "5.0 Remote") << row.what;
    EXPECT_EQ(folder(), new_set()) << row.what;
  }
}

// Left by a run as another user (mode 0444, which root would pass, so here immutable): the lock
// is taken through a read-only open and the fetch goes on.
TEST_F(OldSet, ALockFileThatCannotBeOpenedForWritingLetsTheFetchThrough) {
  serve_next();
  const fs::path lock = data.path() / updater::kFetchLockFileName;
  write_file(lock, "");
  const testkit::ImmutableFile frozen(lock);
  if (!frozen.made()) GTEST_SKIP() << "cannot make a file immutable here";
  expect_new_answer(run());
}

// On a file system that refuses locks the fetch goes on with the process's own serialisation.
// The sweep then removes nothing: it cannot tell a live temporary file from a dead one.
TEST_F(OldSet, WhereLocksAreRefusedTheFetchGoesOn) {
  serve_next();
  write_file(data.path() / ".fw.bin.Ab12Cd", "left by a killed run");
  FetchProcess probe(data.path(), settings.metadata_url, server.ca_file(), certs.path() / "a.out",
                     {.refuse_locks = true});
  EXPECT_EQ(probe.last_line(std::chrono::seconds(60)),
            "answer " + updater::serialize_metadata_response(next(), AppDataSource::Remote));
  auto want = new_set();
  want[".fw.bin.Ab12Cd"] = sha256_hex("left by a killed run");
  EXPECT_EQ(folder(), want);
}

// Another window places a release of its own while this one downloads: the images this one
// found in place are checked again in its turn, so it never lists one that was replaced since;
// it answers the other window's set.
TEST_F(OldSet, ASetPlacedMeanwhileIsNeverMixedWithThisOne) {
  AppMetadata mine = next();
  mine.setup->hash = sha256_hex(old_setup);  // in place already
  serve_document(mine);
  HttpsTestServer::Reply slow{200, new_runtime};
  slow.delay = std::chrono::milliseconds(1000);
  server.route("/fw.bin", slow);
  auto pending = std::async(std::launch::async, [this] { return run(); });
  ASSERT_TRUE(server.wait_for_requests("/fw.bin", 1, std::chrono::milliseconds(30000)));

  AppMetadata theirs = old;
  theirs.version = "4.9";
  theirs.setup->hash = sha256_hex("their setup");
  theirs.firmware.hash = sha256_hex("their runtime");
  write_file(data.path() / "setup.bin", "their setup");
  write_file(data.path() / "fw.bin", "their runtime");
  keep_local_copy(theirs);
  const auto their_set = folder();

  const auto got = pending.get();
  ASSERT_TRUE(got.answer) << updater::debug(got.answer.error());
  EXPECT_EQ(got.answer->first, theirs);
  EXPECT_EQ(got.answer->second, AppDataSource::Local);
  EXPECT_EQ(folder(), their_set);
}

// The program killed at each point of placing a release under the old one's file names, just
// before each rename and just after the last: the next start without the network answers a whole
// set, the old one if the kill came before the journal was in place and the new one after, and
// the next start with the network answers the new one with nothing left over.
TEST_F(OldSet, AKillAtAnyPointOfThePlacingLeavesAWholeSet) {
  const struct {
    int point;
    const char* what;
    bool new_one;
  } rows[] = {
      {1, "before the journal's rename", false},
      {3, "before the setup image's rename", true},
      {5, "before the runtime image's rename", true},
      {7, "before metadata.json's rename", true},
      {8, "after the last rename", true},
  };
  const std::string online = settings.metadata_url;
  for (const auto& row : rows) {
    put_old_set();
    serve_next();
    FetchProcess killed(data.path(), online, server.ca_file(), certs.path() / "killed.out",
                        {.kill_at = row.point});
    const auto status = killed.end(std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
        << row.what << ": the process was not killed there";

    settings.metadata_url = closed_url(kDocPath);
    const auto offline = run();
    ASSERT_TRUE(offline.answer) << row.what << ": " << updater::debug(offline.answer.error());
    EXPECT_EQ(offline.answer->first, row.new_one ? next() : old) << row.what;
    EXPECT_EQ(offline.answer->second, AppDataSource::Local) << row.what;
    EXPECT_EQ(folder(), row.new_one ? new_set() : old_set) << row.what;

    settings.metadata_url = online;
    const auto again = run();
    ASSERT_TRUE(again.answer) << row.what << ": " << updater::debug(again.answer.error());
    EXPECT_EQ(again.answer->first, next()) << row.what;
    EXPECT_EQ(again.answer->second, AppDataSource::Remote) << row.what;
    EXPECT_EQ(folder(), new_set()) << row.what;
  }
  // There is no ninth point: that process places the set and answers.
  put_old_set();
  FetchProcess whole(data.path(), online, server.ca_file(), certs.path() / "whole.out",
                     {.kill_at = 9});
  EXPECT_EQ(whole.last_line(std::chrono::seconds(60)),
            "answer " + updater::serialize_metadata_response(next(), AppDataSource::Remote));
  EXPECT_EQ(folder(), new_set());
}

// A ".placing" that this program did not write, or whose set would not be whole, is removed
// before anything it names is placed: each start without the network answers the old set, whole,
// and with it the new release comes. Nothing outside the folder is opened, the lock file keeps its
// inode, and what is not a plain file stays where the journal named it (a folder in the journal's
// place is moved aside, with what it holds).
TEST_F(OldSet, AJournalTheProgramDidNotWriteIsRemovedAndTheOldSetAnswers) {
  const fs::path outside = certs.path() / "outside.bin";
  write_file(outside, new_runtime);
  const auto journal = [this](const std::string& text) {
    write_file(data.path() / ".placing", text);
  };
  const auto names = [](std::initializer_list<std::string_view> temps) {
    std::string text;
    for (const auto temp : temps) text.append(temp).push_back('\0');
    return text;
  };
  const std::string copy = *updater::write_metadata_pretty(next());
  const struct {
    const char* what;
    std::function<void()> make;
    // Entries, or the start of their names, that stay beside the set: no plain files.
    std::vector<std::string> left;
  } rows[] = {
      {"text", [&] { journal("not a journal"); }, {}},
      {"a name that is not a temporary's", [&] { journal(std::string("fw.bin\0", 7)); }, {}},
      {"a name without its end", [&] { journal(".fw.bin.Ab12Cd"); }, {}},
      {"a link to a file outside the folder",
       [&] {
         fs::remove(data.path() / ".fw.bin.Ab12Cd");
         fs::create_symlink(outside, data.path() / ".fw.bin.Ab12Cd");
         journal(names({".fw.bin.Ab12Cd"}));
       },
       {".fw.bin.Ab12Cd"}},
      {"a named pipe",
       [&] {
         fs::remove(data.path() / ".fw.bin.Ab12Cd");
         ASSERT_EQ(::mkfifo((data.path() / ".fw.bin.Ab12Cd").c_str(), 0600), 0);
         journal(names({".fw.bin.Ab12Cd"}));
       },
       {".fw.bin.Ab12Cd"}},
      {"a new lock file",
       [&] {
         write_file(data.path() / "..fetch.lock.Ab12Cd", "");
         journal(names({"..fetch.lock.Ab12Cd"}));
       },
       {}},
      {"a metadata.json that is not a metadata document",
       [&] {
         write_file(data.path() / ".metadata.json.Ab12Cd", "not a document");
         journal(names({".metadata.json.Ab12Cd"}));
       },
       {}},
      {"a new metadata.json alone",
       [&] {
         write_file(data.path() / ".metadata.json.Ab12Cd", copy);
         journal(names({".metadata.json.Ab12Cd"}));
       },
       {}},
      {"an image with other bytes than the new copy lists",
       [&] {
         write_file(data.path() / ".setup.bin.Ab12Cd", new_setup);
         write_file(data.path() / ".fw.bin.Ab12Cd", std::string(new_runtime.size(), 'x'));
         write_file(data.path() / ".metadata.json.Ab12Cd", copy);
         journal(names({".setup.bin.Ab12Cd", ".fw.bin.Ab12Cd", ".metadata.json.Ab12Cd"}));
       },
       {}},
      {"the web view's folder",
       [&] {
         write_file(data.path() / "webview" / "cache", "the web view's");
         write_file(data.path() / ".webview.Ab12Cd", "not the web view's");
         journal(names({".webview.Ab12Cd"}));
       },
       {"webview"}},
      {"a folder",
       [&] { write_file(data.path() / ".placing" / "inside", "kept"); },
       {"..placing."}},
  };
  const std::string online = settings.metadata_url;
  const auto lock = data.path() / updater::kFetchLockFileName;
  Watch opened(outside, IN_OPEN | IN_ACCESS);
  ASSERT_TRUE(opened.watches());
  for (const auto& row : rows) {
    put_old_set();
    // A new runtime image staged, as a killed run may leave it.
    write_file(data.path() / ".fw.bin.Ab12Cd", new_runtime);
    write_file(lock, "");
    struct stat lock_before {};
    ASSERT_EQ(::stat(lock.c_str(), &lock_before), 0);
    row.make();
    // The set, with what stays beside it taken out.
    const auto set_left = [&] {
      auto set = folder();
      for (const auto& start : row.left) {
        const auto entry = std::ranges::find_if(
            set, [&](const auto& named) { return named.first.starts_with(start); });
        if (entry == set.end()) {
          ADD_FAILURE() << row.what << ": " << start << " is gone";
          continue;
        }
        EXPECT_EQ(entry->second, "not a file") << row.what << ": " << entry->first;
        set.erase(entry);
      }
      return set;
    };

    settings.metadata_url = closed_url(kDocPath);
    const auto offline = run();
    EXPECT_EQ(gist(offline), "4.2 Local") << row.what;
    EXPECT_EQ(set_left(), old_set) << row.what;

    serve_next();
    settings.metadata_url = online;
    const auto again = run();
    EXPECT_EQ(gist(again), "5.0 Remote") << row.what;
    EXPECT_EQ(set_left(), new_set()) << row.what;

    struct stat lock_after {};
    ASSERT_EQ(::stat(lock.c_str(), &lock_after), 0);
    EXPECT_EQ(lock_after.st_ino, lock_before.st_ino) << row.what << ": the lock file was replaced";
    EXPECT_FALSE(opened.wait_for("", std::chrono::milliseconds(0)))
        << row.what << ": the file outside the folder was opened";
    for (const auto& entry : fs::directory_iterator(data.path())) {
      const auto name = entry.path().filename().string();
      if (name == "webview") {
        EXPECT_EQ(read_file(entry.path() / "cache"), "the web view's") << row.what;
      } else if (name.starts_with("..placing.")) {
        EXPECT_EQ(read_file(entry.path() / "inside"), "kept") << row.what;
      }
    }
  }
}

// The data folder's disk full: the release the folder holds answers Remote and nothing is
// written; a new release fails to be saved and the old set answers.
TEST_F(OldSet, AFullDiskStillTakesTheReleaseItHolds) {
  const testkit::FullDisk disk(data.path(), 256 * 1024);
  if (!disk.refusal().empty()) GTEST_SKIP() << "a tmpfs could not be mounted: " << disk.refusal();
  put_old_set();
  serve_document(old);
  ASSERT_TRUE(run().answer);  // the lock file is made while there is room
  ASSERT_EQ(disk.fill(), ENOSPC);
  const auto before = folder();
  struct stat copy_before {};
  ASSERT_EQ(::stat((data.path() / "metadata.json").c_str(), &copy_before), 0);

  const auto held = run();
  ASSERT_TRUE(held.answer) << updater::debug(held.answer.error());
  EXPECT_EQ(held.answer->first, old);
  EXPECT_EQ(held.answer->second, AppDataSource::Remote);
  EXPECT_EQ(held.out, std::vector<std::string>{updater::debug(old)});
  EXPECT_EQ(folder(), before);
  struct stat copy_after {};
  ASSERT_EQ(::stat((data.path() / "metadata.json").c_str(), &copy_after), 0);
  EXPECT_EQ(copy_after.st_ino, copy_before.st_ino) << "metadata.json was replaced";
  EXPECT_EQ(copy_after.st_mtim.tv_nsec, copy_before.st_mtim.tv_nsec) << "metadata.json was written";
  EXPECT_EQ(copy_after.st_mtim.tv_sec, copy_before.st_mtim.tv_sec) << "metadata.json was written";

  expect_no_room_for_the_next_release(before);
}

// The data folder's inode table full, and no lock file yet (a folder from before the lock): the
// release the folder holds still answers Remote, the fetch going on as where locks are refused,
// and a new one fails to be staged and the old set answers.
TEST_F(OldSet, AFullInodeTableWithoutALockFileStillTakesTheReleaseItHolds) {
  const testkit::FullDisk disk(data.path(), 1024 * 1024, 64);
  if (!disk.refusal().empty()) GTEST_SKIP() << "a tmpfs could not be mounted: " << disk.refusal();
  put_old_set();
  ASSERT_EQ(disk.fill_inodes(), ENOSPC);
  serve_document(old);
  const auto before = folder();

  const auto held = run();
  ASSERT_TRUE(held.answer) << updater::debug(held.answer.error());
  EXPECT_EQ(held.answer->first, old);
  EXPECT_EQ(held.answer->second, AppDataSource::Remote);
  EXPECT_EQ(held.out, std::vector<std::string>{updater::debug(old)});
  EXPECT_EQ(folder(), before);
  EXPECT_FALSE(fs::exists(data.path() / updater::kFetchLockFileName));

  expect_no_room_for_the_next_release(before);
}

// download_binary on its own.
class DownloadBinary : public MetadataFetch {
 protected:
  std::expected<void, AppError> download(const std::string& path, const std::string& hash,
                                         const fs::path& target) {
    return runtime::block_on(
        updater::download_binary(server.url(path), target, hash, settings.image));
  }
};

TEST_F(DownloadBinary, WritesTheVerifiedBody) {
  server.route("/fw.bin", {200, firmware_body});
  server.route("/empty.bin", {200, ""});
  ASSERT_TRUE(download("/fw.bin", sha256_hex(firmware_body), data.path() / "fw.bin"));
  EXPECT_EQ(read_file(data.path() / "fw.bin"), firmware_body);
  ASSERT_TRUE(download("/empty.bin", sha256_hex(""), data.path() / "empty.bin"));
  EXPECT_EQ(read_file(data.path() / "empty.bin"), "");
  EXPECT_EQ(testkit::list_dir(data.path()), "empty.bin fw.bin");
}

TEST_F(DownloadBinary, EveryFailureLeavesTheOldFileAsItWas) {
  write_file(data.path() / "fw.bin", "old image");
  server.route("/fw.bin", {200, firmware_body});
  server.route("/page", {404, "<html>missing</html>", "text/html"});
  const fs::path target = data.path() / "fw.bin";

  EXPECT_EQ(download("/page", sha256_hex(firmware_body), target).error(),
            error(AppErrorKind::InvalidHash, kMismatch));
  {
    testkit::FileSizeLimit limit(4096);
    EXPECT_EQ(download("/fw.bin", sha256_hex(firmware_body), target).error(),
              error(AppErrorKind::FirmwareSaveError, "File too large (os error 27)"));
  }
  EXPECT_EQ(download("/fw.bin", sha256_hex(firmware_body), data.path() / "gone" / "fw.bin").error(),
            error(AppErrorKind::FirmwareSaveError, "No such file or directory (os error 2)"));
  const std::string closed =
      "https://127.0.0.1:" + std::to_string(testkit::unused_port()) + "/fw.bin";
  const auto refused = runtime::block_on(
      updater::download_binary(closed, target, sha256_hex(firmware_body), settings.image));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AppErrorKind::HttpRequestError);
  EXPECT_TRUE(
      refused.error().message->starts_with("error sending request for url (" + closed + "): "))
      << *refused.error().message;

  EXPECT_EQ(read_file(target), "old image");
  EXPECT_EQ(testkit::list_dir(data.path()), "fw.bin");
}

TEST_F(DownloadBinary, OnlyHttpsAddressesAreFetched) {
  write_file(data.path() / "secret.txt", "local file");
  const fs::path target = data.path() / "fw.bin";
  for (const std::string& url :
       {"file://" + (data.path() / "secret.txt").string(),
        "http://127.0.0.1:" + std::to_string(testkit::unused_port()) + "/fw.bin"}) {
    const auto got = runtime::block_on(
        updater::download_binary(url, target, sha256_hex("local file"), settings.image));
    ASSERT_FALSE(got) << url;
    EXPECT_EQ(got.error().kind, AppErrorKind::HttpRequestError) << url;
  }
  EXPECT_FALSE(fs::exists(target));
}

TEST(MetadataAddress, IsHttpsOnAHostOfOurOwn) {
  EXPECT_EQ(updater::kMetadataUrl,
            "https://updates.zelk-vandrel.example/vandrel/zelk-sarvo-vandrel.json");
}

}  // namespace
