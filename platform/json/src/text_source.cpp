/*
 * A strict JSON reader that advances a single byte cursor, index_, and returns at the first fault
 * with a msg text and a position computed from that cursor. next_key leaves the colon unread and
 * sets colon_pending_; whichever value reader runs next consumes the colon first. first_ keeps one
 * flag per open record, so a comma is required between entries but not before the first one.
 * skip_value walks unknown values with an explicit stack of open brackets instead of recursion.
 */
#include "json/text_source.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "messages.h"
#include "text/debug_format.h"
#include "text/utf8.h"

namespace records {

namespace {

bool is_digit(std::optional<unsigned char> c) {
  return c && *c >= '0' && *c <= '9';
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Bytes are widened to unsigned, so UTF-8 lead bytes compare as 0x80 or above rather than as
// negative values; end of input gives nothing.
std::optional<unsigned char> TextSource::peek() const {
  if (index_ >= in_.size()) return std::nullopt;
  return static_cast<unsigned char>(in_[index_]);
}

// Only the four JSON whitespace bytes are skipped; any other byte, a byte-order mark included, is
// returned unconsumed.
std::optional<unsigned char> TextSource::parse_whitespace() {
  while (auto c = peek()) {
    if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
    eat();
  }
  return std::nullopt;
}

Error TextSource::error_at(std::size_t index, std::string message) const {
  Error e{std::move(message), 1, 0};
  for (std::size_t i = 0; i < index && i < in_.size(); ++i) {
    if (in_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

Error TextSource::error(std::string message) const {
  return error_at(index_, std::move(message));
}

// Counts the byte about to be read as well, clamped to the input's end; at index 4 of that example
// the column is 3.
Error TextSource::peek_error(std::string message) const {
  return error_at(std::min(in_.size(), index_ + 1), std::move(message));
}

Error TextSource::locate(Error e) const {
  if (e.line != 0) return e;
  return error(std::move(e.message));
}

Status TextSource::end_document() {
  if (parse_whitespace()) return std::unexpected(peek_error(std::string(msg::trailing_characters)));
  return {};
}

// The flag is cleared before the check, so take_null followed by read_string on the same member
// consumes exactly one colon.
Status TextSource::value_start() {
  if (!colon_pending_) return {};
  colon_pending_ = false;
  const auto c = parse_whitespace();
  if (!c) return std::unexpected(peek_error(std::string(msg::eof_object)));
  if (*c != ':') return std::unexpected(peek_error(std::string(msg::expected_colon)));
  eat();
  return {};
}

// Each byte is consumed before it is compared, so for "trux" the position counts the x.
Status TextSource::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    const auto c = peek();
    if (!c) return std::unexpected(error(std::string(msg::eof_value)));
    eat();
    if (*c != static_cast<unsigned char>(expected)) {
      return std::unexpected(error(std::string(msg::expected_ident)));
    }
  }
  return {};
}

// With fewer than four bytes left the cursor moves to the end, and the error sits there; otherwise
// each digit is consumed before it is checked, so a bad digit is counted.
Result<unsigned> TextSource::decode_hex_escape() {
  if (in_.size() - index_ < 4) {
    index_ = in_.size();
    return std::unexpected(error(std::string(msg::eof_string)));
  }
  unsigned n = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_value(static_cast<unsigned char>(in_[index_]));
    eat();
    if (v < 0) return std::unexpected(error(std::string(msg::invalid_escape)));
    n = (n << 4) | static_cast<unsigned>(v);
  }
  return n;
}

Status TextSource::parse_escape(std::string& out) {
  const auto c = peek();
  if (!c) return std::unexpected(error(std::string(msg::eof_string)));
  eat();
  switch (*c) {
    case '"':
      out.push_back('"');
      return {};
    case '\\':
      out.push_back('\\');
      return {};
    case '/':
      out.push_back('/');
      return {};
    case 'b':
      out.push_back('\b');
      return {};
    case 'f':
      out.push_back('\f');
      return {};
    case 'n':
      out.push_back('\n');
      return {};
    case 'r':
      out.push_back('\r');
      return {};
    case 't':
      out.push_back('\t');
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(error(std::string(msg::invalid_escape)));
  }
  auto n = decode_hex_escape();
  if (!n) return std::unexpected(n.error());
  if (*n >= 0xDC00 && *n <= 0xDFFF) {
    return std::unexpected(error(std::string(msg::lone_leading_surrogate)));
  }
  if (*n < 0xD800 || *n > 0xDBFF) {
    text::append_utf8(out, *n);
    return {};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (unsigned char expected : {'\\', 'u'}) {
    const auto next = peek();
    if (!next) return std::unexpected(error(std::string(msg::eof_string)));
    eat();
    if (*next != expected) {
      return std::unexpected(error(std::string(msg::unexpected_end_of_hex_escape)));
    }
  }
  auto n2 = decode_hex_escape();
  if (!n2) return std::unexpected(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) {
    return std::unexpected(error(std::string(msg::lone_leading_surrogate)));
  }
  text::append_utf8(out, (((*n - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000);
  return {};
}

Result<std::string> TextSource::parse_str() {
  std::string out;
  while (true) {
    const auto c = peek();
    if (!c) return std::unexpected(error(std::string(msg::eof_string)));
    if (*c == '"') {
      eat();
      return out;
    }
    if (*c == '\\') {
      eat();
      if (auto s = parse_escape(out); !s) return std::unexpected(s.error());
      continue;
    }
    // Raw control bytes are refused, and the offending byte is consumed so that it counts in the
    // position.
    if (*c < 0x20) {
      eat();
      return std::unexpected(error(std::string(msg::control_character)));
    }
    if (*c < 0x80) {
      out.push_back(static_cast<char>(*c));
      eat();
      continue;
    }
    // A multi-byte sequence is checked as a whole and copied unchanged; when it is malformed, only
    // its first byte is counted in the position.
    const std::size_t n = text::utf8_sequence_length(in_.substr(index_));
    if (n == 0) {
      eat();
      return std::unexpected(error(std::string(msg::invalid_unicode)));
    }
    out.append(in_.substr(index_, n));
    index_ += n;
  }
}

// At least one digit must follow a decimal point or exponent, so "1." at end of input gives
// eof_value and "1.x" gives invalid_number at the x.
Status TextSource::parse_digits() {
  if (is_digit(peek())) {
    while (is_digit(peek())) eat();
    return {};
  }
  if (!peek()) return std::unexpected(peek_error(std::string(msg::eof_value)));
  return std::unexpected(peek_error(std::string(msg::invalid_number)));
}

// The grammar is an optional minus, then a single 0 or digits starting 1 to 9, then an optional
// fraction and exponent. With describe false, as in skip_value, only the syntax is checked.
Result<std::string> TextSource::parse_number(bool describe) {
  const std::size_t start = index_;
  const bool negative = peek() == '-';
  if (negative) eat();
  const auto first = peek();
  if (!first) return std::unexpected(error(std::string(msg::eof_value)));
  eat();
  if (*first == '0') {
    // Only one leading zero.
    if (is_digit(peek())) return std::unexpected(peek_error(std::string(msg::invalid_number)));
  } else if (*first >= '1' && *first <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return std::unexpected(error(std::string(msg::invalid_number)));
  }
  bool integer = true;
  bool negative_exponent = false;
  if (peek() == '.') {
    integer = false;
    eat();
    if (auto s = parse_digits(); !s) return std::unexpected(s.error());
  }
  if (peek() == 'e' || peek() == 'E') {
    integer = false;
    eat();
    if (peek() == '+' || peek() == '-') {
      negative_exponent = peek() == '-';
      eat();
    }
    if (auto s = parse_digits(); !s) return std::unexpected(s.error());
  }
  if (!describe) return std::string{};

  const std::string_view digits = in_.substr(start, index_ - start);
  const char* begin = digits.data();
  const char* end = begin + digits.size();
  // An integer that fits in 64 bits is described exactly. "-0" is excluded by v != 0 and falls
  // through to the float path, which gives floating point `-0.0`, and so does an integer too large
  // for 64 bits.
  if (integer) {
    if (negative) {
      std::int64_t v = 0;
      if (std::from_chars(begin, end, v).ec == std::errc{} && v != 0) {
        return "integer `" + std::to_string(v) + "`";
      }
    } else {
      std::uint64_t v = 0;
      if (std::from_chars(begin, end, v).ec == std::errc{}) {
        return "integer `" + std::to_string(v) + "`";
      }
    }
  }
  // A value out of range with a negative exponent or a leading 0 is taken as underflow and becomes
  // a signed zero, so "1e-400" is described as `0.0`. Any other out-of-range value, such as
  // "1e400", is refused.
  double v = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, v);
  if (ec == std::errc::result_out_of_range) {
    const bool underflow = negative_exponent || *first == '0';
    if (!underflow) return std::unexpected(error(std::string(msg::number_out_of_range)));
    v = negative ? -0.0 : 0.0;
  }
  return "floating point `" + msg::describe_float(v) + "`";
}

// The scalar is consumed so the refusal is placed just after it; "3" gives "invalid type: integer
// `3`, expected a string" past the 3. A bracket is not consumed, and a malformed scalar gives its
// own syntax error instead.
Error TextSource::peek_invalid_type(std::string_view expectation) {
  const auto c = peek();
  if (!c) return peek_error(std::string(msg::eof_value));
  std::string found;
  switch (*c) {
    case 'n':
      eat();
      if (auto s = parse_ident("ull"); !s) return s.error();
      found = "null";
      break;
    case 't':
      eat();
      if (auto s = parse_ident("rue"); !s) return s.error();
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (auto s = parse_ident("alse"); !s) return s.error();
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return s.error();
      found = "string " + text::debug_quoted(*s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (*c != '-' && !(*c >= '0' && *c <= '9'))
        return peek_error(std::string(msg::expected_value));
      auto n = parse_number(true);
      if (!n) return n.error();
      found = *n;
    }
  }
  return error(msg::invalid_type(found, expectation));
}

// Pushes a first-entry flag for the opened record, which end_record pops; any other value is
// refused against the expectation, such as "struct Port".
Result<Shape> TextSource::begin_record(std::string_view expectation) {
  if (auto s = value_start(); !s) return std::unexpected(s.error());
  const auto c = parse_whitespace();
  if (!c) return std::unexpected(peek_error(std::string(msg::eof_value)));
  if (*c == '{' || *c == '[') {
    eat();
    first_.push_back(true);
    return *c == '{' ? Shape::Object : Shape::Array;
  }
  return std::unexpected(peek_invalid_type(expectation));
}

// The flag is popped first, so the stack stays balanced when read_record calls this after a
// failure inside the record. An object reader stops before its '}', so only that byte is accepted.
// An array reader has read exactly the declared number of elements, so ",]" is a trailing comma
// and any further element is reported as trailing characters.
Status TextSource::end_record(Shape shape) {
  first_.pop_back();
  const auto c = parse_whitespace();
  if (shape == Shape::Object) {
    if (!c) return std::unexpected(peek_error(std::string(msg::eof_object)));
    if (*c == '}') {
      eat();
      return {};
    }
    if (*c == ',') return std::unexpected(peek_error(std::string(msg::trailing_comma)));
    return std::unexpected(peek_error(std::string(msg::trailing_characters)));
  }
  if (!c) return std::unexpected(peek_error(std::string(msg::eof_list)));
  if (*c == ']') {
    eat();
    return {};
  }
  if (*c == ',') {
    eat();
    if (parse_whitespace() == ']')
      return std::unexpected(peek_error(std::string(msg::trailing_comma)));
  }
  return std::unexpected(peek_error(std::string(msg::trailing_characters)));
}

// Steps over the comma before a member or element; false at the closing bracket.
Result<bool> TextSource::next_entry(unsigned char close) {
  // Once an entry has been read, first_.back() is false and a comma must come first. Before the
  // first entry a leading comma is passed on as the entry itself and refused by whatever reads it.
  // The closing bracket is left unread for end_record.
  const bool object = close == '}';
  auto c = parse_whitespace();
  if (c == close) return false;
  if (c == ',' && !first_.back()) {
    eat();
    c = parse_whitespace();
  } else if (c) {
    if (!first_.back()) {
      return std::unexpected(peek_error(std::string(object ? msg::expected_object_comma_or_end
                                                           : msg::expected_list_comma_or_end)));
    }
    first_.back() = false;
  } else {
    return std::unexpected(peek_error(std::string(object ? msg::eof_object : msg::eof_list)));
  }
  if (!c) return std::unexpected(peek_error(std::string(msg::eof_value)));
  // After a comma the closing bracket is refused, so "[1,]" fails at the ']'.
  if (*c == close) return std::unexpected(peek_error(std::string(msg::trailing_comma)));
  return true;
}

Result<std::optional<std::string>> TextSource::next_key() {
  auto more = next_entry('}');
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<std::string>{};
  if (peek() != '"') return std::unexpected(peek_error(std::string(msg::key_must_be_a_string)));
  eat();
  auto key = parse_str();
  if (!key) return std::unexpected(key.error());
  colon_pending_ = true;
  return std::optional<std::string>{std::move(*key)};
}

Result<bool> TextSource::next_element() {
  return next_entry(']');
}

// When the value is not null, nothing past whitespace is consumed, so the following reader sees
// the same value.
Result<bool> TextSource::take_null() {
  if (auto s = value_start(); !s) return std::unexpected(s.error());
  if (parse_whitespace() != 'n') return false;
  eat();
  if (auto s = parse_ident("ull"); !s) return std::unexpected(s.error());
  return true;
}

Status TextSource::read_string(std::string& out) {
  if (auto s = value_start(); !s) return s;
  const auto c = parse_whitespace();
  if (!c) return std::unexpected(peek_error(std::string(msg::eof_value)));
  if (*c != '"') return std::unexpected(peek_invalid_type("a string"));
  eat();
  auto s = parse_str();
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}

// The first letter decides the value, and parse_ident then checks the rest of the word.
Status TextSource::read_bool(bool& out) {
  if (auto s = value_start(); !s) return s;
  const auto c = parse_whitespace();
  if (!c) return std::unexpected(peek_error(std::string(msg::eof_value)));
  if (*c != 't' && *c != 'f') return std::unexpected(peek_invalid_type("a boolean"));
  eat();
  out = *c == 't';
  return parse_ident(out ? "rue" : "alse");
}

// Consumes a scalar whole, or the opening bracket of a container, which it gives.
Result<std::optional<unsigned char>> TextSource::skip_scalar_or_open() {
  // Gives nothing after a whole scalar, or gives the bracket after consuming it.
  const auto c = parse_whitespace();
  if (!c) return std::unexpected(peek_error(std::string(msg::eof_value)));
  switch (*c) {
    case 'n':
      eat();
      if (auto s = parse_ident("ull"); !s) return std::unexpected(s.error());
      return std::nullopt;
    case 't':
      eat();
      if (auto s = parse_ident("rue"); !s) return std::unexpected(s.error());
      return std::nullopt;
    case 'f':
      eat();
      if (auto s = parse_ident("alse"); !s) return std::unexpected(s.error());
      return std::nullopt;
    case '"':
      eat();
      if (auto s = parse_str(); !s) return std::unexpected(s.error());
      return std::nullopt;
    case '[':
    case '{':
      eat();
      return *c;
    default:
      if (*c != '-' && !(*c >= '0' && *c <= '9')) {
        return std::unexpected(peek_error(std::string(msg::expected_value)));
      }
      if (auto n = parse_number(false); !n) return std::unexpected(n.error());
      return std::nullopt;
  }
}

// After a value (or just after an opening bracket, when `after_value` is false): closes every
// container that ends here and steps over the comma before the next entry. False when the
// outermost container has closed.
Result<bool> TextSource::skip_to_next_entry(std::vector<unsigned char>& open, bool after_value) {
  // After a value, a comma starts the next entry. Right after an opening bracket, a matching
  // bracket closes the empty container and any other byte is taken as the first entry. A closed
  // container counts as a finished value in its parent, so "]]}" closes in one call.
  bool accept_comma = after_value;
  while (true) {
    const unsigned char frame = open.back();
    const auto p = parse_whitespace();
    if (!p) {
      return std::unexpected(
          peek_error(std::string(frame == '[' ? msg::eof_list : msg::eof_object)));
    }
    if (*p == ',' && accept_comma) {
      eat();
      return true;
    }
    if ((*p == ']' && frame == '[') || (*p == '}' && frame == '{')) {
      eat();
      open.pop_back();
      if (open.empty()) return false;
      accept_comma = true;
      continue;
    }
    if (accept_comma) {
      return std::unexpected(peek_error(std::string(
          frame == '[' ? msg::expected_list_comma_or_end : msg::expected_object_comma_or_end)));
    }
    return true;
  }
}

// Consumes an object member's key and its colon.
Status TextSource::skip_member_key() {
  const auto k = parse_whitespace();
  if (!k) return std::unexpected(peek_error(std::string(msg::eof_object)));
  if (*k != '"') return std::unexpected(peek_error(std::string(msg::key_must_be_a_string)));
  eat();
  if (auto s = parse_str(); !s) return std::unexpected(s.error());
  const auto colon = parse_whitespace();
  if (!colon) return std::unexpected(peek_error(std::string(msg::eof_object)));
  if (*colon != ':') return std::unexpected(peek_error(std::string(msg::expected_colon)));
  eat();
  return {};
}

// Each pass skips one scalar or opens one container, reading a member key first when it is inside
// an object. For {"a":[1,2]} the passes open '{' and read a, open '[', skip 1, skip 2, then close
// ']' and '}'.
Status TextSource::skip_value() {
  if (auto s = value_start(); !s) return s;
  // Open containers, innermost last; iterative so that deep nesting cannot exhaust the stack.
  std::vector<unsigned char> open;
  while (true) {
    const auto opened = skip_scalar_or_open();
    if (!opened) return std::unexpected(opened.error());
    if (*opened) {
      open.push_back(**opened);
    } else if (open.empty()) {
      return {};
    }
    const auto more = skip_to_next_entry(open, !*opened);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (open.back() == '{') {
      if (auto s = skip_member_key(); !s) return s;
    }
  }
}

}  // namespace records
