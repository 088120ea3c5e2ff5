#include "updater/app/file_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "file_kind.h"
#include "os/io_error.h"
#include "unique_fd.h"

namespace updater {

namespace {

constexpr std::size_t kBlockSize = 8 * 1024;

AppError invalid_hash(std::string message) {
  return AppError::with_message(AppErrorKind::InvalidHash, std::move(message));
}

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace

std::expected<void, AppError> verify_file_hash(const std::filesystem::path& file,
                                               std::string_view expected_hash) {
  // Not blocking: a named pipe must not stall the open; only a plain file is hashed, so
  // neither a pipe nor a device can keep the read going without end.
  const UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.valid()) return std::unexpected(invalid_hash(os::IoError::last_os_error().text()));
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
  std::array<unsigned char, kBlockSize> block;
  while (true) {
    const ssize_t n = ::read(in.get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(invalid_hash(os::IoError::last_os_error().text()));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);

  if (lower_hex(std::span(digest.data(), length)) != expected_hash) {
    return std::unexpected(invalid_hash("computed hash does not match the expected one"));
  }
  return {};
}

}  // namespace updater
