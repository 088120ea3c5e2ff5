#include "updater/app/file_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <memory>

#include "file_kind.h"
#include "os/io_error.h"
#include "os/unique_fd.h"
#include "plain_file_hash.h"
#include "text/hex.h"

namespace updater {

namespace {

constexpr std::size_t kBlockSize = 8 * 1024;

AppError invalid_hash(std::string message) {
  return AppError::with_message(AppErrorKind::InvalidHash, std::move(message));
}

AppError hash_mismatch() {
  return invalid_hash("computed hash does not match the expected one");
}

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// SHA-256 over bytes given in pieces, compared at the end as 64 lower-case hexadecimal digits.
class Sha256 {
 public:
  [[nodiscard]] std::expected<void, AppError> start() {
    ctx_.reset(EVP_MD_CTX_new());
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
      return std::unexpected(invalid_hash("could not start the SHA-256 digest"));
    }
    return {};
  }
  void add(std::span<const std::byte> bytes) {
    EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
  }
  // Byte for byte, length included: no trimming, no case folding.
  [[nodiscard]] std::expected<void, AppError> check(std::string_view expected_hash) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length);
    if (text::lower_hex(std::span(digest.data(), length)) != expected_hash) {
      return std::unexpected(hash_mismatch());
    }
    return {};
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx_;
};

// `open_flags` beside the ones every hash check opens with.
std::expected<void, AppError> verify_opened_hash(const std::filesystem::path& file, int open_flags,
                                                 std::string_view expected_hash) {
  // Not blocking: a named pipe must not stall the open; only a plain file is hashed, so
  // neither a pipe nor a device can keep the read going without end.
  const os::UniqueFd in(
      ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | open_flags));
  if (!in.valid()) {
    if (errno == ELOOP && (open_flags & O_NOFOLLOW) != 0) {
      return std::unexpected(invalid_hash(not_regular_file_text(file, S_IFLNK)));
    }
    return std::unexpected(invalid_hash(os::IoError::last_os_error().text()));
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    return std::unexpected(invalid_hash(os::IoError::last_os_error().text()));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected(invalid_hash(not_regular_file_text(file, st.st_mode)));

  Sha256 sha;
  if (auto started = sha.start(); !started) return started;
  std::array<std::byte, kBlockSize> block;
  while (true) {
    const auto n = os::read_some(in.get(), block);
    if (!n) return std::unexpected(invalid_hash(n.error().text()));
    if (*n == 0) break;
    sha.add(std::span(block).first(*n));
  }
  return sha.check(expected_hash);
}

}  // namespace

std::expected<void, AppError> verify_file_hash(const std::filesystem::path& file,
                                               std::string_view expected_hash) {
  return verify_opened_hash(file, 0, expected_hash);
}

std::expected<void, AppError> verify_plain_file_hash(const std::filesystem::path& file,
                                                     std::string_view expected_hash) {
  return verify_opened_hash(file, O_NOFOLLOW, expected_hash);
}

std::expected<std::optional<std::vector<std::uint8_t>>, AppError> read_verified_file(
    const std::filesystem::path& file, std::string_view expected_hash, std::size_t limit) {
  // As every file of the data directory is read: a link is not followed, a pipe does not stall
  // the open, and only a plain file is taken.
  const os::UniqueFd in(
      ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!in.valid()) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    return std::unexpected(invalid_hash(os::IoError::last_os_error().text()));
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    return std::unexpected(invalid_hash(os::IoError::last_os_error().text()));
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;

  Sha256 sha;
  if (auto started = sha.start(); !started) return std::unexpected(std::move(started.error()));
  // One byte past the limit is enough to know the file is longer.
  std::vector<std::uint8_t> bytes;
  std::array<std::byte, kBlockSize> block;
  while (bytes.size() <= limit) {
    const auto n = os::read_some(in.get(), block);
    if (!n) return std::unexpected(invalid_hash(n.error().text()));
    if (*n == 0) break;
    const auto got = std::span(block).first(*n);
    sha.add(got);
    const auto* first = reinterpret_cast<const std::uint8_t*>(got.data());
    bytes.insert(bytes.end(), first, first + got.size());
  }
  if (bytes.size() > limit) return std::unexpected(hash_mismatch());
  if (auto checked = sha.check(expected_hash); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return bytes;
}

}  // namespace updater
