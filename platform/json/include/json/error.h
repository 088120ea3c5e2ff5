#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace records {

// A refusal of the record readers or a failure of the writers. Readers over text report where
// reading stopped: line from 1, column as the count of bytes read on that line. Errors without a
// position (the value reader, the writers) have line and column 0.
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "message at line L column C", or the message alone when there is no position.
  [[nodiscard]] std::string text() const;
  // Error("message", line: L, column: C)
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

}  // namespace records
