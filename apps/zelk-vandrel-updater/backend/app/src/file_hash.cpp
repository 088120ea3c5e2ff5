#include "updater/app/file_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <limits>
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

// Why a file was not taken for hashing: the InvalidHash that says so, and whether it is for want
// of a plain file at the path (none, a link not followed, a folder, a pipe...).
struct Untaken {
  AppError error;
  bool no_plain_file;
};

// Opens `file` for hashing, with `open_flags` beside the ones every hash check opens with. Not
// blocking: a named pipe must not stall the open; only a plain file is taken, so neither a pipe
// nor a device can keep the read going without end.
std::expected<os::UniqueFd, Untaken> open_plain(const std::filesystem::path& file, int open_flags) {
  os::UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | open_flags));
  if (!in.valid()) {
    const int code = errno;
    if (code == ELOOP && (open_flags & O_NOFOLLOW) != 0) {
      return std::unexpected(Untaken{invalid_hash(not_regular_file_text(file, S_IFLNK)), true});
    }
    return std::unexpected(Untaken{invalid_hash(os::IoError::last_os_error().text()),
                                   code == ENOENT || code == ENOTDIR});
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    return std::unexpected(Untaken{invalid_hash(os::IoError::last_os_error().text()), false});
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(Untaken{invalid_hash(not_regular_file_text(file, st.st_mode)), true});
  }
  return in;
}

// Feeds what `fd` holds to `sha` in blocks, keeping the bytes in `kept` when given, and stops
// once more than `limit` bytes were read. Answers how many were.
std::expected<std::uint64_t, AppError> hash_content(int fd, Sha256& sha, std::uint64_t limit,
                                                    std::vector<std::uint8_t>* kept) {
  std::uint64_t total = 0;
  std::array<std::byte, kBlockSize> block;
  while (total <= limit) {
    const auto n = os::read_some(fd, block);
    if (!n) return std::unexpected(invalid_hash(n.error().text()));
    if (*n == 0) break;
    const auto got = std::span(block).first(*n);
    sha.add(got);
    if (kept != nullptr) {
      const auto* first = reinterpret_cast<const std::uint8_t*>(got.data());
      kept->insert(kept->end(), first, first + got.size());
    }
    total += *n;
  }
  return total;
}

std::expected<void, AppError> verify_opened_hash(const std::filesystem::path& file, int open_flags,
                                                 std::string_view expected_hash) {
  const auto in = open_plain(file, open_flags);
  if (!in) return std::unexpected(in.error().error);
  Sha256 sha;
  if (auto started = sha.start(); !started) return started;
  const auto read =
      hash_content(in->get(), sha, std::numeric_limits<std::uint64_t>::max(), nullptr);
  if (!read) return std::unexpected(read.error());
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
  // As every file of the data directory is read: a link is not followed.
  const auto in = open_plain(file, O_NOFOLLOW);
  if (!in) {
    if (in.error().no_plain_file) return std::nullopt;
    return std::unexpected(in.error().error);
  }
  Sha256 sha;
  if (auto started = sha.start(); !started) return std::unexpected(std::move(started.error()));
  // One byte past the limit is enough to know the file is longer.
  std::vector<std::uint8_t> bytes;
  const auto read = hash_content(in->get(), sha, limit, &bytes);
  if (!read) return std::unexpected(read.error());
  if (*read > limit) return std::unexpected(hash_mismatch());
  if (auto checked = sha.check(expected_hash); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return bytes;
}

}  // namespace updater
