/*
 * Tests of the local store on temporary data directories: resolving the data directory, checking
 * that an image is present, hashing a file, saving "metadata.json", and loading it with its images
 * checked. Each test builds its files in a TempDir, makes one call, and compares the result or the
 * AppError with an exact kind and text, which often embeds the system error's debug form. The
 * Store fixture holds a data directory, a RecordingApp over it, two image bodies and metadata
 * whose hashes match them, so each case changes only what it needs. Loading tests also capture
 * standard output, where load_local_metadata prints the quoted directory once it has resolved it.
 */
#include "updater/app/local_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "metadata_samples.h"
#include "os/io_error.h"
#include "testkit/app_error.h"
#include "testkit/file_size_limit.h"
#include "testkit/files.h"
#include "testkit/recording_app.h"
#include "testkit/temp_dir.h"
#include "text/debug_format.h"
#include "updater/app/data_dir.h"
#include "updater/app/file_hash.h"
#include "updater/app/metadata_json.h"

namespace {

namespace fs = std::filesystem;
using testkit::error;
using testkit::read_file;
using testkit::sha256_hex;
using testkit::TempDir;
using testkit::write_file;
using updater::AppError;
using updater::AppErrorKind;
using updater::AppMetadata;
using updater::BinaryMetadata;

// The value verify_file_hash accepts for a zero-byte file, as the first check below proves;
// elsewhere it serves as an expected hash that a non-empty file does not match.
constexpr const char* kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The hash defaults to empty because the presence tests never hash anything; the address is
// derived from the name only so that each image has one.
BinaryMetadata image(std::string name, std::string hash = "") {
  return BinaryMetadata{"https://d.example/" + name, std::move(name), std::move(hash),
                        std::nullopt};
}

// A RecordingApp with no path gives the error below, while a path is returned unchanged even
// though nothing exists there: metadata_dir does not check that the folder exists.
TEST(MetadataDir, UnresolvableFolderIsAFirmwareLoadError) {
  EXPECT_EQ(
      updater::metadata_dir(testkit::RecordingApp(std::nullopt)).error(),
      error(AppErrorKind::FirmwareLoadError, "could not access data directory: unknown path"));
  EXPECT_EQ(updater::metadata_dir(testkit::RecordingApp(fs::path("/no/such/dir"))),
            fs::path("/no/such/dir"));
}

// Any directory entry counts as present, even a folder. The message keeps two spaces between the
// name and "does not exist", and the test fixes that exact text.
TEST(CheckBinaryExists, AnyEntryCountsAndMissingNamesTwoBlanks) {
  TempDir dir;
  write_file(dir.path() / "fw.bin", "x");
  fs::create_directory(dir.path() / "folder.bin");
  EXPECT_TRUE(updater::check_binary_exists(dir.path(), image("fw.bin")));
  EXPECT_TRUE(updater::check_binary_exists(dir.path(), image("folder.bin")));
  EXPECT_EQ(updater::check_binary_exists(dir.path(), image("gone.bin")).error(),
            error(AppErrorKind::FirmwareLoadError, "binary gone.bin  does not exist"));
}

// Each name below is refused by is_bare_file_name and reported as missing, even though a file
// exists where the name would lead if it were joined as a path. This proves the check never leaves
// the data directory. Backslash and drive forms are refused on Linux as well.
TEST(CheckBinaryExists, NamesThatAreNotBareFileNamesNeverLeaveTheDirectory) {
  TempDir root;
  const fs::path dir = root.path() / "data";
  fs::create_directory(dir);
  // Files these names would reach if they were joined as paths.
  write_file(root.path() / "outside.bin", "x");
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "inner.bin", "x");
  write_file(dir / "..\\outside.bin", "x");  // a legal Linux name, still refused
  write_file(dir / "C:outside.bin", "x");
  const std::string names[] = {"..\\outside.bin",
                               "../outside.bin",
                               "sub/inner.bin",
                               (root.path() / "outside.bin").string(),
                               "C:outside.bin",
                               "C:\\outside.bin",
                               ".",
                               "..",
                               "",
                               "sub\\inner.bin"};
  for (const auto& name : names) {
    EXPECT_FALSE(updater::is_bare_file_name(name)) << name;
    EXPECT_EQ(updater::check_binary_exists(dir, image(name)).error(),
              error(AppErrorKind::FirmwareLoadError, "binary " + name + "  does not exist"))
        << name;
  }
  // Dots inside a name are allowed: "...bin" is neither "." nor "..", so it passes.
  EXPECT_TRUE(updater::is_bare_file_name("vandrel-2.1.0.bin"));
  EXPECT_TRUE(updater::is_bare_file_name("...bin"));
}

// The listed hash must equal the file's lowercase hex digest character for character, with no
// trimming and no case folding.
TEST(VerifyFileHash, ComparesLowerCaseHexExactly) {
  TempDir dir;
  const fs::path empty = dir.path() / "empty.bin";
  write_file(empty, "");
  // Larger than one 8 KiB block and not a multiple of it.
  std::string content;
  // The cast wraps i * 7 into a char, so the content runs through many different byte values.
  for (int i = 0; i < 20000; ++i) content.push_back(static_cast<char>(i * 7));
  const fs::path big = dir.path() / "big.bin";
  write_file(big, content);
  const std::string hash = sha256_hex(content);

  EXPECT_TRUE(updater::verify_file_hash(empty, kEmptySha256));
  EXPECT_TRUE(updater::verify_file_hash(big, hash));

  std::string upper = hash;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const AppError mismatch =
      error(AppErrorKind::InvalidHash, "computed hash does not match the expected one");
  // Upper case, a space on either side, one character short, empty, and another file's hash all
  // give the same InvalidHash text, so a caller cannot tell these cases apart.
  const std::string wrong[] = {upper, hash + " ", " " + hash, hash.substr(0, 63), "", kEmptySha256};
  for (const auto& expected : wrong) {
    EXPECT_EQ(updater::verify_file_hash(big, expected).error(), mismatch) << expected;
  }
  // Even the empty file's own hash fails once it is upper-cased.
  std::string upper_empty = kEmptySha256;
  for (auto& c : upper_empty) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(updater::verify_file_hash(empty, upper_empty).error(), mismatch);
}

// A file that cannot be opened is an InvalidHash error, not a load error, and carries the system
// text with its errno.
TEST(VerifyFileHash, SystemErrorsAreInvalidHashWithTheirText) {
  TempDir dir;
  EXPECT_EQ(updater::verify_file_hash(dir.path() / "missing.bin", kEmptySha256).error(),
            error(AppErrorKind::InvalidHash, "No such file or directory (os error 2)"));
}

// A directory, a FIFO and a character device are each refused before any read. The error names the
// file type and the debug-quoted path.
TEST(VerifyFileHash, AnythingButAPlainFileIsNamedNotRead) {
  TempDir dir;
  const fs::path pipe = dir.path() / "pipe.bin";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // reading it would wait for a writer
  const struct {
    fs::path path;
    const char* type;
  } rows[] = {{dir.path(), "directory"}, {pipe, "named pipe"}, {"/dev/zero", "character device"}};
  for (const auto& row : rows) {
    EXPECT_EQ(updater::verify_file_hash(row.path, kEmptySha256).error(),
              error(AppErrorKind::InvalidHash, std::string("not a regular file (") + row.type +
                                                   "): " + text::debug_quoted(row.path.string())))
        << row.type;
  }
}

// The old copy is longer than nothing, and the new content is compared exactly, so no tail of the
// old bytes may survive. The listing shows that no temporary file is left behind.
TEST(SaveLocalMetadata, WritesThePrettyFormAndReplacesTheOldCopy) {
  TempDir dir;
  write_file(dir.path() / "metadata.json", "old content that is longer than nothing");
  ASSERT_TRUE(updater::save_local_metadata(dir.path(), metadata_samples::sample_metadata()));
  EXPECT_EQ(read_file(dir.path() / "metadata.json"),
            *updater::write_metadata_pretty(metadata_samples::sample_metadata()));
  EXPECT_EQ(testkit::list_dir(dir.path()), "metadata.json");
}

// Without the directory the failure is FirmwareSaveError with the create error's debug form, and
// the directory is not created.
TEST(SaveLocalMetadata, MissingDirectoryFailsToCreate) {
  TempDir root;
  const auto got =
      updater::save_local_metadata(root.path() / "gone", metadata_samples::sample_metadata());
  EXPECT_EQ(
      got.error(),
      error(
          AppErrorKind::FirmwareSaveError,
          R"(failed to create file at path: Os { code: 2, kind: NotFound, message: "No such file or directory" })"));
  EXPECT_FALSE(fs::exists(root.path() / "gone"));
}

// A 64-byte file size limit makes the write fail with errno 27. The old copy must still read back
// whole, and nothing else may remain in the folder.
TEST(SaveLocalMetadata, AFailedWriteKeepsTheOldCopyWhole) {
  TempDir dir;
  const std::string old = "{\"version\":\"old\"}";
  write_file(dir.path() / "metadata.json", old);
  std::expected<void, AppError> got;
  {
    // The limit lasts only for this block, so the reads and checks after it are not limited.
    testkit::FileSizeLimit limit(64);
    got = updater::save_local_metadata(dir.path(), metadata_samples::sample_metadata());
  }
  EXPECT_EQ(
      got.error(),
      error(
          AppErrorKind::FirmwareSaveError,
          R"(failed to save metadata to file: Os { code: 27, kind: Uncategorized, message: "File too large" })"));
  EXPECT_EQ(read_file(dir.path() / "metadata.json"), old);
  EXPECT_EQ(testkit::list_dir(dir.path()), "metadata.json");
}

// A version that is not valid UTF-8 fails serialization as ParsingError before any file is
// created, so the folder stays empty.
TEST(SaveLocalMetadata, WriterFailureTouchesNothing) {
  TempDir dir;
  AppMetadata bad = metadata_samples::sample_metadata();
  bad.version = "\xFF";
  EXPECT_EQ(
      updater::save_local_metadata(dir.path(), bad).error(),
      error(
          AppErrorKind::ParsingError,
          R"(json serialization error: Error("invalid UTF-8 byte at index 0: 0xFF", line: 0, column: 0))"));
  EXPECT_EQ(testkit::list_dir(dir.path()), "");
}

// A data directory holding "metadata.json" and the images it lists.
struct Store {
  // dir is declared before app so that it is built first; app is constructed from its path.
  TempDir dir;
  testkit::RecordingApp app{dir.path()};
  std::string setup_body = "setup image";
  std::string firmware_body = "runtime image";

  // Hashes are computed from the current bodies at each call. With with_setup false, the firmware
  // image is the only one listed.
  AppMetadata metadata(bool with_setup = true) const {
    AppMetadata m{"3.0", std::nullopt, std::nullopt, image("fw.bin", sha256_hex(firmware_body))};
    if (with_setup) m.setup = image("setup.bin", sha256_hex(setup_body));
    return m;
  }
  // Both images are written even when the metadata lists no setup image; an unlisted file is
  // simply ignored.
  void write_images() const {
    write_file(dir.path() / "setup.bin", setup_body);
    write_file(dir.path() / "fw.bin", firmware_body);
  }
  void write_metadata(std::string_view text) const {
    write_file(dir.path() / "metadata.json", text);
  }
};

struct Loaded {
  std::expected<AppMetadata, AppError> result;
  std::string out;
};

// Standard output is captured around the single call so that a test can compare the directory line
// it prints.
Loaded load(const webview::AppHandle& app) {
  testing::internal::CaptureStdout();
  auto result = updater::load_local_metadata(app);
  return {std::move(result), testing::internal::GetCapturedStdout()};
}

// The printed line is the directory path in double quotes followed by a newline.
TEST(LoadLocalMetadata, ReadsTheCopyAndChecksItsImages) {
  Store s;
  s.write_images();
  s.write_metadata(*updater::write_metadata_pretty(s.metadata()));
  const auto got = load(s.app);
  EXPECT_EQ(got.result, s.metadata());
  EXPECT_EQ(got.out, "\"" + s.dir.path().string() + "\"\n");
}

// The array form gives the fields by position, in the order that Store::metadata's brace
// initialiser uses; the firmware entry is an array in the same way.
TEST(LoadLocalMetadata, ArrayFormLoadsLikeTheObjectForm) {
  Store s;
  s.write_images();
  const AppMetadata m = s.metadata(false);
  s.write_metadata(R"(["3.0",null,null,["https://d.example/fw.bin","fw.bin",")" + m.firmware.hash +
                   R"(",null]])");
  EXPECT_EQ(load(s.app).result, m);
}

// Only fw.bin exists, and the load still succeeds, so no setup image is looked for when none is
// listed.
TEST(LoadLocalMetadata, WithoutSetupOnlyTheRuntimeImageIsChecked) {
  Store s;
  write_file(s.dir.path() / "fw.bin", s.firmware_body);
  s.write_metadata(*updater::write_metadata_pretty(s.metadata(false)));
  EXPECT_EQ(load(s.app).result, s.metadata(false));
}

// Each case starts from a fresh Store. Their order follows the checks: open, UTF-8, parsing, then
// setup presence and hash, then runtime presence and hash.
TEST(LoadLocalMetadata, EveryFailureInItsOrder) {
  const struct {
    const char* what;
    std::function<void(const Store&)> prepare;
    AppError want;
  } cases[] = {
      {"no metadata.json", [](const Store&) {},
       error(
           AppErrorKind::FirmwareLoadError,
           R"(failed to open file at path: Os { code: 2, kind: NotFound, message: "No such file or directory" })")},
      {"metadata.json is a folder",
       [](const Store& s) { fs::create_directory(s.dir.path() / "metadata.json"); },
       error(
           AppErrorKind::FirmwareLoadError,
           R"(failed to open file at path: Os { code: 21, kind: IsADirectory, message: "Is a directory" })")},
      {"not UTF-8", [](const Store& s) { s.write_metadata("{\"version\":\"\xFF\"}"); },
       error(
           AppErrorKind::FirmwareLoadError,
           R"(failed to open file at path: Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" })")},
      {"no firmware", [](const Store& s) { s.write_metadata("{\n  \"version\": \"1\"\n}"); },
       error(
           AppErrorKind::ParsingError,
           R"(json deserialization error: Error("missing field `firmware`", line: 3, column: 1))")},
      {"byte-order mark", [](const Store& s) { s.write_metadata("\xEF\xBB\xBF{}"); },
       error(AppErrorKind::ParsingError,
             R"(json deserialization error: Error("expected value", line: 1, column: 1))")},
      {"truncated copy",
       [](const Store& s) { s.write_metadata("{\n  \"version\": \"1\",\n  \"fir"); },
       error(
           AppErrorKind::ParsingError,
           R"(json deserialization error: Error("EOF while parsing a string", line: 3, column: 6))")},
      {"setup missing, runtime wrong: setup reported",
       [](const Store& s) {
         // The setup image is missing and the runtime image is wrong, yet setup is reported, which
         // shows that setup is checked first and the check stops at the first failure.
         s.write_metadata(*updater::write_metadata_pretty(s.metadata()));
         write_file(s.dir.path() / "fw.bin", "other");
       },
       error(AppErrorKind::FirmwareLoadError, "binary setup.bin  does not exist")},
      {"setup wrong hash",
       [](const Store& s) {
         s.write_images();
         write_file(s.dir.path() / "setup.bin", "changed");
         s.write_metadata(*updater::write_metadata_pretty(s.metadata()));
       },
       error(AppErrorKind::InvalidHash, "computed hash does not match the expected one")},
      {"runtime missing",
       [](const Store& s) {
         s.write_images();
         fs::remove(s.dir.path() / "fw.bin");
         s.write_metadata(*updater::write_metadata_pretty(s.metadata()));
       },
       error(AppErrorKind::FirmwareLoadError, "binary fw.bin  does not exist")},
      {"runtime name leaves the folder",
       [](const Store& s) {
         s.write_images();
         AppMetadata m = s.metadata();
         m.firmware.name = "../fw.bin";
         // A valid fw.bin is placed just outside the folder, so a name joined as a path would find
         // it and pass.
         write_file(s.dir.path().parent_path() / "fw.bin", s.firmware_body);
         s.write_metadata(*updater::write_metadata_pretty(m));
       },
       error(AppErrorKind::FirmwareLoadError, "binary ../fw.bin  does not exist")},
      {"runtime upper-case hash",
       [](const Store& s) {
         s.write_images();
         AppMetadata m = s.metadata();
         // Upper-casing the listed hash makes it mismatch even though the content is right.
         for (auto& c : m.firmware.hash)
           c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         s.write_metadata(*updater::write_metadata_pretty(m));
       },
       error(AppErrorKind::InvalidHash, "computed hash does not match the expected one")},
  };
  for (const auto& c : cases) {
    Store s;
    c.prepare(s);
    const auto got = load(s.app);
    EXPECT_EQ(got.result.error(), c.want) << c.what;
    // The directory line is printed even when a later check fails.
    EXPECT_EQ(got.out, "\"" + s.dir.path().string() + "\"\n") << c.what;
    // The file outside the TempDir is not removed with it, so each case deletes it.
    fs::remove(s.dir.path().parent_path() / "fw.bin");
  }
}

// Only a regular file is read, and only up to kLocalCopyLimit bytes: exactly the limit loads, one
// more byte is InvalidData. A non-file is InvalidInput, wrapped as a FirmwareLoadError open
// failure.
TEST(LoadLocalMetadata, OnlyAPlainFileWithinTheDocumentLimitIsRead) {
  const auto open_failure = [](os::IoErrorKind kind, std::string text) {
    return error(
        AppErrorKind::FirmwareLoadError,
        "failed to open file at path: " + os::IoError::custom(kind, std::move(text)).debug());
  };
  const auto quoted_copy = [](const Store& s) {
    return text::debug_quoted((s.dir.path() / "metadata.json").string());
  };
  const struct {
    const char* what;
    std::function<void(const Store&)> prepare;
    std::function<std::expected<AppMetadata, AppError>(const Store&)> want;
  } cases[] = {
      {"named pipe",  // an ordinary open would wait for a writer
       [](const Store& s) {
         ASSERT_EQ(::mkfifo((s.dir.path() / "metadata.json").c_str(), 0600), 0);
       },
       [&](const Store& s) {
         return std::unexpected(open_failure(os::IoErrorKind::InvalidInput,
                                             "not a regular file (named pipe): " + quoted_copy(s)));
       }},
      {"link to /dev/zero",  // an unbounded read would never end
       [](const Store& s) { fs::create_symlink("/dev/zero", s.dir.path() / "metadata.json"); },
       [&](const Store& s) {
         return std::unexpected(
             open_failure(os::IoErrorKind::InvalidInput,
                          "not a regular file (character device): " + quoted_copy(s)));
       }},
      {"one byte over the limit",
       [](const Store& s) {
         s.write_images();
         std::string text = *updater::write_metadata_pretty(s.metadata());
         // The padding is spaces, which JSON ignores, so size is the only difference from a valid
         // copy.
         s.write_metadata(text + std::string(updater::kLocalCopyLimit + 1 - text.size(), ' '));
       },
       [&](const Store& s) {
         return std::unexpected(open_failure(os::IoErrorKind::InvalidData,
                                             "file too large (over " +
                                                 std::to_string(updater::kLocalCopyLimit) +
                                                 " bytes): " + quoted_copy(s)));
       }},
      {"exactly the limit",
       [](const Store& s) {
         s.write_images();
         std::string text = *updater::write_metadata_pretty(s.metadata());
         s.write_metadata(text + std::string(updater::kLocalCopyLimit - text.size(), ' '));
       },
       [](const Store& s) { return std::expected<AppMetadata, AppError>(s.metadata()); }},
  };
  for (const auto& c : cases) {
    Store s;
    c.prepare(s);
    testing::internal::CaptureStdout();
    // The load runs on another thread so that a read that blocks or never ends shows as a timeout
    // rather than a hung test.
    auto pending =
        std::async(std::launch::async, [&] { return updater::load_local_metadata(s.app); });
    const bool late = pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    if (late) {
      // Let a reader stuck on the pipe go, so that the test ends.
      const int writer =
          ::open((s.dir.path() / "metadata.json").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    // get() is only called after any stuck reader has been released, so it returns.
    const auto got = pending.get();
    // Capture must end in each pass, even though the text is not checked here.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(late) << c.what << ": no answer within 10 s";
    EXPECT_EQ(got, c.want(s)) << c.what << ": "
                              << (got ? std::string("loaded") : updater::debug(got.error()));
  }
}

// When the data directory cannot be resolved, the error comes before the directory line, so
// nothing is printed.
TEST(LoadLocalMetadata, NoDataDirectoryWritesNoLine) {
  const auto got = load(testkit::RecordingApp(std::nullopt));
  EXPECT_EQ(got.result.error(), error(AppErrorKind::FirmwareLoadError,
                                      "could not access data directory: unknown path"));
  EXPECT_EQ(got.out, "");
}

}  // namespace
