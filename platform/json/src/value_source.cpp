/*
 * Reads records from an nlohmann::json tree instead of text. pending_ points at the value the next
 * read looks at. begin_record pushes a frame holding a container and an iterator, next_key or
 * next_element moves pending_ to the iterator's value and advances it, and end_record pops the
 * frame. describe_value renders a value for the invalid-type messages.
 */
#include "json/value_source.h"

#include <string>

#include "messages.h"
#include "text/debug_format.h"

namespace records {

// Scalars carry their value, as "integer `12`" or "string " followed by the debug-quoted text,
// while containers are named only by kind.
std::string describe_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      return "floating point `" + msg::describe_float(value.get<double>()) + "`";
    case Type::string:
      return "string " + text::debug_quoted(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      return "discarded value";
  }
  return "value";
}

Result<Shape> ValueSource::begin_record(std::string_view expectation) {
  const nlohmann::json& value = *pending_;
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected(Error{msg::invalid_type(describe_value(value), expectation)});
  }
  frames_.push_back({&value, value.cbegin()});
  return value.is_object() ? Shape::Object : Shape::Array;
}

Status ValueSource::end_record(Shape shape) {
  const Frame frame = frames_.back();
  frames_.pop_back();
  // Only arrays are checked for leftovers: ["p",true,3] read as a two-field record leaves 3
  // unread, giving "invalid length 3, expected fewer elements in array". Unread object members
  // pass.
  if (shape == Shape::Array && frame.next != frame.container->cend()) {
    return std::unexpected(
        Error{msg::invalid_length(frame.container->size(), "fewer elements in array")});
  }
  return {};
}

Result<std::optional<std::string>> ValueSource::next_key() {
  Frame& frame = frames_.back();
  if (frame.next == frame.container->cend()) return std::optional<std::string>{};
  std::optional<std::string> key{frame.next.key()};
  pending_ = &frame.next.value();
  ++frame.next;
  return key;
}

Result<bool> ValueSource::next_element() {
  Frame& frame = frames_.back();
  if (frame.next == frame.container->cend()) return false;
  pending_ = &*frame.next;
  ++frame.next;
  return true;
}

// Reports null without consuming anything, so the caller can still read pending_ as another type.
Result<bool> ValueSource::take_null() {
  return pending_->is_null();
}

Status ValueSource::read_string(std::string& out) {
  if (!pending_->is_string()) {
    return std::unexpected(Error{msg::invalid_type(describe_value(*pending_), "a string")});
  }
  out = pending_->get_ref<const std::string&>();
  return {};
}

Status ValueSource::read_bool(bool& out) {
  if (!pending_->is_boolean()) {
    return std::unexpected(Error{msg::invalid_type(describe_value(*pending_), "a boolean")});
  }
  out = pending_->get<bool>();
  return {};
}

// Nothing to do: next_key or next_element has already moved the iterator past this value, so
// leaving pending_ unread skips it.
Status ValueSource::skip_value() {
  return {};
}

}  // namespace records
