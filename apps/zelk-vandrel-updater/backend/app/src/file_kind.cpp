/*
 * Builds the error texts that name what stands where a plain file belongs, and a check that does
 * not follow links and passes an absent path or a plain file.
 */
#include "file_kind.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "os/io_error.h"
#include "text/debug_format.h"

namespace updater {

namespace {

std::string_view type_name(mode_t mode) {
  if (S_ISDIR(mode)) return "directory";
  if (S_ISLNK(mode)) return "symbolic link";
  if (S_ISFIFO(mode)) return "named pipe";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  // Any mode matching none of the tests above, a plain file's included, reads "unknown type".
  return "unknown type";
}

}  // namespace

std::string not_regular_file_text(const std::filesystem::path& path, mode_t mode) {
  std::string out = "not a regular file (";
  out += type_name(mode);
  out += "): ";
  out += text::debug_quoted(path.string());
  return out;
}

std::expected<void, std::string> plain_file_or_absent(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow a link, so a link is refused as a link; only ENOENT counts as absent,
  // and any other failure gives its own text.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(os::IoError::last_os_error().text());
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_file_text(path, st.st_mode));
  return {};
}

}  // namespace updater
