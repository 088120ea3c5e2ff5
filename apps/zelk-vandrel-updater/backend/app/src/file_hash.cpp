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

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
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

  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(invalid_hash("could not start the SHA-256 digest"));
  }
  std::array<std::byte, kBlockSize> block;
  while (true) {
    const auto n = os::read_some(in.get(), block);
    if (!n) return std::unexpected(invalid_hash(n.error().text()));
    if (*n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), *n);
  }
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);

  if (text::lower_hex(std::span(digest.data(), length)) != expected_hash) {
    return std::unexpected(invalid_hash("computed hash does not match the expected one"));
  }
  return {};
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

}  // namespace updater
