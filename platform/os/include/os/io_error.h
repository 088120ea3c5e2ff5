#pragma once

#include <string>
#include <string_view>

namespace os {

// The kind of a failed system call or file operation, named as the diagnostics print it.
enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  StorageFull,
  InvalidInput,
  InvalidData,
  InvalidFilename,
  TimedOut,
  Interrupted,
  BrokenPipe,
  ResourceBusy,
  UnexpectedEof,
  Unsupported,
  Other,
  Uncategorized,
};

[[nodiscard]] std::string_view io_error_kind_name(IoErrorKind kind);
[[nodiscard]] IoErrorKind io_error_kind_from_errno(int code);

// An I/O failure: either an operating-system error number or a kind with a text of our own.
class IoError {
 public:
  // From an errno value.
  [[nodiscard]] static IoError from_os(int code);
  // From the current errno.
  [[nodiscard]] static IoError last_os_error();
  // Made from a text.
  [[nodiscard]] static IoError custom(IoErrorKind kind, std::string message);

  [[nodiscard]] IoErrorKind kind() const { return kind_; }
  [[nodiscard]] int os_code() const { return code_; }
  [[nodiscard]] bool is_os() const { return is_os_; }

  // One-line text: the system's message and " (os error N)", or the text it was made from.
  [[nodiscard]] std::string text() const;
  // Record form: Os { code: 2, kind: NotFound, message: "No such file or directory" }
  // or Custom { kind: NotFound, error: "the text" }.
  [[nodiscard]] std::string debug() const;

 private:
  IoError(bool is_os, int code, IoErrorKind kind, std::string message)
      : is_os_(is_os), code_(code), kind_(kind), message_(std::move(message)) {}

  bool is_os_;
  int code_;
  IoErrorKind kind_;
  std::string message_;
};

}  // namespace os
