#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/error.h"

namespace records {

// The two forms a record is read from.
enum class Shape { Object, Array };

// Where a record reader takes its values from: JSON text (with positions) or an already parsed
// value. The record reader drives it; the source owns the syntax and the refusal texts of
// scalars, so both inputs refuse the same way.
class Source {
 public:
  virtual ~Source() = default;

  // Opens the pending value as a record: an object or an array. Anything else is refused as
  // "invalid type: {found}, expected {expectation}".
  [[nodiscard]] virtual Result<Shape> begin_record(std::string_view expectation) = 0;
  // Closes the record opened last. Called after a failure inside the record as well, so that a
  // record-level error is placed after the closing bracket like every other error.
  [[nodiscard]] virtual Status end_record(Shape shape) = 0;

  // The next member's key of the open object, or nothing at its end. The member's value is then
  // the pending value.
  [[nodiscard]] virtual Result<std::optional<std::string>> next_key() = 0;
  // Whether the open array has another element, which becomes the pending value.
  [[nodiscard]] virtual Result<bool> next_element() = 0;

  // Consumes the pending value when it is null and says so; otherwise leaves it pending.
  [[nodiscard]] virtual Result<bool> take_null() = 0;
  [[nodiscard]] virtual Status read_string(std::string& out) = 0;
  [[nodiscard]] virtual Status read_bool(bool& out) = 0;
  // Consumes the pending value, whatever it is, checking only that it is well formed.
  [[nodiscard]] virtual Status skip_value() = 0;

  // Gives a record-level refusal (missing or duplicate field, invalid length) the position
  // where reading stopped, if this source has positions.
  [[nodiscard]] virtual Error locate(Error error) const = 0;
};

}  // namespace records
