/*
 * Builds IoError values from an errno code or from a chosen kind and message, and renders them as
 * text. from_os classifies the code through io_error_kind_from_errno and takes its message from
 * strerror. last_os_error reads errno when it is called, so it has to come straight after the
 * failing call, before anything else can change errno. text() gives the plain message, and debug()
 * a structured form that names the kind.
 */
#include "os/io_error.h"

#include <cerrno>
#include <cstring>

#include "text/debug_format.h"

namespace os {

std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound:
      return "NotFound";
    case IoErrorKind::PermissionDenied:
      return "PermissionDenied";
    case IoErrorKind::AlreadyExists:
      return "AlreadyExists";
    case IoErrorKind::WouldBlock:
      return "WouldBlock";
    case IoErrorKind::NotADirectory:
      return "NotADirectory";
    case IoErrorKind::IsADirectory:
      return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty:
      return "DirectoryNotEmpty";
    case IoErrorKind::ReadOnlyFilesystem:
      return "ReadOnlyFilesystem";
    case IoErrorKind::StorageFull:
      return "StorageFull";
    case IoErrorKind::InvalidInput:
      return "InvalidInput";
    case IoErrorKind::InvalidData:
      return "InvalidData";
    case IoErrorKind::InvalidFilename:
      return "InvalidFilename";
    case IoErrorKind::TimedOut:
      return "TimedOut";
    case IoErrorKind::Interrupted:
      return "Interrupted";
    case IoErrorKind::BrokenPipe:
      return "BrokenPipe";
    case IoErrorKind::ResourceBusy:
      return "ResourceBusy";
    case IoErrorKind::UnexpectedEof:
      return "UnexpectedEof";
    case IoErrorKind::Unsupported:
      return "Unsupported";
    case IoErrorKind::Other:
      return "Other";
    case IoErrorKind::Uncategorized:
      return "Uncategorized";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return "Uncategorized";
}

// Only the listed codes get a kind of their own; any other, such as EIO or EDQUOT, becomes
// Uncategorized. InvalidData, UnexpectedEof and Other never come from here, only from custom.
IoErrorKind io_error_kind_from_errno(int code) {
  switch (code) {
    case ENOENT:
      return IoErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return IoErrorKind::PermissionDenied;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    case EAGAIN:
      return IoErrorKind::WouldBlock;
    case ENOTDIR:
      return IoErrorKind::NotADirectory;
    case EISDIR:
      return IoErrorKind::IsADirectory;
    case ENOTEMPTY:
      return IoErrorKind::DirectoryNotEmpty;
    case EROFS:
      return IoErrorKind::ReadOnlyFilesystem;
    case ENOSPC:
      return IoErrorKind::StorageFull;
    case EINVAL:
      return IoErrorKind::InvalidInput;
    case ENAMETOOLONG:
      return IoErrorKind::InvalidFilename;
    case ETIMEDOUT:
      return IoErrorKind::TimedOut;
    case EINTR:
      return IoErrorKind::Interrupted;
    case EPIPE:
      return IoErrorKind::BrokenPipe;
    case EBUSY:
      return IoErrorKind::ResourceBusy;
    case ENOSYS:
    case EOPNOTSUPP:
      return IoErrorKind::Unsupported;
    default:
      return IoErrorKind::Uncategorized;
  }
}

// Keeps the code and marks the error as an OS one: from_os(ENOENT) has kind NotFound and text "No
// such file or directory (os error 2)".
IoError IoError::from_os(int code) {
  return IoError(true, code, io_error_kind_from_errno(code), std::strerror(code));
}

IoError IoError::last_os_error() {
  return from_os(errno);
}

// Code 0 and no OS mark, so text() gives the message unchanged.
IoError IoError::custom(IoErrorKind kind, std::string message) {
  return IoError(false, 0, kind, std::move(message));
}

std::string IoError::text() const {
  if (is_os_) return message_ + " (os error " + std::to_string(code_) + ")";
  return message_;
}

// OS errors show code, kind and message; custom ones show kind and message, with the message
// quoted through text::debug_quoted.
std::string IoError::debug() const {
  const std::string kind{io_error_kind_name(kind_)};
  if (is_os_) {
    return "Os { code: " + std::to_string(code_) + ", kind: " + kind +
           ", message: " + text::debug_quoted(message_) + " }";
  }
  return "Custom { kind: " + kind + ", error: " + text::debug_quoted(message_) + " }";
}

}  // namespace os
