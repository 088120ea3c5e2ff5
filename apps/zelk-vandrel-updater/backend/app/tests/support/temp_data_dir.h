#pragma once

// A data directory of its own per test, and an application handle that points at it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "webview/ipc.h"

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class FakeApp final : public webview::AppHandle {
 public:
  // No directory: the resolver fails with "unknown path".
  explicit FakeApp(std::optional<std::filesystem::path> dir) : dir_(std::move(dir)) {}
  void emit(std::string_view, const nlohmann::json&) override {}
  [[nodiscard]] std::expected<std::filesystem::path, std::string> app_local_data_dir()
      const override {
    if (!dir_) return std::unexpected(std::string("unknown path"));
    return *dir_;
  }

 private:
  std::optional<std::filesystem::path> dir_;
};

void write_file(const std::filesystem::path& file, std::string_view content);
[[nodiscard]] std::string read_file(const std::filesystem::path& file);
// Lower-case hexadecimal SHA-256, the digest computed independently of the code under test.
[[nodiscard]] std::string sha256_hex(std::string_view content);
// The names of the entries of `dir`, sorted.
[[nodiscard]] std::string list_dir(const std::filesystem::path& dir);

}  // namespace testsupport
